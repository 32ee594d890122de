#!/usr/bin/env bash
# The main job: a real transfer. It generates the sample Access database with
# our own engine (fixed seed, nothing taken from elsewhere), checks it, copies
# it with the transfer tool into a new Access file (checked too), and, when a
# test server runs, into a new database on the local T-SQL test server
# (started from ../shared/tds-server when that folder is there; the database
# is dropped again at the end), printing each run's log and its per-table
# summary. The job fails when a run does not complete successfully.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-main-job.XXXXXX")
server_db=
cleanup() {
    if [ -n "$server_db" ]; then
        # tsql takes the password on its input when it has no terminal
        # (setsid), so it never shows on a command line.
        printf '%s\nDROP DATABASE [%s]\ngo\nexit\n' "$TDS_TEST_PASSWORD" "$server_db" |
            setsid tsql -H "$TDS_TEST_HOST" -p "${TDS_TEST_PORT:-1433}" -U "$TDS_TEST_USER" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== the sample: a new Access database made by our engine"
"$bin/accesssample" "$work/sample.mdb"
"$bin/accesscheck" "$work/sample.mdb"

echo "== copy into a new Access file, 4 threads"
"$bin/transfer" --source access --source-database "$work/sample.mdb" \
    --destination access --destination-database "$work/copy.mdb" --threads 4
"$bin/accesscheck" "$work/copy.mdb"

server=$top/../shared/tds-server/start.sh
if [ -z "${TDS_TEST_HOST:-}" ] && [ -x "$server" ]; then
    eval "$("$server")"
fi
if [ -z "${TDS_TEST_HOST:-}" ]; then
    echo "== no test server (../shared/tds-server is absent and TDS_TEST_HOST is not set): no transfer to run"
    exit 0
fi
server_db=tessel_main_job_$$
echo "== copy into the test server, database $server_db, 4 threads"
"$bin/transfer" --source access --source-database "$work/sample.mdb" \
    --destination mssql --destination-host "$TDS_TEST_HOST" --destination-port "${TDS_TEST_PORT:-1433}" \
    --destination-database "$server_db" --destination-user "$TDS_TEST_USER" \
    --destination-password-env TDS_TEST_PASSWORD --threads 4
