# Sourced by tools/tsan.sh, tools/asan.sh and tools/fuzz.sh: configures and
# builds one sanitizer's build tree, which holds only the test programs that
# sanitizer runs (and what they link).
#   sanitized_tree <folder under the top> <CMake option> <target>...
# Sets `build` to the tree and `jobs` to the parallel jobs (the machine's
# processors, at most 4), for the ctest run that follows.
# The AddressSanitizer tree is built with clang and also holds the fuzz
# harnesses, which link its engine library (tools/fuzz/CMakeLists.txt):
# tools/asan.sh and tools/fuzz.sh configure it alike, so neither rebuilds what
# the other built. A tree left by another compiler is made again.
# The scripts that source this take --build-only first: they build their
# tree and stop (build.sh builds the trees while the normal tests run, then
# runs each script again, which finds its tree built).
sanitized_tree() {
    build="$top/$1"
    local option=$2
    shift 2
    jobs=$(nproc 2>/dev/null || echo 2)
    [ "$jobs" -le 4 ] || jobs=4
    local configure=(cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$option=ON")
    if [ "$option" = TESSEL_ASAN ]; then
        if ! command -v clang++ >/dev/null 2>&1; then
            echo "$option: clang++ is not installed (tools/install-deps.sh installs it)" >&2
            return 1
        fi
        if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
            rm -rf "$build"
        fi
        configure=(env CC=clang CXX=clang++ "${configure[@]}" -DTESSEL_FUZZ=ON)
    fi
    "${configure[@]}" >/dev/null
    cmake --build "$build" -j"$jobs" --target "$@"
}
