// The chart series sets kept in the profile.ini of a data file's directory. Section chart name +
// "Series" holds "LastSeries" (the active set, "Default" when none was chosen); each set is a
// section chart name + "-" + set name with "Color" + i, "Width" + i and "Style" + i for the
// column i of the chart's column list (0 is "CZA"). A column belongs to a set when it has any of
// the three keys; without "Color" it takes the next palette colour.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumlog::app {

struct SeriesStyle {
    int32_t Color = -1; // red + 256 green + 65536 blue; -1: none stored
    int Width = 1;
    int Style = 1; // 1 solid, 2 dashed, 3 dotted, 4 dash-dot; others solid
    bool operator==(const SeriesStyle&) const = default;
};
using SeriesSet = std::map<int, SeriesStyle>; // column index -> style

// Every call opens the profile.ini under its lock (ELockFailure when it cannot be had).
class SeriesSetStore {
  public:
    SeriesSetStore(std::string directory, std::string chartName);
    std::vector<std::string> Names() const; // the stored sets in file order
    SeriesSet Load(const std::string& name) const;
    void Save(const std::string& name, const SeriesSet& set) const; // replaces the set
    void Remove(const std::string& name) const;
    std::string LastSeries() const;
    void SetLastSeries(const std::string& name) const;

  private:
    std::string Ini() const;
    std::string directory_, chart_;
};

} // namespace lumlog::app
