#!/usr/bin/env bash
# Fuzzes the Access file engine's decoders and the dialog-template reader with
# libFuzzer (clang, ASan, UBSan).
#   tools/fuzz.sh --brief      about 60 s of fuzzing in all (build.sh test / CI)
#   tools/fuzz.sh [SECONDS]    by hand, default 1800 s in all
#   tools/fuzz.sh --build-only build the harnesses, run nothing (build.sh)
# The time is split: three quarters to the engine, one to the template reader.
# The harnesses are built in the AddressSanitizer tree, build-asan (clang;
# see tools/sanitized-tree.sh), whose engine library they link; what the runs
# keep lives in build-fuzz. The engine's corpus is seeded from the first
# pages of the small sample files, the reader's from the built-in templates
# (Trove/*.templates); both are copied into build-fuzz at run time, never into
# the source tree. What the fuzzers find is kept in build-fuzz/corpus and
# build-fuzz/template-corpus between runs; the script exits non-zero on a
# crash, a sanitizer report, a leak or a hang, leaving the input in
# build-fuzz/findings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/sanitized-tree.sh
. "$top/tools/sanitized-tree.sh"
fixtures="${TESSEL_FIXTURES_DIR:-$top/../shared/fixtures/access}"

seconds=1800
build_only=0
case "${1:-}" in
--brief) seconds=60 ;;
--build-only) build_only=1 ;;
"") ;;
*[!0-9]*) echo "usage: $0 [--brief | --build-only | SECONDS]" >&2; exit 2 ;;
*) seconds=$1 ;;
esac

sanitized_tree build-asan TESSEL_ASAN jet_fuzz template_fuzz
[ "$build_only" -eq 0 ] || exit 0
bin="$build/bin"
build="$top/build-fuzz"
template_seconds=$((seconds / 4))
[ "$template_seconds" -ge 1 ] || template_seconds=1
seconds=$((seconds - template_seconds))
[ "$seconds" -ge 1 ] || seconds=1

# Seeds: the first 128 KiB of each sample file of up to 640 KiB. Enough for the
# header, the catalog's table definition and the first data pages; the
# fuzzer mutates from there.
max_len=131072
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/findings"
if [ -d "$fixtures" ]; then
    while IFS= read -r -d '' f; do
        [ "$(stat -c %s "$f")" -le 655360 ] || continue
        name=$(printf '%s' "${f#"$fixtures"/}" | tr '/ ' '__')
        head -c "$max_len" "$f" >"$seeds/$name"
    done < <(find "$fixtures" -type f \( -iname '*.mdb' -o -iname '*.accdb' \) -print0)
else
    echo "fuzz: no sample files at $fixtures; starting from an empty corpus" >&2
fi

echo "fuzz: $seconds s, seeds $(ls "$seeds" | wc -l), corpus $(ls "$build/corpus" | wc -l)"
# One process: the short run in CI must not compete with the tests' cores.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
"$bin/jet_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/" "$build/corpus" "$seeds" \
    >"$build/fuzz.log" 2>&1 || status=$?
tail -n 25 "$build/fuzz.log"
if [ "$status" -ne 0 ]; then
    echo "fuzz: the engine failed on an input (exit $status); see $build/fuzz.log and $build/findings/" >&2
    exit 1
fi
echo "fuzz: no failure in $seconds s"

template_seeds="$build/template-seeds"
rm -rf "$template_seeds"
mkdir -p "$template_seeds" "$build/template-corpus"
cp "$top"/Trove/*.templates "$template_seeds"/
echo "fuzz: templates $template_seconds s, seeds $(ls "$template_seeds" | wc -l), corpus $(ls "$build/template-corpus" | wc -l)"
status=0
"$bin/template_fuzz" -max_total_time="$template_seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$top/tools/fuzz/templates.dict" -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/template-corpus" "$template_seeds" >"$build/template-fuzz.log" 2>&1 || status=$?
tail -n 15 "$build/template-fuzz.log"
if [ "$status" -ne 0 ]; then
    echo "fuzz: the template reader failed on an input (exit $status); see $build/template-fuzz.log and $build/findings/" >&2
    exit 1
fi
echo "fuzz: no failure in the template reader in $template_seconds s"
