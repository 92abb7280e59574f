#!/bin/sh
# Times the processing chain of one generated data file with the lumlog program:
# unpack with the ASCII dump, angle correction with its dump, the Langley report and the
# calibrated text. Prints user+system CPU seconds, wall seconds and peak memory of each step.
#
#   scripts/bench-chain.sh [LUMLOG] [DAYS] [WORKDIR]
#
# LUMLOG defaults to build/tools/lumlog, DAYS to 366 (a leap year of 1-minute records, 7
# shadowband and 4 auxiliary channels), WORKDIR to a fresh temporary folder that is removed at
# the end. The last lines give the chain's wall time (first step's start to last step's end) and
# its CPU time (user + system of the four processes, all their threads). The machine's load
# average is printed before and after: on a shared machine compare CPU times.
set -eu
LUMLOG=${1:-build/tools/lumlog}
DAYS=${2:-366}
WORK=${3:-}
LUMLOG=$(cd "$(dirname "$LUMLOG")" && pwd)/$(basename "$LUMLOG")
if [ -z "$WORK" ]; then
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
fi
cd "$WORK"
# Beyond about 460 days the record stream no longer fits the header's byte count: such a file is
# written archived (byte count 0, end byte), as the logger archives long files.
synth() {
    "$LUMLOG" synth --out year.xmd --start 2024-01-01 --days "$DAYS" --record 60 --sample 15 --channels 7 \
        --aux 4 --seed 2024 "$@"
}
synth >/dev/null 2>&1 || synth --archived >/dev/null
"$LUMLOG" solinfo year.xmd --out year.sol >/dev/null
"$LUMLOG" pel sample year.xmd --out year.cal >/dev/null
echo "file: $(stat -c %s year.xmd) bytes, $DAYS days; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

: >steps.time
step() {
    name=$1
    shift
    /usr/bin/time -f "$name	%U	%S	%e	%M" -o step.time "$@" >/dev/null
    cat step.time
    cat step.time >>steps.time
}
echo "step	user s	sys s	wall s	peak KB"
start=$(date +%s.%N)
step unpack "$LUMLOG" unpack year.xmd --ascii dump.txt -q
step sol "$LUMLOG" sol year.xmd year.sol --ascii sol.txt -q
step langley "$LUMLOG" langley year.xmd --sol year.sol --out year.lan -q
step calibrate "$LUMLOG" calibrate year.xmd --sol year.sol --cal year.cal --out cal.txt -q
end=$(date +%s.%N)
awk -F'\t' -v wall="$(echo "$end - $start" | bc)" '
    { cpu += $2 + $3 }
    END { printf "chain wall: %.2f s\nchain CPU:  %.2f s (user + system of the four steps)\n", wall, cpu }
' steps.time
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
