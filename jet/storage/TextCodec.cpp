// Text decoding for the Access file engine: compressed/plain UCS-2, Jet 3
// single-byte code pages; plain UCS-2 encoding. Relies on ByteView.
// Guarantees: total functions over any input bytes.
#include "storage/TextCodec.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jet {

std::u16string decodeUcs2Text(ByteView bytes) {
    std::u16string out;
    decodeUcs2TextInto(bytes, out);
    return out;
}

void decodeUcs2TextInto(ByteView bytes, std::u16string& out) {
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // Each byte gives at most one unit: sized for that, written in place,
        // then cut to what was written.
        out.resize(n);
        char16_t* o = out.data();
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            if (compressed) {
                // A run of single bytes, up to the 0x00 that toggles.
#ifdef __SSE2__
                // Sixteen at a time: each byte read gives at most one unit,
                // so sixteen units may be stored at o while sixteen bytes
                // remain; o then moves past those before the first 0x00.
                while (i + 16 <= n) {
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(b, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(b, zero));
                    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)));
                    const std::size_t run = zeros ? static_cast<std::size_t>(std::countr_zero(zeros)) : 16;
                    o += run;
                    i += run;
                    if (run < 16) break;
                }
#endif
                while (i < n && p[i] != 0)
                    *o++ = static_cast<char16_t>(p[i++]);
                if (i < n) {
                    compressed = false;
                    ++i;
                }
            } else if (p[i] == 0) {
                compressed = true;
                ++i;
            } else {
                if (i + 1 >= n) break; // a dangling half unit carries no character
                *o++ = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
                i += 2;
            }
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return;
    }
    out.resize(n / 2);
    if constexpr (std::endian::native == std::endian::little) {
        // The stored units are little-endian, as this processor's are.
        if (n >= 2) std::memcpy(out.data(), p, n / 2 * 2);
    } else {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            out[i / 2] = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    }
}

Bytes encodeUcs2Text(std::u16string_view text) {
    Bytes out;
    out.reserve(2 * text.size());
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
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
        if (codePage == 1252 && b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            c = kCp1252High[b - 0x80];
        out.push_back(c);
    }
    return out;
}

} // namespace jet
