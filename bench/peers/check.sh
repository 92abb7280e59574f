#!/usr/bin/env bash
# Checks that every peer writes the same bytes as lumlog on short generated files.
#
#     bench/peers/check.sh LUMLOG WORKDIR
#
# For each case below: lumlog synth writes a data file of a few days; the plain-Python and the
# numpy decoder must write exactly the text of `lumlog unpack FILE --ascii OUT`, and the awk
# calibration exactly the text of `lumlog calibrate FILE --sol S.sol --cal X.cal --out O -q`
# with the sample program. Files cut short must make both decoders fail with a message.
# Exit 0 when all agree, 1 on the first difference, 77 (skipped) when python3-numpy is missing
# (the other peers are checked all the same).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 LUMLOG WORKDIR" >&2
  exit 2
fi
lumlog=$1
work=$2
case $lumlog in /*) ;; *) lumlog=$PWD/$lumlog ;; esac
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
awk_bin=$(command -v mawk || command -v gawk || true)

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$lumlog" ] || fail "no lumlog program at $lumlog"
[ -x "$python" ] || fail "$python is missing (Debian package python3)"
[ -n "$awk_bin" ] || fail "neither mawk nor gawk is installed (scripts/install-deps.sh installs mawk)"
numpy=yes
"$python" -c 'import numpy' 2>/dev/null || numpy=no

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# name | synth options. Between them: shadowband channels 7, 3 and 1, counters, daytime-only
# channels, gap records in an archived file, a logger without averaging (direct readings
# converted to direct normal while decoding), both hemispheres and a site east of Greenwich.
cases=(
  "year-layout|--start 2024-01-01 --days 3 --record 60 --sample 15 --channels 7 --aux 4 --seed 2024"
  "gaps-counters|--start 2023-12-30 --days 3 --record 300 --sample 30 --channels 3 --aux 2 --counters 2 --daytime-aux 3 --gaps 4 --archived --seed 4"
  "no-averaging-south-east|--start 2024-12-20 --days 2 --record 30 --sample 30 --channels 1 --aux 1 --lat -33.9 --lon 151.2 --seed 6"
)

for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a opts <<<"${c#*|}"
  "$lumlog" synth --out "$name.xmd" "${opts[@]}" >/dev/null
  "$lumlog" unpack "$name.xmd" --ascii "$name.lumlog.txt" -q
  "$python" "$here/unpack_plain.py" "$name.xmd" "$name.plain.txt"
  cmp "$name.lumlog.txt" "$name.plain.txt" || fail "$name: plain Python decoder differs from lumlog unpack"
  if [ $numpy = yes ]; then
    "$python" "$here/unpack_numpy.py" "$name.xmd" "$name.numpy.txt"
    cmp "$name.lumlog.txt" "$name.numpy.txt" || fail "$name: numpy decoder differs from lumlog unpack"
  fi

  "$lumlog" pel sample "$name.xmd" --out "$name.cal" >/dev/null
  "$lumlog" solinfo "$name.xmd" --out "$name.sol" >/dev/null
  "$lumlog" calibrate "$name.xmd" --sol "$name.sol" --cal "$name.cal" --out "$name.lumlog.cal.txt" -q
  "$lumlog" header "$name.xmd" >"$name.header.txt"
  "$lumlog" sol "$name.xmd" "$name.sol" --ascii "$name.corrected.txt" -q
  "$awk_bin" -f "$here/calibrate.awk" "$name.cal" "$name.header.txt" "$name.corrected.txt" >"$name.awk.cal.txt"
  cmp "$name.lumlog.cal.txt" "$name.awk.cal.txt" || fail "$name: awk calibration differs from lumlog calibrate"
  echo "ok: $name ($(wc -l <"$name.lumlog.txt") rows)"
done

# Files cut short: a counted file (its byte count exceeds what is left) and an archived one (its
# records stop without the end byte). lumlog refuses both, and so must the decoders: a message,
# no traceback, no output taken for a result.
head -c 4000 year-layout.xmd >cut-counted.xmd
head -c 4000 gaps-counters.xmd >cut-archived.xmd
peers=(unpack_plain.py)
[ $numpy = yes ] && peers+=(unpack_numpy.py)
for cut in "cut-counted|Internal byte count > file length!" "cut-archived|Internal data error in this file"; do
  file=${cut%%|*}.xmd
  if "$lumlog" unpack "$file" --ascii cut.lumlog.txt -q 2>/dev/null; then fail "lumlog accepted $file"; fi
  for p in "${peers[@]}"; do
    if "$python" "$here/$p" "$file" cut.peer.txt 2>cut.err; then fail "$p accepted $file"; fi
    grep -qF "${cut#*|}" cut.err || fail "$p on $file: unexpected message: $(cat cut.err)"
    if grep -q Traceback cut.err; then fail "$p on $file: traceback"; fi
  done
done
echo "ok: cut-off files refused"

if [ $numpy = no ]; then
  echo "SKIPPED: the numpy decoder was not checked: python3-numpy is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
echo "all peers identical to lumlog"
