// The cellular model of a CMYK process from a P2P chart: a polynomial model
// of the CMY patches without black, linearisation curves from the ramps, a
// solid-black layer transformed onto the measured blacks, and a fit of the
// ramps, the covered diagonals, the greys and the central cell.
#include <cmath>
#include <string>

#include "ChartData/qvExtractSubChart.h"
#include "Curves/qvCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "ModelBuilders/qvMonochromaticModelBuilder.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kCellP2PPruneLimit = 25.0;
// Terms of the pruning polynomial (each exponent at most 2, degree at most 3)
// over three channels.
constexpr uint32_t kCellP2PPruneTerms = 17;
// The levels are in linearised values, after the channel curves. The node mask and node() below
// count on exactly five of them, with 0 first and 1 last, and on levels 2 and 3 (0.4 and 0.7)
// bounding the central cell.
const std::vector<double> kCellP2PCMYNodes = {0.0, 0.2, 0.4, 0.7, 1.0};
const std::vector<double> kCellP2PKnots = {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1.0};

double CellP2PDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

// Gives the build a chart of its own, so that pruning patches leaves the caller's chart as it was.
// The coordinate and Lab lists may be longer than the patch count, so they are cut to it; the list
// of ids is cut or padded with empty ids to the same length.
qvCountedPointer<qvChartData> CellP2PCopy(const qvChartData& source) {
    qvCountedPointer<qvChartData> copy(new qvChartData(source.GetReferenceWhite()));
    const uint32_t n = source.GetPatchCount();
    std::vector<qvDeviceCoord> coords(source.GetDeviceCoords().begin(), source.GetDeviceCoords().begin() + n);
    std::vector<qvLabTriple> labs(source.GetLabValues().begin(), source.GetLabValues().begin() + n);
    copy->SetLabData(source.GetDeviceSpace(), coords, labs);
    std::vector<std::string> names = source.GetSampleIds();
    names.resize(copy->GetPatchCount());
    copy->SetSampleIds(names);
    return copy;
}

// The exponent limits each channel's power and the degree the whole term. An empty model becomes
// an exception here, so callers can dereference the result without a test.
qvCountedPointer<qvForwardModel> CellP2PPolynomial(const qvChartData& chart, uint32_t exponent,
                                                   uint32_t degree) {
    qvPolynomialModelBuilder builder(exponent, degree);
    qvProgressFunction quiet(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(chart, quiet);
    if (model.IsEmpty()) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    return model;
}

qvLabTriple CellP2PEval(qvForwardModel& model, std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    qvLabTriple lab;
    model.Evaluate(d, lab);
    return lab;
}

}  // namespace

