#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each of them.
#   ./scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]     (default: 20 s, every target)
# Corpora live under build-fuzz/corpus/<target>, seeded from fuzz/corpus_<name> where present.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache paths relative to the work tree, so that every clone shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds record the build folder; leaving it out of the cache key lets clones share entries.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
./scripts/install-deps.sh
seconds="${1:-20}"; shift || true
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
CXX=clang++ cmake -S . -B build-fuzz "${gen[@]}" -DLUMLOG_FUZZ=ON -DLUMLOG_TESTS=OFF -DLUMLOG_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-fuzz/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"; mkdir -p "$corpus"
  seed="fuzz/corpus_${t#fuzz_}"
  extra=(); [ -d "$seed" ] && extra=("$seed")
  echo "== $t for ${seconds}s"
  "build-fuzz/fuzz/$t" "$corpus" "${extra[@]}" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    2>&1 | grep -E "stat::number_of_executed_units|Done|ERROR|SUMMARY" || true
  test "${PIPESTATUS[0]}" -eq 0
done
echo "fuzzing: ${#targets[@]} target(s) ran without a finding"
