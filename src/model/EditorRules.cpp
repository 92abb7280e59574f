/*
 * Turns the editors' choices into stored site values and back. A time-zone item's offset is read
 * from its "(UTC±hh:mm)" prefix. Angles are shown in one of three units and read back clamped to
 * the axis limit. Memory-card choices map to card sizes, and phone-book choices carry the entry
 * name before a no-break space. Apart from the function-local static lists there is no shared
 * state; HostOffsetMinutes asks the process-wide host through CurrentHost.
 */
#include "model/EditorRules.h"

#include "model/HostInfo.h"
#include "model/Network.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumlog {

// --- time zones ----------------------------------------------------------------------------------

const std::vector<std::string>& TimeZoneList() {
    // Built once on first use and returned by reference, so an index stays valid for as long as
    // the list keeps its order.
    static const std::vector<std::string> list{
        "(UTC-12:00) Eniwetok, Kwajalein",
        "(UTC-11:00) Midway Island, Samoa",
        "(UTC-10:00) Hawaii",
        "(UTC-09:00) Alaska",
        "(UTC-08:00) Pacific Time (US & Canada, Tijuana",
        "(UTC-07:00) Arizona",
        "(UTC-07:00) Mountain Time (US & Canada)",
        "(UTC-06:00) Central Time (US & Canada)",
        "(UTC-06:00) Mexico City",
        "(UTC-06:00) Saskatchewan",
        "(UTC-05:00) Bogota, Lima",
        "(UTC-05:00) Eastern Time (US & Canada)",
        "(UTC-05:00) Indiana (East)",
        "(UTC-04:00) Atlantic Time (Canada)",
        "(UTC-04:00) Caracas, La Paz",
        "(UTC-03:30) Newfoundland",
        "(UTC-03:00) Brasilia",
        "(UTC-03:00) Buenos Aires, Georgetown",
        "(UTC-02:00) Mid-Atlantic",
        "(UTC-01:00) Azores, Cape Verde Is.",
        "(UTC) Universal Coordinated Time; Dublin, Edinburgh, London, Lisbon",
        "(UTC) Monrovia, Casablanca",
        "(UTC+01:00) Berlin, Stockholm, Rome, Bern, Brussels, Vienna, Amsterdam",
        "(UTC+01:00) Paris, Madrid",
        "(UTC+01:00) Prague, Bratislava",
        "(UTC+01:00) Warsaw",
        "(UTC+02:00) Athens, Helsinki, Istanbul",
        "(UTC+02:00) Cairo",
        "(UTC+02:00) Eastern Europe",
        "(UTC+02:00) Harare, Pretoria",
        "(UTC+02:00) Israel",
        "(UTC+03:00) Baghdad, Kuwait, Nairobi, Riyadh",
        "(UTC+03:00) Moscow, St. Petersburg",
        "(UTC+03:30) Tehran",
        "(UTC+04:00) Abu Dhabi, Muscat, Tbilisi, Kazan, Volgograd",
        "(UTC+04:30) Kabul",
        "(UTC+05:00) Islamabad, Karachi, Ekaterinburg, Tashkent",
        "(UTC+05:30) Bombay, Calcutta, Madras, New Delhi, Colombo",
        "(UTC+06:00) Almaty, Dhaka",
        "(UTC+07:00) Bangkok, Jakarta, Hanoi",
        "(UTC+08:00) Beijing, Chongqing, Urumqi",
        "(UTC+08:00) Hong Kong, Perth, Singapore, Taipei",
        "(UTC+09:00) Tokyo, Osaka, Sapporo, Seoul, Yakutsk",
        "(UTC+09:30) Adelaide",
        "(UTC+09:30) Darwin",
        "(UTC+10:00) Brisbane",
        "(UTC+10:00) Canberra, Melbourne, Sydney",
        "(UTC+10:00) Guam, Port Moresby, Vladivostok",
        "(UTC+10:00) Hobart",
        "(UTC+11:00) Magadan, Solomon Is., New Caledonia",
        "(UTC+12:00) Fiji, Kamchatka, Marshall Is.",
        "(UTC+12:00) Wellington, Auckland",
    };
    return list;
}

