// Helpers of the chart-inkings tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"

typedef std::vector<qvDeviceCoord> Patches;

// A patch from 8-bit values.
inline qvDeviceCoord Bytes(std::vector<int> values) {
    qvDeviceCoord p(static_cast<uint32_t>(values.size()));
    for (uint32_t c = 0; c < values.size(); ++c) p[c] = values[c] / 255.0;
    return p;
}

// A patch's 8-bit values.
inline std::vector<int> ToBytes(const qvDeviceCoord& p) {
    const uint32_t n = p.GetNumChannels();
    std::vector<int> out(n);
    const double* values = p.Data();
    for (uint32_t c = 0; c < n; ++c) out[c] = static_cast<int>(values[c] * 255.0 + 0.5);
    return out;
}

// One list per patch, each allocated once: the thread and process cases
// convert every chart many times.
inline std::vector<std::vector<int>> ToBytes(const Patches& patches) {
    std::vector<std::vector<int>> out;
    out.reserve(patches.size());
    for (const qvDeviceCoord& p : patches) out.push_back(ToBytes(p));
    return out;
}

// The device space of colorant letters as the chart names write them.
qvDeviceSpace SpaceOf(const std::string& letters);

// The base's generators and makers on a space of the given letters.
class TestInkings : public qvChartInkings {
public:
    explicit TestInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}
    void MakeChart(const std::string&, std::vector<qvDeviceCoord>&) const override {}
};
