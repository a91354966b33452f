// The refinement pass of the cellular builder: slice fits of the cube of the
// first three channels per black level, of every extra colorant, node
// corrections against polynomial models, corner and ramp refits, and a
// smoothing of the tone curves.
#include <algorithm>
#include <cmath>
#include <string>

#include "ChartData/qvExtractSubChart.h"
#include "GamutGeometry/qvSurfaceMeshFactory.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {

// Starting tone-curve knots for the reduced model in FitSlice, shared by all slices whatever grid
// they use. InitSliceCurves passes them on unchanged or, with a discontinuity transformation set,
// through DiscontinuityKnots.
const std::vector<double> kCellRefineSliceKnots = {0.0, 0.2, 0.4, 0.7, 1.0};

double CellRefineDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

// Only exactly equal values are merged, so two levels that differ by rounding remain two nodes.
// Callers use this after mapping levels, since mapping may reorder them or make two of them
// coincide.
std::vector<double> CellRefineUnique(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Copies the chart because callers hold only a reference, while ExtractSubChartAt takes a counted
// pointer, which needs an object of its own.
qvCountedPointer<qvChartData> CellRefineShare(const qvChartData& chart) {
    return qvCountedPointer<qvChartData>(new qvChartData(chart));
}

// A polynomial model of a chart, built without touching the caller's progress.
qvCountedPointer<qvForwardModel> CellRefinePolynomial(const qvChartData& chart, uint32_t exponent,
                                                      uint32_t degree, bool fourChannels) {
    qvPolynomialModelBuilder builder(exponent, degree);
    builder.m_TwoStageFit = fourChannels;
    builder.m_RidgeWeight = 0.0;
    // A local progress object receives the builder's reports, so the steps counted by the
    // refinement pass are not disturbed.
    qvProgressFunction quiet(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(chart, quiet);
    // Turning an empty result into an exception here lets callers dereference the returned model
    // without testing it.
    if (model.IsEmpty()) throw qvInvalidOperationException("Unable to build forward model", QV_HERE);
    return model;
}

}  // namespace

// Two channel numberings run side by side: c counts device channels and j counts the channels of
// the reduced slice model. With a mask selecting channels 0 and 2, device channel 2 becomes slice
// channel 1. DiscontinuityKnots needs c, while SetCurveKnots needs j.
void qvCellularModelBuilder::InitSliceCurves(qvCellularForwardModel& sliceModel,
                                             const std::vector<double>& knotLevels,
                                             const std::vector<bool>& channelMask) {
    uint32_t j = 0;
    for (uint32_t c = 0; c < channelMask.size(); ++c) {
        if (!channelMask[c]) continue;
        if (j >= sliceModel.GetNumChannels()) break;
        if (m_DiscontinuityTransformation.IsEmpty()) {
            sliceModel.SetCurveKnots(j, knotLevels);
        } else {
            sliceModel.SetCurveKnots(j, CellRefineUnique(DiscontinuityKnots(c, knotLevels)));
        }
        ++j;
    }
}

// Fits a reduced model holding only the masked channels to the patches lying at the background,
// then merges it into the full model. The reduced model starts from the full model's current
// values, so earlier slices influence later ones. A rejected slice returns early without an error
// and leaves the model as it was, because only the final merge writes to it. fixedNodes has one
// entry per node of sliceGrid, and a true entry holds that node during the fit.
void qvCellularModelBuilder::FitSlice(const qvChartData& chart, const qvGridIndices& fullGrid,
                                      const qvGridIndices& sliceGrid, const std::vector<bool>& channelMask,
                                      const std::vector<double>& background,
                                      const std::vector<bool>& fixedNodes, bool fitCurves,
                                      qvCellularForwardModel& model, double weight) {
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    if (channelMask.size() != n || background.size() != n || sliceGrid.GetNumChannels() != n) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    // Maps a slice channel number back to its device channel; it is used to build the reduced
    // space and later to expand reduced coordinates.
    std::vector<uint32_t> varying;
    for (uint32_t c = 0; c < n; ++c)
        if (channelMask[c]) varying.push_back(c);
    const uint32_t k = static_cast<uint32_t>(varying.size());
    qvDeviceSpace sliceSpace(k);
    qvGridIndices sliceModelGrid(k);
    for (uint32_t j = 0; j < k; ++j) {
        sliceSpace.SetColorant(j, space.GetColorant(varying[j]), space.GetColorantName(varying[j]));
        sliceModelGrid.SetChannelGridSpec(j, sliceGrid.GetChannelGridSpec(varying[j]));
    }
    qvCellularForwardModel slice(sliceSpace, m_NFactor);
    std::vector<qvLabTriple> labs;
    // The values are sampled on the n-channel slice grid but stored in a k-channel grid. The
    // counts agree only if each unmasked channel of sliceGrid has exactly one level: five levels
    // in three channels and one black level give 5 x 5 x 5 x 1 = 125 nodes either way.
    GetNodeMeasurements(nullptr, &model, sliceGrid, labs);
    slice.SetGrid(sliceModelGrid, labs);
    InitSliceCurves(slice, kCellRefineSliceKnots, channelMask);
    const qvCountedPointer<qvChartData> sliceChart =
        ExtractSubChartAt(CellRefineShare(chart), background, channelMask);
    if (sliceChart.IsEmpty()) throw qvInvalidOperationException("Unable to extract chart data", QV_HERE);
    FitModel(*sliceChart, slice, fixedNodes, {});
    // Fitted curves belong to the temporary slice model. They affect the full model only through
    // the node values sampled from the slice during the merge.
    if (fitCurves) FitCurves(*sliceChart, slice);
    if (!IsModelWithinLimits(*sliceChart, slice, 5.0, 40.0)) return;
    // A slice grid coarser than the model's cannot hold what the model's
    // nodes between its own hold: a slice that fits its patches worse than
    // the model does already would only spoil them, and is dropped too.
    double sliceAverage = 0.0;
    double sliceMaximum = 0.0;
    ComputeAverageAndMaxDeltaE(*sliceChart, slice, sliceAverage, sliceMaximum);
    const uint32_t patches = sliceChart->GetPatchCount();
    // An empty sub-chart skips the comparison, which also keeps the division by the patch count
    // below from dividing by zero.
    if (patches > 0) {
        qvDeviceCoord full(n);
        // Unmasked channels keep these background values for the whole loop; only the varying
        // channels are overwritten for each patch.
        for (uint32_t c = 0; c < n; ++c) full[c] = background[c];
        double sum = 0.0;
        qvLabTriple lab;
        for (uint32_t i = 0; i < patches; ++i) {
            const qvDeviceCoord& reduced = sliceChart->GetDeviceCoords()[i];
            for (uint32_t j = 0; j < k && j < reduced.GetNumChannels(); ++j) full[varying[j]] = reduced[j];
            model.Evaluate(full, lab);
            sum += CellRefineDistance(lab, sliceChart->GetLabValues()[i]);
        }
        // The test is strict, so a slice that does exactly as well as the model on average is
        // still merged.
        if (sliceAverage > sum / patches) return;
    }
    MergeSliceModel(slice, fullGrid, channelMask, background, model, weight);
}

// Resamples the model on fullGrid, blends the slice into the nodes lying on its background, and
// installs all values at once. Nodes off the background keep their resampled values. Slice nodes
// need not coincide with full nodes, since the slice is evaluated as a continuous model.
void qvCellularModelBuilder::MergeSliceModel(qvCellularForwardModel& sliceModel, const qvGridIndices& fullGrid,
                                             const std::vector<bool>& channelMask,
                                             const std::vector<double>& background,
                                             qvCellularForwardModel& model, double weight) {
    const uint32_t n = fullGrid.GetNumChannels();
    if (channelMask.size() != n || background.size() != n) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    std::vector<qvLabTriple> labs;
    GetNodeMeasurements(nullptr, &model, fullGrid, labs);
    qvGridIndices nodes = fullGrid;
    qvDeviceCoord at(sliceModel.GetNumChannels());
    for (uint64_t e = 0; e < nodes.GetNumElements(); ++e) {
        const std::vector<double>& p = nodes.GetNodeCoordinates(e);
        bool match = true;
        uint32_t j = 0;
        for (uint32_t c = 0; c < n && match; ++c) {
            if (channelMask[c]) {
                // Packs the masked coordinates in channel order, matching the way FitSlice numbers
                // the channels of the reduced model.
                if (j < at.GetNumChannels()) at[j] = p[c];
                ++j;
            } else {
                // This comparison is exact, so the background must hold the very values stored in
                // fullGrid. The black levels used by RefineCellularModel qualify because they are
                // read back from the grid after mapping.
                match = p[c] == background[c];
            }
        }
        if (!match) continue;
        // Each matching node takes the slice model at its own coordinates.
        qvLabTriple slice;
        sliceModel.Evaluate(at, slice);
        // A weight of 1.0 replaces the old node value entirely. With 0.8, a slice L of 60 and a
        // node L of 50 give 0.8 x 60 + 0.2 x 50 = 58.
        labs[e].L = weight * slice.L + (1.0 - weight) * labs[e].L;
        labs[e].a = weight * slice.a + (1.0 - weight) * labs[e].a;
        labs[e].b = weight * slice.b + (1.0 - weight) * labs[e].b;
    }
    model.SetGrid(fullGrid, labs);
}

// Reports whether the overprints of the selected channels depart from a smooth low-order
// polynomial, meaning an average difference above 2.0 after the fit. The code is a bit set in
// which 4, 2 and 1 stand for channels 0, 1 and 2, so 3 selects channels 1 and 2, 5 selects 0 and
// 2, and 6 selects 0 and 1. A chart without matching patches raises an exception instead of
// counting as regular.
bool qvCellularModelBuilder::IsOverprintIrregular(uint32_t code, const qvChartData& chart) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    qvDeviceCoord lower(n);
    qvDeviceCoord upper(n);
    std::vector<bool> mask(n, false);
    const uint32_t bits[3] = {4, 2, 1};
    for (uint32_t c = 0; c < 3 && c < n; ++c) {
        // A channel outside the code keeps equal lower and upper bounds, so only patches without
        // that colorant take part.
        if ((code & bits[c]) == 0) continue;
        upper[c] = 1.0;
        mask[c] = true;
    }
    const qvCountedPointer<qvChartData> sub = qvExtractSubChart(chart, lower, upper, mask);
    if (sub.IsEmpty() || sub->GetPatchCount() == 0) {
        throw qvInvalidOperationException("Unable to extract chart data", QV_HERE);
    }
    const qvCountedPointer<qvChartData> averaged = CreateSpatiallyAveragedChart(sub);
    qvCountedPointer<qvForwardModel> model = CellRefinePolynomial(*averaged, 2, 3, false);
    double average = 0.0;
    double maximum = 0.0;
    ComputeAverageAndMaxDeltaE(*averaged, *model, average, maximum);
    return average > 2.0;
}