qvCountedPointer<qvForwardModel> qvCellularModelBuilder::BuildFromP2PChart(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetDeviceSpaceID() != "CMYK") return qvCountedPointer<qvForwardModel>();
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    // The copies below take the first GetPatchCount() entries of both lists, so shorter lists have
    // to be refused before that.
    if (chart.GetDeviceCoords().size() < chart.GetPatchCount() ||
        chart.GetLabValues().size() < chart.GetPatchCount()) {
        throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    }

    // Working charts.
    qvDeviceCoord lower(n);
    qvDeviceCoord upper(n);
    upper[0] = upper[1] = upper[2] = 1.0;
    // Black is held at 0 by both limits and left out of the mask, which gives a three-channel
    // chart for the CMY polynomials.
    const qvCountedPointer<qvChartData> cmySub = qvExtractSubChart(chart, lower, upper, {true, true, true, false});
    if (cmySub.IsEmpty() || cmySub->GetPatchCount() == 0) {
        throw qvArgumentInvalidException("Required patches missing from chart", QV_HERE);
    }
    qvCountedPointer<qvChartData> cmy = CellP2PCopy(*cmySub);
    qvCountedPointer<qvChartData> whole = CellP2PCopy(chart);

    // Outlier pruning against a small polynomial model of the CMY patches.
    qvCountedPointer<qvForwardModel> pruning = CellP2PPolynomial(*cmy, 2, 3);
    std::vector<double> errors;
    auto computeErrors = [&]() {
        errors.assign(cmy->GetPatchCount(), 0.0);
        for (uint32_t i = 0; i < cmy->GetPatchCount(); ++i) {
            qvLabTriple p;
            pruning->Evaluate(cmy->GetDeviceCoords()[i], p);
            errors[i] = CellP2PDistance(p, cmy->GetLabValues()[i]);
        }
    };
    computeErrors();
    // One patch goes per pass, the worst one, and the polynomial is fitted again before the next
    // is judged: an outlier pulls the fit and can make good patches look bad. An error of exactly
    // 25 stays.
    for (;;) {
        size_t worst = 0;
        for (size_t i = 1; i < errors.size(); ++i)
            if (errors[i] > errors[worst]) worst = i;
        if (errors.empty() || !(errors[worst] > kCellP2PPruneLimit)) break;
        // Exponents up to 2 and degree up to 3 over three channels give 20 - 3 = 17 terms, the
        // three pure cubes being left out. With 18 patches one may still go; with 17 the removal
        // would leave 16, too few to determine the terms, so the build stops.
        if (cmy->GetPatchCount() - 1 < kCellP2PPruneTerms) {
            throw qvArgumentInvalidException("Invalid chart", QV_HERE);
        }
        // The id is read before the removal, after which the index no longer stands for this
        // patch. The full chart numbers its patches differently, so the id links the two, and the
        // ramps and fits below also do without the patch.
        const std::string name = cmy->GetSampleId(static_cast<uint32_t>(worst));
        cmy->RemovePatch(static_cast<uint32_t>(worst));
        for (uint32_t i = 0; i < whole->GetPatchCount(); ++i) {
            if (whole->GetSampleId(i) == name) {
                whole->RemovePatch(i);
                break;
            }
        }
        pruning = CellP2PPolynomial(*cmy, 2, 3);
        computeErrors();
    }
    // The richer polynomial waits until the outliers are gone, since its extra terms would follow
    // them more closely. The paper and CMY-solid colours come from this model, not from single
    // patches.
    qvCountedPointer<qvForwardModel> cmyModel = CellP2PPolynomial(*cmy, 3, 4);
    const qvLabTriple w = CellP2PEval(*cmyModel, {0.0, 0.0, 0.0});
    const qvLabTriple k3 = CellP2PEval(*cmyModel, {1.0, 1.0, 1.0});

    // Ramp models and linearisation curves.
    std::vector<qvCountedPointer<qvCurve>> forward(n);
    std::vector<qvCountedPointer<qvCurve>> inverse(n);
    for (uint32_t c = 0; c < n; ++c) {
        qvDeviceCoord rampLower(n);
        qvDeviceCoord rampUpper(n);
        rampUpper[c] = 1.0;
        std::vector<bool> mask(n, false);
        mask[c] = true;
        const qvCountedPointer<qvChartData> ramp = qvExtractSubChart(*whole, rampLower, rampUpper, mask);
        if (ramp.IsEmpty()) throw qvArgumentInvalidException("Invalid chart: contains no patches", QV_HERE);
        qvMonochromaticModelBuilder rampBuilder;
        qvProgressFunction quiet(0.0, 100.0);
        qvCountedPointer<qvForwardModel> rampModel = rampBuilder.BuildForwardModel(*ramp, quiet);
        if (rampModel.IsEmpty()) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
        // s gathers the path length in Lab along the ramp in 100 steps, beginning at the
        // polynomial's paper colour w. Equal steps of the resulting curve are therefore about
        // equal colour differences.
        std::vector<double> s(101, 0.0);
        qvLabTriple previous = w;
        for (int i = 1; i <= 100; ++i) {
            const qvLabTriple p = CellP2PEval(*rampModel, {i / 100.0});
            s[i] = s[i - 1] + CellP2PDistance(p, previous);
            previous = p;
        }
        // A ramp without any colour change has no length to divide by. The negated comparison also
        // catches NaN.
        if (!(s[100] > 0.0) || !std::isfinite(s[100])) {
            throw qvInvalidOperationException("Attempt to invert a non-monotonic curve", QV_HERE);
        }
        for (double& v : s) v /= s[100];
        qv1DLinearInterpolator arc;
        arc.SetKnots(s, 0.0, 1.0);
        // With s[20] = 30 and s[100] = 75, the curve value at knot 0.2 is 30 / 75 = 0.4, so the
        // inverse curve takes 0.4 back to 0.2. Dividing by the last value makes the curve end at
        // exactly 1.
        std::vector<double> y(kCellP2PKnots.size(), 0.0);
        for (size_t j = 1; j < kCellP2PKnots.size(); ++j) y[j] = arc.Evaluate(kCellP2PKnots[j]);
        const double last = y.back();
        for (double& v : y) v /= last;
        forward[c] = qvCountedPointer<qvCurve>(
            new qvCurve(false, kCellP2PKnots, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        inverse[c] = forward[c]->CreateInverseCurve();
    }

    // No-black layer.
    qvCellularForwardModel noBlack(qvDeviceSpace::CMYSpace, 2.0);
    qvGridIndices cmyGrid(3);
    cmyGrid.SetAllChannelsGridSpec(kCellP2PCMYNodes);
    std::vector<qvLabTriple> labs;
    // The nodes are linearised levels while the polynomial takes device values, hence the inverse
    // curves. Channel 0 varies slowest and the last channel fastest; the later grids and node()
    // use the same order.
    for (double gc : kCellP2PCMYNodes)
        for (double gm : kCellP2PCMYNodes)
            for (double gy : kCellP2PCMYNodes)
                labs.push_back(CellP2PEval(*cmyModel, {inverse[0]->Evaluate(gc), inverse[1]->Evaluate(gm),
                                                       inverse[2]->Evaluate(gy)}));
    noBlack.SetGrid(cmyGrid, labs);

    // Normalising transform A: paper to (0, 0, 0), CMY black to (1, 0, 0).
    const double dLW = k3.L - w.L;
    const double ha = -(w.a - k3.a) / (w.L - k3.L);
    const double hb = -(w.b - k3.b) / (w.L - k3.L);
    // x is the share of the lightness drop from paper to CMY black: with L of 95 and 25, a colour
    // of L 60 gets x = 0.5. The terms ha and hb take out the a and b drift along that axis, so CMY
    // black has zero in both other coordinates.
    auto normalise = [&](const qvLabTriple& v, double& x, double& yv, double& z) {
        const double uL = (v.L - w.L) / dLW;
        const double ua = (v.a - w.a) / dLW;
        const double ub = (v.b - w.b) / dLW;
        x = uL;
        yv = ua + ha * uL;
        z = ub + hb * uL;
    };

    // Black references.
    qvLabTriple labK;
    qvDeviceCoord solid(4);
    solid[3] = 1.0;
    if (!GetAverageLabAt(*whole, solid, labK, 0.0025)) {
        throw qvArgumentInvalidException("Required patches missing from chart", QV_HERE);
    }
    qvLabTriple labCMYK;
    qvDeviceCoord four(4);
    four[0] = four[1] = four[2] = four[3] = 1.0;
    // The four-ink solid is optional. Without it, its L is set below black by 12% of the
    // paper-to-CMY-black range: L of 95, 25 and 16 for black give 16 - 0.12 * 70 = 7.6. Keeping
    // black's a and b means no colour drift.
    if (!GetAverageLabAt(*whole, four, labCMYK, 0.0025)) {
        labCMYK.L = std::min(100.0, std::max(0.0, labK.L - 0.12 * (w.L - k3.L)));
        labCMYK.a = labK.a;
        labCMYK.b = labK.b;
    }
    const double dL = labK.L - labCMYK.L;
    // The lower limit of 0.1 keeps the layer darkening with x even where the four-ink patch
    // measures no darker than black alone.
    const double d = dL < 0.1 ? 0.1 : std::min(dL, 100.0);
    // Carries normalised colours onto the measured blacks: x = 0 gives labK, and x = 1 with the
    // others at 0 gives labCMYK when d is not limited. The minus signs before d * yv and d * z
    // undo the sign that the negative dLW put into them.
    auto blackLayer = [&](double x, double yv, double z) {
        qvLabTriple out;
        out.L = labK.L - d * x;
        out.a = labK.a - d * yv - (labK.a - labCMYK.a) * x;
        out.b = labK.b - d * z - (labK.b - labCMYK.b) * x;
        return out;
    };

    // Solid-black layer from the no-black layer's corners.
    qvCellularForwardModel solidBlack(qvDeviceSpace::CMYSpace, 2.0);
    qvGridIndices cornerGrid(3);
    cornerGrid.SetAllChannelsGridSpec({0.0, 1.0});
    labs.clear();
    for (double c : {0.0, 1.0})
        for (double m : {0.0, 1.0})
            for (double y : {0.0, 1.0}) {
                double x = 0.0, yv = 0.0, z = 0.0;
                normalise(CellP2PEval(noBlack, {c, m, y}), x, yv, z);
                // The corrections bend the coordinates but keep the end points: x of 0 and 1 and
                // zero yv and zv stay put, so paper still lands on black and CMY black on the
                // four-ink colour.
                const double x2 = x * (1.0 - 0.0385156 * (x - 1.0));
                const double y2 = yv * (1.55526 + 0.209041 * yv);
                const double z2 = z * (1.32185 + 0.301903 * z);
                labs.push_back(blackLayer(x2, y2, z2));
            }
    solidBlack.SetGrid(cornerGrid, labs);

    // Two-layer model, then the result's three black layers.
    qvCellularForwardModel twoLayer(qvDeviceSpace::CMYKSpace, 2.0);
    qvGridIndices twoGrid(4);
    for (uint32_t c = 0; c < 3; ++c) twoGrid.SetChannelGridSpec(c, kCellP2PCMYNodes);
    twoGrid.SetChannelGridSpec(3, {0.0, 1.0});
    labs.clear();
    for (double c : kCellP2PCMYNodes)
        for (double m : kCellP2PCMYNodes)
            for (double y : kCellP2PCMYNodes)
                for (double k : {0.0, 1.0})
                    labs.push_back(CellP2PEval(k >= 0.5 ? solidBlack : noBlack, {c, m, y}));
    twoLayer.SetGrid(twoGrid, labs);

    qvCountedPointer<qvCellularForwardModel> result(new qvCellularForwardModel(qvDeviceSpace::CMYKSpace, 2.0));
    qvGridIndices grid(4);
    for (uint32_t c = 0; c < 3; ++c) grid.SetChannelGridSpec(c, kCellP2PCMYNodes);
    grid.SetChannelGridSpec(3, {0.0, 0.4, 1.0});
    labs.clear();
    for (double c : kCellP2PCMYNodes)
        for (double m : kCellP2PCMYNodes)
            for (double y : kCellP2PCMYNodes)
                for (double k : {0.0, 0.4, 1.0}) {
                    qvLabTriple lab = CellP2PEval(twoLayer, {c, m, y, k});
                    // The middle layer is interpolated between no black and solid black, then a
                    // and b shrink by about 3% with L unchanged, for instance a of 40 to 38.83.
                    // The exact comparison holds because k comes from the same literal.
                    if (k == 0.4) {
                        lab.a *= 0.9707;
                        lab.b *= 0.9707;
                    }
                    labs.push_back(lab);
                }
    result->SetGrid(grid, labs);
    // From here the result takes device values: its curves do the linearising that the inverse
    // curves undid when the nodes were filled. Knots go in before the values, which are one per
    // knot.
    for (uint32_t c = 0; c < 4; ++c) result->SetCurveKnots(c, kCellP2PKnots);
    for (uint32_t c = 0; c < n; ++c) result->SetCurveValues(c, forward[c]->Evaluate(kCellP2PKnots));

    // Fitting.
    FitCurves(*whole, *result);
    // All 375 nodes start fixed, and the lines below free at most 36. The others keep the values
    // derived above, including every overprint of CMY with black.
    std::vector<bool> mask(5 * 5 * 5 * 3, true);
    // Must follow the order in which the labs were pushed, black fastest: node(1, 0, 0, 0) is 75
    // and node(4, 4, 4, 2) is 374.
    auto node = [](uint32_t c, uint32_t m, uint32_t y, uint32_t k) { return ((c * 5 + m) * 5 + y) * 3 + k; };
    // Frees the two black ramp nodes; the paper node at index 0 stays fixed.
    mask[node(0, 0, 0, 1)] = mask[node(0, 0, 0, 2)] = false;
    for (uint32_t i = 1; i <= 4; ++i) {
        mask[node(i, 0, 0, 0)] = mask[node(0, i, 0, 0)] = mask[node(0, 0, i, 0)] = false;
    }
    auto diagonalPatches = [&](uint32_t a, uint32_t b) {
        qvDeviceCoord lo(4);
        qvDeviceCoord hi(4);
        lo[a] = lo[b] = -1.0;
        const qvCountedPointer<qvChartData> diagonal = qvExtractSubChart(*whole, lo, hi, {true, true, true, true});
        return diagonal.IsEmpty() ? 0u : diagonal->GetPatchCount();
    };
    // A two-ink diagonal is freed only when at least 11 patches cover it, so that the measurements
    // can carry its four nodes. Otherwise they keep their starting values.
    if (diagonalPatches(1, 2) >= 11)
        for (uint32_t i = 1; i <= 4; ++i) mask[node(0, i, i, 0)] = false;
    if (diagonalPatches(0, 2) >= 11)
        for (uint32_t i = 1; i <= 4; ++i) mask[node(i, 0, i, 0)] = false;
    if (diagonalPatches(0, 1) >= 11)
        for (uint32_t i = 1; i <= 4; ++i) mask[node(i, i, 0, 0)] = false;
    for (uint32_t i = 1; i <= 4; ++i) mask[node(i, i, i, 0)] = false;
    // Frees the eight corners of the cell between 0.4 and 0.7; two of them, on the grey diagonal,
    // are already free.
    for (uint32_t c = 2; c <= 3; ++c)
        for (uint32_t m = 2; m <= 3; ++m)
            for (uint32_t y = 2; y <= 3; ++y) mask[node(c, m, y, 0)] = false;
    FitModel(*whole, *result, mask, {});
    // The curves were fitted to the starting nodes, so they are fitted once more now that the
    // nodes have moved.
    FitCurves(*whole, *result);
    return qvCountedPointer<qvForwardModel>(result);
}
