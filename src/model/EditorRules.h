// Rules of the site, logger and creation-wizard editors that need no window: the time-zone list
// and its offsets, the host's offset text, latitude and longitude in the three display units with
// their hemispheres, and the phone-book choice text. The windows show what these return.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

class KSite;

// --- time zones ----------------------------------------------------------------------------------

// The 52 items of the time-zone list; an item's index is the site's TimeZoneIndex.
const std::vector<std::string>& TimeZoneList();
// The offset of an item in minutes east of UTC, read from its text: "(UTC)" items are 0, otherwise
// the sign, hours and minutes of "(UTC-03:30)". A text of any other form gives 0.
int TimeZoneItemOffset(const std::string& item);
// Stores a choice of the site window: index -1 is "Host Computer" (TimeZoneIndex -1, the stored
// TimeZoneOffset kept as it was); an index of the list stores it and its item's offset. An index
// outside the list chooses the first item.
void ApplyTimeZoneChoice(KSite& site, int index);
// "(UTC -03:30)", "(UTC +05:30)", "(UTC +00:00)": the sign is that of the whole offset.
std::string UtcOffsetText(int minutesEast);
// The host computer's current offset in minutes east of UTC (daylight saving time included).
int HostOffsetMinutes();

// --- latitude and longitude ----------------------------------------------------------------------

enum class AngleUnit : int32_t { Degrees = 0, DegreesMinutes = 1, DegreesMinutesSeconds = 2 };
enum class AngleAxis { Latitude, Longitude };

inline double AngleLimit(AngleAxis axis) { return axis == AngleAxis::Latitude ? 90.0 : 180.0; }
// "Latitude must be less than or equal to 90°." / "Longitude must be less than or equal to 180°."
std::string AngleLimitText(AngleAxis axis);

// The texts of the three entry fields; the fields a unit does not use are empty.
struct AngleFields {
    std::string Degrees, Minutes, Seconds;
};
// An absolute angle shown in a unit: degrees with 3 decimals; whole degrees and minutes with 2
// decimals; whole degrees, whole minutes and seconds with 1 decimal. The angle is rounded to the
// last shown place first, so 40.51 shows as 40 30 36.0 and never as 40 30 35.9 or 40 60.00.
AngleFields ShowAngle(double absoluteDegrees, AngleUnit unit);

// The fields read back: degrees + minutes / 60 (+ seconds / 3600). A field that is not a number
// reads as 0; negative fields count as 0. An angle above the limit is set to the limit and
// Message holds the limit text (the window shows it and redisplays the value).
struct AngleEntry {
    double Value = 0; // absolute decimal degrees
    std::string Message;
};
AngleEntry ReadAngle(const AngleFields& fields, AngleUnit unit, AngleAxis axis);
AngleEntry ReadAngle(double degrees, double minutes, double seconds, AngleUnit unit, AngleAxis axis);

// A site position as the windows keep it: absolute values and the hemispheres. Stored latitudes
// are north-positive and stored longitudes west-positive, so South and East store negative values.
struct SitePosition {
    double Latitude = 0;  // absolute degrees
    double Longitude = 0; // absolute degrees
    bool South = false;
    bool East = false;

    static SitePosition FromStored(double latitude, double longitude);
    float StoredLatitude() const { return static_cast<float>(South ? -Latitude : Latitude); }
    float StoredLongitude() const { return static_cast<float>(East ? -Longitude : Longitude); }
};

// --- memory card ---------------------------------------------------------------------------------

// "None", "512 KB", "1 MB", "2 MB": the choices of the memory-card lists.
const std::vector<std::string>& MemoryCardChoices();
// PCMCIASize of a choice index (0, 512, 1024, 2048); 0 outside the list.
int32_t MemoryCardSize(int choice);
// The choice index of a PCMCIASize; -1 for a size that is none of the four.
int MemoryCardChoice(int32_t size);

// --- phone-book choice ---------------------------------------------------------------------------

// An entry offered in the logger window: name, one no-break space (U+00A0, UTF-8), " (", number,
// ")". The no-break space marks where the entry's name ends, since a name may itself hold blanks.
std::string PhoneChoiceText(const std::string& entryName, const std::string& number);
// What the logger stores for the field's text: the name before the first no-break space, or the
// text unchanged (a typed number, or empty for a direct line).
std::string PhoneEntryOfChoice(const std::string& text);

} // namespace lumlog
