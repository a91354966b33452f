/*
 * Turns a chart name and a device space into a list of device patches for CMYK plus extra
 * colorants. MakeChart drops the colorant prefix from the name, finds which channels play the red,
 * green and blue roles, and then either assembles the chart here or hands it to a generator of the
 * base class. The public Add methods wrap the caller's list in a qvPatchListIndex and call their
 * private namesakes, so that one index can serve several generators in a row. An absent role is -1
 * and has to be tested before it is used as a channel number.
 */
#include "ChartInkings/qvNColorChartInkings.h"

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartInkings/qvChartInkingsTables.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"

namespace {

// MakeChart accepts these two names, but GetChartNames does not offer them.
const char* const kNColorLarge = "large chart";
const char* const kNColorMedium = "medium chart";

// Target counts, seeds and kept parts of the generated charts for 5, 6 and 7 channels.
const uint32_t kNColorFullCount[3] = {3828, 5800, 8352};
// This table and the ones around it are indexed by channel count minus 5, so 6 channels read entry
// 1.
const uint32_t kNColorFullSeed[3] = {228, 797, 1374};
// Used twice: as the size of the compact chart and as the kept part of the full chart, so a change
// here alters both.
const uint32_t kNColorCompactCount[3] = {1276, 2175, 3480};
const uint32_t kNColorCompactSeed[3] = {1038177, 628109, 115240};

// Being noreturn, it can stand as the default of a switch without a break or a value after it.
[[noreturn]] void NColorUnsupportedSpace() {
    throw qvNotSupportedException("Unsupported color space", QV_HERE);
}

}  // namespace

qvNColorChartInkings::qvNColorChartInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}

qvNColorChartInkings::~qvNColorChartInkings() = default;

// Lists every full chart first and then every compact one, so 5 channels give six names and 7
// channels give two. Each name is the colorant string, one space and the chart, the layout that
// MakeChart takes apart by length.
std::vector<std::string> qvNColorChartInkings::GetChartNames(uint32_t channels) {
    std::vector<const char*> spaces;
    switch (channels) {
        case 5: spaces = {qvCMYKRColorants, qvCMYKGColorants, qvCMYKBColorants}; break;
        case 6: spaces = {qvCMYKRGColorants, qvCMYKGBColorants, qvCMYKRBColorants}; break;
        case 7: spaces = {qvCMYKRGBColorants}; break;
        default: NColorUnsupportedSpace();
    }
    std::vector<std::string> names;
    for (const char* chart : {qvFullChart, qvCompactChart}) {
        for (const char* space : spaces) names.push_back(std::string(space) + " " + chart);
    }
    return names;
}

void qvNColorChartInkings::AddHighlights(std::vector<qvDeviceCoord>& patches, int32_t redChannel,
                                         int32_t greenChannel, int32_t blueChannel,
                                         bool skipDuplicates) const {
    // The index works on the caller's own list, so what is appended through it ends up in patches
    // and what was there before takes part in the duplicate test.
    qvPatchListIndex index(patches);
    AddHighlights(index, redChannel, greenChannel, blueChannel, skipDuplicates);
}

void qvNColorChartInkings::AddHighlights(qvPatchListIndex& patches, int32_t redChannel,
                                         int32_t greenChannel, int32_t blueChannel,
                                         bool skipDuplicates) const {
    const uint32_t n = NumChannels();
    // The fixed subsets cover each of the first four channels, their six pairs and the triple 0,
    // 1, 2. Each role present adds two pairs: red leaves out channel 0, green channel 1 and blue
    // channel 2. With all three roles that makes 11 + 6 = 17 subsets, the 17 in MakeChart's
    // reserve.
    std::vector<std::vector<uint32_t>> subsets = {{0}, {1}, {2}, {3}, {0, 1}, {1, 2},
                                                  {0, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 1, 2}};
    if (redChannel >= 0) {
        subsets.push_back({1, static_cast<uint32_t>(redChannel)});
        subsets.push_back({2, static_cast<uint32_t>(redChannel)});
    }
    if (greenChannel >= 0) {
        subsets.push_back({0, static_cast<uint32_t>(greenChannel)});
        subsets.push_back({2, static_cast<uint32_t>(greenChannel)});
    }
    if (blueChannel >= 0) {
        subsets.push_back({0, static_cast<uint32_t>(blueChannel)});
        subsets.push_back({1, static_cast<uint32_t>(blueChannel)});
    }
    for (const std::vector<uint32_t>& subset : subsets) {
        std::vector<bool> flags(n, false);
        for (uint32_t c : subset) {
            // The check has to come before the write, because vector<bool> does not test its
            // index.
            CheckChannel(c);
            flags[c] = true;
        }
        AddHighlightRamp(flags, skipDuplicates, patches);
    }
}

