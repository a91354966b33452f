/*
 * Selects patches by device bounds and builds a new chart of the source's kind from them. The
 * public overloads supply a channel mask and pass on to one of three extractors, for spectral,
 * colorimetric or density data; the latter two hand over to the spectral one when the chart turns
 * out to be spectral. Each extractor checks the mask, finds the row indices, gathers measurements,
 * device values and identifiers in that same row order, and fills the new chart. The text comes
 * last because it is generated from the filled chart.
 */
#include "ChartData/qvExtractSubChart.h"

#include <cmath>
#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

const char* const kSubChartComment =
    "#This chart generated as a subchart of another chart.  This header extracted from that "
    "chart\n";

// Runs before the extractors use the mask, so the reduced space and the reduced coordinates are
// cut by the same full-length mask.
void CheckMask(const qvDeviceSpace& space, const std::vector<bool>& mask) {
    if (mask.size() != space.GetNumChannels()) {
        throw qvArgumentInvalidException("Channel mask does not match the device space", QV_HERE);
    }
}

// An all-true mask counts as not reduced, which lets the overloads without a mask share the masked
// path.
bool IsReduced(const std::vector<bool>& mask) {
    for (bool keep : mask) {
        if (!keep) return true;
    }
    return false;
}

// The source header, the sub-chart comment and the new chart's data part.
void SetSubChartText(const qvChartBase& source, qvChartBase& result) {
    // The data part is generated from result, so identifiers and values must be set before this
    // runs. A source without text contributes the header of an empty string.
    qvCGATSReader reader;
    const qvChartTextPtr& text = source.GetChartText();
    std::string header = reader.ExtractHeader(text.IsEmpty() ? std::string() : *text);
    const std::string data = reader.BuildCGATSDataString(&result, header);
    result.SetChartText(qvChartTextPtr(new std::string(header + kSubChartComment + data)));
}

std::vector<std::string> SelectedIds(const qvChartBase& chart, const std::vector<uint32_t>& rows) {
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (uint32_t i : rows) ids.push_back(chart.GetSampleId(i));
    return ids;
}

// The selected patches' device space and values, reduced by the mask.
void SelectedDevice(const qvChartBase& chart, const std::vector<uint32_t>& rows,
                    const std::vector<bool>& mask, qvDeviceSpace& space,
                    std::vector<qvDeviceCoord>& coords) {
    // Full coordinates are gathered first, then space and coordinates go through the same mask, so
    // their channels stay aligned. For four channels and the mask true, false, false, true, the
    // patch (0.2, 0.3, 0.4, 0.5) becomes (0.2, 0.5).
    coords.clear();
    for (uint32_t i : rows) coords.push_back(chart.GetDeviceCoords()[i]);
    if (IsReduced(mask)) {
        space = *qvSubDeviceSpace(chart.GetDeviceSpace(), mask);
        coords = *qvReduceDeviceCoords(coords, mask);
    } else {
        space = chart.GetDeviceSpace();
    }
}

qvCountedPointer<qvSpectralChartData> ExtractSpectral(const qvSpectralChartData& chart,
                                                      const qvDeviceCoord& lower,
                                                      const qvDeviceCoord& upper,
                                                      const std::vector<bool>& mask) {
    CheckMask(chart.GetDeviceSpace(), mask);
    // Bounds are tested on the full channel set, before the mask applies. A channel that the mask
    // drops can therefore still restrict the selection, for example by bounds of 0 to 0.
    const auto rows = qvFindSubChartPatches(chart, lower, upper);
    std::vector<qvStdSpectrum> spectra;
    // The row indices are limited by patch count and coordinates, not by this list, so the chart
    // must hold a spectrum for each patch.
    for (uint32_t i : *rows) spectra.push_back(chart.GetSpectra()[i]);
    // A placeholder; both branches of SelectedDevice overwrite it.
    qvDeviceSpace space(qvDeviceSpace::NoneSpace);
    std::vector<qvDeviceCoord> coords;
    SelectedDevice(chart, *rows, mask, space, coords);

    const qvSpectralConvert& reflective = chart.GetReflectiveConvert();
    // XYZ values and densities are computed anew from the spectra, so the new chart needs the
    // source's illuminant, observer and density standard to reproduce them.
    qvCountedPointer<qvSpectralChartData> result(new qvSpectralChartData(
        reflective.GetIlluminant(), reflective.GetObserver(), chart.GetDensityStandard()));
    result->SetSampleIds(SelectedIds(chart, *rows));
    // Must precede SetSpectralData, which reads the flag and the Y scale when it chooses the
    // converter for an RGB space. The selection may lack the black or bright patches from which
    // the chart could detect this by itself.
    if (chart.IsEmissive()) {
        result->SetEmissive(true);
        result->GetLabConvert().SetYscale(chart.GetLabConvert().GetYscale());
    }
    // An empty selection is refused here, so the returned chart gets no patch data, though its
    // text is still written.
    result->SetSpectralData(space, coords, spectra);
    SetSubChartText(chart, *result);
    return result;
}

