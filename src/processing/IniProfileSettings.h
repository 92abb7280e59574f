// The processing controller's profile settings kept in the profile.ini of a data file's directory:
// the output and processing options and the unpack factor (section SolvaneOptions), the view
// settings (same section) and the chart series presets.
#pragma once
#include "processing/ProcessingController.h"

namespace lumlog {

// Every call takes the directory's INI lock for its duration (ELockFailure when it cannot).
class IniProfileSettings : public ProfileSettings {
  public:
    ProcessingOptions ReadOptions(const std::string& directory) override;
    void WriteOptions(const std::string& directory, const OutputOptions& options) override;
    void ReadView(const std::string& directory, ViewSettings& view) override;
    void WriteView(const std::string& directory, const ViewSettings& view) override;
    bool SeriesPrepared(const std::string& directory) override;
    void StoreSeriesPresets(const std::string& directory, const std::vector<SeriesPreset>& presets) override;
};

} // namespace lumlog
