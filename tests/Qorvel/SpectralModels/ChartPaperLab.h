// The paper of a measurement file: the mean Lab of its patches with every
// device value 0.
#pragma once

#include <string>

#include "ChartData/qvChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvPath.h"

// False when the file cannot be read or has no paper patch.
inline bool ChartPaperLab(const std::string& path, qvLabTriple& lab) {
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path.c_str()));
    if (chart.IsEmpty()) return false;
    double sum[3] = {0, 0, 0};
    uint32_t count = 0;
    for (uint32_t i = 0; i < chart->GetPatchCount(); ++i) {
        const qvDeviceCoord& d = chart->GetDeviceCoords()[i];
        bool paper = true;
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) paper = paper && d[c] == 0.0;
        if (!paper) continue;
        sum[0] += chart->GetLabValues()[i].L;
        sum[1] += chart->GetLabValues()[i].a;
        sum[2] += chart->GetLabValues()[i].b;
        ++count;
    }
    if (count == 0) return false;
    lab = qvLabTriple{sum[0] / count, sum[1] / count, sum[2] / count};
    return true;
}
