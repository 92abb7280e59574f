#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.   ./scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache paths relative to the work tree, so that every clone shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds record the build folder; leaving it out of the cache key lets clones share entries.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
./scripts/install-deps.sh
build=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  extra=(-DLUMLOG_SANITIZE=ON -DLUMLOG_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  # System libraries that keep caches for the life of the process (tests/lsan.supp): not leaks of ours.
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$build" "${gen[@]}" -DLUMLOG_WERROR="${LUMLOG_WERROR:-ON}" "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 900
