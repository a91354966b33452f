/*
 * Maps a CMYK chart name to its patches and appends them. MakeChart finds the name in one list,
 * then takes one of three routes: rows of a percent table reordered by an index list, an 8-bit
 * table copied in its own order, or a generated chart. The generated Full, Compact and RWv2 charts
 * are first built in a scratch list, from which a leading block is kept in place and the rest
 * shuffled, while RW writes straight to the caller's list.
 */
#include "ChartInkings/qv4ColorChartInkings.h"

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartInkings/qvChartInkingsTables.h"
#include "Utilities/qvException.h"

namespace {

// The values index the list from FourColorNames, so both must keep the same order; kFourColorNone
// equals the number of names and marks no match.
enum FourColorChart {
    kFourColorIT874,
    kFourColorECI2002,
    kFourColorIT873,
    kFourColorP2P25,
    kFourColorP2P51,
    kFourColorRW620,
    kFourColorFull,
    kFourColorCompact,
    kFourColorRW,
    kFourColorRWv2,
    kFourColorNone
};

// The chart names in the order MakeChart tests them.
std::vector<const char*> FourColorNames() {
    return {qvIT874Chart, qvECI2002Chart, qvIT873Chart, qvP2P25Chart, qvP2P51Chart,
            qvRW620Chart, qvFullChart,    qvCompactChart, qvRWChart,  qvRWv2Chart};
}

void FourColorAppendTable(uint32_t n, const std::vector<qvByteRow4>& table,
                          std::vector<qvDeviceCoord>& patches) {
    qvReservePatches(patches, table.size());
    for (const qvByteRow4& row : table) {
        qvDeviceCoord p(n);
        // The rows are 8-bit already: a byte of 102 becomes 102 / 255.0 and quantizes back to step
        // 102.
        for (uint32_t c = 0; c < 4; ++c) p[c] = qvQuantizeChartValue(row[c] / 255.0);
        patches.push_back(p);
    }
}

}  // namespace

qv4ColorChartInkings::qv4ColorChartInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}

qv4ColorChartInkings::~qv4ColorChartInkings() = default;

std::vector<std::string> qv4ColorChartInkings::GetChartNames() {
    const std::vector<const char*> all = FourColorNames();
    std::vector<std::string> names;
    // Six of the ten names are listed; MakeChart accepts the other four too.
    for (int chart : {kFourColorIT874, kFourColorECI2002, kFourColorCompact, kFourColorFull,
                      kFourColorP2P25, kFourColorP2P51}) {
        names.push_back(std::string(qvCMYKColorants) + " " + all[static_cast<size_t>(chart)]);
    }
    return names;
}

void qv4ColorChartInkings::MakeChart(const std::string& chartName,
                                     std::vector<qvDeviceCoord>& patches) const {
    const uint32_t n = NumChannels();
    // Skips one colorant letter per channel and the blank, five characters when n is 4. A shorter
    // name makes substr throw std::out_of_range.
    const std::string chart = chartName.substr(n + 1);
    const std::vector<const char*> all = FourColorNames();
    int which = kFourColorNone;
    for (int i = 0; i < 10 && which == kFourColorNone; ++i) {
        if (chart == all[static_cast<size_t>(i)]) which = i;
    }
    if (which == kFourColorNone) throw qvNotSupportedException("Unsupported chart", QV_HERE);
    if (n < 4) throw qvArgumentOutOfRangeException("The CMYK charts need four channels", QV_HERE);

    std::vector<qvDeviceCoord> made;
    switch (which) {
        case kFourColorIT874:
        case kFourColorECI2002:
        case kFourColorIT873: {
            // IT873 shares the 1485-row layout with ECI2002 and differs only in its order list.
            AddCMYKPatches(which == kFourColorIT874 ? qvIT874Layout : qvECI2002Layout, made);
            const std::vector<uint32_t>& order = which == kFourColorIT874    ? qvIT874OrderList()
                                                 : which == kFourColorECI2002 ? qvECI2002OrderList()
                                                                              : qvIT873OrderList();
            AddPatchesByIndex(order, made, patches);
            break;
        }
        case kFourColorP2P25: FourColorAppendTable(n, qvP2P25Table(), patches); break;
        case kFourColorP2P51: FourColorAppendTable(n, qvP2P51Table(), patches); break;
        case kFourColorRW620: FourColorAppendTable(n, qvRW620Table(), patches); break;
        case kFourColorFull:
            MakeFullChart(made, 1890, -1, -1, -1);
            AppendKeptAndShuffled(made, 630, 16016, chartName, patches);
            break;
        case kFourColorCompact:
            MakeCompactChart(made, 630, -1, -1, -1);
            // The first n + 1 patches stay in place, 5 in a four-channel space, and the others are
            // shuffled.
            AppendKeptAndShuffled(made, n + 1, 9021421, chartName, patches);
            break;
        case kFourColorRWv2:
            MakeRWv2Chart(made, 480, -1, -1, -1);
            AppendKeptAndShuffled(made, n + 1, 5841953, chartName, patches);
            break;
        default: MakeRWChart(patches); break;
    }
}