int TimeZoneItemOffset(const std::string& item) {
    // "(UTC)" or "(UTC±hh:mm)"
    if (item.size() < 5 || item.compare(0, 4, "(UTC") != 0 || item[4] == ')')
        return 0;
    // Bounds-checked, so a short text such as "(UTC+5" fails the test instead of reading past its
    // end.
    auto digit = [&](size_t i) { return i < item.size() && item[i] >= '0' && item[i] <= '9'; };
    const char sign = item[4];
    if ((sign != '+' && sign != '-') || !digit(5) || !digit(6) || item.size() < 10 || item[7] != ':' ||
        !digit(8) || !digit(9))
        return 0;
    // For "(UTC-03:30)": hours 3, minutes 30, offset 210, returned as -210.
    int hours = (item[5] - '0') * 10 + (item[6] - '0');
    int minutes = (item[8] - '0') * 10 + (item[9] - '0');
    int offset = hours * 60 + minutes;
    return sign == '-' ? -offset : offset;
}

void ApplyTimeZoneChoice(KSite& site, int index) {
    const auto& list = TimeZoneList();
    // The host choice leaves TimeZoneOffset untouched, so the last list offset survives a switch
    // to the host computer.
    if (index == -1) {
        site.TimeZoneIndex = -1;
        return;
    }
    // For example, index 60 becomes 0, which stores "(UTC-12:00)" with offset -720.
    if (index < 0 || index >= static_cast<int>(list.size()))
        index = 0;
    site.TimeZoneIndex = index;
    site.TimeZoneOffset = static_cast<float>(TimeZoneItemOffset(list[static_cast<size_t>(index)]));
}

std::string UtcOffsetText(int minutesEast) {
    const char sign = minutesEast < 0 ? '-' : '+';
    // For 330: sign '+', magnitude 330, giving 5 and 30, so the text is "(UTC +05:30)"; for 0 the
    // sign is '+'.
    const long magnitude = std::labs(static_cast<long>(minutesEast));
    char buf[32];
    std::snprintf(buf, sizeof buf, "(UTC %c%02ld:%02ld)", sign, magnitude / 60, magnitude % 60);
    return buf;
}

int HostOffsetMinutes() {
    HostTimeZone tz = CurrentHost().TimeZone();
    // Bias counts minutes west, so negating it gives minutes east. For UTC-05:00 with daylight
    // saving time in effect: -(300 + -60) = -240.
    return tz.DaylightInEffect ? -(tz.Bias + tz.DaylightBias) : -tz.Bias;
}

// --- latitude and longitude ----------------------------------------------------------------------

std::string AngleLimitText(AngleAxis axis) {
    return axis == AngleAxis::Latitude ? "Latitude must be less than or equal to 90\xC2\xB0."
                                       : "Longitude must be less than or equal to 180\xC2\xB0.";
}

