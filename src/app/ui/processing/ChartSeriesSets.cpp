/*
 * Reads and writes named style sets for one chart as sections of profile.ini in the given
 * directory. Every method builds its own KINIFile over the path from Ini(), so the store keeps no
 * state between calls beyond the directory and chart name. Names and Load find a chart's sets by
 * the chart name plus "-" prefix, and Load parses their keys back into a map from column to style.
 * Save, Remove and SetLastSeries change the file in memory and then write it with UpdateFile.
 */
#include "app/ui/processing/ChartSeriesSets.h"

#include "model/IniFile.h"

namespace lumlog::app {

SeriesSetStore::SeriesSetStore(std::string directory, std::string chartName)
    : directory_(std::move(directory)), chart_(std::move(chartName)) {}

// A slash is added only when the directory is non-empty and lacks one, so an empty directory gives
// the bare "profile.ini".
std::string SeriesSetStore::Ini() const {
    std::string d = directory_;
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d + "profile.ini";
}

std::vector<std::string> SeriesSetStore::Names() const {
    KINIFile ini(Ini());
    std::vector<std::string> names;
    const std::string prefix = chart_ + "-";
    for (const auto& s : ini.ReadSections())
        if (s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0)
            names.push_back(s.substr(prefix.size()));
    return names;
}

SeriesSet SeriesSetStore::Load(const std::string& name) const {
    KINIFile ini(Ini());
    const std::string section = chart_ + "-" + name;
    SeriesSet set;
    for (const auto& key : ini.ReadSection(section)) {
        // Each key is tried against the three stems. For example, "Width3" leaves digits "3" and
        // sets set[3].Width. Keys with an empty or non-digit suffix are skipped. The six-digit cap
        // keeps stoi inside int range.
        for (const char* stem : {"Color", "Width", "Style"}) {
            const std::string s(stem);
            if (key.size() <= s.size() || key.compare(0, s.size(), s) != 0)
                continue;
            const std::string digits = key.substr(s.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
                continue;
            const int column = std::stoi(digits);
            // operator[] creates the column with default style on its first key, so a column
            // stored with only a width keeps Color -1.
            SeriesStyle& st = set[column];
            if (s == "Color")
                st.Color = ini.ReadInteger(section, key, -1);
            else if (s == "Width")
                st.Width = ini.ReadInteger(section, key, 1);
            else
                st.Style = ini.ReadInteger(section, key, 1);
        }
    }
    return set;
}

void SeriesSetStore::Save(const std::string& name, const SeriesSet& set) const {
    KINIFile ini(Ini());
    const std::string section = chart_ + "-" + name;
    // Erasing first means columns dropped from the set do not linger from an earlier save.
    ini.EraseSection(section);
    for (const auto& [column, st] : set) {
        const std::string i = std::to_string(column);
        // A colour of -1 is not written, so a later Load leaves that column at its default -1.
        if (st.Color >= 0)
            ini.WriteInteger(section, "Color" + i, st.Color);
        ini.WriteInteger(section, "Width" + i, st.Width);
        ini.WriteInteger(section, "Style" + i, st.Style);
    }
    ini.UpdateFile();
}

void SeriesSetStore::Remove(const std::string& name) const {
    KINIFile ini(Ini());
    ini.EraseSection(chart_ + "-" + name);
    ini.UpdateFile();
}

std::string SeriesSetStore::LastSeries() const {
    KINIFile ini(Ini());
    // The active set lives in section chart + "Series". Without that key the result is "Default".
    return ini.ReadString(chart_ + "Series", "LastSeries", "Default");
}

void SeriesSetStore::SetLastSeries(const std::string& name) const {
    KINIFile ini(Ini());
    ini.WriteString(chart_ + "Series", "LastSeries", name);
    ini.UpdateFile();
}

} // namespace lumlog::app
