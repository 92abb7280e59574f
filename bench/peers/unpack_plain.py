#!/usr/bin/python3
"""Decode a LUMLOG data file (current record layout, revision 13) and write its raw ASCII table.

Plain Python, standard library only: what a scientist would write instead of running
`lumlog unpack FILE --ascii OUT`. The output is the same text, byte for byte, with the default
output options: tab-separated fields, the time as day number plus fraction of the day, the cosine
of the solar zenith angle of every row, every row (night rows included), CR LF line ends.

    unpack_plain.py FILE OUT

The file layout, as the logger writes it:
  header, 35 bytes, big-endian: revision (1 byte, 13), unit ID (2), head ID (2), longitude and
  latitude (2 each, signed binary angles: 65536 = 360 degrees, longitude positive west), control
  byte (1; bit 3 dummy data, bit 5 shadowband), sample and record interval (2 each, seconds),
  first day number (2; 1 Jan 1900 = 1), first second of the day (3), shadowband channels (1),
  daytime-only and all-the-time auxiliary channel masks (4 each), counter control (3; one nibble
  per counter), byte count of the record stream (3; 0 = archived, ended by the byte 255), error
  flags (1).
  records: a kind byte, which is the body length of a day record (every column) or of a night
  record (the all-the-time columns only); body = one sign bit per value (padded to a nibble), then
  a 12-bit magnitude per value, padded to a byte. 254 + 4-byte count = a run of missing rows.
Columns: all-the-time auxiliary channels and counters, then global, diffuse and direct readings
of each shadowband channel, then the daytime-only auxiliary channels.
"""

import math
import sys

MISSING = -32768
SECONDS_PER_DAY = 86400

PI = 4.0 * math.atan(1.0)
TWO_PI = 2.0 * PI
RAD = PI / 180.0


class DataFileError(Exception):
    pass


# ---- solar position (the approximation of Michalsky 1988, with refraction) ----


def norm360(x):
    a = abs(x)
    if a < 9.0e15:
        whole = float(int(a))
        rest = float(int(whole) % 360)
    else:
        whole = math.floor(a)
        rest = math.fmod(whole, 360.0)
    r = rest + (a - whole)
    return 360.0 - r if x < 0 else r


def guarded_asin(x):
    if x > 1.0:
        return PI / 2
    if x < -1.0:
        return -PI / 2
    if 1.0 - x * x < 1e-7:
        v = PI / 2 - math.sqrt(2.0 - 2.0 * abs(x))
        return -v if x < 0 else v
    return math.atan(x / math.sqrt(1.0 - x * x))


def elevation(day, hour, sin_lat, cos_lat, lon_east):
    """Solar elevation in radians, refraction included."""
    jd = 15019.5 + day + hour / 24.0
    n = jd - 51545.0
    L = norm360(280.46 + 0.9856474 * n)
    g = norm360(357.528 + 0.9856003 * n) * RAD
    l = norm360(L + 1.915 * math.sin(g) + 0.02 * math.sin(2 * g)) * RAD
    eps = (23.439 - 4e-7 * n) * RAD
    sin_l = math.sin(l)
    cos_l = math.cos(l)
    num = math.cos(eps) * sin_l
    ra = math.atan(num / cos_l)
    if cos_l < 0:
        ra += PI
    elif num < 0:
        ra += TWO_PI
    dec = guarded_asin(math.sin(eps) * sin_l)
    lmst = 6.697375 + 0.0657098242 * n + hour + (lon_east / RAD) / 15.0
    lmst -= 24.0 * math.floor(lmst / 24.0)
    if lmst < 0:
        lmst += 24.0
    lmst *= TWO_PI / 24.0
    ha = lmst - ra
    if ha < -PI:
        ha += TWO_PI
    elif ha > PI:
        ha -= TWO_PI
    el = guarded_asin(math.sin(dec) * sin_lat + math.cos(dec) * cos_lat * math.cos(ha))
    e_deg = el / RAD
    refr = 0.0
    if e_deg >= 19.225:
        refr = 0.0 if math.cos(el) <= 0 else 0.0159023996 / math.tan(el)
    elif e_deg > -0.762:
        refr = (3.51823 * (0.1594 + 0.0196 * e_deg + 0.00002 * e_deg * e_deg)
                / (1 + 0.505 * e_deg + 0.0845 * e_deg * e_deg))
    return (e_deg + refr) * RAD


# ---- number text: fixed decimals, digits cut, never rounded ----


def fixed(digits, x):
    if x != x or abs(x) > 2147483647.0:
        return "*********.*"
    sign = ""
    a = x
    if x < 0:
        sign = "-"
        a = -x
    whole = int(a)
    frac = a - whole
    out = [sign, str(whole), "."]
    for _ in range(digits):
        p = frac * 10.0
        d = int(p)
        if d > 9:
            d = 9
        out.append(chr(48 + d))
        frac = p - d
    return "".join(out)


# ---- the data file ----