qvCountedPointer<qvChartData> ExtractColour(const qvChartData& chart, const qvDeviceCoord& lower,
                                            const qvDeviceCoord& upper,
                                            const std::vector<bool>& mask) {
    // Tests the real class, so a spectral chart passed as qvChartData keeps its spectra instead of
    // being cut down to Lab.
    if (const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart)) {
        return ExtractSpectral(*spectral, lower, upper, mask);
    }
    CheckMask(chart.GetDeviceSpace(), mask);
    const auto rows = qvFindSubChartPatches(chart, lower, upper);
    std::vector<qvLabTriple> lab;
    for (uint32_t i : *rows) lab.push_back(chart.GetLabValues()[i]);
    qvDeviceSpace space(qvDeviceSpace::NoneSpace);
    std::vector<qvDeviceCoord> coords;
    SelectedDevice(chart, *rows, mask, space, coords);

    // Lab numbers are copied unconverted, so the new chart needs the same reference white for them
    // to describe the same colours.
    qvCountedPointer<qvChartData> result(new qvChartData(chart.GetReferenceWhite()));
    result->SetSampleIds(SelectedIds(chart, *rows));
    if (chart.IsEmissive()) {
        result->SetEmissive(true);
        result->GetLabConvert().SetYscale(chart.GetLabConvert().GetYscale());
    }
    result->SetLabData(space, coords, lab);
    SetSubChartText(chart, *result);
    return result;
}

qvCountedPointer<qvDensityChartData> ExtractDensity(const qvDensityChartData& chart,
                                                    const qvDeviceCoord& lower,
                                                    const qvDeviceCoord& upper,
                                                    const std::vector<bool>& mask) {
    // A spectral chart is also a density chart; without this branch its extract would lose the
    // spectra.
    if (const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart)) {
        return ExtractSpectral(*spectral, lower, upper, mask);
    }
    CheckMask(chart.GetDeviceSpace(), mask);
    const auto rows = qvFindSubChartPatches(chart, lower, upper);
    std::vector<qvDensity> densities;
    for (uint32_t i : *rows) densities.push_back(chart.GetDensities()[i]);
    qvDeviceSpace space(qvDeviceSpace::NoneSpace);
    std::vector<qvDeviceCoord> coords;
    SelectedDevice(chart, *rows, mask, space, coords);

    // The standard is given here because the three-argument SetDensityData below keeps whatever
    // the chart already has.
    qvCountedPointer<qvDensityChartData> result(new qvDensityChartData(chart.GetDensityStandard()));
    result->SetSampleIds(SelectedIds(chart, *rows));
    result->SetDensityData(space, coords, densities);
    SetSubChartText(chart, *result);
    return result;
}

std::vector<bool> AllChannels(const qvChartBase& chart) {
    return std::vector<bool>(chart.GetDeviceSpace().GetNumChannels(), true);
}

}  // namespace

// Returns row indices in ascending order without duplicates. Channels are sorted into groups once,
// then each patch is tested against those groups.
qvCountedPointer<std::vector<uint32_t>> qvFindSubChartPatches(const qvChartBase& chart,
                                                              const qvDeviceCoord& lower,
                                                              const qvDeviceCoord& upper) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    if (lower.GetNumChannels() != n || upper.GetNumChannels() != n) {
        throw qvException(13, "Invalid lower or upper values", QV_HERE);
    }
    std::vector<uint32_t> equal;
    std::vector<uint32_t> range;
    for (uint32_t c = 0; c < n; ++c) {
        // Tested first, so an equal channel's upper bound is ignored. With lower (-1, -1, 0, 0)
        // and upper (1, 1, 0, 1), channels 0 and 1 must match, channel 2 must be 0 and channel 3
        // is free.
        if (lower[c] < -0.1) {
            equal.push_back(c);
        } else if (lower[c] > 0.0 || upper[c] < 1.0) {
            range.push_back(c);
        }
    }
    qvCountedPointer<std::vector<uint32_t>> selection(new std::vector<uint32_t>());
    const auto& coords = chart.GetDeviceCoords();
    const uint32_t patches = std::min<uint32_t>(chart.GetPatchCount(),
                                                static_cast<uint32_t>(coords.size()));
    for (uint32_t i = 0; i < patches; ++i) {
        const qvDeviceCoord& v = coords[i];
        if (v.GetNumChannels() < n) continue;  // cannot be tested against the bounds
        bool pass = true;
        for (uint32_t c : range) {
            // Both ends are inclusive. The negated form also rejects NaN, for which the
            // comparisons are false.
            if (!(lower[c] <= v[c] && v[c] <= upper[c])) {
                pass = false;
                break;
            }
        }
        // A single equal channel has no partner and restricts nothing. The others are compared
        // with the first, not with one another: 0.500, 0.504 and 0.496 pass, although the last two
        // lie 0.008 apart.
        if (pass && equal.size() >= 2) {
            for (size_t k = 1; k < equal.size(); ++k) {
                if (!(std::fabs(v[equal[0]] - v[equal[k]]) <= 0.005)) {
                    pass = false;
                    break;
                }
            }
        }
        if (pass) selection->push_back(i);
    }
    return selection;
}

