#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build, the tests and the
# oracle readers need, skipping whatever is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake ninja-build pkg-config git
          libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev
          mdbtools mdbtools-dev
          nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The npm reader used as a second oracle for the Access engine's tests.
if [ -f "$top/tools/oracle/package.json" ] && [ ! -d "$top/tools/oracle/node_modules" ]; then
    (cd "$top/tools/oracle" && npm ci --no-audit --no-fund --silent)
fi
