#!/usr/bin/env bash
# Builds the engine's and drivers' test programs (TESSEL_ASAN_TESTS in the top
# CMakeLists.txt) with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan, and only those with the libraries and tools they use, then runs
# them through ctest. Any report fails the run: the programs stop at the first
# one with exit code 66, which ctest counts as a failure.
#   tools/asan.sh                 (build.sh test / CI)
#   tools/asan.sh --build-only   build the tree, run nothing
#   tools/asan.sh -R jet_tests    further arguments go to ctest
# Each program runs as a few processes (tessel_add_test_shards in the top
# CMakeLists.txt); one case alone: run the program with --gtest_filter.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sanitized-tree.sh
. "$top/tools/sanitized-tree.sh"
sanitized_tree build-asan TESSEL_ASAN asan_tests
[ "${1:-}" != --build-only ] || exit 0

# Leaks count as faults too. GoogleTest and the system libraries come
# uninstrumented from Debian. There are no suppressions; add one only with
# the reason beside it.
export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
# The reference-reader comparisons spend their time in the other readers'
# processes, and the normal run has them: left out here, as in tools/tsan.sh
# (TESSEL_SANITIZER_SKIPS in the top CMakeLists.txt).
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900 "$@"
