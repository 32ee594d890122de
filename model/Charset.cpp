// Charset: byte maps of the single-byte character sets, their reverse maps,
// and the conversions between UTF-8, UTF-16 and the single-byte sets.
//
// Relies on: the published tables in CharsetTables.cpp; the sets that the
// system defines byte by byte are built here from their definitions.
//
// Guarantees: thread-safe. The forward maps are built once (function-local
// static) and the reverse map of each set once (std::call_once), then never
// change, so any number of threads converting at once get the same bytes as
// one thread. Every conversion returns a fresh, zero-terminated buffer and
// never fails on its input; only allocation can throw (std::bad_alloc).
#include "Charset.h"

#include "CharsetTables.h"
#include "Utf8.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using Map = std::array<char16_t, 256>;

constexpr char16_t kUnmapped = 0;
constexpr unsigned char kQuestion = 0x3F;
constexpr int kFirstSingleByte = 2;
constexpr int kLastSingleByte = 26;

// Above this many UTF-16 units the UTF-8 output is sized by a counting pass;
// below it the buffer takes the worst case, which saves a pass over the text.
constexpr std::size_t kUtf8CountingThreshold = 20'000'000;

Map FromArray(const char16_t (&table)[256]) {
    Map map{};
    for (int b = 0; b < 256; ++b)
        map[b] = table[b];
    return map;
}

Map Iso8859_1() {
    Map map{};
    for (int b = 0; b < 256; ++b)
        map[b] = static_cast<char16_t>(b);
    return map;
}

Map UsAscii() {
    Map map{};
    for (int b = 0; b < 0x7F; ++b)
        map[b] = static_cast<char16_t>(b);
    return map;
}

Map Armscii8() {
    Map map{};
    for (int b = 0; b <= 0xA0; ++b)
        map[b] = static_cast<char16_t>(b);
    const char16_t punctuation[] = {0x2741, 0x00A7, 0x0589, 0x0029, 0x0028, 0x00BB, 0x00AB, 0x2014, 0x002E,
                                    0x055D, 0x002C, 0x002D, 0x055F, 0x2026, 0x055C, 0x055B, 0x055E};
    for (int i = 0; i < 17; ++i)
        map[0xA1 + i] = punctuation[i];
    // Capital and small letters alternate: 0xB2 + 2k is U+0531 + k, 0xB3 + 2k is U+0561 + k.
    for (int k = 0; k <= 37; ++k) {
        map[0xB2 + 2 * k] = static_cast<char16_t>(0x0531 + k);
        map[0xB3 + 2 * k] = static_cast<char16_t>(0x0561 + k);
    }
    map[0xFE] = 0x2019;
    map[0xFF] = 0x0027;
    return map;
}

Map DecMultinational() {
    Map map = Iso8859_1();
    for (int b : {0xA4, 0xA6, 0xAC, 0xAD, 0xAE, 0xAF, 0xB4, 0xB8, 0xBE, 0xD0, 0xDE, 0xF0, 0xFE, 0xFF})
        map[b] = kUnmapped;
    map[0xA8] = 0x00A4;
    map[0xD7] = 0x0152;
    map[0xDD] = 0x0178;
    map[0xF7] = 0x0153;
    map[0xFD] = 0x00FF;
    return map;
}

Map Geostd8() {
    Map map{};
    for (int b = 0; b <= 0xBF; ++b)
        map[b] = charset_tables::kWindows1252[b];
    for (int b :
         {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F})
        map[b] = kUnmapped;
    auto run = [&map](int firstByte, int lastByte, char16_t firstCodePoint) {
        for (int b = firstByte; b <= lastByte; ++b)
            map[b] = static_cast<char16_t>(firstCodePoint + (b - firstByte));
    };
    run(0xC0, 0xC6, 0x10D0);
    map[0xC7] = 0x10F1;
    run(0xC8, 0xCD, 0x10D7);
    map[0xCE] = 0x10F2;
    run(0xCF, 0xD4, 0x10DD);
    map[0xD5] = 0x10F3;
    run(0xD6, 0xE1, 0x10E3);
    map[0xE2] = 0x10F4;
    run(0xE3, 0xE4, 0x10EF);
    map[0xE5] = 0x10F5;
    // 0xE6-0xFC, 0xFE and 0xFF stay unmapped.
    map[0xFD] = 0x2116;
    return map;
}

