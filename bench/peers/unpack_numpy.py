#!/usr/bin/python3
"""Decode a LUMLOG data file (current record layout, revision 13) with numpy and write its raw
ASCII table: the same text, byte for byte, as `lumlog unpack FILE --ascii OUT` with the default
output options (tab-separated, time as day number plus fraction, cosine of the solar zenith
angle on every row, night rows included, CR LF line ends).

    unpack_numpy.py FILE OUT

The layout of the file is described in unpack_plain.py. Here the record stream is walked once in
Python to find where each record starts; everything else (bit and nibble unpacking, the solar
position of every row, cutting the numbers into digits and assembling the text) works on whole
columns at once.
"""

import os
import sys


def _prefer_c_library_functions():
    # numpy's AVX-512 code paths compute sin, cos, tan and arctan with their own polynomials,
    # which differ from the C library's in the last bit for about half of all arguments. The
    # cosine column must be the C library's value to the last bit before its digits are cut, so
    # those paths are switched off (numpy reads this variable when it is imported).
    if "NPY_DISABLE_CPU_FEATURES" in os.environ:
        return
    try:
        with open("/proc/cpuinfo") as f:
            avx512 = " avx512f" in f.read()
    except OSError:
        avx512 = False
    if avx512:
        os.environ["NPY_DISABLE_CPU_FEATURES"] = (
            "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL")


_prefer_c_library_functions()

import math  # noqa: E402
import numpy as np  # noqa: E402

MISSING = -32768
SECONDS_PER_DAY = 86400
PI = 4.0 * math.atan(1.0)
TWO_PI = 2.0 * PI
RAD = PI / 180.0
CHUNK_ROWS = 65536  # rows formatted at once (bounds the memory of the text assembly)


class DataFileError(Exception):
    pass


def check_functions():
    """Warns when numpy's sin/cos/tan/arctan are not the C library's (digits may then differ)."""
    x = np.linspace(-7.0, 7.0, 4001)
    for f, g in ((np.sin, math.sin), (np.cos, math.cos), (np.tan, math.tan), (np.arctan, math.atan)):
        if any(float(a) != g(float(b)) for a, b in zip(f(x), x)):
            sys.stderr.write("unpack_numpy.py: warning: numpy's %s is not the C library's; "
                             "the last digit of the cosine column may differ\n" % f.__name__)
            return


# ---- solar position, whole columns at once ----


def norm360(x):
    a = np.abs(x)
    whole = np.trunc(a)
    r = np.fmod(whole, 360.0) + (a - whole)
    return np.where(x < 0, 360.0 - r, r)


def guarded_asin(x):
    with np.errstate(invalid="ignore", divide="ignore"):
        near = PI / 2 - np.sqrt(2.0 - 2.0 * np.abs(x))
        v = np.arctan(x / np.sqrt(1.0 - x * x))
    v = np.where(1.0 - x * x < 1e-7, np.where(x < 0, -near, near), v)
    v = np.where(x > 1.0, PI / 2, v)
    return np.where(x < -1.0, -PI / 2, v)


def elevation(day, hour, sin_lat, cos_lat, lon_east):
    jd = 15019.5 + day + hour / 24.0
    n = jd - 51545.0
    L = norm360(280.46 + 0.9856474 * n)
    g = norm360(357.528 + 0.9856003 * n) * RAD
    l = norm360(L + 1.915 * np.sin(g) + 0.02 * np.sin(2 * g)) * RAD
    eps = (23.439 - 4e-7 * n) * RAD
    sin_l = np.sin(l)
    cos_l = np.cos(l)
    num = np.cos(eps) * sin_l
    with np.errstate(divide="ignore"):
        ra = np.arctan(num / cos_l)
    ra = np.where(cos_l < 0, ra + PI, np.where(num < 0, ra + TWO_PI, ra))
    dec = guarded_asin(np.sin(eps) * sin_l)
    lmst = 6.697375 + 0.0657098242 * n + hour + (lon_east / RAD) / 15.0
    lmst = lmst - 24.0 * np.floor(lmst / 24.0)
    lmst = np.where(lmst < 0, lmst + 24.0, lmst)
    lmst = lmst * (TWO_PI / 24.0)
    ha = lmst - ra
    ha = np.where(ha < -PI, ha + TWO_PI, np.where(ha > PI, ha - TWO_PI, ha))
    el = guarded_asin(np.sin(dec) * sin_lat + np.cos(dec) * cos_lat * np.cos(ha))
    e = el / RAD
    with np.errstate(divide="ignore", invalid="ignore"):
        high = np.where(np.cos(el) <= 0, 0.0, 0.0159023996 / np.tan(el))
        low = 3.51823 * (0.1594 + 0.0196 * e + 0.00002 * e * e) / (1 + 0.505 * e + 0.0845 * e * e)
    refr = np.where(e >= 19.225, high, np.where(e > -0.762, low, 0.0))
    return (e + refr) * RAD