// Pulls grid nodes part of the way towards a polynomial fitted to the whole chart, mainly where a
// measurement shows that this helps. Nodes without a measured patch stay unchanged, apart from the
// upper black levels handled separately. The tone curves are refitted afterwards because the nodes
// beneath them have moved.
void qvCellularModelBuilder::BlendWithPolynomialModel(const qvChartData& chart, qvCellularForwardModel& model) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    qvCountedPointer<qvForwardModel> polynomial = CellRefinePolynomial(chart, 3, 4, true);
    qvGridIndices grid = model.GetGrid().GetGrid();
    std::vector<qvLabTriple> m;
    std::vector<qvLabTriple> p;
    GetNodeMeasurements(nullptr, &model, grid, m);
    GetNodeMeasurements(nullptr, polynomial.Get(), grid, p);
    std::vector<qvLabTriple> r = m;
    // The channel counts are tested first so that reading the size of the fourth channel stays
    // within range.
    const bool fiveBlackNodes = n >= 4 && grid.GetNumChannels() >= 4 && grid.GetGridSizes()[3] == 5;
    qvDeviceCoord d(grid.GetNumChannels());
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& position = grid.GetNodeCoordinates(e);
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) d[c] = position[c];
        qvLabTriple candidate;
        // With a model L of 50 and a polynomial L of 40, the candidate is 0.6 x 50 + 0.4 x 40 =
        // 46. If the patch measures 45 and a and b agree, the error falls from 5 to 1 and the
        // candidate wins.
        candidate.L = 0.6 * m[e].L + 0.4 * p[e].L;
        candidate.a = 0.6 * m[e].a + 0.4 * p[e].a;
        candidate.b = 0.6 * m[e].b + 0.4 * p[e].b;
        qvLabTriple measured;
        // The lookup must come first: measured is meaningful only when a patch lies close enough
        // to the node. Equal distances keep the existing value.
        if (GetAverageLabAt(chart, d, measured, 0.0025) &&
            CellRefineDistance(candidate, measured) < CellRefineDistance(m[e], measured)) {
            r[e] = candidate;
        }
        if (fiveBlackNodes) {
            const uint32_t index = grid.GetNodeIndices(e)[3];
            // With five levels in the fourth channel, the two highest take the candidate whether
            // or not a measurement supports it.
            if (index == 3 || index == 4) r[e] = candidate;
        }
    }
    model.SetGrid(grid, r);
    FitCurves(chart, model);
    StepProgress();
}

