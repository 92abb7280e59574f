#!/usr/bin/python3
"""Reads one UTC day of one variable of a calibrated netCDF file as a reader would, with xarray.

    one_day.py FILE.nc VARIABLE DAY        (DAY as YYYY-MM-DD)

Checks that xarray decodes the CF time (datetime64 values), that the day's rows lie in at most two
chunks along time (one when the file starts at midnight) and that reading them reads about that
much of the file: the bytes the process reads (rchar of /proc/self/io) for the day, against those
for the whole variable. Prints one line per figure; exits 1 when a check fails.
"""
import sys

import netCDF4
import numpy as np
import xarray as xr


def bytes_read():
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def main(path, name, day):
    failures = []
    with xr.open_dataset(path, engine="netcdf4", cache=False) as ds:
        time = ds["time"]
        if not np.issubdtype(time.dtype, np.datetime64):
            failures.append(f"time is not decoded: {time.dtype}")
        chunks = ds[name].encoding.get("chunksizes")
        start = np.datetime64(day)
        stop = start + np.timedelta64(1, "D")
        rows = np.nonzero((time.values >= start) & (time.values < stop))[0]
        if rows.size == 0:
            failures.append(f"no rows on {day}")
            first, last = 0, 0
        else:
            first, last = int(rows[0]), int(rows[-1])
        before = bytes_read()
        values = ds[name].isel(time=slice(first, last + 1)).values
        day_bytes = bytes_read() - before
        before = bytes_read()
        whole = ds[name].values
        whole_bytes = bytes_read() - before
    with netCDF4.Dataset(path) as nc:
        chunking = nc[name].chunking()
    size = chunking[0] if isinstance(chunking, list) else None
    touched = (last // size - first // size + 1) if size else None
    print(f"time dtype: {time.dtype}, calendar decoded from units '{time.encoding.get('units')}'")
    print(f"{name}: {values.dtype} stored as {whole.dtype}, chunk sizes {chunks} (netCDF4: {chunking})")
    print(f"{day}: rows {first}..{last} ({last - first + 1} rows), chunks touched: {touched}")
    print(f"bytes read: one day {day_bytes}, whole variable {whole_bytes}")
    if size is None or touched is None or touched > 2 or (first % size == 0 and touched != 1):
        failures.append(f"the day touches {touched} chunks of {chunking}")
    if whole_bytes > 0 and day_bytes * 50 > whole_bytes and whole.size > 50 * (last - first + 1):
        failures.append(f"one day read {day_bytes} bytes of the variable's {whole_bytes}")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
