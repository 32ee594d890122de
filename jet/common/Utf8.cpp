// UTF-8 conversion of the engine's UTF-16 texts, for names and output.
// Relies on the standard library and common/BitWords.h. Guarantees: total
// functions; unpaired surrogates become U+FFFD, malformed UTF-8 bytes
// likewise.
#include "common/BitWords.h"
#include "common/Value.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jet {

namespace {

bool highSurrogate(std::uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool lowSurrogate(std::uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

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

// The units of a block that are at most a limit, from atMost's mask (one
// bit of each unit's two counted).
std::size_t unitsAtMost(int mask) {
    return bits::count(static_cast<std::uint64_t>(static_cast<unsigned>(mask) & 0x5555u));
}

bool anySurrogate(__m128i v) {
    return atMost(_mm_sub_epi16(v, _mm_set1_epi16(static_cast<short>(0xD800))), 0x7FF) != 0;
}
#endif

// The UTF-8 length of the unit at p[i] (with its pair's low unit, which it
// then steps over); an unpaired surrogate counts as U+FFFD.
std::size_t unitLength(const char16_t* p, std::size_t n, std::size_t& i) {
    const std::uint32_t c = p[i++];
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (highSurrogate(c) && i < n && lowSurrogate(p[i])) {
        ++i;
        return 4;
    }
    return 3;
}

// The UTF-8 length of p[0, n).
std::size_t utf8Length(const char16_t* p, std::size_t n) {
    std::size_t length = 0, i = 0;
#ifdef __SSE2__
    while (i + kBlock <= n) {
        if (i + 4 * kBlock <= n) {
            // Four blocks of ASCII at once, one byte each.
            const __m128i any =
                _mm_or_si128(_mm_or_si128(loadBlock(p + i), loadBlock(p + i + kBlock)),
                             _mm_or_si128(loadBlock(p + i + 2 * kBlock), loadBlock(p + i + 3 * kBlock)));
            if (atMost(any, 0x7F) == 0xFFFF) {
                length += 4 * kBlock;
                i += 4 * kBlock;
                continue;
            }
        }
        const __m128i v = loadBlock(p + i);
        const int ascii = atMost(v, 0x7F);
        if (ascii == 0xFFFF) {
            length += kBlock;
            i += kBlock;
            continue;
        }
        if (anySurrogate(v)) {
            length += unitLength(p, n, i);
            continue;
        }
        // One byte each, one more from U+0080, one more from U+0800.
        length += 3 * kBlock - unitsAtMost(ascii) - unitsAtMost(atMost(v, 0x7FF));
        i += kBlock;
    }
#endif
    while (i < n)
        length += unitLength(p, n, i);
    return length;
}

// Writes the unit at p[i] (with its pair's low unit, which it then steps
// over) as UTF-8 at o; returns the end of what it wrote.
inline char* putUnit(const char16_t* p, std::size_t n, std::size_t& i, char* o) {
    std::uint32_t c = p[i++];
    if (c < 0x80) {
        *o++ = static_cast<char>(c);
        return o;
    }
    if (highSurrogate(c) && i < n && lowSurrogate(p[i])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (p[i] - 0xDC00);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

} // namespace

std::string toUtf8(const std::u16string& s) {
    // Sized once and written in place: memos of many kilobytes pass here
    // for every row of a text export.
    const char16_t* p = s.data();
    const std::size_t n = s.size();
    std::string out(utf8Length(p, n), '\0');
    char* o = out.data();
    std::size_t i = 0;
#ifdef __SSE2__
    // Each unit still to come writes at least one byte, so eight bytes may
    // be stored at o while eight units remain: a block's units narrowed to
    // bytes are stored whole, and o moves past its leading ASCII ones.
    while (i + kBlock <= n) {
        if (i + 2 * kBlock <= n) {
            // Two blocks of ASCII at once.
            const __m128i low = loadBlock(p + i), high = loadBlock(p + i + kBlock);
            if (atMost(_mm_or_si128(low, high), 0x7F) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(low, high));
                o += 2 * kBlock;
                i += 2 * kBlock;
                continue;
            }
        }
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
            o[0] = static_cast<char>(0xC0 | (c >> 6));
            o[1] = static_cast<char>(0x80 | (c & 0x3F));
            o += 2;
            ++i;
        } else {
            o = putUnit(p, n, i, o);
        }
    }
#endif
    while (i < n)
        o = putUnit(p, n, i, o);
    return out;
}

std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint8_t b = static_cast<std::uint8_t>(s[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                c = b & (0xFF >> (len + 1));
                for (std::size_t k = 1; k < len; ++k) {
                    std::uint8_t cb = static_cast<std::uint8_t>(s[i + k]);
                    if ((cb & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        len = 1;
                        break;
                    }
                    c = (c << 6) | (cb & 0x3F);
                }
            }
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
        i += len;
    }
    return out;
}

} // namespace jet
