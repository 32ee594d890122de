// libFuzzer harness for the dialog-template reader: a language pack may
// carry templates, so the reader meets files nobody checked.
// Relies on: app/core/DialogTemplate.h (which needs nothing but the
// standard library). Guarantees: TemplateError is the one failure the reader
// may report for bad input, so it is the one exception caught; what it
// accepts must keep the promises of the format (ids in range and unique,
// bounded sizes, no raw control characters in texts), else the harness
// traps - as it does on any other exception, a sanitizer report or a hang.
#include "DialogTemplate.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckText(const std::string& text) {
    Require(text.size() <= 4096);
    for (unsigned char c : text) Require(c >= 0x20 || c == '\n' || c == '\t');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto templates = quillon::ParseTemplates(text);
        std::set<int> ids;
        for (const auto& t : templates) {
            Require(t.id >= 1 && t.id <= 65535 && ids.insert(t.id).second);
            Require(t.width >= 1 && t.height >= 1 && t.fontSize >= 1 && t.fontSize <= 72 && !t.fontFace.empty());
            Require(((t.style & quillon::StylePopup) != 0) != ((t.style & quillon::StyleChild) != 0));
            CheckText(t.caption);
            CheckText(t.fontFace);
            Require(t.controls.size() <= 1024);
            std::set<int> controlIds;
            for (const auto& c : t.controls) {
                Require(c.id == -1 || (c.id >= 1 && c.id <= 65535 && controlIds.insert(c.id).second));
                Require(c.x >= 0 && c.y >= 0 && c.width >= 0 && c.height >= 0);
                CheckText(c.text);
            }
        }
    } catch (const quillon::TemplateError&) {
    }
    return 0;
}