// Blends the plane spanned by channels a and b, with the other channels held at the background,
// towards a polynomial fitted to the patches of that plane alone. The background decides both the
// polynomial degree and the blend weight. Missing patches raise an exception, so callers must
// request only planes the chart contains.
void qvCellularModelBuilder::BlendOverprintPlane(uint32_t a, uint32_t b, const std::vector<double>& background,
                                                 const qvChartData& chart, qvCellularForwardModel& model) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    if (a >= n || b >= n || background.size() != n) {
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    }
    qvDeviceCoord lower(n);
    qvDeviceCoord upper(n);
    std::vector<bool> mask(n, false);
    double s = 0.0;
    for (uint32_t c = 0; c < n; ++c) {
        lower[c] = upper[c] = background[c];
        s += background[c];
    }
    lower[a] = lower[b] = 0.0;
    upper[a] = upper[b] = 1.0;
    mask[a] = mask[b] = true;
    const qvCountedPointer<qvChartData> sub = qvExtractSubChart(chart, lower, upper, mask);
    if (sub.IsEmpty() || sub->GetPatchCount() == 0) {
        throw qvInvalidOperationException("Unable to extract chart data", QV_HERE);
    }
    const qvCountedPointer<qvChartData> averaged = CreateSpatiallyAveragedChart(sub);
    qvCountedPointer<qvForwardModel> plane = CellRefinePolynomial(*averaged, 3, s == 0.0 ? 4 : 3, false);
    qvGridIndices grid = model.GetGrid().GetGrid();
    std::vector<uint32_t> indices(n, 0);
    // A nonzero background selects the last node of its channel whatever its value, so the
    // background should hold only 0 or the channel's top level.
    for (uint32_t c = 0; c < n; ++c) indices[c] = background[c] == 0.0 ? 0 : grid.GetGridSizes()[c] - 1;
    std::vector<qvLabTriple> labs;
    GetNodeMeasurements(nullptr, &model, grid, labs);
    const std::vector<double> ua = grid.GetChannelGridSpec(a);
    const std::vector<double> vb = grid.GetChannelGridSpec(b);
    qvDeviceCoord uv(2);
    for (uint32_t i = 0; i < ua.size(); ++i) {
        for (uint32_t j = 0; j < vb.size(); ++j) {
            indices[a] = i;
            indices[b] = j;
            const uint64_t e = grid.GetElementIndex(indices);
            // On an empty background the weight is zero along both axes, which leaves the
            // single-colorant ramps untouched, and rises to 1 at the solid overprint. Levels 0.2
            // and 0.8 give sqrt(0.16) = 0.4. With another colorant present, the whole plane, edges
            // included, uses one half.
            const double w = s > 0.0 ? 0.5 : std::sqrt(std::max(0.0, ua[i] * vb[j]));
            uv[0] = ua[i];
            uv[1] = vb[j];
            qvLabTriple p;
            plane->Evaluate(uv, p);
            labs[e].L = (1.0 - w) * labs[e].L + w * p.L;
            labs[e].a = (1.0 - w) * labs[e].a + w * p.a;
            labs[e].b = (1.0 - w) * labs[e].b + w * p.b;
        }
    }
    model.SetGrid(grid, labs);
    StepProgress();
}

