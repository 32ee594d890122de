#!/usr/bin/env bash
# The main job: what the newest layer can show.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
echo "Tessel is built in $build; the transfer engine is not there yet."
