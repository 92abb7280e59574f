// Compiled Calibration Info program state held by the engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

// The calibration program state the engine swaps in and out around each operation.
struct CalibState {
    std::vector<std::string> OutputNames; // PRODUCES column names
    std::vector<std::string> OutputUnits; // their units
    std::vector<uint8_t> Code;            // compiled program
};

} // namespace lumlog
