#!/usr/bin/env bash
# Builds the test programs that start threads (TESSEL_THREADED_TESTS in the
# top CMakeLists.txt) with ThreadSanitizer in build-tsan, and only those with
# the libraries and tools they use, then runs them through ctest. Any report
# fails the run: halt_on_error stops the test program at the first one with
# exit code 66, which ctest counts as a failure.
#   tools/tsan.sh                 (build.sh test / CI)
#   tools/tsan.sh --build-only   build the tree, run nothing
#   tools/tsan.sh -R model_tests  further arguments go to ctest
# Each program runs as a few processes (tessel_add_test_shards in the top
# CMakeLists.txt); one case alone: run the program with --gtest_filter.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sanitized-tree.sh
. "$top/tools/sanitized-tree.sh"
sanitized_tree build-tsan TESSEL_TSAN threaded_tests
[ "${1:-}" != --build-only ] || exit 0

# GoogleTest comes uninstrumented from Debian: it starts no threads of its own
# and guards its results with pthread mutexes, which ThreadSanitizer sees even
# in uninstrumented code. A full run reports nothing, so there are no
# suppressions; add one only with the reason beside it.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The programs run with address randomisation off: ThreadSanitizer of this
# compiler stops at start ("unexpected memory mapping") on kernels that
# randomise more address bits than it expects.
# Where the sandbox refuses that personality change (container seccomp
# profiles often do), the programs run as they are.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi
# The reader comparisons start no threads of ours: they spend their time in
# the other readers' processes, so they are left to the normal run
# (TESSEL_SANITIZER_SKIPS in the top CMakeLists.txt).
"${norandom[@]}" ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900 "$@"
