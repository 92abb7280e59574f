#!/usr/bin/env bash
# Installs what is needed and builds the programs into build/.   ./scripts/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache paths relative to the work tree, so that every clone shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds record the build folder; leaving it out of the cache key lets clones share entries.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
./scripts/install-deps.sh
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B build "${gen[@]}" -DLUMLOG_WERROR="${LUMLOG_WERROR:-ON}" >/dev/null
cmake --build build -j"$(nproc)"
