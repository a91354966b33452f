// FOGRA39L and the media wedge as the ASCF fits and updates use them: the
// rows a reduced fit of the chart keeps, the wedge's patches, and the press
// model of FOGRA39L.
#pragma once

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "Utilities/qvPath.h"

inline const char* const kQvTestFograChart = "/usr/share/color/icc/FOGRA39L.ti3";
inline const char* const kQvTestWedgeFile = "/usr/share/color/argyll/ref/FograStrip3_3.ti2";

// QV_ASCF_FIT_FULL=1 asks for fits of whole charts.
inline bool qvTestAscfFitFull() { return std::getenv("QV_ASCF_FIT_FULL") != nullptr; }

// Paper, solids and their overprints (every channel 0 or 1) and one-ink
// tints of a CMYK row: what a reduced fit keeps of every chart.
inline bool qvTestFograKeyRow(const qvDeviceCoord& d) {
    uint32_t inked = 0;
    bool corner = true;
    for (uint32_t c = 0; c < 4; ++c) {
        inked += d[c] > 0.0 ? 1 : 0;
        corner = corner && (d[c] == 0.0 || d[c] == 1.0);
    }
    return corner || inked <= 1;
}

// A device value to the nearest 0.1 %, as text.
inline std::string qvTestWedgeKey(const qvDeviceCoord& d) {
    std::string key;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) key += std::to_string(std::lround(d[c] * 1000)) + ",";
    return key;
}

// The keys of the CMYK values (in percent after an ID and a location) of
// the data rows of a wedge file such as FograStrip3_3.ti2.
inline std::set<std::string> qvTestWedgeKeys(const char* path) {
    std::ifstream in(path);
    std::set<std::string> keys;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0) data = false;
        if (!data) continue;
        std::istringstream fields(line);
        std::string id, loc;
        double c, m, y, k;
        if (!(fields >> id >> loc >> c >> m >> y >> k)) continue;
        qvDeviceCoord d(4);
        d[0] = c / 100;
        d[1] = m / 100;
        d[2] = y / 100;
        d[3] = k / 100;
        keys.insert(qvTestWedgeKey(d));
    }
    return keys;
}

// The ASCF press model of FOGRA39L, fitted once per program: to the whole
// chart at full size, otherwise to its key rows and every eighth other row.
// `rows` and `seconds` tell its training rows and the CPU time of the fit.
// An empty pointer when the chart is not installed.
inline qvCountedPointer<qvForwardModel> qvTestFograModel(size_t* rows = nullptr, double* seconds = nullptr) {
    static qvCountedPointer<qvForwardModel> fitted;
    static size_t trainingRows = 0;
    static double buildSeconds = 0.0;
    if (fitted.IsEmpty()) {
        std::ifstream probe(kQvTestFograChart);
        if (!probe) return fitted;
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kQvTestFograChart));
        std::vector<qvDeviceCoord> coords;
        std::vector<qvLabTriple> labs;
        for (size_t i = 0; i < fogra->GetDeviceCoords().size(); ++i) {
            const qvDeviceCoord& d = fogra->GetDeviceCoords()[i];
            if (qvTestAscfFitFull() || qvTestFograKeyRow(d) || i % 8 == 0) {
                coords.push_back(d);
                labs.push_back(fogra->GetLabValues()[i]);
            }
        }
        qvCountedPointer<qvChartData> training(new qvChartData());
        if (!training->SetLabData(qvDeviceSpace::CMYKSpace, coords, labs)) return fitted;
        const double start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
        qvAscfModelBuilder builder;
        qvProgressFunction progress;
        fitted = builder.BuildForwardModel(*training, progress);
        buildSeconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - start;
        trainingRows = coords.size();
    }
    if (rows != nullptr) *rows = trainingRows;
    if (seconds != nullptr) *seconds = buildSeconds;
    return fitted;
}