// Refits the block of 3 x 3 x 3 nodes at one corner of the cube of the first three channels,
// holding all other nodes of the slice. The code names the corner with the bits used by
// IsOverprintIrregular: a set bit means the full end of that channel, a clear bit the empty end.
// Every channel with a set bit must have exactly seven nodes, otherwise an exception is thrown.
void qvCellularModelBuilder::RefitCornerNodes(const qvChartData& chart, uint32_t code,
                                              qvCellularForwardModel& model, double weight) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    qvGridIndices full = model.GetGrid().GetGrid();
    qvGridIndices slice = full;
    std::vector<bool> mask(n, false);
    for (uint32_t c = 0; c < n; ++c) {
        if (c < 3) {
            mask[c] = true;
        } else {
            // A single zero level keeps the slice's node count equal to that of the three-channel
            // model built in FitSlice, and makes index 0 correct for these channels.
            slice.SetChannelGridSpec(c, {0.0});
        }
    }
    std::vector<bool> flags(slice.GetNumElements(), true);
    std::vector<uint32_t> index(n, 0);
    // The counter is read as three base-3 digits, one offset per channel: 14 gives offsets 2, 1
    // and 1. For code 0 the count starts at 1, because offset 0, 0, 0 is the node without
    // colorant, which must stay fixed.
    for (uint32_t u = code == 0 ? 1 : 0; u <= 26; ++u) {
        const uint32_t i[3] = {u % 3, (u / 3) % 3, (u / 9) % 3};
        const uint32_t bits[3] = {4, 2, 1};
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t last = slice.GetGridSizes()[c] - 1;
            if ((code & bits[c]) != 0) {
                if (last != 6) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
                // Offsets count inwards from the full end, giving nodes 6, 5 and 4. Code 4 with
                // zero offsets therefore addresses node 6, 0, 0.
                index[c] = 6 - i[c];
            } else {
                if (i[c] > last) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
                index[c] = i[c];
            }
        }
        flags[slice.GetElementIndex(index)] = false;
    }
    FitSlice(chart, full, slice, mask, std::vector<double>(n, 0.0), flags, false, model, weight);
    StepProgress();
}