void qvNColorChartInkings::AddPlenarPatches(std::vector<qvDeviceCoord>& patches, int32_t redChannel,
                                            int32_t greenChannel, int32_t blueChannel,
                                            bool skipDuplicates) const {
    qvPatchListIndex index(patches);
    AddPlenarPatches(index, redChannel, greenChannel, blueChannel, skipDuplicates);
}

// Each table row holds four CMYK percentages followed by one for each role. A role that is present
// writes its value to its own channel; a row that needs ink from an absent role is dropped whole.
// With only a red channel, a row with green 0 and blue 0 is used, while one with green 40 is not.
void qvNColorChartInkings::AddPlenarPatches(qvPatchListIndex& index, int32_t redChannel,
                                            int32_t greenChannel, int32_t blueChannel,
                                            bool skipDuplicates) const {
    CheckBlackChannel();
    const int32_t roles[3] = {redChannel, greenChannel, blueChannel};
    for (int32_t role : roles) {
        if (role >= 0) CheckChannel(static_cast<uint32_t>(role));
    }
    qvReservePatches(index.List(), 3780);
    for (const qvPercentRow7& row : qvPlenarPatchTable()) {
        qvDeviceCoord p(NumChannels());
        // The table is in percent, so 40 becomes 0.4 before it is quantized.
        for (uint32_t c = 0; c < 4; ++c) p[c] = qvQuantizeChartValue(row[c] / 100.0);
        bool passes = true;
        for (int k = 0; k < 3 && passes; ++k) {
            if (roles[k] >= 0) {
                p[static_cast<uint32_t>(roles[k])] = qvQuantizeChartValue(row[4 + k] / 100.0);
            } else if (row[4 + k] != 0) {
                passes = false;
            }
        }
        if (passes) index.Append(p, skipDuplicates);
    }
}

void qvNColorChartInkings::AddDuplicateNeugebauerPrimaries(std::vector<qvDeviceCoord>& patches) const {
    qvPatchListIndex index(patches);
    AddDuplicateNeugebauerPrimaries(index);
}

// Gives each combination of solid and empty channels one more copy unless the list already holds
// two. A combination that is missing therefore ends with one copy, and one present once ends with
// two. It has to run after the other generators, since it decides by what they left in the list.
void qvNColorChartInkings::AddDuplicateNeugebauerPrimaries(qvPatchListIndex& index) const {
    const uint32_t n = NumChannels();
    // Bounds the loop below, which visits 2 to the power n combinations: 128 for 7 channels and
    // 32768 for 15.
    if (n > 15) throw qvArgumentOutOfRangeException("Too many channels", QV_HERE);
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        qvDeviceCoord p(n);
        // Channel 0 takes the highest bit, so with 5 channels mask 16 is solid channel 0 and mask
        // 1 is solid channel 4.
        for (uint32_t c = 0; c < n; ++c) p[c] = (mask >> (n - 1 - c) & 1u) ? 1.0 : 0.0;
        // Appended with skipping off, as a second copy is what is wanted here.
        if (index.Count(p) <= 1) index.Append(p, false);
    }
}

