/*
 * Computes print-control figures for a list of device patches from the measured spectra of a strip
 * chart, a characterization chart or both. CalculateProcessControlValues reads the requested types
 * from the options, stores the charts and the density converter, and measures paper and solids
 * before it visits the patches. For a patch, the matching spectra are averaged, converted to
 * densities and turned into the requested figures, with -1 where a figure does not apply or its
 * data is missing. The helpers share the charts, the converter, the laydown order and the solid
 * densities as members, so they depend on that setup order. Next to the figures, one source code
 * per patch goes back through the options dictionary.
 */
#include "ProcessControl/qvCalcProcessControlValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ChartData/qvExtractSubChart.h"
#include "Utilities/qvException.h"

namespace {

// Half the width of the window in which a chart patch matches a requested device value: 0.5 gives
// the limits 0.4999 and 0.5001.
constexpr double kQvCalcPCTolerance = 0.0001;
const char* const kQvCalcPCVersion = "Auto 1.1.0.4561";
const char* const kQvCalcPCCodesKey = "ResultsUsedCharaterizationData";

// The filter of a density with no channel given: the visual one unless a
// colour filter reads more than 0.2 above it, else the first largest.
uint32_t QvCalcPCPick(const qvDensity& d) {
    static const qvDeviceSpace kNoSpace(0u);
    return static_cast<uint32_t>(d.SelectFilterIndex(-1, kNoSpace));
}

[[noreturn]] void QvCalcPCRefuse(const char* message) {
    throw qvArgumentInvalidException(message, QV_HERE);
}

}  // namespace

void qvCalcProcessControlValues::SetCharts(const qvCountedPointer<qvSpectralChartData>& strip,
                                           const qvCountedPointer<qvSpectralChartData>& characterization) {
    stripChart = strip;
    characterizationChart = characterization;
    // Cleared first, so that with both charts null no channel count or device space of an earlier
    // call remains. When both are given the strip supplies them; CalculateProcessControlValues
    // checks afterwards that the two charts agree.
    channelCount = 0;
    deviceSpace.Reset();
    const qvCountedPointer<qvSpectralChartData>& from = strip ? strip : characterization;
    if (from) {
        const qvDeviceSpace& space = static_cast<const qvChartData&>(*from).GetDeviceSpace();
        channelCount = space.GetNumChannels();
        deviceSpace = qvCountedPointer<qvDeviceSpace>(new qvDeviceSpace(space));
    }
}

void qvCalcProcessControlValues::SetDensityType(qvDensityType type) {
    // DensityOf uses this converter without a check, so it must be set before the first density is
    // asked for.
    densityConvert = qvCountedPointer<qvDensityConvert>(new qvDensityConvert(type));
}

// Tries the strip first and falls back to the characterization chart; the returned code tells
// which one answered. The sub-chart is null exactly when the code is qvProcessControlMissing.
int32_t qvCalcProcessControlValues::FindPatchData(qvCountedPointer<qvSpectralChartData>& subChart,
                                                  const qvDeviceCoord& coordinate) const {
    const uint32_t n = coordinate.GetNumChannels();
    qvDeviceCoord lower(n), upper(n);
    for (uint32_t c = 0; c < n; ++c) {
        // Clamping keeps the window inside the device range: a channel at 1.0 is searched from
        // 0.9999 to 1.0, one at 0.0 from 0.0 to 0.0001.
        lower[c] = std::clamp(coordinate[c] - kQvCalcPCTolerance, 0.0, 1.0);
        upper[c] = std::clamp(coordinate[c] + kQvCalcPCTolerance, 0.0, 1.0);
    }
    subChart.Reset();
    if (stripChart) {
        qvCountedPointer<qvSpectralChartData> found = qvExtractSubChart(*stripChart, lower, upper);
        if (found && static_cast<const qvChartData&>(*found).GetPatchCount() > 0) {
            subChart = found;
            return qvProcessControlFromStrip;
        }
    }
    if (characterizationChart && static_cast<const qvChartData&>(*characterizationChart).GetPatchCount() > 0) {
        qvCountedPointer<qvSpectralChartData> found = qvExtractSubChart(*characterizationChart, lower, upper);
        // Unlike the strip branch, this one rejects a null result but not an empty one, so
        // CalculateTrap and the patch loop test the patch count again before averaging.
        if (found) {
            subChart = found;
            return qvProcessControlFromCharacterization;
        }
    }
    return qvProcessControlMissing;
}

