// Averaged instrument readings: measure repeatedly, keep a window of the
// latest readings (2 to 20, sliding after 20), judge its scatter in CIELAB
// and return the window's mean once the uncertainty of the mean is below
// 0.3. In reflectance (mode 3) one reading is returned as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NewZUCalls;

struct SLAveragingRules {
    bool spectral = true;        // readings are spectra (else XYZ triples)
    bool singleInReflectance = true;
    bool darkLimit = false;      // readings above L* 2.0 are returned at once
    bool subtractBlack = false;  // emission results minus the black spectrum
    bool diagnostics = false;    // the Lab lines on standard output
    const char* className = "";
    const char* methodName = "";
};

constexpr uint32_t kSLAveragingFirstWindow = 2;
constexpr uint32_t kSLAveragingLargestWindow = 20;
constexpr double kSLAveragingStabilityLimit = 0.3;
constexpr double kSLAveragingFirstPairLimit = 1.0;
constexpr double kSLAveragingDarkLimit = 2.0;
// Readings one averaging may take before it gives up (with a log line).
constexpr uint32_t kSLAveragingMaxReadings = 100;

// One averaging. read() delivers a reading (empty when none). window is the
// module's window-size field; result changes only on success.
bool SLMeasureAverage(NewZUCalls* calls, int32_t mode, const std::vector<double>& displayWhite,
                      const std::vector<double>& black, const SLAveragingRules& rules,
                      const std::function<std::vector<double>()>& read, std::vector<double>& result,
                      uint32_t& window);
