# The sample calibration program (`lumlog pel sample FILE --out X.cal`) in awk: calibrated
# total, diffuse and direct-normal irradiance of every filter channel, as
# `lumlog calibrate FILE --sol S.sol --cal X.cal --out O -q` writes it, byte for byte.
#
#     lumlog header FILE > H.txt
#     lumlog sol FILE S.sol --ascii T.txt -q
#     mawk -f calibrate.awk X.cal H.txt T.txt > O
#
# Three inputs, in this order:
#   X.cal  the program: the PRODUCES names and units, the replacement texts of SETERRORS, the
#          constants K[c] := E0 / V0 and the statements OUT(l,r) := DATA(0, col) * K[c]. Programs
#          of any other form are refused: this is not an interpreter of the language.
#   H.txt  the header report, for the site's latitude and longitude (the "Location" line).
#   T.txt  the angle-corrected table as text (the raw ASCII dump after the Solar Info file's
#          correction, readings scaled by 4): doing that correction over again would mean
#          rewriting its tables and its response curves here. Its time column is copied; the
#          cosine of the zenith angle is computed again, because the calibration uses
#          pi = 3.14159265 for the site's angles where the dump uses the full value.
#
# awk has no tan and no one-argument arctangent: tan(x) is sin(x) / cos(x) and atan(x) is
# atan2(x, 1), which can differ from the C library's functions in the last bit. The cosine is
# written with five decimals, so such a difference shows only when a value lies within about
# 1e-16 of a cut: the outputs are compared with `cmp` wherever this script is used.

BEGIN {
    FS = "\t"
    ORS = "\r\n"
    PI = 4 * atan2(1, 1)
    TWO_PI = 2 * PI
    RAD = PI / 180
    for (i = 1; i <= 10; i++) text[i] = "*" i  # default replacement texts of errors 1..10
}

FNR == 1 { infile++ }

