// UTF-8 conversion of the engine's UTF-16 texts, for names and output.
// Relies on the standard library; SSE2 where the build targets it, SSSE3
// where the processor running it has it (asked once). Guarantees: total
// functions, the same bytes on every path; unpaired surrogates become
// U+FFFD, each ill-formed UTF-8 byte likewise (base/Utf8.h decodes).
#include "common/Value.h"

#include "Utf8.h"

#include <array>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace jet {

namespace {

constexpr auto kLone = base::LoneSurrogate::Replacement;

// Blocks of eight units are tested (and ASCII ones copied) at once where the
// processor has SSE2: most texts of most tables are ASCII throughout, and
// the rest mostly ASCII between their other characters.
constexpr std::size_t kBlock = 8;

#ifdef __SSE2__
__m128i loadBlock(const char16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Two mask bits for each unit of v that is at most `limit`.
int atMost(__m128i v, std::uint16_t limit) {
    const __m128i over = _mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(limit)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128()));
}
#endif

// The UTF-8 length of p[i, n), character by character.
std::size_t utf8LengthFrom(const char16_t* p, std::size_t n, std::size_t i) {
    const std::u16string_view text(p, n);
    std::size_t length = 0;
    while (i < n)
        length += base::utf8Length(base::decodeUtf16(text, i, kLone));
    return length;
}

// The UTF-8 length of p[0, n).
std::size_t utf8Length(const char16_t* p, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    // Without surrogates each unit takes three bytes, one less from at most
    // U+07FF and one less again from at most U+007F: those are counted in
    // 16-bit lanes (minus one each), summed into the total before a lane
    // could overflow. A surrogate anywhere sends the text to the count unit
    // by unit, which pairs them.
    std::int64_t length = 0;
    __m128i surrogates = _mm_setzero_si128();
    while (i + kBlock <= n) {
        constexpr std::size_t kBlocksPerSum = 8192; // at most -2 a lane each
        __m128i less = _mm_setzero_si128();
        for (std::size_t b = 0; b < kBlocksPerSum && i + kBlock <= n; ++b, i += kBlock) {
            const __m128i v = loadBlock(p + i);
            const __m128i zero = _mm_setzero_si128();
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), zero));
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7FF)), zero));
            const __m128i offset = _mm_sub_epi16(v, _mm_set1_epi16(static_cast<short>(0xD800)));
            surrogates = _mm_or_si128(surrogates,
                                      _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(0x7FF)), zero));
        }
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(less, _mm_set1_epi16(1)));
        length += sums[0] + sums[1] + sums[2] + sums[3];
    }
    if (_mm_movemask_epi8(surrogates) != 0) return utf8LengthFrom(p, n, 0);
    return static_cast<std::size_t>(static_cast<std::int64_t>(3 * i) + length) + utf8LengthFrom(p, n, i);
#else
    return utf8LengthFrom(p, n, i);
#endif
}

// Writes the unit at p[i] (with its pair's low unit, which it then steps
// over) as UTF-8 at o; returns the end of what it wrote.
inline char* putUnit(const char16_t* p, std::size_t n, std::size_t& i, char* o) {
    return base::encodeUtf8(base::decodeUtf16(std::u16string_view(p, n), i, kLone), o);
}

#ifdef __SSE2__
// Two blocks of ASCII at p[i] (sixteen units there), stored at o as bytes
// at once, moving both on; false, storing nothing, when another unit is
// among them.
inline bool putAsciiBlocks(const char16_t* p, std::size_t& i, char*& o) {
    const __m128i low = loadBlock(p + i), high = loadBlock(p + i + kBlock);
    if (atMost(_mm_or_si128(low, high), 0x7F) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(low, high));
    o += 2 * kBlock;
    i += 2 * kBlock;
    return true;
}
#endif