# ---- text: fixed decimals with the digits cut, and the readings ----



def fixed_field(x, digits):
    """(rows, 12 + digits) bytes: the text of each value right-aligned, 0 bytes before it."""
    n = x.shape[0]
    out = np.zeros((n, 12 + digits), np.uint8)
    bad = np.isnan(x) | (np.abs(x) > 2147483647.0)
    a = np.where(bad, 0.0, np.abs(x))
    whole = a.astype(np.int64)
    frac = a - whole
    for i in range(digits):
        p = frac * 10.0
        d = np.minimum(p.astype(np.int64), 9)
        out[:, 12 + i] = 48 + d
        frac = p - d
    out[:, 11] = ord(".")
    w = whole.copy()
    for k in range(10, 0, -1):
        out[:, k] = np.where((w > 0) | (k == 10), 48 + w % 10, 0)
        w //= 10
    ndigits = 1 + sum((whole >= 10 ** k).astype(np.int64) for k in range(1, 10))
    neg = (x < 0) & ~bad
    out[np.nonzero(neg)[0], 10 - ndigits[neg]] = ord("-")  # just before the first digit
    if bad.any():
        out[bad] = np.frombuffer(b"*********.*".rjust(12 + digits, b"\0"), np.uint8)
    return out


def reading_texts():
    """The text of every 16-bit reading, tab first, right-aligned in 7 bytes (0 bytes before)."""
    t = np.zeros((65536, 7), np.uint8)
    for v in range(-32768, 32768):
        s = b"\t" + str(v).encode()
        t[v & 0xFFFF, 7 - len(s):] = np.frombuffer(s, np.uint8)
    return t


# ---- the data file ----