// Kept colorants stay in their original order, which qvReduceDeviceCoords also follows.
qvCountedPointer<qvDeviceSpace> qvSubDeviceSpace(const qvDeviceSpace& space,
                                                 const std::vector<bool>& mask) {
    std::vector<qvColorant> colorants;
    for (uint32_t c = 0; c < space.GetNumChannels() && c < mask.size(); ++c) {
        if (mask[c]) colorants.push_back(space.GetColorant(c));
    }
    return qvCountedPointer<qvDeviceSpace>(new qvDeviceSpace(colorants));
}

qvCountedPointer<std::vector<qvDeviceCoord>> qvReduceDeviceCoords(
    const std::vector<qvDeviceCoord>& coords, const std::vector<bool>& mask) {
    uint32_t kept = 0;
    for (bool keep : mask) kept += keep ? 1 : 0;
    qvCountedPointer<std::vector<qvDeviceCoord>> result(new std::vector<qvDeviceCoord>());
    result->reserve(coords.size());
    for (const qvDeviceCoord& coord : coords) {
        // Sized by the count of true mask entries, so k cannot run past the end. A coordinate
        // shorter than the mask leaves its last channels as constructed.
        qvDeviceCoord reduced(kept);
        uint32_t k = 0;
        for (uint32_t c = 0; c < mask.size() && c < coord.GetNumChannels(); ++c) {
            if (mask[c]) reduced[k++] = coord[c];
        }
        result->push_back(reduced);
    }
    return result;
}

// Without a mask, an all-true one is made from the chart's own channel count, so the mask check
// passes and the device space is copied whole.
qvCountedPointer<qvDensityChartData> qvExtractSubChart(const qvDensityChartData& chart,
                                                       const qvDeviceCoord& lower,
                                                       const qvDeviceCoord& upper) {
    return ExtractDensity(chart, lower, upper, AllChannels(chart));
}

qvCountedPointer<qvDensityChartData> qvExtractSubChart(const qvDensityChartData& chart,
                                                       const qvDeviceCoord& lower,
                                                       const qvDeviceCoord& upper,
                                                       const std::vector<bool>& mask) {
    return ExtractDensity(chart, lower, upper, mask);
}

qvCountedPointer<qvChartData> qvExtractSubChart(const qvChartData& chart,
                                                const qvDeviceCoord& lower,
                                                const qvDeviceCoord& upper) {
    return ExtractColour(chart, lower, upper, AllChannels(chart));
}

// The declared return type is colorimetric, but the object behind it is spectral for a spectral
// source.
qvCountedPointer<qvChartData> qvExtractSubChart(const qvChartData& chart,
                                                const qvDeviceCoord& lower,
                                                const qvDeviceCoord& upper,
                                                const std::vector<bool>& mask) {
    return ExtractColour(chart, lower, upper, mask);
}

qvCountedPointer<qvSpectralChartData> qvExtractSubChart(const qvSpectralChartData& chart,
                                                        const qvDeviceCoord& lower,
                                                        const qvDeviceCoord& upper) {
    return ExtractSpectral(chart, lower, upper, AllChannels(chart));
}

// The static type already settles the kind, so no class test is needed on this path.
qvCountedPointer<qvSpectralChartData> qvExtractSubChart(const qvSpectralChartData& chart,
                                                        const qvDeviceCoord& lower,
                                                        const qvDeviceCoord& upper,
                                                        const std::vector<bool>& mask) {
    return ExtractSpectral(chart, lower, upper, mask);
}
