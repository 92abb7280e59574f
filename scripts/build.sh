#!/usr/bin/env bash
# Installs what is needed and builds the programs into build/.   ./scripts/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B build "${gen[@]}" -DLUMLOG_WERROR="${LUMLOG_WERROR:-ON}" >/dev/null
cmake --build build -j"$(nproc)"
