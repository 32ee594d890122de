#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build, the tests and the
# other readers of the tests need, skipping whatever is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# ca-certificates: npm fetches the node reader over HTTPS, and a node from another
# source than Debian's does not pull it in. llvm: llvm-symbolizer, without which
# a fuzzer finding in CI prints bare addresses. locales: the locale sources the
# decimal-comma test builds its private locale from (a minimal system has none).
# libssl-dev: the ciphers and hashes of encrypted .accdb files.
# unixodbc-dev, tdsodbc: the SQL Server drivers reach servers over unixODBC
# with FreeTDS's driver; freetds-bin gives the bench its reference client.
# libsqlite3-dev: the reference of the Access engine's insert bench only.
# qt6-base-dev: QtCore for the program's library (app/core); fonts-dejavu-core
# gives the window tests, run offscreen, a font to lay their texts out with.
# cron: scheduled tasks run from the user's crontab (the tests use a fake one).
# python3: tools/check-batch-shadows, which the test run calls.
packages=(build-essential cmake ninja-build pkg-config git ca-certificates
          libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev llvm
          mdbtools mdbtools-dev locales libssl-dev
          unixodbc-dev unixodbc tdsodbc freetds-bin libsqlite3-dev
          qt6-base-dev fonts-dejavu-core cron python3)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm go by command, not by package: a node from another source
# (one that bundles npm and conflicts with Debian's npm package) is fine.
command -v node >/dev/null 2>&1 || command -v nodejs >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The npm reader the Access engine's tests compare with (tools/nodereader), at the
# versions the lock file pins; installed again when the lock file is newer.
reader="$top/tools/nodereader"
if [ -f "$reader/package-lock.json" ] &&
   { [ ! -f "$reader/node_modules/.package-lock.json" ] ||
     [ "$reader/package-lock.json" -nt "$reader/node_modules/.package-lock.json" ]; }; then
    # --loglevel=error rather than --silent: a failed install must say why.
    (cd "$reader" && npm ci --no-audit --no-fund --loglevel=error)
fi