Map Kamenicky() {
    Map map = FromArray(charset_tables::kCp437);
    const std::pair<int, char16_t> letters[] = {
        {0x80, 0x010C}, {0x83, 0x010F}, {0x85, 0x010E}, {0x86, 0x0164}, {0x87, 0x010D}, {0x88, 0x011B},
        {0x89, 0x011A}, {0x8A, 0x0139}, {0x8B, 0x00CD}, {0x8C, 0x013E}, {0x8D, 0x013A}, {0x8F, 0x00C1},
        {0x91, 0x017E}, {0x92, 0x017D}, {0x95, 0x00D3}, {0x96, 0x016F}, {0x97, 0x00DA}, {0x98, 0x00FD},
        {0x9B, 0x0160}, {0x9C, 0x013D}, {0x9D, 0x00DD}, {0x9E, 0x0158}, {0x9F, 0x0165}, {0xA4, 0x0148},
        {0xA5, 0x0147}, {0xA6, 0x016E}, {0xA7, 0x00D4}, {0xA8, 0x0161}, {0xA9, 0x0159}, {0xAA, 0x0155},
        {0xAB, 0x0154}};
    for (const auto& [b, cp] : letters)
        map[b] = cp;
    return map;
}

Map Swe7() {
    Map map = UsAscii();
    const std::pair<int, char16_t> letters[] = {
        {0x40, 0x00C9}, {0x5B, 0x00C4}, {0x5C, 0x00D6}, {0x5D, 0x00C5}, {0x5E, 0x00DC},
        {0x60, 0x00E9}, {0x7B, 0x00E4}, {0x7C, 0x00F6}, {0x7D, 0x00E5}, {0x7E, 0x00FC}};
    for (const auto& [b, cp] : letters)
        map[b] = cp;
    return map;
}

// The system's ANSI code page is windows-1252. Its five undefined bytes 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D decode to the C1 controls U+0081, U+008D, U+008F,
// U+0090 and U+009D, as the platform's own ANSI decoding does: no byte is lost
// and the text still converts back to the same bytes through ISO-8859-1.
Map Ansi1252() {
    Map map = FromArray(charset_tables::kWindows1252);
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        map[b] = static_cast<char16_t>(b);
    return map;
}

struct Maps {
    // Indexed by id 0 to 26; ids 0 and 1 hold the ISO-8859-1 map so that every
    // id outside 3 to 26 can fall back on it.
    std::array<Map, kLastSingleByte + 1> byId;
    Map ansi;
};

const Maps& AllMaps() {
    static const Maps maps = [] {
        Maps m;
        m.byId.fill(Iso8859_1());
        m.byId[CHARSET_ISO_8859_2] = FromArray(charset_tables::kIso8859_2);
        m.byId[CHARSET_ISO_8859_9] = FromArray(charset_tables::kIso8859_9);
        m.byId[CHARSET_ISO_8859_13] = FromArray(charset_tables::kIso8859_13);
        m.byId[CHARSET_ARMSCII_8] = Armscii8();
        m.byId[CHARSET_US_ASCII] = UsAscii();
        m.byId[CHARSET_WINDOWS_1250] = FromArray(charset_tables::kWindows1250);
        m.byId[CHARSET_WINDOWS_1251] = FromArray(charset_tables::kWindows1251);
        m.byId[CHARSET_WINDOWS_1256] = FromArray(charset_tables::kWindows1256);
        m.byId[CHARSET_WINDOWS_1257] = FromArray(charset_tables::kWindows1257);
        m.byId[CHARSET_CP850] = FromArray(charset_tables::kCp850);
        m.byId[CHARSET_CP852] = FromArray(charset_tables::kCp852);
        m.byId[CHARSET_CP866] = FromArray(charset_tables::kCp866);
        m.byId[CHARSET_DEC_MCS] = DecMultinational();
        m.byId[CHARSET_GEOSTD8] = Geostd8();
        m.byId[CHARSET_ISO_8859_7] = FromArray(charset_tables::kIso8859_7);
        m.byId[CHARSET_ISO_8859_8] = FromArray(charset_tables::kIso8859_8);
        m.byId[CHARSET_HP_ROMAN8] = FromArray(charset_tables::kHpRoman8);
        m.byId[CHARSET_KAMENICKY] = Kamenicky();
        m.byId[CHARSET_KOI8_R] = FromArray(charset_tables::kKoi8R);
        m.byId[CHARSET_KOI8_U] = FromArray(charset_tables::kKoi8R); // KOI8-U is read as KOI8-R
        m.byId[CHARSET_MAC_CENTRAL_EUROPE] = FromArray(charset_tables::kMacCentralEurope);
        m.byId[CHARSET_MAC_ROMAN] = FromArray(charset_tables::kMacRoman);
        m.byId[CHARSET_SWE7] = Swe7();
        m.byId[CHARSET_TIS_620] = FromArray(charset_tables::kTis620);
        m.ansi = Ansi1252();
        return m;
    }();
    return maps;
}

