// Text decoding for the Access file engine (internal header): UCS-2 as stored
// by Jet 4 / ACE (plain or with the 0xFF 0xFE compression scheme), single-byte
// code pages of Jet 3, and UTF-8 conversion for names and output; and plain
// UCS-2 encoding, as names are stored.
// Relies on: the standard library. Guarantees: every byte sequence decodes to
// some text (unpaired surrogates become U+FFFD in UTF-8); nothing throws
// except std::bad_alloc.
#pragma once

#include "storage/ByteView.h"

#include <string>
#include <string_view>

namespace jet {

// Jet 4 / ACE text: when the bytes start with 0xFF 0xFE they are "compressed":
// single bytes stand for U+0000-U+00FF and a 0x00 byte toggles between that
// mode and plain two-byte UCS-2 units.
std::u16string decodeUcs2Text(ByteView bytes);
// The same text into `out`, replacing what it held but keeping its storage
// (a row buffer decodes one row after another into the same strings).
void decodeUcs2TextInto(ByteView bytes, std::u16string& out);
// Jet 3 text in the database code page (1252 decoded exactly; other code pages
// decoded as Latin-1, which matches them for ASCII).
std::u16string decodeSingleByteText(ByteView bytes, std::uint16_t codePage);

// Plain (uncompressed) UCS-2 bytes of `text`, two bytes a unit, least
// significant first: how names are stored in table definitions and property
// blobs.
Bytes encodeUcs2Text(std::u16string_view text);

} // namespace jet
