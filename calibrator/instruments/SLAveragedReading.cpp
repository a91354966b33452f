/*
 * Repeats the caller's read() until the readings agree, then hands back their mean.
 * SLMeasureAverage stores readings in a window of slots, has SLAveragedReadingLab convert them,
 * and lets the scatter of the Lab values decide whether to return, drop a reading, grow the window
 * or slide it. Lab serves only as the judge: the result is averaged from the raw readings, less
 * black where the rules ask for it. An invalid reading or a failed conversion ends the averaging
 * with false.
 */
#include "SLAveragedReading.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "NewZUCalls.h"
#include "SLXLogs.h"

namespace {

// The engine client's spectra: used for the length check where no client
// is set (the readings are then taken but cannot be converted).
constexpr uint32_t kSLAveragedReadingSpectralSamples = 36;

// Needs an engine client for spectra and XYZ triples alike. A white that does not have exactly
// three values is replaced by the client's D50 white.
bool SLAveragedReadingLab(NewZUCalls* calls, const SLAveragingRules& rules, int32_t mode,
                          const std::vector<double>& white, const std::vector<double>& reading,
                          std::vector<double>& lab) {
    std::vector<double> xyz;
    if (rules.spectral) {
        // Display readings are emission spectra; any other mode has no
        // conversion here.
        if (mode != 2) return false;
        if (!calls || !calls->EmissiveSpectrumToXYZ(reading, xyz)) return false;
    } else {
        xyz = reading;
    }
    if (!calls || xyz.size() != 3) return false;
    if (white.size() == 3) return calls->XYZToLab(xyz, lab, white, false);
    std::vector<double> d50;
    calls->GetD50WhiteXYZ(d50);
    return calls->XYZToLab(xyz, lab, d50, false);
}

// Black values missing at the end count as zero, so an empty black leaves the reading unchanged.
std::vector<double> SLAveragedReadingMinusBlack(std::vector<double> v, const std::vector<double>& black) {
    for (size_t i = 0; i < v.size(); ++i) v[i] -= i < black.size() ? black[i] : 0.0;
    return v;
}

}  // namespace

bool SLMeasureAverage(NewZUCalls* calls, int32_t mode, const std::vector<double>& displayWhite,
                      const std::vector<double>& black, const SLAveragingRules& rules,
                      const std::function<std::vector<double>()>& read, std::vector<double>& result,
                      uint32_t& window) {
    uint32_t samples = kSLAveragedReadingSpectralSamples;
    if (calls) calls->GetNumberOfSpectralSamples(samples);
    const size_t expected = rules.spectral ? samples : 3;
    auto valid = [&](const std::vector<double>& r) { return r.size() == expected; };
    const bool subtract = rules.subtractBlack && mode == 2;

    if (mode == 3 && rules.singleInReflectance) {
        std::vector<double> r = read();
        if (!valid(r)) return false;
        result = r;
        return true;
    }

    std::array<std::vector<double>, kSLAveragingLargestWindow> slots;
    // An alias of the caller's field: the window size shows there while measuring and stays after
    // a failure too.
    uint32_t& n = window;
    n = kSLAveragingFirstWindow;
    uint32_t i = 0;
    for (uint32_t taken = 0;; ++i) {
        if (taken == kSLAveragingMaxReadings) {
            SLWorkLogger::sharedLogger()->logWithType(
                1, "%s: %s: readings did not settle after %u measurements", rules.className, rules.methodName,
                kSLAveragingMaxReadings);
            return false;
        }
        std::vector<double> r = read();
        ++taken;
        if (!valid(r)) return false;
        if (rules.darkLimit) {
            std::vector<double> lab;
            if (!SLAveragedReadingLab(calls, rules, mode, displayWhite, r, lab)) return false;
            // Only dark readings go on to be averaged; a brighter one ends the call at once, even
            // if darker ones came before it.
            if (lab[0] > kSLAveragingDarkLimit) {
                result = subtract ? SLAveragedReadingMinusBlack(r, black) : r;
                return true;
            }
        }
        if (i < n) {
            slots[i] = std::move(r);
        } else if (n < kSLAveragingLargestWindow) {
            ++n;
            slots[i] = std::move(r);
        } else {
            // The window is full: the oldest reading drops out, and i is set back so that the
            // loop's increment gives 20 again for the next reading.
            for (uint32_t k = 1; k < kSLAveragingLargestWindow; ++k) slots[k - 1] = std::move(slots[k]);
            slots[kSLAveragingLargestWindow - 1] = std::move(r);
            i = kSLAveragingLargestWindow - 1;
        }
        if (i < n - 1) continue;

        std::vector<std::array<double, 3>> labs(n);
        double mean[3] = {0, 0, 0};
        for (uint32_t k = 0; k < n; ++k) {
            std::vector<double> lab;
            if (!SLAveragedReadingLab(calls, rules, mode, displayWhite, slots[k], lab)) return false;
            labs[k] = {lab[0], lab[1], lab[2]};
            if (rules.diagnostics) std::printf("Lab=%f,%f,%f\n", lab[0], lab[1], lab[2]);
            for (int c = 0; c < 3; ++c) mean[c] += lab[c] / n;
        }
        double s = 0.0;
        for (uint32_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) s += (labs[k][c] - mean[c]) * (labs[k][c] - mean[c]);
        // Standard deviation over the root of n. Two readings differing only by 1.0 in L* give 0.5
        // / 1.414 = 0.354: not below 0.3, so a third is taken.
        const double u = std::sqrt(s / n) / std::sqrt(static_cast<double>(n));
        if (rules.diagnostics) std::printf("dUncertaintyOfMean=%f \n", u);
        if (u < kSLAveragingStabilityLimit) {
            std::vector<double> avg(expected, 0.0);
            for (uint32_t k = 0; k < n; ++k)
                for (size_t c = 0; c < expected; ++c) avg[c] += slots[k][c];
            for (double& v : avg) v /= n;
            if (rules.diagnostics) std::printf("Lab average=%f,%f,%f\n\n", mean[0], mean[1], mean[2]);
            result = subtract ? SLAveragedReadingMinusBlack(std::move(avg), black) : std::move(avg);
            return true;
        }
        // The first pair disagrees widely, so its older reading is discarded and the next one
        // lands in slot 1. This keeps an unsettled first reading out of the mean.
        if (i == 1 && u > kSLAveragingFirstPairLimit) {
            slots[0] = slots[1];
            i = 0;
        }
    }
}
