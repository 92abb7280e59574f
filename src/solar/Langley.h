// Langley regressions: ln I = ln V0 - tau * m over the clear half days of a data file.
#pragma once
#include "base/DataHeader.h"
#include "solar/SolarInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumlog {

class Canvas;

constexpr int kLangleyMaxPoints = 1200;

struct LangleyLimits {
    double AirMassMin = 2.0;
    double AirMassMax = 6.0;
    double FractionPts = 0.3;
    double SigmaLimit = 0.006;
};

// The five work arrays (plus the row of each point), kLangleyMaxPoints each.
struct LangleyWork {
    std::vector<double> lnI, airMass, weight, zenith, azimuth;
    std::vector<double> rawAirMass; // air masses as collected (before the averaging correction)
    std::vector<double> keyWeight;  // the key channel's final weights (reuse mode starts from them)
    std::vector<int32_t> row;
    int n = 0;
    double lastDistance = 0; // earth-sun distance of the latest point
    // Allocates the arrays; false when the memory cannot be had.
    bool Allocate();
};

struct LangleyResult {
    int32_t day = 0;
    bool morning = true;
    int offset = 0;
    int available = 0; // points available n
    int used = 0;      // points of weight exactly 1.0
    double tau = 0, v0 = 1, sigma = 0, distance = 0, solarConstant = 0;
    bool fitted = false; // a fit was made over more than five points
};

enum class LangleyMode { Fresh, Reuse };

struct LangleySetup {
    const ObservationTable* table = nullptr;
    const DataHeader* header = nullptr;
    const SolarInfo* info = nullptr;
    LangleyLimits limits;
};

// One regression of one channel (1-based), one day, one half. Reuse mode re-reads the channel at
// the rows of the points in work (the key channel's collection). With a canvas, the half day is
// drawn into the plot frame (drawing mode: smoothness window 1, slope test on).
// Returns false when the data ended before the day (no point and no rows left).
bool LangleyRegression(const LangleySetup& setup, int channel, int32_t day, bool morning, LangleyMode mode,
                       bool slopeTest, LangleyWork& work, LangleyResult& result, Canvas* canvas = nullptr,
                       const int* plotRect = nullptr);

// Acceptance against the quality limits: N >= 5, n <= round(N / FractionPts), sigma < SigmaLimit.
bool LangleyAccepted(const LangleyResult& r, const LangleyLimits& limits);

// One report line for a regression.
void AppendLangleyLine(std::string& out, const LangleyResult& r, const EngineOptions& options);

// Straight line minimising sum (w (a + b x - y))^2; false for a singular system.
bool FitLine(const double* x, const double* y, const double* w, int n, double& a, double& b);

// Residual statistics over the points of weight exactly 1.0.
struct Residuals {
    int count = 0;
    double mean = 0, sigma = 0;
};
Residuals ResidualStatistics(const double* x, const double* y, const double* w, int n, double a, double b);

// Runs the regressions over the whole table. On success an empty message and the report text;
// otherwise one of the analysis' messages. current may be replaced by the default description
// (built into defaultStore) when it does not fit the data. aborted (may be empty) is asked once
// per day.
std::string AutoLangley(const ObservationTable& table, const DataHeader& header, const SolarInfo*& current,
                        SolarInfo& defaultStore, const LangleyLimits& limits, const EngineOptions& options,
                        LangleyWork& work, int32_t reportCapacity, std::string& report,
                        const std::function<bool()>& aborted = {});

// Draws the Langley plot of one channel and half day (the body below the captions).
void LangleyPlot(Canvas& canvas, const LangleySetup& setup, int channel, int32_t day, bool morning, int left,
                 int top, int width, int height);

} // namespace lumlog
