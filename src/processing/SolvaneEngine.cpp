// The processing controller's engine: a TSolvane object.
#include "engine/Solvane.h"
#include "processing/ProcessingEngine.h"
#include "solar/SolarInfo.h"

namespace lumlog {

namespace {

// Forwards each engine call to one owned TSolvane, passing the sink through so that notifications
// reach whichever sink the controller gives.
class SolvaneEngine : public ProcessingEngine {
  public:
    int32_t Unpack(NotificationSink* sink, const std::string& f, int32_t factor) override {
        return e_.Unpack(sink, f, factor);
    }
    void LogHeaderReport() override { e_.LogHeaderReport(); }
    int32_t DumpASCII(NotificationSink* sink, const std::string& out, const OutputOptions& o) override {
        return e_.DumpASCII(sink, out, o);
    }
    int16_t RunSolarInfo(NotificationSink* sink, const std::string& sol, bool& langley) override {
        return e_.RunSolarInfo(sink, sol, langley);
    }
    int16_t RunLangleyReport(NotificationSink* sink, const std::string& report,
                             const OutputOptions& o) override {
        return e_.RunLangleyReport(sink, report, o);
    }
    int16_t RunCalibration(NotificationSink* sink, const std::string& cal, const OutputOptions& o,
                           const std::string& out) override {
        return e_.RunCalibration(sink, cal, o, out);
    }
    int16_t RunCalibrationToMemory(NotificationSink* sink, const std::string& cal,
                                   const OutputOptions& o) override {
        return e_.RunCalibrationToMemory(sink, cal, o);
    }
    std::string LastError() const override { return e_.LastError(); }

    // Channels count from 1, up to the current Solar Info's ChannelCount but never past 64.
    // Without a Solar Info the list is empty; with three channels it holds ChannelName(1) to
    // ChannelName(3).
    std::vector<std::string> ChannelNames() const override {
        std::vector<std::string> names;
        const SolarInfo* info = e_.CurrentSolarInfo();
        int n = info ? info->ChannelCount : 0;
        for (int i = 1; i <= n && i <= 64; ++i)
            names.push_back(e_.ChannelName(i));
        return names;
    }
    int32_t DataColumns() const override { return e_.DataColumns(); }
    int32_t RecordCount() const override { return e_.RecordCount(); }
    int32_t FirstDay() const override { return e_.FirstDay(); }
    int32_t FirstSecond() const override { return e_.FirstSecond(); }
    int32_t EndDay() const override { return e_.EndDay(); }
    int32_t EndSecond() const override { return e_.EndSecond(); }
    // The header's Longitude is handed back unchanged; the angle correction negates this same
    // field to get an east longitude.
    double LongitudeWest() const override { return e_.Header().Longitude; }
    int ColumnEntry(int k) const override { return e_.ColumnEntry(k); }
    std::string ColumnEntryName(int k) const override { return e_.ColumnEntryName(k); }
    int OutputColumnCount() const override { return e_.OutputColumnCount(); }
    std::string OutputColumnName(int index0) const override { return e_.OutputColumnName(index0); }
    std::string OutputColumnUnit(int index0) const override { return e_.OutputColumnUnit(index0); }
    int32_t OutputRows() const override { return e_.OutputRows(); }
    // The pointer stays valid only while this engine object lives, since the TSolvane is a member.
    TSolvane* Solvane() override { return &e_; }

  private:
    // Held by value, so it is built and destroyed with the engine.
    TSolvane e_;
};

} // namespace

// Each call makes a separate engine with its own TSolvane.
std::unique_ptr<ProcessingEngine> MakeSolvaneEngine() { return std::make_unique<SolvaneEngine>(); }

} // namespace lumlog