def record_bytes(n):
    return ((n + 3) // 4 + 3 * n + 1) // 2


def read_header(data):
    if len(data) < 35:
        raise DataFileError("File too short to contain header!")
    if data[0] != 13:
        raise DataFileError("revision %d: only the current record layout (13) is decoded here" % data[0])
    f = np.frombuffer(data[:35], np.uint8).astype(np.int64)

    def u(a, b):
        return int.from_bytes(data[a:b], "big")

    h = {
        "lon": int.from_bytes(data[5:7], "big", signed=True) * 360.0 / 65536.0,
        "lat": int.from_bytes(data[7:9], "big", signed=True) * 360.0 / 65536.0,
        "control": int(f[9]), "sample": u(10, 12), "record": u(12, 14),
        "first_day": u(14, 16), "first_second": u(16, 19), "shadow": int(f[19]),
        "day_mask": u(20, 24), "all_mask": u(24, 28), "counters": u(28, 31), "byte_count": u(31, 34),
    }
    if h["byte_count"] > len(data) - 35:
        raise DataFileError("Internal byte count > file length!")
    h["dummy"] = bool(h["control"] & 0x08)
    h["has_shadow"] = bool(h["control"] & 0x20)
    if not h["has_shadow"]:
        h["shadow"] = 0
    elif not 1 <= h["shadow"] <= 7:
        raise DataFileError("Bad Diode Count")
    interval = h["record"]
    if interval <= 0:
        raise DataFileError("Bad Averaging Interval")
    second, day = h["first_second"], h["first_day"]
    r = second % interval
    if r > 0:
        if r < interval // 2:
            second -= r
        else:
            second += interval - r
            if second >= SECONDS_PER_DAY:
                second -= SECONDS_PER_DAY
                day += 1
    if second > SECONDS_PER_DAY:
        raise DataFileError("Bad Time")
    h["first_second"], h["first_day"] = second, day
    counters = sum(1 for k in range(6) if (h["counters"] >> (4 * k)) & 0xF)
    h["always"] = bin(h["all_mask"]).count("1") + counters
    h["columns"] = h["always"] + 3 * h["shadow"] + bin(h["day_mask"]).count("1")
    if h["columns"] > 64:
        raise DataFileError("More than 64 Data Columns")
    return h


def scan_records(data, h):
    """Body offsets and row numbers of the day and night records, and the number of rows."""
    cols, always = h["columns"], h["always"]
    m_day, m_night = record_bytes(cols), record_bytes(always)
    archived = h["byte_count"] == 0
    end = 35 + (h["byte_count"] if not archived else len(data) - 35)
    day_at, day_row, night_at, night_row = [], [], [], []
    pos, row, ended = 35, 0, False
    bad = DataFileError("Internal data error in this file....")
    while pos < end:
        k = data[pos]
        pos += 1
        if k == m_day:
            day_at.append(pos)
            day_row.append(row)
            pos += m_day
        elif k == m_night:
            night_at.append(pos)
            night_row.append(row)
            pos += m_night
        elif k == 254:
            if end - pos < 4:
                raise bad
            g = int.from_bytes(data[pos:pos + 4], "big")
            if not 1 <= g <= 50000:
                raise bad
            pos += 4
            row += g
            continue
        elif k == 255 and archived:
            ended = True
            break
        else:
            raise bad
        if pos > end:
            raise bad
        row += 1
    if archived and not ended:
        raise bad
    return (np.array(day_at, np.int64), np.array(day_row, np.int64),
            np.array(night_at, np.int64), np.array(night_row, np.int64), row)


def decode_bodies(buf, at, n):
    """(len(at), n) int16 values of the record bodies starting at the offsets `at`."""
    m = record_bytes(n)
    if len(at) == 0 or n == 0:
        return np.zeros((len(at), n), np.int16)
    body = buf[at[:, None] + np.arange(m)]
    signs = np.unpackbits(body[:, :(n + 7) // 8], axis=1)[:, :n].astype(bool)
    nib = np.empty((len(at), 2 * m), np.int16)
    nib[:, 0::2] = body >> 4
    nib[:, 1::2] = body & 0x0F
    k = (n + 3) // 4 + 3 * np.arange(n)
    v = (nib[:, k] << 8) | (nib[:, k + 1] << 4) | nib[:, k + 2]
    return np.where(signs, -v, v).astype(np.int16)


def decode(data):
    h = read_header(data)
    cols, always, D = h["columns"], h["always"], h["shadow"]
    buf = np.frombuffer(data, np.uint8)
    day_at, day_row, night_at, night_row, rows = scan_records(data, h)
    table = np.full((rows, cols), MISSING, np.int16)
    table[day_row] = decode_bodies(buf, day_at, cols)
    table[night_row, :always] = decode_bodies(buf, night_at, always)
    if h["record"] == h["sample"] and not h["dummy"] and h["has_shadow"] and len(day_row):
        # A logger without averaging stores direct horizontal readings: divide by the sine of
        # the solar elevation (angles with pi = 3.14159265), round half to even, clip at 8191.
        rad = 3.14159265 / 180.0
        lat = h["lat"] * rad
        day, second = row_times(h, day_row)
        sin_e = np.sin(elevation(day, second / 3600.0, math.sin(lat), math.cos(lat), -h["lon"] * rad))
        block = table[day_row, always + 2 * D:always + 3 * D].astype(np.float64)
        with np.errstate(divide="ignore", invalid="ignore"):
            v = block / sin_e[:, None]
        v = np.where(sin_e[:, None] == 0.0, np.copysign(np.inf, block), v)
        keep = (block == MISSING) | (block == 0)
        out = np.where(np.abs(v) > 8191.0, np.where(v > 0, 8191.0, MISSING), np.rint(v))
        table[day_row, always + 2 * D:always + 3 * D] = np.where(keep, block, out).astype(np.int16)
    return h, table


def row_times(h, rows):
    total = h["first_second"] + rows * h["record"]
    return (h["first_day"] + total // SECONDS_PER_DAY).astype(np.float64), \
        (total % SECONDS_PER_DAY).astype(np.float64)


def write_ascii(h, table, out):
    lat = h["lat"] * RAD
    sin_lat, cos_lat, lon_east = math.sin(lat), math.cos(lat), -h["lon"] * RAD
    texts = reading_texts()
    rows, cols = table.shape
    for first in range(0, rows, CHUNK_ROWS):
        r = np.arange(first, min(rows, first + CHUNK_ROWS), dtype=np.int64)
        day, second = row_times(h, r)
        t = day + second / 86400.0
        z = np.sin(elevation(day, second / 3600.0, sin_lat, cos_lat, lon_east))
        line = np.concatenate([
            fixed_field(t, 5), np.full((len(r), 1), 9, np.uint8), fixed_field(z, 5),
            texts[table[first:first + len(r)].view(np.uint16)].reshape(len(r), 7 * cols),
            np.tile(np.frombuffer(b"\r\n", np.uint8), (len(r), 1))], axis=1)
        flat = line.ravel()
        out.write(flat[flat != 0].tobytes())


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: unpack_numpy.py FILE OUT\n")
        return 2
    check_functions()
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
        h, table = decode(data)
        with open(argv[2], "wb") as out:
            write_ascii(h, table, out)
    except (OSError, DataFileError) as e:
        sys.stderr.write("unpack_numpy.py: %s: %s\n" % (argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
