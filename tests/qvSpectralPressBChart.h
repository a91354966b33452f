// Press B printed on FOGRA39L's CMYK layout for the spectral builder tests:
// spectral charts of chosen device values, the training and hold-out rows of
// FOGRA39L, and the CIEDE2000 figures of a model against a press.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvSpectralForwardModel.h"
#include "Utilities/qvPath.h"
#include "qvSpectralPressB.h"

namespace qvSpectralPressBChart {

const char* const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kIT873 = "/usr/share/color/icc/TR002.ti3";

// Device values as whole per cent, the key of a row.
inline std::string Key(const qvDeviceCoord& d) {
    std::string key;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) key += std::to_string(std::lround(d[c] * 1000)) + ",";
    return key;
}

inline bool Coarse(const qvDeviceCoord& d) {
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        if (d[c] != 0.0 && std::fabs(d[c] - 0.4) > 1e-9 && d[c] != 1.0) return false;
    }
    return true;
}

// A spectral chart of the given coordinates, printed by a press.
inline qvCountedPointer<qvSpectralChartData> Print(const std::vector<qvDeviceCoord>& coords,
                                                   const std::function<qvStdSpectrum(const qvDeviceCoord&)>& press,
                                                   const qvDeviceSpace& space = qvDeviceSpace::CMYKSpace) {
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& d : coords) spectra.push_back(press(d));
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    chart->SetSpectralData(space, coords, spectra);
    std::vector<std::string> ids;
    for (size_t k = 1; k <= coords.size(); ++k) ids.push_back(std::to_string(k));
    chart->SetSampleIds(ids);
    return chart;
}

// FOGRA39L's CMYK rows: the training rows and the hold-out (rows whose CMYK
// occurs once, outside the IT8.7/3 set and not made of 0, 40 and 100 % only;
// every fourth from the first, the first 162).
struct Rows {
    std::vector<qvDeviceCoord> training;
    std::vector<qvDeviceCoord> holdOut;
};

inline const Rows& FograRows() {
    static const Rows rows = [] {
        Rows r;
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kFogra));
        const qvCountedPointer<qvChartData> it873 = reader.ReadChartData(qvPath(kIT873));
        std::set<std::string> inIT873;
        for (const qvDeviceCoord& d : it873->GetDeviceCoords()) inIT873.insert(Key(d));
        std::map<std::string, int> counts;
        for (const qvDeviceCoord& d : fogra->GetDeviceCoords()) ++counts[Key(d)];
        int candidate = 0;
        for (const qvDeviceCoord& d : fogra->GetDeviceCoords()) {
            const bool eligible = counts[Key(d)] == 1 && inIT873.count(Key(d)) == 0 && !Coarse(d);
            const bool held = eligible && candidate++ % 4 == 0 && r.holdOut.size() < 162;
            (held ? r.holdOut : r.training).push_back(d);
        }
        return r;
    }();
    return rows;
}

inline qvStdSpectrum PressB(const qvDeviceCoord& d) {
    static const qvSpectralPressB press;
    return press.Spectrum(d);
}

struct Figures {
    double mean = 0, max = 0, rms = 0;
};

inline Figures Score(qvForwardModel& model, const std::vector<qvDeviceCoord>& rows,
                     const std::function<qvStdSpectrum(const qvDeviceCoord&)>& press) {
    qvSpectralConvert convert;
    qvDeltaE2000Distance de00;
    auto* spectral = dynamic_cast<qvSpectralForwardModel*>(&model);
    Figures f;
    double squares = 0;
    for (const qvDeviceCoord& d : rows) {
        const qvStdSpectrum truth = press(d);
        qvLabTriple lab;
        model.Evaluate(d, lab);
        const double e = de00.Distance(convert.SpectralToLab(truth), lab);
        f.mean += e / rows.size();
        f.max = std::max(f.max, e);
        if (spectral != nullptr) {
            qvStdSpectrum s;
            spectral->EvaluateSpectrum(d, s);
            for (uint32_t j = 0; j < 36; ++j) squares += (s[j] - truth[j]) * (s[j] - truth[j]);
        }
    }
    f.rms = std::sqrt(squares / (36.0 * rows.size()));
    return f;
}

}  // namespace qvSpectralPressBChart
