/*
 * Decides whether the device values of a chart cover those of a named standard chart, and builds a
 * yes/no answer and a chart type code on that test. Names are joined from a colorant ID and a
 * chart name, then handed to a chart source that returns the reference patches. Both patch lists
 * become sets ordered by 8-bit values, so repeats and patch order have no effect on the result.
 * The overloads without a source argument use one shared source backed by the inkings factory.
 */
#include "ChartConditioning/qvChartTypeIdentification.h"

#include <cmath>
#include <limits>
#include <set>

#include "ChartInkings/qvChartInkingsFactory.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "Utilities/qvException.h"

#include <algorithm>

// These strings are the second half of the lookup key, so spelling, spaces and square brackets all
// count.
const char* const qvCompactChart = "Compact chart";
const char* const qvFullChart = "Full chart";
const char* const qvRWChart = "RW chart";
const char* const qvRWv2Chart = "RWv2 chart";
const char* const qvIT874Chart = "IT8.7/4 chart";
const char* const qvECI2002Chart = "ECI2002 chart";
const char* const qvP2P25Chart = "P2P25 chart";
const char* const qvP2P51Chart = "P2P51 chart";
const char* const qvIT873Chart = "[IT8.7/3 chart]";
const char* const qvRW620Chart = "[RW620 chart]";
const char* const qvCMYKColorants = "CMYK";
const char* const qvPlenarChart = "[Plenar chart]";
const char* const qvCMYKRColorants = "CMYKR";
const char* const qvCMYKGColorants = "CMYKG";
const char* const qvCMYKBColorants = "CMYKB";
const char* const qvCMYKRGColorants = "CMYKRG";
const char* const qvCMYKGBColorants = "CMYKGB";
const char* const qvCMYKRBColorants = "CMYKRB";
const char* const qvCMYKRGBColorants = "CMYKRGB";

namespace {

// Two patches that round to the same 8-bit values are one element here, and the first one inserted
// is kept.
typedef std::set<qvDeviceCoord, qvDeviceCoordLess8Bit> CoordSet;

// Tolerance per channel for a reference patch that no chart patch matches
// in 8-bit values.
constexpr double kPatchTolerance = 0.005;

class EngineStandardCharts : public qvStandardChartSource {
public:
    std::vector<qvDeviceCoord> CreateChartInkings(const std::string& chartTypeName) const override {
        return qvChartInkingsFactory::CreateChartInkings(chartTypeName);
    }
    std::vector<std::string> FindAvailableCharts(uint32_t channels) const override {
        qvDictionary options;
        options.AddUInt32("Channels", channels);
        return qvChartInkingsFactory::FindAvailableCharts(options);
    }
};

// "CMYK" and "P2P25 chart" give "CMYK P2P25 chart".
std::string TypeName(const std::string& id, const char* chartName) { return id + " " + chartName; }

// The failure is recognised by its message text alone, so Probe depends on this exact wording.
bool IsUnknownChart(const qvNotSupportedException& e) { return e.GetMessage() == "Unsupported chart"; }

// A probe of the standard-chart test: a name the inkings do not know is no match.
bool Probe(const qvChartBase& chart, const std::string& name, const qvStandardChartSource& source) {
    try {
        return qvChartMatchesChartType(chart, name, source);
    } catch (const qvNotSupportedException& e) {
        if (IsUnknownChart(e)) return false;
        throw;
    }
}

}  // namespace