// Refits the nodes that carry a single colorant, in two rounds with a curve fit between them. The
// first round uses patches of up to four channels and frees only the ramps of those channels. The
// second uses ramp patches alone and frees the ramps of every channel; it is skipped for seven or
// more channels.
void qvCellularModelBuilder::RefitRampNodes(const qvChartData& chart, qvCellularForwardModel& model) {
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    qvDeviceCoord lower(n);
    qvDeviceCoord upper(n);
    // Channels beyond the fourth keep an upper bound equal to their lower one, which excludes
    // patches containing them. The all-true mask still keeps them as channels, so the sub-chart
    // matches the model's channel count.
    for (uint32_t c = 0; c < n && c < 4; ++c) upper[c] = 1.0;
    const qvCountedPointer<qvChartData> sub = qvExtractSubChart(chart, lower, upper, std::vector<bool>(n, true));
    if (sub.IsEmpty()) throw qvNullPointerException("Unable to extract chart data", QV_HERE);
    qvGridIndices grid = model.GetGrid().GetGrid();
    // Starts with every node fixed and frees those with exactly one nonzero index. Counting from 1
    // keeps the node without colorant fixed. Four channels of five nodes each free 4 x 4 = 16
    // nodes.
    auto rampFlags = [&](uint32_t channels) {
        std::vector<bool> flags(grid.GetNumElements(), true);
        std::vector<uint32_t> index(n, 0);
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t k = 1; k < grid.GetGridSizes()[c]; ++k) {
                index[c] = k;
                flags[grid.GetElementIndex(index)] = false;
            }
            // Without this reset, the next channel's nodes would be addressed as overprints with
            // the current one.
            index[c] = 0;
        }
        return flags;
    };
    FitModel(*sub, model, rampFlags(std::min(n, 4u)), {});
    StepProgress();
    FitCurves(chart, model);
    if (n >= 7) return;
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    const qvCountedPointer<qvChartData> shared = CellRefineShare(chart);
    for (uint32_t c = 0; c < n; ++c) {
        std::vector<bool> mask(n, false);
        mask[c] = true;
        const qvCountedPointer<qvChartData> ramp = ExtractSubChartAt(shared, std::vector<double>(n, 0.0), mask);
        if (ramp.IsEmpty()) continue;
        for (uint32_t p = 0; p < ramp->GetPatchCount(); ++p) {
            qvDeviceCoord d(n);
            // The extracted ramp has one channel, so its only coordinate is put back at position c
            // while the other channels stay at zero.
            d[c] = ramp->GetDeviceCoords()[p][0];
            coords.push_back(d);
            labs.push_back(ramp->GetLabValues()[p]);
        }
    }
    qvChartData rampChart(chart.GetReferenceWhite());
    rampChart.SetLabData(space, coords, labs);
    FitModel(rampChart, model, rampFlags(n), {});
    StepProgress();
    StepProgress();
}

// Fills the grid with node levels for each channel and returns the separate, usually denser list
// of tone-curve knots. The choice depends on channel count, chart size and the compact flag.
// Levels are assigned by colorant rather than by channel position, so black receives its own list
// wherever it sits.
std::vector<double> qvCellularModelBuilder::GetRefinementGrid(const qvChartData& chart, bool compactChart,
                                                              qvGridIndices& grid) {
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    const bool mapped = !m_DiscontinuityTransformation.IsEmpty();
    std::vector<double> knots;
    std::vector<double> cmy;
    std::vector<double> black;
    std::vector<double> other;
    // The limit is inclusive: a four-channel chart of 1399 patches takes this branch, while one of
    // 1400 falls through to the general lists.
    if (n == 4 && chart.GetPatchCount() <= 1399 && !compactChart) {
        knots = mapped ? std::vector<double>{0, 0.2, 0.4, 0.7, 0.9, 1}
                       : std::vector<double>{0, 0.03, 0.2, 0.4, 0.7, 0.9, 1};
        cmy = {0, 0.2, 0.4, 0.7, 1};
        black = {0, 0.2, 0.4, 0.6, 0.8, 1};
        other = cmy;  // not given by the small case: the chromatic list
    } else if (n == 3) {
        knots = {0, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1};
        cmy = {0, 0.2, 0.5, 0.8, 1};
        other = {0, 0.2, 0.5, 0.8, 1};
        black = other;  // not given by the three-channel case: the other list
    } else {
        knots = {0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1};
        if (compactChart) {
            cmy = {0, 0.2, 0.4, 0.7, 1};
            black = {0, 0.2, 0.4, 0.7, 1};
            other = {0, 0.4, 0.7, 1};
        } else {
            cmy = {0, 0.2, 0.5, 0.8, 1};
            black = {0, 0.2, 0.4, 0.6, 0.8, 1};
            other = {0, 0.5, 0.8, 1};
        }
    }
    grid.SetNumChannels(n);
    for (uint32_t c = 0; c < n; ++c) {
        const qvColorant colorant = space.GetColorant(c);
        std::vector<double> nodes = colorant == qvColorantCyan || colorant == qvColorantMagenta ||
                                            colorant == qvColorantYellow
                                        ? cmy
                                        : (colorant == qvColorantBlack ? black : other);
        // The lists hold nominal levels. Mapping must precede the sorting and removal of
        // duplicates, as it may change order or make levels equal.
        for (double& v : nodes) v = MapLevel(c, v);
        grid.SetChannelGridSpec(c, CellRefineUnique(nodes));
    }
    return knots;
}

