#!/usr/bin/env bash
# The main job, until the transfer engine exists: the newest layer, the Access
# file engine, reads a real Access file and prints its tables, the columns of
# the first one and its first rows, as accessdump shows them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
dump="$build/bin/accessdump"
file=${2:-$top/../shared/fixtures/access/jackcess/V2003/testV2003.mdb}
if [ ! -f "$file" ]; then
    echo "No sample file at $file: give an .mdb or .accdb as the second argument." >&2
    exit 1
fi
echo "== tables of $file"
"$dump" --tables "$file"
table=$("$dump" --tables "$file" | head -n 1)
echo "== columns of $table"
"$dump" --columns "$file" "$table"
echo "== first rows of $table"
rows=$("$dump" "$file" "$table")
printf '%s\n' "$rows" | head -n 6
