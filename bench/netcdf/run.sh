#!/usr/bin/env bash
# The calibrated netCDF file of a one-year, one-minute data file beside its text (docs/performance.md,
# "Calibrated netCDF files").
#   bench/netcdf/run.sh     three runs each of `lumlog calibrate --out` alone and with --netcdf
#                           (wall time, CPU time, peak memory), the sizes, the chunk sizes and
#                           storage types, and a reader's view of one day of one variable with
#                           xarray (bench/netcdf/one_day.py)
# Environment: BUILD (default build), OUT (default out/bench-netcdf), RUNS (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
out=${OUT:-$root/out/bench-netcdf}
runs=${RUNS:-3}
lumlog=$build/tools/lumlog
mkdir -p "$out"
cd "$out"
if [ ! -f year.xmd ]; then
  "$lumlog" synth --out year.xmd --start 2024-01-01 --days 366 --record 60 --sample 15 --channels 7 \
    --aux 4 --seed 2024 >/dev/null
  "$lumlog" solinfo year.xmd --out year.sol >/dev/null
  "$lumlog" pel sample year.xmd --out year.cal >/dev/null
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for run in $(seq "$runs"); do
  /usr/bin/time -f "text alone        %e s wall, %U s user + %S s system, %M KB peak" \
    "$lumlog" calibrate year.xmd --sol year.sol --cal year.cal --out o.txt -q
  /usr/bin/time -f "text + netCDF     %e s wall, %U s user + %S s system, %M KB peak" \
    "$lumlog" calibrate year.xmd --sol year.sol --cal year.cal --out o.txt --netcdf o.nc -q
done
echo "sizes: text $(stat -c %s o.txt) bytes, netCDF $(stat -c %s o.nc) bytes"
echo "variables along time by storage type:"
ncdump -h o.nc | awk '/\(time\) ;/ {print "  " $1}' | sort | uniq -c
echo "chunk sizes along time:"
ncdump -hs o.nc | awk -F'= ' '/_ChunkSizes/ {print "  " $2}' | sort | uniq -c
/usr/bin/python3 "$root/bench/netcdf/one_day.py" o.nc Direct_Normal_500nm 2024-06-01