// Rounds to the nearest step of 255: 0.98 gives 249.9, then 250.4 after adding the half, and so
// 250. Values outside 0 to 1 are not clipped to 0 and 255, they saturate only at the int32_t
// limits.
int32_t qvDeviceValue8Bit(double value) {
    const double scaled = std::floor(value * 255.0 + 0.5);
    // The negated comparison also catches NaN, which must not reach the cast. NaN becomes 0, which
    // keeps the set ordering consistent.
    if (!(scaled > std::numeric_limits<int32_t>::min())) {
        return std::isnan(scaled) ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(scaled);
}

// Compares channel by channel, the first difference deciding. If all shared channels agree, the
// patch with fewer channels sorts first, so patches of different lengths are never equal.
bool qvDeviceCoordLess8Bit::operator()(const qvDeviceCoord& a, const qvDeviceCoord& b) const {
    const uint32_t na = a.GetNumChannels();
    const uint32_t nb = b.GetNumChannels();
    const uint32_t n = na < nb ? na : nb;
    // The sets of the chart tests compare patches many times over: the
    // values are read from the lists themselves.
    const double* pa = a.GetCoords().data();
    const double* pb = b.GetCoords().data();
    for (uint32_t c = 0; c < n; ++c) {
        const int32_t va = qvDeviceValue8Bit(pa[c]);
        const int32_t vb = qvDeviceValue8Bit(pb[c]);
        if (va != vb) return va < vb;
    }
    return na < nb;
}

qvStandardChartSource::~qvStandardChartSource() = default;

const qvStandardChartSource& qvEngineStandardCharts() {
    // Constructed on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const EngineStandardCharts source;
    return source;
}

// True when every distinct reference patch is found in the chart. Additional chart patches do not
// matter, and an empty reference matches any chart.
bool qvChartMatchesChartType(const qvChartBase& chart, const std::string& chartTypeName,
                             const qvStandardChartSource& source) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    // The smaller count keeps the end iterator inside the list if the two counts disagree.
    const size_t patches = std::min<size_t>(chart.GetPatchCount(), coords.size());
    CoordSet chartSet(coords.begin(), coords.begin() + static_cast<std::ptrdiff_t>(patches));

    const std::vector<qvDeviceCoord> reference = source.CreateChartInkings(chartTypeName);
    CoordSet referenceSet(reference.begin(), reference.end());

    // The ECI2002 chart is matched without its four single-ink 98 % patches.
    if (chartTypeName == TypeName(qvCMYKColorants, qvECI2002Chart)) {
        for (uint32_t c = 0; c < n; ++c) {
            qvDeviceCoord single(n);
            single[c] = 0.98;
            // Erasing goes by the 8-bit ordering, so a reference value slightly off 0.98 is
            // removed too if it rounds to 250.
            referenceSet.erase(single);
        }
    }
    // Counts distinct patches, after the removal above. A larger reference fails here even if the
    // tolerance would let one chart patch serve two reference patches.
    if (referenceSet.size() > chartSet.size()) return false;

    for (const qvDeviceCoord& wanted : referenceSet) {
        if (chartSet.count(wanted) != 0) continue;
        bool accepted = false;
        // Rounding can split near neighbours: 0.499 becomes 127 and 0.5 becomes 128, though they
        // differ by just 0.001. This slower scan accepts such pairs.
        for (const qvDeviceCoord& have : chartSet) {
            bool close = true;
            for (uint32_t c = 0; c < n && close; ++c) {
                // A channel missing from either patch counts as 0.
                const double w = c < wanted.GetNumChannels() ? wanted[c] : 0.0;
                const double h = c < have.GetNumChannels() ? have[c] : 0.0;
                close = std::fabs(w - h) <= kPatchTolerance;
            }
            if (close) {
                accepted = true;
                break;
            }
        }
        if (!accepted) return false;
    }
    return true;
}

bool qvChartMatchesChartType(const qvChartBase& chart, const std::string& chartTypeName) {
    return qvChartMatchesChartType(chart, chartTypeName, qvEngineStandardCharts());
}

bool qvIsStandardChart(const qvChartBase& chart, const qvStandardChartSource& source) {
    const std::string& id = chart.GetDeviceSpace().GetDeviceSpaceID();
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    bool r = false;
    if (n == 4) {
        // Each probe is run before the results are combined, so an exception other than the
        // unknown-chart one leaves this function even if an earlier name matched.
        const bool it873 = Probe(chart, TypeName(id, qvIT873Chart), source);
        const bool p25 = Probe(chart, TypeName(id, qvP2P25Chart), source);
        const bool p51 = Probe(chart, TypeName(id, qvP2P51Chart), source);
        r = it873 || p25 || p51;
    } else if (n > 4) {
        r = Probe(chart, TypeName(id, qvPlenarChart), source);
    }
    const bool compact = Probe(chart, TypeName(id, qvCompactChart), source);
    r = r || compact;
    if (!r) {
        const std::vector<std::string> names = source.FindAvailableCharts(n);
        // Reached only when the fixed names failed. The list is tried from its end and the first
        // match stops the search.
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            if (Probe(chart, *name, source)) {
                r = true;
                break;
            }
        }
    }
    return r;
}

bool qvIsStandardChart(const qvChartBase& chart) {
    return qvIsStandardChart(chart, qvEngineStandardCharts());
}

uint32_t qvIdentifyChartType(const qvCountedPointer<qvChartData>& chart,
                             const qvCountedPointer<qvDictionary>& /*options*/,
                             const qvStandardChartSource& source) {
    if (chart.IsEmpty()) return qvChartTypeNone;
    const qvChartData& data = *chart.Get();
    const uint32_t cmykSignature = 0x434D594Bu;  // "CMYK"
    if (data.GetDeviceSpace() != qvDeviceSpace::FromSignature(cmykSignature)) {
        return qvChartTypeOther;
    }
    // These tests bypass Probe, so an exception for an unknown chart name reaches the caller here.
    const bool p25 = qvChartMatchesChartType(data, TypeName(qvCMYKColorants, qvP2P25Chart), source);
    const bool p51 = qvChartMatchesChartType(data, TypeName(qvCMYKColorants, qvP2P51Chart), source);
    // A chart that covers both references is reported as P2P51.
    uint32_t code = p51 ? qvChartTypeP2P51 : (p25 ? qvChartTypeP2P25 : qvChartTypeOther);
    const bool it873 = qvChartMatchesChartType(data, TypeName(qvCMYKColorants, qvIT873Chart), source);
    const bool compact = qvChartMatchesChartType(
        data, TypeName(data.GetDeviceSpace().GetDeviceSpaceID(), qvCompactChart), source);
    // Must come after the choice above, because a match with either of these charts overrides a
    // P2P result.
    if (it873 || compact) code = qvChartTypeOther;
    return code;
}

uint32_t qvIdentifyChartType(const qvCountedPointer<qvChartData>& chart,
                             const qvCountedPointer<qvDictionary>& options) {
    return qvIdentifyChartType(chart, options, qvEngineStandardCharts());
}
