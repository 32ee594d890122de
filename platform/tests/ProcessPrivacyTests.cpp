// A process that keeps out of core dumps: no core limit left, not dumpable,
// and another process of the same (ordinary) user can neither attach to it
// nor read its memory; a cleared secret leaves zeros in its whole buffer.
#include "ForeignUser.h"
#include "ProcessPrivacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bits of what a child process found, as its exit code.
enum Finding : int {
    kDumpable = 1,    // PR_GET_DUMPABLE still 1
    kCoreAllowed = 2, // a core limit above 0 (soft or hard)
    kAttached = 4,    // a process of the same user attached with ptrace
    kMemoryRead = 8,  // ... or read its memory through /proc
    kCannotDrop = 16, // the test could not become an ordinary user
};

// As an ordinary user: a child that holds a secret (kept out of dumps or
// not), and its parent of the same user trying to reach it.
int Probe(bool keepOut) {
    const pid_t probe = ::fork();
    if (probe != 0) {
        int status = 0;
        ::waitpid(probe, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (::setgid(testsupport::kNobody) != 0 || ::setuid(testsupport::kNobody) != 0) ::_exit(kCannotDrop);
    // Giving up root cleared the mark; an ordinary user's process has it.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(kCannotDrop);
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (keepOut) tl::KeepOutOfCoreDumps();
        int found = 0;
        if (::prctl(PR_GET_DUMPABLE) != 0) found |= kDumpable;
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        if (core.rlim_cur != 0 || core.rlim_max != 0) found |= kCoreAllowed;
        const char byte = static_cast<char>(found);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) ::_exit(kCannotDrop);
    int found = byte;
    if (::ptrace(PTRACE_ATTACH, holder, nullptr, nullptr) == 0) {
        found |= kAttached;
        ::waitpid(holder, nullptr, 0);
        ::ptrace(PTRACE_DETACH, holder, nullptr, nullptr);
    }
    const std::string memory = "/proc/" + std::to_string(holder) + "/mem";
    if (const int fd = ::open(memory.c_str(), O_RDONLY); fd >= 0) {
        found |= kMemoryRead;
        ::close(fd);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::_exit(found);
}

} // namespace

TEST(ProcessPrivacy, AProcessHoldingSecretsIsNeitherDumpedNorTraced) {
    const int open = Probe(false);
    ASSERT_NE(open & kCannotDrop, kCannotDrop);
    // Without the call the probe itself can see the process: else it proves
    // nothing here.
    if (!(open & kAttached)) GTEST_SKIP() << "ptrace is not permitted on this machine at all";
    EXPECT_EQ(open & kDumpable, kDumpable);

    const int kept = Probe(true);
    EXPECT_EQ(kept, 0) << "dumpable " << (kept & kDumpable) << ", core limit " << (kept & kCoreAllowed)
                       << ", attached " << (kept & kAttached) << ", memory read " << (kept & kMemoryRead);
}

TEST(ProcessPrivacy, AClearedSecretLeavesZerosInItsWholeBuffer) {
    std::string narrow = "a long secret, longer than the short-string buffer";
    narrow.resize(4); // the tail stays in the buffer
    const char* bytes = narrow.data();
    const size_t capacity = narrow.capacity();
    tl::ClearSecret(narrow);
    EXPECT_TRUE(narrow.empty());
    EXPECT_EQ(narrow.data(), bytes);
    EXPECT_TRUE(std::all_of(bytes, bytes + capacity, [](char c) { return c == 0; }));

    CString wide(u"another secret of some length, in UTF-16");
    const char16_t* units = wide.GetString();
    const size_t wideCapacity = wide.str().capacity();
    tl::ClearSecret(wide);
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_TRUE(std::all_of(units, units + wideCapacity, [](char16_t c) { return c == 0; }));
}