// Ids that share a map share its reverse map too.
int MapSlot(int id) {
    if (id < kFirstSingleByte || id > kLastSingleByte) return CHARSET_ISO_8859_1;
    if (id == CHARSET_KOI8_U) return CHARSET_KOI8_R;
    return id;
}

// One reverse map per set, built on first use and immutable afterwards.
// Building a set's map once (rather than recycling a few slots) means no
// reader can ever see a map that another thread is refilling. The storage is
// static and trivially destructible, so a conversion running while the
// process exits still reads valid memory; pages of sets never used are never
// touched.
struct ReverseSlot {
    std::once_flag once;
    unsigned char table[0x10000];
};
ReverseSlot g_reverse[kLastSingleByte + 1];

const unsigned char* ReverseMapFor(int id) {
    ReverseSlot& slot = g_reverse[MapSlot(id)];
    std::call_once(slot.once, [&slot, id] {
        std::memset(slot.table, kQuestion, sizeof slot.table);
        const char16_t* map = Charset::GetCharsetMap(id);
        // Ascending order, so where two bytes share a code point the higher
        // one wins. Unmapped bytes land on U+0000, which a zero-terminated
        // text never looks up.
        for (int b = 0; b < 256; ++b)
            slot.table[map[b]] = static_cast<unsigned char>(b);
    });
    return slot.table;
}

// The code point of a byte, "?" where the map has none.
char16_t ByteToCodePoint(const char16_t* map, unsigned char b) {
    const char16_t cp = map[b];
    return b != 0 && cp == kUnmapped ? char16_t(kQuestion) : cp;
}

unsigned char CodePointToByte(const unsigned char* reverse, char32_t cp) {
    if (cp > 0xFFFF) return kQuestion;
    const unsigned char b = reverse[cp];
    return b == 0 ? kQuestion : b;
}

std::size_t Length16(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// UTF-16 passed as bytes may sit at any address; it is read and written unit
// by unit through memcpy.
std::size_t UnalignedLength16(const char* text) {
    std::size_t n = 0;
    for (;; ++n) {
        char16_t u;
        std::memcpy(&u, text + 2 * n, sizeof u);
        if (u == 0) return n;
    }
}

std::unique_ptr<char[]> Utf16AsBytes(const char16_t* text) {
    const std::size_t bytes = (Length16(text) + 1) * sizeof(char16_t);
    auto out = std::make_unique_for_overwrite<char[]>(bytes);
    std::memcpy(out.get(), text, bytes);
    return out;
}

std::unique_ptr<char16_t[]> Utf16FromBytes(const char* text) {
    const std::size_t units = UnalignedLength16(text) + 1;
    auto out = std::make_unique_for_overwrite<char16_t[]>(units);
    std::memcpy(out.get(), text, units * sizeof(char16_t));
    return out;
}

std::unique_ptr<char[]> CopyBytes(const char* text) {
    const std::size_t bytes = std::strlen(text) + 1;
    auto out = std::make_unique_for_overwrite<char[]>(bytes);
    std::memcpy(out.get(), text, bytes);
    return out;
}

} // namespace

const char16_t* Charset::GetCharsetMap(int id) {
    const Maps& maps = AllMaps();
    if (id < 0 || id > kLastSingleByte) id = CHARSET_ISO_8859_1;
    return maps.byId[id].data();
}

const unsigned char* Charset::GetReverseMap(int id) {
    return ReverseMapFor(id);
}