// Writes p[i, n) as UTF-8 at o, which has room for at least what it
// writes; returns the end of what it wrote.
char* writeUtf8(const char16_t* p, std::size_t n, std::size_t i, char* o) {
#ifdef __SSE2__
    // Each unit still to come writes at least one byte, so eight bytes may
    // be stored at o while eight units remain: a block's units narrowed to
    // bytes are stored whole, and o moves past its leading ASCII ones.
    while (i + kBlock <= n) {
        if (i + 2 * kBlock <= n && putAsciiBlocks(p, i, o)) continue;
        const __m128i v = loadBlock(p + i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
        const unsigned ascii = static_cast<unsigned>(atMost(v, 0x7F));
        if (ascii == 0xFFFF) {
            o += kBlock;
            i += kBlock;
            continue;
        }
        const std::size_t leading = static_cast<std::size_t>(std::countr_one(ascii)) / 2;
        o += leading;
        i += leading;
        // The unit that ended the ASCII: most often one of two bytes (the
        // accented letters of Latin scripts), written here.
        const std::uint32_t c = p[i];
        if (c < 0x800) {
            o = base::encodeUtf8(c, o);
            ++i;
        } else {
            o = putUnit(p, n, i, o);
        }
    }
#endif
    while (i < n)
        o = putUnit(p, n, i, o);
    return o;
}

#if defined(__SSE2__) && defined(__GNUC__)
// With SSSE3 (nearly every x86-64 processor, though not the baseline the
// build assumes, so chosen when the program runs) a block of eight units
// below U+0800 - ASCII mixed with the accented letters of Latin scripts,
// Greek, Cyrillic, Hebrew, Arabic - is written without a branch per unit:
// each unit is made into its two-byte form (the ASCII ones into their byte
// and a byte to drop), and one byte shuffle, chosen by which units are
// ASCII, packs the bytes kept.
struct PackShuffle {
    alignas(16) std::uint8_t order[16];
    std::uint8_t length;
};

constexpr std::array<PackShuffle, 256> makePackShuffles() {
    std::array<PackShuffle, 256> table{};
    for (unsigned ascii = 0; ascii < 256; ++ascii) {
        PackShuffle& s = table[ascii];
        std::uint8_t at = 0;
        for (std::uint8_t unit = 0; unit < 8; ++unit) {
            s.order[at++] = static_cast<std::uint8_t>(2 * unit);
            if (!(ascii & (1u << unit))) s.order[at++] = static_cast<std::uint8_t>(2 * unit + 1);
        }
        s.length = at;
        while (at < 16)
            s.order[at++] = 0x80; // a zero byte, stored past the end and overwritten
    }
    return table;
}

constexpr std::array<PackShuffle, 256> kPackShuffles = makePackShuffles();

__attribute__((target("ssse3"))) char* writeUtf8Ssse3(const char16_t* p, std::size_t n, char* o) {
    std::size_t i = 0;
    // Sixteen bytes are stored for a block of eight units while sixteen
    // units remain: they write at least sixteen bytes.
    while (i + 2 * kBlock <= n) {
        if (putAsciiBlocks(p, i, o)) continue;
        const __m128i low = loadBlock(p + i);
        if (atMost(low, 0x7FF) != 0xFFFF) {
            // Three or four bytes somewhere in the block: unit by unit (a
            // pair's low unit may lie in the next block).
            const std::size_t end = i + kBlock;
            while (i < end)
                o = putUnit(p, n, i, o);
            continue;
        }
        const __m128i asciiUnits =
            _mm_cmpeq_epi16(_mm_subs_epu16(low, _mm_set1_epi16(0x7F)), _mm_setzero_si128());
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(low, 6), _mm_set1_epi16(0xC0));
        const __m128i first =
            _mm_or_si128(_mm_and_si128(asciiUnits, low), _mm_andnot_si128(asciiUnits, lead));
        const __m128i second = _mm_or_si128(_mm_and_si128(low, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(second, 8));
        const unsigned ascii =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(asciiUnits, _mm_setzero_si128()))) & 0xFF;
        const PackShuffle& s = kPackShuffles[ascii];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(s.order))));
        o += s.length;
        i += kBlock;
    }
    return writeUtf8(p, n, i, o);
}

bool ssse3Present() {
    __builtin_cpu_init(); // may run before the constructors that would do it
    return __builtin_cpu_supports("ssse3");
}
bool useSsse3 = ssse3Present();
#endif

// Writes p[0, n) as UTF-8 at o, which has room for at least what it
// writes; returns the end of what it wrote.
char* writeUtf8(const char16_t* p, std::size_t n, char* o) {
#if defined(__SSE2__) && defined(__GNUC__)
    if (useSsse3) return writeUtf8Ssse3(p, n, o);
#endif
    return writeUtf8(p, n, 0, o);
}

} // namespace

void appendUtf8(std::string& out, std::u16string_view s) {
    // Written in place into room for the longest form (three bytes a unit),
    // then cut to what was written: a text export appends memos of many
    // kilobytes, row after row, to a buffer it keeps, and clearing that
    // room costs less than counting the bytes first.
    const std::size_t at = out.size();
    out.resize(at + 3 * s.size());
    char* const start = out.data();
    out.resize(static_cast<std::size_t>(writeUtf8(s.data(), s.size(), start + at) - start));
}

std::string toUtf8(const std::u16string& s) {
    // Sized exactly once: the string is the caller's to keep.
    std::string out(utf8Length(s.data(), s.size()), '\0');
    writeUtf8(s.data(), s.size(), out.data());
    return out;
}

namespace detail {
bool useFastestUtf8(bool fastest) {
#if defined(__SSE2__) && defined(__GNUC__)
    const bool was = useSsse3;
    useSsse3 = fastest && ssse3Present();
    return was;
#else
    (void)fastest;
    return true; // one path only
#endif
}
} // namespace detail

std::u16string fromUtf8(std::string_view s) {
    return base::utf8ToUtf16(s, u'\uFFFD');
}

} // namespace jet