bool qvCalcProcessControlValues::AverageSpectrum(const qvCountedPointer<qvSpectralChartData>& chart,
                                                 qvStdSpectrum& spectrum) {
    // A null chart leaves the output untouched and is reported by the return value, whereas a
    // chart without enough spectra raises.
    if (!chart) return false;
    const uint32_t n = static_cast<const qvChartData&>(*chart).GetPatchCount();
    const std::vector<qvStdSpectrum>& spectra = chart->GetSpectra();
    if (n == 0 || spectra.size() < n)
        throw qvArgumentOutOfRangeException("no measured spectrum to average", QV_HERE);
    // The sum starts with the first spectrum, so the loop begins at 1: three patches take two
    // additions and a division by 3.
    qvStdSpectrum sum = spectra[0];
    for (uint32_t i = 1; i < n; ++i) sum = sum + spectra[i];
    spectrum = sum / static_cast<double>(n);
    return true;
}

// Needs a non-null chart. The spectra are averaged before the conversion because density is
// logarithmic: reflectances 0.1 and 0.01 average to 0.055, a density of about 1.26, while their
// densities 1 and 2 would average to 1.5.
qvDensity qvCalcProcessControlValues::DensityOf(const qvCountedPointer<qvSpectralChartData>& chart) const {
    qvStdSpectrum mean;
    AverageSpectrum(chart, mean);
    return densityConvert->SpectralToDensity(mean);
}

bool qvCalcProcessControlValues::GetPaperWhiteDensity(qvDensity& density, int32_t& source) const {
    qvCountedPointer<qvSpectralChartData> chart;
    // No channel is set, so this asks for the unprinted paper. The source is assigned even when
    // nothing is found; the density is then left alone.
    source = FindPatchData(chart, qvDeviceCoord(channelCount));
    if (!chart) return false;
    density = DensityOf(chart);
    return true;
}

bool qvCalcProcessControlValues::GetSolidDensity(uint32_t channel, qvDensity& density, int32_t& source) const {
    qvDeviceCoord solid(channelCount);
    // A channel beyond the count sets no ink, so the lookup then becomes the one for paper.
    if (channel < channelCount) solid[channel] = 1.0;
    qvCountedPointer<qvSpectralChartData> chart;
    source = FindPatchData(chart, solid);
    if (!chart) return false;
    density = DensityOf(chart);
    return true;
}

// Finds the inks of a patch and which of them was printed last (top) and first (bottom). With
// laydownOrder {3, 0, 1, 2} and channels 0 and 2 inked, channel 2 gets position 0 and channel 0
// position 2, so top is 2 and bottom is 0.
uint32_t qvCalcProcessControlValues::ClassifyTint(const qvDeviceCoord& coordinate, int32_t& topChannel,
                                                  int32_t& bottomChannel) const {
    std::vector<std::pair<size_t, int32_t>> order;
    for (uint32_t c = 0; c < coordinate.GetNumChannels(); ++c) {
        if (coordinate[c] == 0.0) continue;  // NaN counts as inked
        size_t position = 0;
        // Positions count from the end of the laydown list, and the backward search makes the last
        // entry decide for a channel listed twice. A channel not in the list keeps position 0,
        // level with the last ink down.
        for (size_t k = laydownOrder.size(); k-- > 0;) {
            if (laydownOrder[k] == static_cast<int32_t>(c)) {
                position = laydownOrder.size() - 1 - k;
                break;
            }
        }
        order.emplace_back(position, static_cast<int32_t>(c));
    }
    // Equal positions are ordered by the lower channel number, the second member of the pair.
    std::sort(order.begin(), order.end());
    // Without ink both outputs are 0, which is also a real channel, so callers must look at the
    // returned count first.
    topChannel = order.empty() ? 0 : order.front().second;
    bottomChannel = order.empty() ? 0 : order.back().second;
    return static_cast<uint32_t>(order.size());
}

