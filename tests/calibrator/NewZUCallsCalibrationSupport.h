// Measured RGB charts of a simulated display for the display-calibration
// tests: device values and the spectra the display shows, written by the
// engine client as an emissive spectral CGATS file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "NewZUCalls.h"
#include "qvpSimPanel.h"

// Fills both chart slots at once and puts device links in the proof and
// monitor slots, which no operation of the client does.
class NewZUCallsCalibrationTestAccess {
public:
    static bool LoadBothCharts(NewZUCalls& calls, const std::string& chart, const std::string& measured) {
        if (!calls.LoadChart(chart)) return false;
        return zuLoadChartData(calls.m_key, measured.c_str(), &calls.m_measuredChart) == ZU_OK;
    }
    static bool LoadLinks(NewZUCalls& calls, const std::string& proof, const std::string& monitor) {
        for (zuHandle** slot : {&calls.m_proofLink, &calls.m_monitorLink}) {
            if (*slot) zuRelease(*slot);
            *slot = nullptr;
        }
        return zuLoadProfile(calls.m_key, proof.c_str(), &calls.m_proofLink) == ZU_OK &&
               zuLoadProfile(calls.m_key, monitor.c_str(), &calls.m_monitorLink) == ZU_OK;
    }
};

typedef std::vector<std::array<double, 3>> NewZUCallsPatchList;

// The native chart (9 patches: black, primaries, secondaries, mid grey,
// white), a 3 x 3 x 3 grid (27) and the grid with six more greys (33).
// Each opens with black and closes with white, as the calibrator's charts
// do: the engine corrects drift between them.
inline NewZUCallsPatchList NewZUCallsCalibrationPatches(int count) {
    if (count == 9) {
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0.5, 0.5, 0.5}, {1, 1, 1}};
    }
    NewZUCallsPatchList patches;
    for (double r : {0.0, 0.5, 1.0})
        for (double g : {0.0, 0.5, 1.0})
            for (double b : {0.0, 0.5, 1.0}) patches.push_back({r, g, b});
    if (count == 33) {
        for (double v : {0.125, 0.25, 0.375, 0.625, 0.75, 0.875}) patches.insert(patches.end() - 1, {v, v, v});
    }
    return patches;
}

// A display a little off D65 with unequal channel gammas and a lit black.
inline qvpSimPanelConfig NewZUCallsCalibrationPanelConfig() {
    qvpSimPanelConfig config;
    config.whiteX = 0.3190;
    config.whiteY = 0.3380;
    config.gamma[0] = 2.35;
    config.gamma[1] = 2.2;
    config.gamma[2] = 2.05;
    config.brightness = 100.0;
    return config;
}

// Measures the patches on the panel and writes them to path, the spectra
// scaled so that the panel's white has Y = 100.
inline bool NewZUCallsMeasureToFile(NewZUCalls& calls, const qvpSimPanel& panel, const NewZUCallsPatchList& patches,
                                    const std::string& path) {
    const double white[3] = {1, 1, 1};
    const qvpSimSpectrum w = panel.Spectrum(white);
    std::vector<double> whiteXYZ;
    if (!calls.EmissiveSpectrumToXYZ(std::vector<double>(w.begin(), w.end()), whiteXYZ) || !(whiteXYZ[1] > 0)) {
        return false;
    }
    const double scale = 100.0 / whiteXYZ[1];
    std::vector<std::vector<double>> device, spectra;
    std::vector<std::string> names;
    for (const auto& p : patches) {
        device.push_back({p[0], p[1], p[2]});
        const qvpSimSpectrum s = panel.Spectrum(p.data());
        spectra.emplace_back();
        for (double v : s) spectra.back().push_back(v * scale);
        names.push_back(std::to_string(names.size()));
    }
    return calls.WriteSpectralCGATS(path, device, spectra, names, true);
}

// A display profile made by the display-calibration engine from the
// native chart of a simulated display, saved at path.
inline bool NewZUCallsMakeDisplayProfile(const std::string& folder, const std::string& path) {
    NewZUCalls calls;
    calls.CreateDisplayCalibrator();
    qvpSimPanel panel(NewZUCallsCalibrationPanelConfig());
    const std::string chart = folder + "/display-native.cgt";
    return NewZUCallsMeasureToFile(calls, panel, NewZUCallsCalibrationPatches(9), chart) &&
           calls.LoadMeasuredData(chart) && calls.InitializeDisplayCalibrator({2.2, 2.2, 2.2}) &&
           calls.CreateCalibrationProfile("Display") && calls.SaveMonitorProfile(path);
}
