// Text decoding for the Access file engine: compressed/plain UCS-2, Jet 3
// single-byte code pages, UTF-8 conversion. Relies on the standard library.
// Guarantees: total functions over any input bytes.
#include "common/TextCodec.h"

namespace jet {

std::u16string decodeUcs2Text(ByteView bytes) {
    std::u16string out;
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    // A text opening with FF FE is in the compressed form. It starts in one-byte mode, and each 00
    // byte switches between one-byte characters and two-byte little-endian units. For example, FF
    // FE 41 00 42 01 gives 'A', then switches, then gives U+0142.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // Each input byte yields at most one unit, so n is an upper bound on the output length.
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
        return out;
    }
    // Without the marker the bytes are plain little-endian UCS-2, and an odd trailing byte is
    // dropped.
    out.reserve(n / 2);
    for (std::size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return out;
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
        // Only code page 1252 remaps 0x80-0x9F, and only where the table is nonzero. Every other
        // byte, and every byte of any other code page, becomes the code point of the same value.
        if (codePage == 1252 && b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            c = kCp1252High[b - 0x80];
        out.push_back(c);
    }
    return out;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        // A high surrogate directly followed by a low one becomes one code point. For example,
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Chooses one to four UTF-8 bytes by the code point's range, with the lead byte carrying
        // the high bits.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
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
        // Continuation bytes and leads F8-FF match no branch here, so they stay U+FFFD and consume
        // one byte.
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
            // A sequence cut off by the end of the text gives one U+FFFD, and decoding resumes at
            // the next byte.
            if (i + len > s.size()) {
                len = 1;
            } else {
                // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three
                // and 0x07 for four.
                c = b & (0xFF >> (len + 1));
                for (std::size_t k = 1; k < len; ++k) {
                    std::uint8_t cb = static_cast<std::uint8_t>(s[i + k]);
                    // A byte that is not a continuation ends the sequence with U+FFFD for the lead
                    // alone. Decoding resumes right after the lead, so the offending byte is read
                    // again as a lead.
                    if ((cb & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        len = 1;
                        break;
                    }
                    c = (c << 6) | (cb & 0x3F);
                }
            }
        }
        // Code points beyond U+FFFF are split into a surrogate pair. Values above U+10FFFF, which
        // F4-F7 leads can produce, become U+FFFD.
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
