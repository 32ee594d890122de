#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, run the main job
#   ./build.sh test   install what is missing, build, run every test, then the
#                     thread-using tests under ThreadSanitizer, the engine's and
#                     drivers' tests under AddressSanitizer and UBSan, and a
#                     brief fuzz run
# Runs as root (CI) or as a user with sudo.
set -euo pipefail
mode=${1:-run}
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"

"$top/tools/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
# The test server starts (or is found running) while the build runs: a first
# start unpacks and initialises it, mostly waiting on the disk, and the tests
# need it only once the build is done.
server_env_file=
if [ "$mode" = test ] && [ -x "$top/../shared/tds-server/start.sh" ]; then
    server_env_file=$(mktemp)
    "$top/../shared/tds-server/start.sh" >"$server_env_file" &
    server_start=$!
fi
# Line tables only (-g1): stacks and reports keep file and line, and the
# test programs, which GoogleTest makes large, compile in about half the time
# of full debug information (a 2-core CI run builds everything from scratch).
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$top/build" -j"$jobs"

case "$mode" in
run)
    "$top/tools/main-job.sh" "$top/build"
    ;;
test)
    # The SQL Server drivers' integration tests and bench run against the
    # local T-SQL test server when the shared folder holds it; without it
    # they skip with the reason.
    if [ -n "$server_env_file" ]; then
        # A server that fails to start fails the run rather than letting the
        # integration tests skip unseen.
        wait "$server_start" ||
            { echo "the test server in ../shared/tds-server did not start" >&2; exit 1; }
        eval "$(cat "$server_env_file")"
        rm -f "$server_env_file"
    fi
    # The sanitizer trees and the fuzz harnesses are built in the background
    # while the tests run, at the lowest priority, so they take only the
    # processor time the tests leave: the test server's cases run one at a
    # time and mostly wait on the server, which on a 2-core machine leaves
    # most of a core idle for minutes. Their output goes to a log, shown
    # whole if one of them fails.
    mkdir -p "$top/build/Testing"
    prebuild_log="$top/build/Testing/sanitizer-builds.log"
    (
        nice -n 19 "$top/tools/tsan.sh" --build-only
        nice -n 19 "$top/tools/asan.sh" --build-only
        if [ -x "$top/tools/fuzz.sh" ]; then
            nice -n 19 "$top/tools/fuzz.sh" --build-only
        fi
    ) >"$prebuild_log" 2>&1 &
    prebuild=$!
    # Each test's time goes to a JUnit file, and the ten slowest are printed
    # after the run (whether it passed or not): the suite's time is watched.
    junit="$top/build/Testing/last-run.xml"
    status=0
    # One job more than processors: the test server's cases, which ctest
    # starts first and runs one at a time, mostly wait on the server.
    ctest --test-dir "$top/build" -j"$((jobs + 1))" --output-on-failure --timeout 900 --output-junit "$junit" ||
        status=$?
    echo "The ten slowest tests of this run (seconds):"
    # awk, not head, takes the first ten: it reads to the end, so no stage of
    # the pipe dies of a closed pipe (which pipefail would turn into a failure).
    sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".*/\2 \1/p' "$junit" |
        sort -rn | awk 'NR <= 10 { printf "%9.1f  %s\n", $1, $2 }'
    prebuild_status=0
    wait "$prebuild" || prebuild_status=$?
    [ "$status" -eq 0 ] || exit "$status"
    if [ "$prebuild_status" -ne 0 ]; then
        cat "$prebuild_log"
        echo "building the sanitizer trees or the fuzz harnesses failed (above)" >&2
        exit 1
    fi
    echo "The sanitizer trees and fuzz harnesses were built during the tests ($prebuild_log)."
    # The programs whose tests start threads again, under ThreadSanitizer,
    # and the engine's and drivers' test programs under AddressSanitizer and
    # UndefinedBehaviorSanitizer.
    "$top/tools/tsan.sh"
    "$top/tools/asan.sh"
    if [ -x "$top/tools/fuzz.sh" ]; then
        "$top/tools/fuzz.sh" --brief
    fi
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