// Compares what the top ink adds over the bottom ink with what it gives on bare paper, as a
// percentage. It needs solidDensities and solidSources to be filled for the top channel. The
// result is -1 when the patch does not have exactly two inks or a reading is missing.
double qvCalcProcessControlValues::CalculateTrap(const qvDeviceCoord& coordinate, int32_t& source) const {
    int32_t top = 0, bottom = 0;
    if (ClassifyTint(coordinate, top, bottom) != 2) return -1;
    const uint32_t n = coordinate.GetNumChannels();
    qvDeviceCoord bottomOnly(n), topOnly(n);
    // The single-ink patches are looked up at the tint values of the overprint, not as solids, so
    // the readings compare the same amounts of ink.
    bottomOnly[static_cast<uint32_t>(bottom)] = coordinate[static_cast<uint32_t>(bottom)];
    topOnly[static_cast<uint32_t>(top)] = coordinate[static_cast<uint32_t>(top)];
    auto usable = [](int32_t code, const qvCountedPointer<qvSpectralChartData>& chart) {
        return code != qvProcessControlMissing && chart &&
               static_cast<const qvChartData&>(*chart).GetPatchCount() > 0;
    };
    qvCountedPointer<qvSpectralChartData> chart;
    source = FindPatchData(chart, coordinate);
    if (!usable(source, chart)) return -1;
    const qvDensity overprint = DensityOf(chart);
    int32_t code = FindPatchData(chart, bottomOnly);
    // The source collects the largest code of the lookups made so far, so an early return still
    // reports the one that failed.
    source = std::max(source, code);
    if (!usable(code, chart)) return -1;
    const qvDensity first = DensityOf(chart);
    qvDensity paper;
    int32_t paperCode = 0;
    if (!GetPaperWhiteDensity(paper, paperCode)) {
        source = std::max(source, paperCode);
        return -1;
    }
    code = FindPatchData(chart, topOnly);
    source = std::max(source, code);
    if (!usable(code, chart)) return -1;
    const qvDensity second = DensityOf(chart);
    const uint32_t t = static_cast<uint32_t>(top);
    source = std::max(source, solidSources[t]);
    // The filter is picked from the solid of the top ink and used for all four readings; densities
    // read through different filters could not be subtracted.
    const uint32_t f = QvCalcPCPick(solidDensities[t]);
    // With paper 0.1, bottom ink 0.3, top ink 1.1 and overprint 1.2 this is (1.1 - 0.2) * 100 /
    // 1.0 = 90.
    return ((overprint[f] - paper[f]) - (first[f] - paper[f])) * 100.0 / (second[f] - paper[f]);
}

