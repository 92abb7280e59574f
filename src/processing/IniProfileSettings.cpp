/*
 * Keeps the processing controller's profile settings in profile.ini inside the data directory.
 * Options go through ReadOutputOptions, WriteOutputOptions and ReadMemoryUnpackFactor. View flags
 * and chart series presets are handled through a KINIFile opened fresh on each call. The writers
 * finish with UpdateFile, which is the step that persists their changes.
 */
#include "processing/IniProfileSettings.h"

#include "model/AcquisitionProfile.h"
#include "model/IniFile.h"

namespace lumlog {

namespace {
// Makes sure one separator precedes the file name, so "data" and "data/" both give
// "data/profile.ini".
std::string ProfileIni(const std::string& directory) {
    std::string d = directory;
    if (d.empty() || d.back() != '/')
        d += '/';
    return d + "profile.ini";
}
const char* kOptions = "SolvaneOptions";
const char* kCalibSeries = "calibDataChartSeries";
} // namespace

ProcessingOptions IniProfileSettings::ReadOptions(const std::string& directory) {
    ProcessingOptions o;
    o.Output = ReadOutputOptions(directory);
    o.UnpackFactor = ReadMemoryUnpackFactor(directory);
    return o;
}

void IniProfileSettings::WriteOptions(const std::string& directory, const OutputOptions& options) {
    WriteOutputOptions(directory, options);
}

void IniProfileSettings::ReadView(const std::string& directory, ViewSettings& view) {
    KINIFile ini(ProfileIni(directory));
    // Only the keys listed in ViewSettings::Defaults are read, each with its own default passed
    // along. Other keys in the section are left untouched in view.
    for (const auto& [key, def] : ViewSettings::Defaults())
        view.Set(key, ini.ReadBool(kOptions, key, def));
}

void IniProfileSettings::WriteView(const std::string& directory, const ViewSettings& view) {
    KINIFile ini(ProfileIni(directory));
    // Writes every known key, including ones still at their default, so the file always holds the
    // full set.
    for (const auto& [key, def] : ViewSettings::Defaults())
        ini.WriteBool(kOptions, key, view.Get(key));
    ini.UpdateFile();
}

bool IniProfileSettings::SeriesPrepared(const std::string& directory) {
    KINIFile ini(ProfileIni(directory));
    // SHDPrepSeries records that presets were already stored. The controller checks it so that
    // presets are written only once per directory.
    return ini.ReadBool(kCalibSeries, "SHDPrepSeries", false);
}

void IniProfileSettings::StoreSeriesPresets(const std::string& directory,
                                            const std::vector<SeriesPreset>& presets) {
    KINIFile ini(ProfileIni(directory));
    for (const auto& p : presets) {
        std::string section = "calibDataChart-" + p.SetName;
        std::string i = std::to_string(p.Column);
        if (p.Color >= 0) // a column that is no total, diffuse or direct-normal output keeps the palette
            ini.WriteInteger(section, "Color" + i, p.Color);
        // Width and style are written for every preset, whether or not it carries its own colour.
        ini.WriteInteger(section, "Width" + i, 1);
        ini.WriteInteger(section, "Style" + i, 1);
    }
    // The flag is set in the same update as the presets, so SeriesPrepared reports true only once
    // they are stored.
    ini.WriteBool(kCalibSeries, "SHDPrepSeries", true);
    ini.UpdateFile();
}

} // namespace lumlog