std::unique_ptr<char16_t[]> Charset::ConvertUTF8ToUTF16(const char* text) {
    if (!text) return nullptr;
    // Every byte gives at most one unit; a four-byte sequence gives two.
    // Ill-formed bytes give nothing.
    const std::string_view in(text);
    auto out = std::make_unique_for_overwrite<char16_t[]>(in.size() + 1);
    std::size_t n = 0;
    for (std::size_t at = 0; at < in.size();) {
        const char32_t cp = base::decodeUtf8(in, at);
        if (cp == base::kNotUtf8) continue;
        n = static_cast<std::size_t>(base::encodeUtf16(cp, out.get() + n) - out.get());
    }
    out[n] = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertUTF8ToSingleByte(const char* text, int to) {
    if (!text) return nullptr;
    const unsigned char* reverse = GetReverseMap(to);
    const std::string_view in(text);
    auto out = std::make_unique_for_overwrite<char[]>(in.size() + 1);
    std::size_t n = 0;
    for (std::size_t at = 0; at < in.size();) {
        const char32_t cp = base::decodeUtf8(in, at);
        if (cp == base::kNotUtf8) continue;                         // ill-formed bytes give nothing
        out[n++] = static_cast<char>(CodePointToByte(reverse, cp)); // beyond U+FFFF: one "?"
    }
    out[n] = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertUTF16ToUTF8(const char16_t* text) {
    if (!text) return nullptr;
    // A lone surrogate is no character: "?", as for any other character a
    // target cannot hold.
    constexpr auto lone = base::LoneSurrogate::Question;
    const std::u16string_view in(text, Length16(text));
    std::size_t size;
    if (in.size() <= kUtf8CountingThreshold) {
        size = in.size() * 4 + 1;
    } else {
        size = 1;
        for (std::size_t at = 0; at < in.size();)
            size += base::utf8Length(base::decodeUtf16(in, at, lone));
    }
    auto out = std::make_unique_for_overwrite<char[]>(size);
    char* end = out.get();
    for (std::size_t at = 0; at < in.size();)
        end = base::encodeUtf8(base::decodeUtf16(in, at, lone), end);
    *end = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertUTF16ToSingleByte(const char16_t* text, int to) {
    if (!text) return nullptr;
    const unsigned char* reverse = GetReverseMap(to);
    auto out = std::make_unique_for_overwrite<char[]>(Length16(text) + 1);
    std::size_t n = 0;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        const char16_t u = text[i];
        if (base::isSurrogate(u)) {
            // A surrogate pair is one character beyond U+FFFF: one "?", as
            // for a four-byte UTF-8 sequence. A lone surrogate is "?" too.
            if (base::isHighSurrogate(u) && base::isLowSurrogate(text[i + 1])) ++i;
            out[n++] = static_cast<char>(kQuestion);
            continue;
        }
        out[n++] = static_cast<char>(CodePointToByte(reverse, u));
    }
    out[n] = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertSingleByteToUTF8(const char* text, int from) {
    if (!text) return nullptr;
    const char16_t* map = GetCharsetMap(from);
    const std::size_t bytes = std::strlen(text);
    auto out = std::make_unique_for_overwrite<char[]>(bytes * 4 + 1);
    char* end = out.get();
    for (std::size_t i = 0; i < bytes; ++i)
        end = base::encodeUtf8(ByteToCodePoint(map, static_cast<unsigned char>(text[i])), end);
    *end = 0;
    return out;
}

std::unique_ptr<char16_t[]> Charset::ConvertSingleByteToUTF16(const char* text, int from) {
    if (!text) return nullptr;
    const char16_t* map = from == CHARSET_ISO_8859_1 ? AllMaps().ansi.data() : GetCharsetMap(from);
    const std::size_t bytes = std::strlen(text);
    auto out = std::make_unique_for_overwrite<char16_t[]>(bytes + 1);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = ByteToCodePoint(map, static_cast<unsigned char>(text[i]));
    out[bytes] = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertSingleByteToSingleByte(const char* text, int from, int to) {
    if (!text) return nullptr;
    const char16_t* map = GetCharsetMap(from);
    const unsigned char* reverse = GetReverseMap(to);
    const std::size_t bytes = std::strlen(text);
    auto out = std::make_unique_for_overwrite<char[]>(bytes + 1);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(
            CodePointToByte(reverse, ByteToCodePoint(map, static_cast<unsigned char>(text[i]))));
    out[bytes] = 0;
    return out;
}

std::unique_ptr<char[]> Charset::ConvertCharset(const char* text, int from, int to) {
    if (!text) return nullptr;
    // A text is already in its own set: an exact copy, never a trip through
    // the maps that would turn unmapped bytes into "?".
    if (from == to) return from == CHARSET_UTF16 ? Utf16AsBytes(Utf16FromBytes(text).get()) : CopyBytes(text);
    if (from == CHARSET_UTF8) {
        if (to == CHARSET_UTF16) return Utf16AsBytes(ConvertUTF8ToUTF16(text).get());
        return ConvertUTF8ToSingleByte(text, to);
    }
    if (from == CHARSET_UTF16) {
        const auto wide = Utf16FromBytes(text);
        if (to == CHARSET_UTF8) return ConvertUTF16ToUTF8(wide.get());
        return ConvertUTF16ToSingleByte(wide.get(), to);
    }
    if (to == CHARSET_UTF8) return ConvertSingleByteToUTF8(text, from);
    if (to == CHARSET_UTF16) return Utf16AsBytes(ConvertSingleByteToUTF16(text, from).get());
    return ConvertSingleByteToSingleByte(text, from, to);
}

std::size_t Charset::TextLength(const char* text, int charset) {
    if (!text) return 0;
    return charset == CHARSET_UTF16 ? UnalignedLength16(text) * sizeof(char16_t) : std::strlen(text);
}
