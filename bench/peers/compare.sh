#!/usr/bin/env bash
# Times lumlog against the peers a scientist would write instead, in one hyperfine run, and
# prints the ratios (peer time / lumlog time).
#
#     bench/peers/compare.sh [LUMLOG] [DAYS]
#
# LUMLOG defaults to build/tools/lumlog (built by scripts/build.sh), DAYS to 366: the year file
#     lumlog synth --out year.xmd --start 2024-01-01 --days 366 --record 60 --sample 15 \
#                  --channels 7 --aux 4 --seed 2024
# (written --archived above 400 days, where the record stream outgrows the header's byte count).
# Before timing, every peer's output is compared with lumlog's (cmp); a difference stops the run.
# Environment: RUNS (timed runs of each command, default 3), WARMUP (default 1), KEEP=1 keeps
# the working folder (printed at the end) instead of removing it.
#
# Work compared:
#   unpack --ascii   lumlog unpack FILE --ascii OUT -q   against unpack_plain.py and unpack_numpy.py
#   calibrate        lumlog calibrate FILE --sol S --cal X --out O -q (unpack, angle correction,
#                    the sample program) against calibrate.awk, which reads the angle-corrected
#                    table text that `lumlog sol FILE S --ascii T` writes: timed alone, and
#                    together with that dump as "awk + its input".
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/bench/peers"
lumlog=${1:-$root/build/tools/lumlog}
days=${2:-366}
runs=${RUNS:-3}
warmup=${WARMUP:-1}
python=/usr/bin/python3

die() { echo "compare.sh: $*" >&2; exit 1; }
case $lumlog in /*) ;; *) lumlog=$PWD/$lumlog ;; esac
[ -x "$lumlog" ] || die "no lumlog program at $lumlog (run scripts/build.sh first)"
[[ $days =~ ^[0-9]+$ ]] && [ "$days" -ge 1 ] || die "DAYS must be a whole number of days, 1 or more"
command -v hyperfine >/dev/null || die "hyperfine is not installed (scripts/install-deps.sh installs it)"
awk_bin=$(command -v mawk || command -v gawk || true)
[ -n "$awk_bin" ] || die "neither mawk nor gawk is installed (scripts/install-deps.sh installs mawk)"
"$python" -c 'import numpy' 2>/dev/null || die "python3-numpy is not installed (scripts/install-deps.sh installs it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumlog-peers.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  trap 'echo "working folder kept: $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

archived=()
[ "$days" -gt 400 ] && archived=(--archived)
echo "== generating the data file ($days days) in $work"
"$lumlog" synth --out year.xmd --start 2024-01-01 --days "$days" --record 60 --sample 15 \
  --channels 7 --aux 4 --seed 2024 "${archived[@]}"
"$lumlog" solinfo year.xmd --out year.sol >/dev/null
"$lumlog" pel sample year.xmd --out year.cal >/dev/null
"$lumlog" header year.xmd >year.header.txt

# The commands, as hyperfine runs them (in this folder).
unpack_lumlog="'$lumlog' unpack year.xmd --ascii o_lumlog.txt -q"
unpack_plain="$python '$here/unpack_plain.py' year.xmd o_plain.txt"
unpack_numpy="$python '$here/unpack_numpy.py' year.xmd o_numpy.txt"
cal_lumlog="'$lumlog' calibrate year.xmd --sol year.sol --cal year.cal --out o_cal_lumlog.txt -q"
cal_dump="'$lumlog' sol year.xmd year.sol --ascii corrected.txt -q"
cal_awk="$awk_bin -f '$here/calibrate.awk' year.cal year.header.txt corrected.txt > o_cal_awk.txt"

echo "== checking that the outputs are identical"
for c in "$unpack_lumlog" "$unpack_plain" "$unpack_numpy" "$cal_lumlog" "$cal_dump" "$cal_awk"; do
  sh -c "$c"
done
cmp o_lumlog.txt o_plain.txt || die "the plain-Python decoder's text differs from lumlog's"
cmp o_lumlog.txt o_numpy.txt || die "the numpy decoder's text differs from lumlog's"
cmp o_cal_lumlog.txt o_cal_awk.txt || die "the awk calibration differs from lumlog's"
echo "identical: unpack --ascii $(wc -c <o_lumlog.txt) bytes, calibrate $(wc -c <o_cal_lumlog.txt) bytes"

echo "== timing ($runs runs each after $warmup warm-up; load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
hyperfine --style basic --warmup "$warmup" --runs "$runs" --export-json times.json \
  -n lumlog-unpack "$unpack_lumlog" \
  -n plain-python "$unpack_plain" \
  -n numpy "$unpack_numpy" \
  -n lumlog-calibrate "$cal_lumlog" \
  -n lumlog-sol-dump "$cal_dump" \
  -n awk "$cal_awk"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

"$python" - "$days" "$load_after" <<'EOF'
import json, sys
days, load = sys.argv[1], sys.argv[2]
r = {x["command"]: x for x in json.load(open("times.json"))["results"]}
wall = {k: v["mean"] for k, v in r.items()}
cpu = {k: v["user"] + v["system"] for k, v in r.items()}
rows = [
    ("unpack --ascii", "lumlog", ["lumlog-unpack"], ["lumlog-unpack"]),
    ("", "plain Python", ["plain-python"], ["lumlog-unpack"]),
    ("", "numpy", ["numpy"], ["lumlog-unpack"]),
    ("calibrate", "lumlog", ["lumlog-calibrate"], ["lumlog-calibrate"]),
    ("", "awk alone", ["awk"], ["lumlog-calibrate"]),
    ("", "awk + its input", ["awk", "lumlog-sol-dump"], ["lumlog-calibrate"]),
]
print()
print("%d-day file; ratio = peer time / lumlog time; load average after: %s" % (int(days), load))
print("%-15s %-16s %9s %9s %11s %10s" % ("work", "program", "wall s", "CPU s", "ratio wall", "ratio CPU"))
for work, name, keys, base in rows:
    w = sum(wall[k] for k in keys)
    c = sum(cpu[k] for k in keys)
    print("%-15s %-16s %9.3f %9.3f %11.1f %10.1f"
          % (work, name, w, c, w / sum(wall[k] for k in base), c / sum(cpu[k] for k in base)))
EOF
