#!/bin/sh
# Times the profile window's Trend & Completeness page over a decade of day files against the
# command line on the same folder making the same texts and pictures (`lumlog trend --table --svg`,
# `lumlog completeness --svg`, `lumlog aod --svg` of the newest day file), then the page cold (no
# cache), warm (nothing changed) and warm after one new day file. Prints wall and CPU seconds and peak memory of each run; the page's runs also the time to
# the first picture, to the end of its work and its longest pause of the GUI thread (decade_probe).
#
#   scripts/bench-decade.sh [BUILD] [DAYS] [WORKDIR]
#
# BUILD defaults to build (with decade_probe: configure with -DLUMLOG_BENCH=ON and build the
# targets lumlog and decade_probe), DAYS to 3650, WORKDIR to /tmp/lumlog-decade (kept between
# runs: making the folder takes a while; it is never part of the repository). The day added for the
# warm run is removed again at the end, so that the folder stays as made.
set -eu
BUILD=${1:-build}
DAYS=${2:-3650}
WORK=${3:-/tmp/lumlog-decade}
BUILD=$(cd "$BUILD" && pwd)
LUMLOG=$BUILD/tools/lumlog
PROBE=$BUILD/bench/decade_probe
DIR=$WORK/decade-$DAYS
mkdir -p "$WORK"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$PROBE" make "$DIR" "$DAYS"
newest=$(ls "$DIR" | grep '\.xmd$' | sort | tail -1)
echo "folder: $(ls "$DIR" | grep -c '\.xmd$') day files, $(du -sh "$DIR" | cut -f1); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

run() {
    name=$1
    shift
    /usr/bin/time -f "$name	%e s wall	%U+%S s CPU	%M KB" -o "$WORK/run.time" "$@" >"$WORK/run.out" 2>"$WORK/run.err" || {
        cat "$WORK/run.err" >&2
        exit 1
    }
    page=$(grep '^first picture' "$WORK/run.out" || true)
    echo "$(cat "$WORK/run.time")${page:+	$page}"
}

run "lumlog trend" "$LUMLOG" trend "$DIR" --table --svg "$WORK/trend.svg"
run "lumlog completeness" "$LUMLOG" completeness "$DIR" --svg "$WORK/completeness.svg"
run "lumlog aod $newest" "$LUMLOG" aod "$DIR/$newest" --sol "$DIR/site.sol" --v0 "$DIR" --out "$WORK/aod.txt" \
    --svg "$WORK/aod.svg"
rm -f "$DIR"/profile-checks.cache*
run "page cold" "$PROBE" window "$DIR"
run "page warm" "$PROBE" window "$DIR"
"$PROBE" make "$DIR" $((DAYS + 1)) >/dev/null
run "page warm, one new day file" "$PROBE" window "$DIR"
# The added day taken out again (its file, its report and its lines of the history).
added=$(ls "$DIR" | grep '\.xmd$' | sort | tail -1)
rm -f "$DIR/$added" "$DIR/${added%.xmd}.lan" "$DIR/langley-history.csv"
"$PROBE" make "$DIR" "$DAYS" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