# ---- first input: the program ----
infile == 1 {
    line = $0
    sub(/\r$/, "", line)
    sub(/#.*/, "", line)
    if (line ~ /^[ \t]*$/) next
    if (line ~ /^[ \t]*PRODUCES[ \t]*$/) { produces = 1; next }
    if (produces && line ~ /^[ \t]*END[ \t]*$/) { produces = 0; next }
    if (produces) {
        n = split(line, entries, ";")
        for (i = 1; i <= n; i++) {
            if (entries[i] ~ /^[ \t]*$/) continue
            comma = index(entries[i], ",")
            name = comma ? substr(entries[i], 1, comma - 1) : entries[i]
            unit = comma ? substr(entries[i], comma + 1) : ""
            gsub(/^[ \t]+|[ \t]+$/, "", name)
            gsub(/^[ \t]+|[ \t]+$/, "", unit)
            gsub(/_/, " ", name)
            names[++outputs] = name
            units[outputs] = unit
        }
        next
    }
    if (line ~ /^[ \t]*SETERRORS/) {
        sub(/^[ \t]*SETERRORS[ \t]*/, "", line)
        sub(/;.*/, "", line)
        n = split(line, t, /[ \t]+/)
        for (i = 1; i <= n; i++) text[i] = (tolower(t[i]) == "nil") ? "" : substr(t[i], 1, 25)
        next
    }
    if (line ~ /^[ \t]*K\[[0-9]+\][ \t]*:=[ \t]*[0-9.]+[ \t]*\/[ \t]*[0-9.]+[ \t]*;/) {
        match(line, /\[[0-9]+\]/)
        c = substr(line, RSTART + 1, RLENGTH - 2) + 0
        sub(/^[^=]*=[ \t]*/, "", line)
        sub(/[ \t]*;.*/, "", line)
        split(line, q, /[ \t]*\/[ \t]*/)
        K[c] = q[1] / q[2]
        next
    }
    if (line ~ /^[ \t]*OUT\([0-9]+,[0-9]+\)[ \t]*:=[ \t]*DATA\(0,[ \t]*[0-9]+\)[ \t]*\*[ \t]*K\[[0-9]+\][ \t]*;[ \t]*$/) {
        gsub(/[^0-9]+/, " ", line)  # the numbers: left, right, 0, column, channel
        split(line, f, " ")
        ++statements
        width[statements] = "%" (f[1] + f[2] + 1) "s"
        right[statements] = f[2] + 0
        column[statements] = f[4] + 2  # after the time and cosine fields of the table text
        channel[statements] = f[5] + 0
        next
    }
    if (line ~ /^[ \t]*(MULTIFILTER32|RADIOMETER|PHOTOMETER|NONSTANDARD|REPEAT|DECLARE K\[[0-9]+\];)/) next
    printf "calibrate.awk: %s: not a statement of the sample program: %s\n", FILENAME, line > "/dev/stderr"
    failed = 1
    exit 1
}

# ---- second input: the site, from the header report ----
infile == 2 && /Location = / {
    s = $0
    sub(/.*Location = /, "", s)
    split(s, loc, " ")
    # Angles are stored as 16-bit binary angles (65536 = 360 degrees); the report shows four
    # decimals, enough to find the stored value again.
    lat = binary_angle(loc[2] == "S" ? 360 - loc[1] : loc[1])
    lon = binary_angle(loc[4] == "E" ? 360 - loc[3] : loc[3])
    # The calibration converts the site's angles with pi = 3.14159265.
    lat = lat * 3.14159265 / 180.0
    lon_east = -lon * 3.14159265 / 180.0
    sin_lat = sin(lat)
    cos_lat = cos(lat)
    have_site = 1
    next
}

# ---- third input: the angle-corrected table ----
infile == 3 {
    if (!started) start()
    # Day number and second of the day from the time text (five decimals cut: the second is the
    # first whole second at or after the cut value).
    dot = index($1, ".")
    day = substr($1, 1, dot - 1) + 0
    second = int((substr($1, dot + 1, 5) * 864 + 999) / 1000)
    out = $1 "\t" fixed(5, sin(elevation(day, second / 3600.0)))
    for (i = 1; i <= statements; i++) {
        v = $(column[i]) + 0
        if (v == -32768) {
            out = out "\t" sprintf(width[i], text[4])
            continue
        }
        x = v / 4.0 * K[channel[i]]
        if (right[i] != 4) {
            out = out "\t" sprintf(width[i], fixed(right[i], x))
            continue
        }
        # Four decimals (the sample program's OUT(2,4)): fixed(4, x) written out, which saves a
        # third of the time.
        if (x < 0) { sg = "-"; x = -x } else sg = ""
        w = int(x); fr = x - w
        p = fr * 10; d1 = int(p); if (d1 > 9) d1 = 9; fr = p - d1
        p = fr * 10; d2 = int(p); if (d2 > 9) d2 = 9; fr = p - d2
        p = fr * 10; d3 = int(p); if (d3 > 9) d3 = 9; fr = p - d3
        p = fr * 10; d4 = int(p); if (d4 > 9) d4 = 9
        out = out "\t" sprintf(width[i], sg w "." d1 d2 d3 d4)  # blanks before a shorter text
    }
    print out
}

END {
    if (failed) exit 1
    if (!started) start()
}

function start(   i) {
    started = 1
    if (!have_site) {
        print "calibrate.awk: no \"Location = \" line in the header report" > "/dev/stderr"
        failed = 1
        exit 1
    }
    if (statements != outputs) {
        print "calibrate.awk: the number of PRODUCES names does not equal the OUT statements" > "/dev/stderr"
        failed = 1
        exit 1
    }
    print "PRODUCES"
    for (i = 1; i <= outputs; i++) print names[i] " , " units[i]
    print ""
}

function binary_angle(deg,   k) {
    k = deg * 65536 / 360
    k = (k < 0) ? -int(-k + 0.5) : int(k + 0.5)
    return k * 360 / 65536
}

function floor(x,   f) {
    f = int(x)
    return (f > x) ? f - 1 : f
}

function norm360(x,   a, whole, r) {
    a = x < 0 ? -x : x
    whole = int(a)
    r = (whole % 360) + (a - whole)
    return x < 0 ? 360.0 - r : r
}

function asin_guarded(x,   v) {
    if (x > 1.0) return PI / 2
    if (x < -1.0) return -PI / 2
    if (1.0 - x * x < 1e-7) {
        v = PI / 2 - sqrt(2.0 - 2.0 * (x < 0 ? -x : x))
        return x < 0 ? -v : v
    }
    return atan2(x / sqrt(1.0 - x * x), 1)
}

# Solar elevation in radians, refraction included (the approximation of Michalsky 1988).
function elevation(day, hour,   n, L, g, l, eps, sin_l, cos_l, num, ra, dec, lmst, ha, el, e, refr) {
    n = 15019.5 + day + hour / 24.0 - 51545.0
    L = norm360(280.46 + 0.9856474 * n)
    g = norm360(357.528 + 0.9856003 * n) * RAD
    l = norm360(L + 1.915 * sin(g) + 0.02 * sin(2 * g)) * RAD
    eps = (23.439 - 4e-7 * n) * RAD
    sin_l = sin(l)
    cos_l = cos(l)
    num = cos(eps) * sin_l
    ra = atan2(num / cos_l, 1)
    if (cos_l < 0) ra += PI
    else if (num < 0) ra += TWO_PI
    dec = asin_guarded(sin(eps) * sin_l)
    lmst = 6.697375 + 0.0657098242 * n + hour + (lon_east / RAD) / 15.0
    lmst -= 24.0 * floor(lmst / 24.0)
    if (lmst < 0) lmst += 24.0
    lmst *= TWO_PI / 24.0
    ha = lmst - ra
    if (ha < -PI) ha += TWO_PI
    else if (ha > PI) ha -= TWO_PI
    el = asin_guarded(sin(dec) * sin_lat + cos(dec) * cos_lat * cos(ha))
    e = el / RAD
    refr = 0
    if (e >= 19.225) refr = cos(el) <= 0 ? 0 : 0.0159023996 / (sin(el) / cos(el))
    else if (e > -0.762)
        refr = 3.51823 * (0.1594 + 0.0196 * e + 0.00002 * e * e) / (1 + 0.505 * e + 0.0845 * e * e)
    return (e + refr) * RAD
}

# Fixed decimals with the digits cut, never rounded.
function fixed(digits, x,   a, s, whole, frac, i, p, d) {
    if (x != x || x > 2147483647 || x < -2147483647) return "*********.*"
    a = x
    s = ""
    if (x < 0) { s = "-"; a = -x }
    whole = int(a)
    frac = a - whole
    s = s sprintf("%d", whole)
    if (digits > 0) s = s "."
    for (i = 0; i < digits; i++) {
        p = frac * 10.0
        d = int(p)
        if (d > 9) d = 9
        s = s d
        frac = p - d
    }
    return s
}
