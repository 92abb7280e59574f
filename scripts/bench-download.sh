#!/usr/bin/env bash
# A download at 115200 baud from the desktop (Receive Data with the "Download Status" window open,
# build/bench/download_probe) against `lumlog logger download` on the same simulated line: one
# lumlogsim on a pseudo-terminal, paced to 115200 baud, with a card of KB kilobytes of pattern
# data; the two programs take turns, RUNS times each, every run a whole process (sign-on, status,
# "T 2", the transfer, sign-off). KB: at most 2048, the card's size. Prints each run's wall time and the rates.
#   ./scripts/bench-download.sh [KB] [RUNS]      (default 512 KB, 3 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
kb="${1:-512}"; runs="${2:-3}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
cmake --build build -j2 --target lumlog lumlogsim download_probe >/dev/null
bin="$(pwd)/build/tools"
work="$(mktemp -d)"
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$bin/lumlogsim" --link "$work/line" --pattern-data --card-kb 2048 --card-used $((kb * 1024)) \
  --baud 115200 > "$work/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/line" ] && break; sleep 0.1; done

nf="$work/Bench/lumlog.net"
"$bin/lumlog" net new "$work/Bench" >/dev/null
"$bin/lumlog" net add comm "$nf" Line "CommPort=Direct to COM1 ($work/line)" CommBaud=115200 >/dev/null
"$bin/lumlog" net add site "$nf" Lab >/dev/null
"$bin/lumlog" net add logger "$nf" Lab/Card CommProfile=Line UserPassword=lumlog PCMCIASize=2048 \
  LUMLOGProfile=Default >/dev/null
"$bin/lumlog" net add profile "$nf" Lab/Card/Default >/dev/null
profile="$work/Bench/Lab/Card/Default"

now() { date +%s.%N; }
declare -a cli desk
for i in $(seq "$runs"); do
  t0=$(now)
  "$bin/lumlog" logger download "$nf" Lab/Card --no-unpack >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt"; exit 1; }
  t1=$(now)
  rm -f "$profile"/*.xmd
  QT_QPA_PLATFORM=offscreen build/bench/download_probe "$nf" Lab/Card > "$work/probe.txt" 2>&1 ||
    { cat "$work/probe.txt"; exit 1; }
  t2=$(now)
  rm -f "$profile"/*.xmd
  cli+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
  desk+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
  printf 'run %d: lumlog logger download %.2f s, desktop %.2f s (%s)\n' "$i" "${cli[-1]}" "${desk[-1]}" \
    "$(sed -n 's/.*bytes: //p' "$work/probe.txt")"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
mc=$(median "${cli[@]}"); md=$(median "${desk[@]}")
bytes=$((kb * 1024))
awk -v b="$bytes" -v c="$mc" -v d="$md" 'BEGIN {
  printf "median: lumlog logger download %.2f s (%.0f bytes/s), desktop %.2f s (%.0f bytes/s): %.1f %%\n",
    c, b / c, d, b / d, 100 * c / d }'
