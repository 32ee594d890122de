// A process kept out of core dumps and ptrace; secrets' buffers cleared (see
// ProcessPrivacy.h).
#include "ProcessPrivacy.h"

#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tl {

bool KeepOutOfCoreDumps() {
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool unmarked = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && unmarked;
}

void ClearSecret(void* data, size_t size) {
    if (data && size) ::explicit_bzero(data, size);
}

void ClearSecret(std::string& text) {
    // The whole buffer: characters beyond the length may be an older, longer
    // value's.
    text.resize(text.capacity());
    ClearSecret(text.data(), text.size());
    text.clear();
}

void ClearSecret(std::u16string& text) {
    text.resize(text.capacity());
    ClearSecret(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void ClearSecret(CString& text) {
    ClearSecret(text.str());
}

void ClearSecret(std::vector<unsigned char>& bytes) {
    bytes.resize(bytes.capacity());
    ClearSecret(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tl