namespace {
std::string Fixed(int decimals, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A field's number: '.' or ',' as the decimal separator, blanks around it allowed; anything else 0.
double FieldNumber(const std::string& text) {
    std::string t = text;
    // Both separators are accepted: " 12,5 " reads as 12.5.
    std::replace(t.begin(), t.end(), ',', '.');
    size_t first = t.find_first_not_of(" \t");
    size_t last = t.find_last_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    t = t.substr(first, last - first + 1);
    // std::from_chars takes no leading '+', so it is dropped here; "+12" reads as 12.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Text left over after the number rejects the whole field: "12a" reads as 0, not 12.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return 0;
    return v;
}

// A field read as a non-negative number no larger than its display allows.
double FieldValue(double v, double max) {
    // NaN and negatives become 0; anything larger than max is cut to max.
    if (!std::isfinite(v) || v < 0)
        return 0;
    return std::min(v, max);
}
} // namespace

AngleFields ShowAngle(double value, AngleUnit unit) {
    if (!std::isfinite(value))
        value = 0;
    value = std::fabs(value);
    AngleFields f;
    switch (unit) {
    case AngleUnit::DegreesMinutes: {
        // 40.51 gives 243060 hundredths. 243060 / 6000 = 40 degrees, and 3060 hundredths show as
        // "30.60". Rounding before splitting turns 40.99999 into 41 and "0.00".
        const long long hundredths = std::llround(value * 6000.0); // hundredths of a minute
        f.Degrees = std::to_string(hundredths / 6000);
        f.Minutes = Fixed(2, static_cast<double>(hundredths % 6000) / 100.0);
        break;
    }
    case AngleUnit::DegreesMinutesSeconds: {
        // 40.51 gives 1458360 tenths: 40 degrees, 18360 / 600 = 30 minutes, and 360 tenths show as
        // "36.0".
        const long long tenths = std::llround(value * 36000.0); // tenths of a second
        f.Degrees = std::to_string(tenths / 36000);
        f.Minutes = std::to_string(tenths % 36000 / 600);
        f.Seconds = Fixed(1, static_cast<double>(tenths % 600) / 10.0);
        break;
    }
    // The Degrees unit, and any other value, shows one field with 3 decimals.
    default: f.Degrees = Fixed(3, value); break;
    }
    return f;
}

AngleEntry ReadAngle(double degrees, double minutes, double seconds, AngleUnit unit, AngleAxis axis) {
    // The degrees field is capped at 1e9 so the sums below stay finite.
    double value = FieldValue(degrees, 1e9);
    // In the minute units a fraction typed into the degrees field is dropped: "40.7" and "30" read
    // as 40.5.
    if (unit == AngleUnit::DegreesMinutes)
        value = std::floor(value) + FieldValue(minutes, 59.999) / 60.0;
    else if (unit == AngleUnit::DegreesMinutesSeconds)
        value = std::floor(value) + std::floor(FieldValue(minutes, 59)) / 60.0 +
                FieldValue(seconds, 59.9) / 3600.0;
    AngleEntry e;
    e.Value = value;
    // For latitude, 95 is stored as 90 and Message is set. Exactly 90 passes without a message.
    if (value > AngleLimit(axis)) {
        e.Value = AngleLimit(axis);
        e.Message = AngleLimitText(axis);
    }
    return e;
}

AngleEntry ReadAngle(const AngleFields& fields, AngleUnit unit, AngleAxis axis) {
    return ReadAngle(FieldNumber(fields.Degrees), FieldNumber(fields.Minutes), FieldNumber(fields.Seconds),
                     unit, axis);
}

SitePosition SitePosition::FromStored(double latitude, double longitude) {
    SitePosition p;
    // A negative stored longitude means East, because stored longitudes are west-positive.
    p.South = latitude < 0;
    p.East = longitude < 0;
    p.Latitude = std::fabs(latitude);
    p.Longitude = std::fabs(longitude);
    return p;
}

// --- memory card ---------------------------------------------------------------------------------

const std::vector<std::string>& MemoryCardChoices() {
    static const std::vector<std::string> choices{"None", "512 KB", "1 MB", "2 MB"};
    return choices;
}

int32_t MemoryCardSize(int choice) {
    static const int32_t sizes[] = {0, 512, 1024, 2048};
    // Choices outside 0 to 3, including negatives, give 0.
    return choice >= 0 && choice < 4 ? sizes[choice] : 0;
}

int MemoryCardChoice(int32_t size) {
    // Sizes are compared against the same table, so 256 finds no match and gives -1.
    for (int i = 0; i < 4; ++i)
        if (MemoryCardSize(i) == size)
            return i;
    return -1;
}

// --- phone-book choice ---------------------------------------------------------------------------

namespace {
constexpr const char* kNoBreakSpace = "\xC2\xA0";
}

std::string PhoneChoiceText(const std::string& entryName, const std::string& number) {
    return entryName + kNoBreakSpace + " (" + number + ")";
}

std::string PhoneEntryOfChoice(const std::string& text) {
    // Round trip: PhoneChoiceText("Office", "123") splits back to "Office". A typed text without
    // the marker comes back whole.
    size_t at = text.find(kNoBreakSpace);
    return at == std::string::npos ? text : text.substr(0, at);
}

} // namespace lumlog
