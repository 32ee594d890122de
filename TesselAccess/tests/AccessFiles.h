// AccessFiles: the sample files and scratch folders of the driver's
// connection tests. Sample files are only read in place: the driver has no
// read-only open of its own, and permission bits stop no test running as
// root, so nothing is ever written through a sample's connection (the
// SharedSamples check fails a run that changes one). Whatever may write
// works on a copy in a scratch folder, removed with its contents when the
// test ends. Also a message-hook catcher that records what the driver would
// show the user; and the engine's consistency check of a file.
#pragma once

#include "CString.h"
#include "CTLAccessException.h"
#include "Check.h"
#include "MessageHook.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace accessfiles {

inline std::string Fixture(const std::string& relative) {
    return std::string(TESSEL_FIXTURES_DIR) + "/" + relative;
}

// The driver's exception number of a call, or 0 when it does not throw.
template <class Call> int ErrorNumberOf(Call&& call) {
    try {
        call();
    } catch (CTLAccessException& e) {
        return e.GetErrNumber();
    }
    return 0;
}

#define REQUIRE_ACCESS_FIXTURE(path)                                                                         \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture not found: " << (path)

// A new empty folder under the system's temporary folder, removed at the end.
using ScratchFolder = tessel::testing::TempFolder;

// The consistency check's findings on a file, empty when it is clean.
inline std::string CheckFindings(const std::string& path) {
    const jet::CheckReport report = jet::checkDatabase(*jet::Database::open(path));
    return report.clean() ? std::string() : report.text();
}

inline CString Text(const std::string& utf8) {
    return CString::FromUtf8(utf8);
}

// Records every message box asked for while it lives; answers OK.
class MessageCatcher {
public:
    struct Message {
        CString text;
        CString caption;
        unsigned style;
    };
    MessageCatcher() {
        Previous =
            tl::SetMessageHook([this](HWND, const CString& text, const CString& caption, unsigned style) {
                Messages.push_back({text, caption, style});
                return static_cast<int>(tl::IDOK);
            });
    }
    ~MessageCatcher() { tl::SetMessageHook(Previous); }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    std::vector<Message> Messages;

private:
    tl::MessageHookFunction Previous;
};

} // namespace accessfiles