def record_bytes(n):
    return ((n + 3) // 4 + 3 * n + 1) // 2


def read_header(data):
    if len(data) < 35:
        raise DataFileError("File too short to contain header!")
    if data[0] != 13:
        raise DataFileError("revision %d: only the current record layout (13) is decoded here" % data[0])

    def u(a, b):
        return int.from_bytes(data[a:b], "big")

    def s16(a):
        return int.from_bytes(data[a:a + 2], "big", signed=True)

    h = {
        "unit": u(1, 3), "head": u(3, 5),
        "lon": s16(5) * 360.0 / 65536.0, "lat": s16(7) * 360.0 / 65536.0,
        "control": data[9], "sample": u(10, 12), "record": u(12, 14),
        "first_day": u(14, 16), "first_second": u(16, 19), "shadow": data[19],
        "day_mask": u(20, 24), "all_mask": u(24, 28), "counters": u(28, 31),
        "byte_count": u(31, 34),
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
    # The first time is rounded to the record interval (half an interval rounds up).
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


def decode_values(data, at, n):
    """n signed values of the record body starting at byte `at`."""
    start = (n + 3) // 4  # nibble of the first magnitude
    values = []
    for j in range(n):
        k = start + 3 * j
        q = at + (k >> 1)
        if k & 1:
            v = ((data[q] & 0x0F) << 8) | data[q + 1]
        else:
            v = (data[q] << 4) | (data[q + 1] >> 4)
        if (data[at + (j >> 3)] >> (7 - (j & 7))) & 1:
            v = -v
        values.append(v)
    return values


def direct_normal(value, sin_e):
    """Direct horizontal reading -> direct normal reading (logger without averaging)."""
    if value == MISSING or value == 0:
        return value
    v = value / sin_e if sin_e != 0.0 else math.copysign(math.inf, value)
    if abs(v) > 8191.0:
        return 8191 if v > 0 else MISSING
    return round(v)  # halves to even


def decode(data):
    """Header and rows (lists of ints) of a data file image."""
    h = read_header(data)
    cols = h["columns"]
    always = h["always"]
    m_day = record_bytes(cols)
    m_night = record_bytes(always)
    archived = h["byte_count"] == 0
    end = 35 + (h["byte_count"] if not archived else len(data) - 35)
    D = h["shadow"]
    convert = h["record"] == h["sample"] and not h["dummy"] and h["has_shadow"]
    direct = always + 2 * D
    rad = 3.14159265 / 180.0  # the angles of the conversion use this value of pi
    lat = h["lat"] * rad
    sin_lat, cos_lat, lon_east = math.sin(lat), math.cos(lat), -h["lon"] * rad
    night_tail = [MISSING] * (cols - always)
    rows = []
    day, second = h["first_day"], h["first_second"]
    interval = h["record"]
    pos = 35
    ended = False
    while pos < end:
        k = data[pos]
        pos += 1
        if k == m_day or k == m_night:
            is_day = k == m_day
            m = m_day if is_day else m_night
            if end - pos < m:
                raise DataFileError("Internal data error in this file....")
            row = decode_values(data, pos, cols if is_day else always) if m else []
            pos += m
            if not is_day:
                row += night_tail
            elif convert:
                sin_e = math.sin(elevation(day, second / 3600.0, sin_lat, cos_lat, lon_east))
                for c in range(direct, direct + D):
                    row[c] = direct_normal(row[c], sin_e)
            rows.append(row)
            second += interval
            while second >= SECONDS_PER_DAY:
                second -= SECONDS_PER_DAY
                day += 1
        elif k == 254:
            if end - pos < 4:
                raise DataFileError("Internal data error in this file....")
            g = int.from_bytes(data[pos:pos + 4], "big")
            pos += 4
            if not 1 <= g <= 50000:
                raise DataFileError("Internal data error in this file....")
            rows.extend([MISSING] * cols for _ in range(g))
            second += g * interval
            day += second // SECONDS_PER_DAY
            second %= SECONDS_PER_DAY
        elif k == 255 and archived:
            ended = True
            break
        else:
            raise DataFileError("Internal data error in this file....")
    if archived and not ended:
        raise DataFileError("Internal data error in this file....")
    return h, rows


def write_ascii(h, rows, out):
    lat = h["lat"] * RAD
    sin_lat, cos_lat, lon_east = math.sin(lat), math.cos(lat), -h["lon"] * RAD
    day, second = h["first_day"], h["first_second"]
    interval = h["record"]
    lines = []
    for row in rows:
        z = math.sin(elevation(day, second / 3600.0, sin_lat, cos_lat, lon_east))
        lines.append(fixed(5, day + second / 86400.0) + "\t" + fixed(5, z) + "\t"
                     + "\t".join(map(str, row)) + "\r\n")
        if len(lines) == 4096:
            out.write("".join(lines))
            lines.clear()
        second += interval
        while second >= SECONDS_PER_DAY:
            second -= SECONDS_PER_DAY
            day += 1
    out.write("".join(lines))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: unpack_plain.py FILE OUT\n")
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
        h, rows = decode(data)
        with open(argv[2], "w", encoding="ascii", newline="") as out:
            write_ascii(h, rows, out)
    except (OSError, DataFileError) as e:
        sys.stderr.write("unpack_plain.py: %s: %s\n" % (argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
