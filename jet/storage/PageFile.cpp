// The open file's page access and text decoding (see PageFile.h).
// Relies on: TextCodec, FileLayout.
#include "storage/PageFile.h"

#include "storage/FileLayout.h"
#include "storage/TextCodec.h"

namespace jet {

void PageFile::setFormat(Format format) {
    format_ = format;
    pageSize_ = format == Format::Jet3 ? layout::kPageSizeJet3 : layout::kPageSizeJet4;
}

std::u16string PageFile::decodeText(ByteView bytes) const {
    if (jet3()) return decodeSingleByteText(bytes, codePage_);
    return decodeUcs2Text(bytes);
}

void PageFile::decodeTextInto(ByteView bytes, std::u16string& out) const {
    if (jet3())
        out = decodeSingleByteText(bytes, codePage_);
    else
        decodeUcs2TextInto(bytes, out);
}

void PageFile::fail(const std::string& what, ErrorKind kind) const {
    throw Error(name_ + ": " + what, kind);
}

} // namespace jet
