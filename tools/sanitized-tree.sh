# Sourced by tools/tsan.sh and tools/asan.sh: configures and builds one
# sanitizer's build tree, which holds only the test programs that sanitizer
# runs (and what they link).
#   sanitized_tree <folder under the top> <CMake option> <target>
# Sets `build` to the tree and `jobs` to the parallel jobs (the machine's
# processors, at most 4), for the ctest run that follows.
# The scripts that source this take --build-only first: they build their
# tree and stop (build.sh builds the trees while the normal tests run, then
# runs each script again, which finds its tree built).
sanitized_tree() {
    build="$top/$1"
    jobs=$(nproc 2>/dev/null || echo 2)
    [ "$jobs" -le 4 ] || jobs=4
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$2=ON" >/dev/null
    cmake --build "$build" -j"$jobs" --target "$3"
}