void qvNColorChartInkings::MakeChart(const std::string& chartName,
                                     std::vector<qvDeviceCoord>& patches) const {
    const uint32_t n = NumChannels();
    // Skips one character per channel and the separator: with 5 channels, "CMYKR large chart"
    // leaves "large chart". The colorants come from deviceSpace and not from the prefix. A name
    // shorter than the prefix makes substr throw std::out_of_range.
    const std::string chart = chartName.substr(n + 1);
    if (deviceSpace.GetDeviceSpaceID().compare(0, 4, qvCMYKColorants) != 0) NColorUnsupportedSpace();
    // If two channels belong to the same class, the later one takes the role.
    int32_t red = -1, green = -1, blue = -1;
    for (uint32_t c = 4; c < n; ++c) {
        switch (deviceSpace.GetColorant(c)) {
            case qvColorantRed:
            case qvColorantOrange: red = static_cast<int32_t>(c); break;
            case qvColorantGreen: green = static_cast<int32_t>(c); break;
            case qvColorantBlue:
            case qvColorantViolet:
            case qvColorantPurple: blue = static_cast<int32_t>(c); break;
            default: NColorUnsupportedSpace();
        }
    }
    const bool sized = n >= 5 && n <= 7;
    // The index is meaningful only when sized is true, so each branch that reads the tables tests
    // sized as well.
    const size_t k = sized ? n - 5 : 0;

    if (chart == kNColorLarge || chart == kNColorMedium) {
        const bool large = chart == kNColorLarge;
        const uint32_t size = large ? 1 : 2;
        // Room for every candidate up front: growing a list of patches copies them.
        std::vector<qvDeviceCoord> s;
        s.reserve(1617 + 3780 + 128 + 20 * n + 243 * 9 + (n - 4) * 3139 + 3 * 1286 + 3 * 621 + 17 * 11);
        AddCMYKPatches(large ? qvIT874Layout : qvECI2002Layout, s);
        // Built once the CMYK patches are in the list; from here on patches are added through the
        // index, so that it knows all of them.
        qvPatchListIndex si(s);
        // Eight leading patches: the solids of channels 0 to 3, then one solid for each role
        // present. At most seven get ink, so the last stays unprinted; with a red role alone, the
        // last three do.
        std::vector<qvDeviceCoord> ids(8, qvDeviceCoord(n));
        for (uint32_t c = 0; c < 4; ++c) ids[c][c] = 1.0;
        for (uint32_t c = 4; c < n; ++c) AddChannelWedge(c, true, si);
        AddThreeLevelGrid(si);
        for (uint32_t x = 4; x < n; ++x) AddBlackLayeredGrid4({0, 1, 2, x}, si, size);
        size_t nextId = 4;
        const struct { int32_t role; uint32_t a; uint32_t b; } layered[3] = {
            {red, 1, 2}, {green, 0, 2}, {blue, 0, 1}};
        for (const auto& l : layered) {
            if (l.role < 0) continue;
            if (nextId < ids.size()) ids[nextId++][static_cast<uint32_t>(l.role)] = 1.0;
            AddBlackLayeredGrid3({l.a, l.b, static_cast<uint32_t>(l.role)}, si, size);
        }
        // An absent role turns into a huge unsigned number here, so r, g and b may be used only
        // behind the tests of red, green and blue that follow.
        const auto r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green),
                   b = static_cast<uint32_t>(blue);
        if (red >= 0 && green >= 0) AddBlackLayeredGrid3Sparse({2, r, g}, si, size);
        if (red >= 0 && blue >= 0) AddBlackLayeredGrid3Sparse({1, r, b}, si, size);
        if (green >= 0 && blue >= 0) AddBlackLayeredGrid3Sparse({0, g, b}, si, size);
        AddHighlights(si, red, green, blue, true);
        AddPlenarPatches(si, red, green, blue, true);
        if (large) AddDuplicateNeugebauerPrimaries(si);
        patches.clear();
        patches.reserve(ids.size() + s.size());
        // The eight leading patches go in unshuffled, ahead of the shuffled list, so they keep
        // their places at the front of the chart.
        patches.insert(patches.end(), ids.begin(), ids.end());
        std::vector<uint32_t> order;
        MakeShuffledOrder(static_cast<uint32_t>(s.size()), static_cast<uint32_t>(s.size()), order);
        AddPatchesByIndex(order, s, patches);
    } else if (chart == qvFullChart && sized) {
        std::vector<qvDeviceCoord> made;
        MakeFullChart(made, kNColorFullCount[k], red, green, blue);
        // For 5 channels this keeps 1276 of the 3828 patches.
        AppendKeptAndShuffled(made, kNColorCompactCount[k], kNColorFullSeed[k], chartName, patches);
    } else if (chart == qvCompactChart && sized) {
        std::vector<qvDeviceCoord> made;
        MakeCompactChart(made, kNColorCompactCount[k], red, green, blue);
        AppendKeptAndShuffled(made, n + 1, kNColorCompactSeed[k], chartName, patches);
    } else if (chart == qvPlenarChart) {
        std::vector<qvDeviceCoord> made;
        AddPlenarPatches(made, red, green, blue, false);
        AppendKeptAndShuffled(made, 0, static_cast<uint32_t>(made.size()), chartName, patches);
    } else if (chart == qvRWChart) {
        MakeRWChart(patches);
    } else if (chart == qvRWv2Chart && n == 7) {
        std::vector<qvDeviceCoord> made;
        MakeRWv2Chart(made, 3480, red, green, blue);
        AppendKeptAndShuffled(made, n + 1, 220599, chartName, patches);
    } else {
        // Also reached by a known name whose channel count does not fit, such as a full chart with
        // 8 channels.
        throw qvNotSupportedException("Unsupported chart", QV_HERE);
    }
}