// Builds a new cellular model sampled from the start model and improves it in stages, each relying
// on the node values left by the one before. Slices by black level come first, then extra
// colorants, the polynomial blends, corner refits and ramps, and finally curve smoothing. The
// start model is only sampled. A result that misses the closing limits raises an exception instead
// of being returned.
qvCountedPointer<qvCellularForwardModel> qvCellularModelBuilder::RefineCellularModel(
    const qvChartData& chart, const qvCountedPointer<qvForwardModel>& startModel, bool notEci2002Chart,
    bool compactChart) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    if (startModel.IsEmpty()) {
        throw qvArgumentInvalidException("Required patches missing from chart", QV_HERE);
    }
    StepProgress();
    qvCountedPointer<qvCellularForwardModel> model(new qvCellularForwardModel(chart.GetDeviceSpace(), m_NFactor));
    qvGridIndices grid;
    const std::vector<double> knots = GetRefinementGrid(chart, compactChart, grid);
    InitCurves(*model, knots);
    std::vector<qvLabTriple> labs;
    // Sampling the start model gives every node a value before any slice is fitted, so a dropped
    // slice leaves usable values behind.
    GetNodeMeasurements(nullptr, startModel.Get(), grid, labs);
    model->SetGrid(grid, labs);
    const bool mapped = !m_DiscontinuityTransformation.IsEmpty();

    // Stage 2: pass sizes and level order.
    std::vector<uint32_t> sizes;
    if (compactChart) {
        sizes = {5, 4, 4, 3, 2};
    } else if (notEci2002Chart) {
        sizes = {5, 5, 5, 4, 3, 2};
    } else {
        sizes = {5, 5, 5, 4, 4, 3};
        bool irregular = false;
        if (n == 4 && !mapped) {
            // The three codes are the three pairs of the first three channels; one irregular pair
            // is enough to keep four levels in the fifth slice.
            for (uint32_t code : {3u, 5u, 6u}) {
                if (IsOverprintIrregular(code, chart)) {
                    irregular = true;
                    break;
                }
            }
        }
        if (!irregular) sizes[4] = 3;
    }
    // The order puts both ends first, so a prefix of two or more still spans the full range. Three
    // entries of the first list give 0, 0.5 and 1 after sorting; four add 0.8.
    const std::vector<double> order = !compactChart && n <= 4 && !notEci2002Chart
                                          ? std::vector<double>{0, 1, 0.5, 0.8, 0.2}
                                          : std::vector<double>{0, 1, 0.4, 0.7, 0.2};
    const double weights[6] = {70, 81, 87, 90, 92, 94};

    // Stage 3: one slice of the first three channels per black level.
    std::vector<double> blackNodes = {0.0};
    if (m_BlackChannel >= 0 && static_cast<uint32_t>(m_BlackChannel) < n) {
        blackNodes = grid.GetChannelGridSpec(static_cast<uint32_t>(m_BlackChannel));
    }
    std::vector<bool> mask(n, false);
    for (uint32_t c = 0; c < 3 && c < n; ++c) mask[c] = true;
    for (uint32_t p = 0; p < blackNodes.size(); ++p) {
        SetProgressTarget(weights[std::min<size_t>(p, 5)] * (n < 5 ? 90.0 : 75.0) / 100.0);
        std::vector<double> background(n, 0.0);
        if (m_BlackChannel >= 0 && static_cast<uint32_t>(m_BlackChannel) < n) background[m_BlackChannel] = blackNodes[p];
        // Black positions past the end of the list reuse its last, coarsest size.
        const uint32_t s = sizes[std::min<size_t>(p, sizes.size() - 1)];
        qvGridIndices slice(n);
        for (uint32_t c = 0; c < n; ++c) {
            if (!mask[c]) {
                slice.SetChannelGridSpec(c, {background[c]});
                continue;
            }
            std::vector<double> levels(order.begin(), order.begin() + std::min<size_t>(s, order.size()));
            for (double& v : levels) v = MapLevel(c, v);
            slice.SetChannelGridSpec(c, CellRefineUnique(levels));
        }
        std::vector<bool> flags(slice.GetNumElements(), false);
        if (p == 0 && !flags.empty()) {
            qvLabTriple paper;
            qvLabTriple solid;
            qvDeviceCoord zeros(n);
            qvDeviceCoord ones(n);
            for (uint32_t c = 0; c < n; ++c) ones[c] = 1.0;
            if (!GetAverageLabAt(chart, zeros, paper, 0.0025)) paper = qvLabTriple();
            if (!GetAverageLabAt(chart, ones, solid, 0.0025)) solid = qvLabTriple();
            // Only the first slice holds a node, the lighter end of the cube. Comparing the
            // measured L of the empty and the full patch picks the first or the last node, so the
            // choice follows the chart's polarity instead of assuming that zero is the lightest.
            flags[paper.L > solid.L ? 0 : flags.size() - 1] = true;
        }
        // Curves are fitted only for slices with at least four levels per channel. The weight of
        // 1.0 lets an accepted slice replace the nodes at its black level.
        FitSlice(chart, grid, slice, mask, background, flags, s > 3, *model, 1.0);
        StepProgress();
    }

    // Stage 4: extra colorants, each over its two closest primaries.
    if (n >= 5) {
        SetProgressTarget(90.0);
        auto solidOf = [&](uint32_t c) {
            qvDeviceCoord d(n);
            d[c] = 1.0;
            qvLabTriple lab;
            if (!GetAverageLabAt(chart, d, lab, 0.0025)) lab = qvLabTriple();
            return lab;
        };
        const qvLabTriple primaries[3] = {solidOf(0), solidOf(1), solidOf(2)};
        for (uint32_t c = 4; c < n; ++c) {
            const qvLabTriple x = solidOf(c);
            double dist[3];
            for (int i = 0; i < 3; ++i) {
                const double d = CellRefineDistance(x, primaries[i]);
                // Squared distances are enough here because they are only compared with each
                // other.
                dist[i] = d * d;
            }
            uint32_t pa = 0;
            uint32_t pb = 1;
            // The branches leave out the farthest primary. Squared distances of 900, 100 and 400
            // select channels 1 and 2, while 100, 900 and 400 select channels 0 and 2.
            if (dist[0] > dist[1] && dist[0] > dist[2]) {
                pa = 1;
                pb = 2;
            } else if (dist[1] <= dist[0]) {
                pa = 0;
                pb = 1;
            } else if (dist[1] > dist[2]) {
                pa = 0;
                pb = 2;
            }
            std::vector<bool> extraMask(n, false);
            extraMask[pa] = extraMask[pb] = extraMask[c] = true;
            qvGridIndices slice = grid;
            for (uint32_t ch = 0; ch < n; ++ch)
                if (!extraMask[ch]) slice.SetChannelGridSpec(ch, {0.0});
            std::vector<bool> flags(slice.GetNumElements(), true);
            for (uint64_t e = 0; e < flags.size(); ++e) {
                const std::vector<uint32_t>& index = slice.GetNodeIndices(e);
                // Frees nodes that contain the extra colorant with at most one of the two
                // primaries. Nodes without the extra colorant keep the earlier slice results, and
                // overprints of all three stay as they are. With four levels of the extra and five
                // of each primary, 3 x (5 + 5 - 1) = 27 nodes move.
                if (index[c] != 0 && (index[pa] == 0 || index[pb] == 0)) flags[e] = false;
            }
            FitSlice(chart, grid, slice, extraMask, std::vector<double>(n, 0.0), flags, false, *model, 1.0);
            StepProgress();
        }
    }

    // Stage 5.
    FitCurves(chart, *model);
    StepProgress();
    BlendWithPolynomialModel(chart, *model);

    // Stage 6: overprint planes, by the hue letters of the extra channels.
    const std::string colorants = qvSurfaceMeshFactory::GetColorantString(qvCountedPointer<qvForwardModel>(model));
    std::vector<double> zero(n, 0.0);
    // Ties a hue letter to channel pairs. If a channel with that letter exists, it is blended with
    // each of two primaries and then used as a solid background for the pair; otherwise the pair
    // is blended on an empty background.
    struct PlaneRule {
        char letter;
        uint32_t first, second;  // the pair without the extra channel
        uint32_t withFirst, withSecond;
    };
    const PlaneRule rules[3] = {{'R', 1, 2, 1, 2}, {'G', 0, 2, 2, 0}, {'B', 0, 1, 0, 1}};
    for (const PlaneRule& rule : rules) {
        const size_t i = colorants.find(rule.letter);
        if (i != std::string::npos && i < n) {
            const uint32_t extra = static_cast<uint32_t>(i);
            BlendOverprintPlane(rule.withFirst, extra, zero, chart, *model);
            BlendOverprintPlane(rule.withSecond, extra, zero, chart, *model);
            std::vector<double> background(n, 0.0);
            // This background of 1 makes BlendOverprintPlane use the last node of the extra
            // channel, the lower polynomial degree and the constant weight of one half.
            background[extra] = 1.0;
            BlendOverprintPlane(rule.first, rule.second, background, chart, *model);
        } else {
            BlendOverprintPlane(rule.first, rule.second, zero, chart, *model);
        }
    }

    // Stage 7: corners of the three-channel cube on four-channel ECI2002 charts.
    if (!notEci2002Chart && !compactChart && n == 4 && !mapped) {
        // Code 0 needs only three nodes per channel, so this corner can be refitted before the
        // grid grows to seven.
        RefitCornerNodes(chart, 0, *model, 0.8);
        const bool r = IsOverprintIrregular(3, chart);
        const bool g = IsOverprintIrregular(5, chart);
        const bool b = IsOverprintIrregular(6, chart);
        // Pairs that a polynomial describes well are blended towards it; irregular pairs are left
        // for the finer grid and the corner refits below.
        if (!r) BlendOverprintPlane(1, 2, zero, chart, *model);
        if (!g) BlendOverprintPlane(0, 2, zero, chart, *model);
        if (!b) BlendOverprintPlane(0, 1, zero, chart, *model);
        if (!(r && g && b)) FitCurves(chart, *model);
        if (r || g || b) {
            qvGridIndices seven = model->GetGrid().GetGrid();
            for (uint32_t c = 0; c < 3; ++c) {
                std::vector<double> nodes = seven.GetChannelGridSpec(c);
                // Moving the second-highest node and adding two more turns five nodes into the
                // seven that RefitCornerNodes requires: 0, 0.2, 0.5, 0.8, 1 becomes 0, 0.1, 0.2,
                // 0.5, 0.7, 0.85, 1.
                if (nodes.size() >= 2) nodes[nodes.size() - 2] = 0.7;
                nodes.push_back(0.85);
                nodes.push_back(0.1);
                seven.SetChannelGridSpec(c, CellRefineUnique(nodes));
            }
            // The model is sampled on the new grid before that grid is installed, so its current
            // shape carries over to the added nodes.
            GetNodeMeasurements(nullptr, model.Get(), seven, labs);
            model->SetGrid(seven, labs);
            FitCurves(chart, *model);
            StepProgress();
            // A single-channel corner is refitted when either irregular pair contains that
            // channel: channel 0, code 4, belongs to pairs g and b. The overprint corners follow,
            // each only for its own irregular pair.
            if (g || b) RefitCornerNodes(chart, 4, *model, 0.8);
            if (r || b) RefitCornerNodes(chart, 2, *model, 0.8);
            if (r || g) RefitCornerNodes(chart, 1, *model, 0.8);
            if (r) RefitCornerNodes(chart, 3, *model, 0.8);
            if (g) RefitCornerNodes(chart, 5, *model, 0.8);
            if (b) RefitCornerNodes(chart, 6, *model, 0.8);
        }
        StepProgress();
    }

    // Stage 8: final fits and a smoothing of the tone curves.
    SetProgressTarget(96.0);
    FitCurves(chart, *model);
    RefitRampNodes(chart, *model);
    StepProgress();
    for (uint32_t c = 0; c < model->GetCurveCount(); ++c) {
        const std::vector<double> x = model->GetCurveKnots(c);
        const std::vector<double> y = model->GetCurveValues(c);
        std::vector<double> deviation(x.size());
        // Interpolating the deviation from the identity, instead of the curve itself, reproduces a
        // straight curve exactly between unevenly spaced knots.
        for (size_t i = 0; i < x.size(); ++i) deviation[i] = y[i] - x[i];
        qv1DHermiteInterpolator offsets;
        offsets.SetKnots(x, deviation);
        offsets.SetNoOvershoot(true);
        std::vector<double> s(51);
        std::vector<double> v(51);
        for (int i = 0; i <= 50; ++i) {
            s[i] = i / 50.0;
            v[i] = s[i] + offsets.Evaluate(s[i]);
        }
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<double> before = v;
            // Reading from the copy keeps values already smoothed in this pass out of the next
            // average. The end samples are never changed, so the curve's ends stay put. Over two
            // passes, a lone bump of 0.09 spreads to 0.01, 0.02, 0.03, 0.02, 0.01, while evenly
            // rising stretches stay straight.
            for (int i = 1; i < 50; ++i) v[i] = (before[i - 1] + before[i] + before[i + 1]) / 3.0;
        }
        qv1DHermiteInterpolator smooth;
        smooth.SetKnots(s, v);
        smooth.SetNoOvershoot(true);
        std::vector<double> values(x.size());
        // The smoothed curve is read back at the original knots, so knot positions and count do
        // not change.
        for (size_t i = 0; i < x.size(); ++i) values[i] = smooth.Evaluate(x[i]);
        model->SetCurveValues(c, values);
    }
    StepProgress();

    // Stage 9: quality test.
    if (!IsModelWithinLimits(chart, *model, n < 5 ? 5.0 : 8.0, 40.0)) {
        throw qvModelIntegrityException("Unable to build forward model", QV_HERE);
    }
    return model;
}
