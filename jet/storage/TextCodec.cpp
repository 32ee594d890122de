// Text decoding for the Access file engine: compressed/plain UCS-2, Jet 3
// single-byte code pages. Relies on ByteView.
// Guarantees: total functions over any input bytes.
#include "storage/TextCodec.h"

namespace jet {

std::u16string decodeUcs2Text(ByteView bytes) {
    std::u16string out;
    decodeUcs2TextInto(bytes, out);
    return out;
}

void decodeUcs2TextInto(ByteView bytes, std::u16string& out) {
    out.clear();
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        out.reserve(n);
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            std::uint8_t b = p[i];
            if (b == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.push_back(static_cast<char16_t>(b));
                ++i;
            } else {
                if (i + 1 >= n) break; // a dangling half unit carries no character
                out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
                i += 2;
            }
        }
        return;
    }
    out.resize(n / 2);
    for (std::size_t i = 0; i + 1 < n; i += 2)
        out[i / 2] = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
}

namespace {
// Windows-1252 0x80-0x9F; 0 marks the five unassigned bytes (mapped to the C1
// control of the same value, as Windows' own conversion does).
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

std::u16string decodeSingleByteText(ByteView bytes, std::uint16_t codePage) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t b = bytes.data()[i];
        char16_t c = b;
        if (codePage == 1252 && b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            c = kCp1252High[b - 0x80];
        out.push_back(c);
    }
    return out;
}

} // namespace jet
