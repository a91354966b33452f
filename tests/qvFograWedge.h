// FOGRA39L and the media wedge as the ASCF fits and updates use them: the
// rows a reduced fit of the chart keeps, and the wedge's patches.
#pragma once

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ColorSpaces/qvDeviceCoord.h"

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