void qvCalcProcessControlValues::CalculateProcessControlValues(
    const qvCountedPointer<qvChartData>& strip, const qvCountedPointer<qvChartData>& characterization,
    const std::vector<int32_t>& laydown, const std::vector<qvDeviceCoord>& patches,
    const qvCountedPointer<qvDictionary>& options, qvDensityType densityType,
    std::vector<std::vector<double>>& results) {
    laydownOrder = laydown;
    if (!options)
        QvCalcPCRefuse("qvCalculateProcessControlValues requires some tests and other data being requested in the dictionary");
    int32_t verbose = 0;
    // The presence of the key is enough for the banner below; the detailed trace also needs the
    // value 1.
    const bool verboseSet = options->GetSInt32("verbose", verbose) == 0;
    if (verboseSet) std::printf("qvCalculateProcessControlValues: Verbose mode turned on\nQorvel Version %s\n", kQvCalcPCVersion);
    const bool trace = verboseSet && verbose == 1;
    const std::vector<int32_t>* typesItem = nullptr;
    if (options->GetSInt32List("ProcCtl_CalcType", typesItem) != 0 || typesItem == nullptr)
        QvCalcPCRefuse("qvCalculateProcessControlValues requires some tests being requested in the dictionary");
    // Copied, so that the loops below do not depend on the storage behind the returned pointer.
    const std::vector<int32_t> types = *typesItem;
    int32_t bestChannel = 0;
    const bool bestSet = options->GetSInt32("DensityBestChannel", bestChannel) == 0;
    // Zero asks for a single density column for type 0, any other value for all four filter
    // readings.
    if (!bestSet) bestChannel = 0;
    if (trace) {
        std::printf("qvCalculateProcessControlValues:  %d\n", static_cast<int>(types.size()));
        if (bestSet) std::printf("qvKey_DensityBestChannel:  %d\n", bestChannel);
        std::printf("qvCalculateProcessControlValues:   %d calculations\n", static_cast<int>(types.size()));
    }

    // A null result of the cast counts as an absent chart in the check that follows, so one usable
    // spectral chart is enough.
    SetCharts(qvCountedPointerCast<qvSpectralChartData>(strip),
              qvCountedPointerCast<qvSpectralChartData>(characterization));
    if (!stripChart && !characterizationChart)
        QvCalcPCRefuse("qvCalculateProcessControlValues requires at least one of the charts to be a spectral chart, with spectral wavelength values");
    // FindPatchData searches both charts with the same coordinate, which has one meaning only if
    // their device spaces match.
    if (stripChart && characterizationChart &&
        !(static_cast<const qvChartData&>(*stripChart).GetDeviceSpace() ==
          static_cast<const qvChartData&>(*characterizationChart).GetDeviceSpace()))
        QvCalcPCRefuse("qvCalculateProcessControlValues requires the 2 charts have matching DeviceSpaces");
    SetDensityType(densityType);

    qvDensity paper;
    int32_t paperCode = 0;
    if (!GetPaperWhiteDensity(paper, paperCode) && types.size() >= 2 && types[0] != 0)
        QvCalcPCRefuse("qvCalculateProcessControlValues requires paper white for one of the tests specified");
    if (trace) std::printf("White Density \t %f \t %f \t %f \t %f\n", paper[0], paper[1], paper[2], paper[3]);
    solidDensities.clear();
    solidSources.clear();
    for (uint32_t c = 0; c < channelCount; ++c) {
        qvDensity solid;
        int32_t code = 0;
        // The result is not tested: an entry is stored even for a solid that was not found, so
        // that index c stays channel c, and its code records the gap.
        GetSolidDensity(c, solid, code);
        solidDensities.push_back(solid);
        solidSources.push_back(code);
        if (trace)
            std::printf("Solid Density %d: \t %f \t %f \t %f \t %f\n", static_cast<int>(c), solid[0], solid[1],
                        solid[2], solid[3]);
    }

    const bool densityRequested = std::find(types.begin(), types.end(), 0) != types.end();
    std::vector<int32_t> codes(patches.size(), 0);
    std::vector<std::vector<double>> rows(patches.size());
    for (size_t k = 0; k < patches.size(); ++k) {
        const qvDeviceCoord& patch = patches[k];
        qvCountedPointer<qvSpectralChartData> chart;
        // Starts as the source of the patch itself and is raised below to the largest code among
        // the readings its figures used.
        int32_t code = FindPatchData(chart, patch);
        std::vector<double>& row = rows[k];
        if (!chart || static_cast<const qvChartData&>(*chart).GetPatchCount() == 0) {
            codes[k] = qvProcessControlMissing;
            // A missing patch gets -1 in its columns, with three more when type 0 fills four of
            // them: types {0, 1} then need 2 + 3 = 5, for four densities and one tone value.
            row.assign(types.size() + (bestChannel != 0 && densityRequested ? 3 : 0), -1.0);
            if (trace) std::printf("Tint Density did not exist patch: %d\n", static_cast<int>(k));
            continue;
        }
        const qvDensity d = DensityOf(chart);
        int32_t top = 0, bottom = 0;
        const uint32_t inked = ClassifyTint(patch, top, bottom);
        // The bound on top protects the index into solidDensities, which has one entry per channel
        // of the chart and not of the patch.
        const bool oneInk = inked == 1 && static_cast<uint32_t>(top) < channelCount;
        if (trace) {
            const qvDensity s = static_cast<uint32_t>(top) < channelCount ? solidDensities[top] : qvDensity();
            std::printf("Tint_Density %d: \t %f \t %f \t %f \t %f \t corresponding_last_down_solid \t %d \t %d \t %f "
                        "\t %f \t %f \t %f\n",
                        static_cast<int>(k), d[0], d[1], d[2], d[3], top, bottom, s[0], s[1], s[2], s[3]);
        }
        // Values are appended in the order of the request, so the columns follow the types list.
        for (int32_t type : types) {
            int32_t own = 0;
            switch (type) {
                case 0:
                    if (bestChannel == 0) row.push_back(d[QvCalcPCPick(d)]);
                    else for (uint32_t i = 0; i < 4; ++i) row.push_back(d[i]);
                    break;
                case 1:
                    if (oneInk) {
                        // Tone value by the Murray-Davies formula, as a fraction and not a
                        // percentage. Paper 0.1, tint 0.4 and solid 1.1 give (1 - 10^-0.3) / (1 -
                        // 10^-1), about 0.55. The solid picks the filter, so tint, paper and solid
                        // are read through the same one.
                        const qvDensity& s = solidDensities[top];
                        const uint32_t f = QvCalcPCPick(s);
                        row.push_back((1.0 - std::pow(10.0, paper[f] - d[f])) / (1.0 - std::pow(10.0, paper[f] - s[f])));
                        own = std::max(solidSources[top], paperCode);
                    } else {
                        row.push_back(-1.0);
                        own = qvProcessControlMissing;
                    }
                    break;
                case 2:
                    if (inked == 2) {
                        row.push_back(CalculateTrap(patch, own));
                    } else {
                        row.push_back(-1.0);
                        own = qvProcessControlMissing;
                    }
                    break;
                case 3:
                    if (oneInk) {
                        // Contrast between solid and tint in percent of the solid: 1.5 and 0.9
                        // give 0.6 / 1.5 * 100 = 40. Paper is not subtracted, so its source code
                        // does not count here.
                        const qvDensity& s = solidDensities[top];
                        const uint32_t f = QvCalcPCPick(s);
                        row.push_back((s[f] - d[f]) / s[f] * 100.0);
                        own = solidSources[top];
                    } else {
                        row.push_back(-1.0);
                        own = qvProcessControlMissing;
                    }
                    break;
                case 4:
                case 5: {
                    // Both types use the first three readings, sorted from lowest to highest. For
                    // 0.2, 0.5 and 1.2, type 4 gives 0.3 * 100 / 1.0 = 30 and type 5 gives 0.2 *
                    // 100 / 1.2, about 16.7. No other patch is read, so own stays 0.
                    double v[3] = {d[0], d[1], d[2]};
                    std::sort(v, v + 3);
                    row.push_back(type == 4 ? (v[1] - v[0]) * 100.0 / (v[2] - v[0]) : v[0] * 100.0 / v[2]);
                    break;
                }
                default:
                    break;
            }
            code = std::max(code, own);
        }
        codes[k] = code;
    }
    // The codes stand in the order of the patches, one for each row of the results.
    options->AddSInt32List(kQvCalcPCCodesKey, codes);
    // The caller's list is replaced as the last step, so an exception raised earlier leaves it
    // unchanged.
    results = std::move(rows);
}
