/*
 * Builds a tint-to-Lab model for one-channel charts and registers itself with the model factory.
 * Build sends the patches through the discontinuity curves, if there are any, and averages them;
 * FitChart sorts them by tint, and FitCurves turns them into dense target samples and adjusts Lab
 * values at nine knots. The minimizer calls back into Residuals, which rebuilds the shared model
 * from the trial knots and measures it against the samples. So the model must exist before
 * FitChart, and the samples must be filled before the minimizer starts.
 */
#include "ModelBuilders/qvMonochromaticModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "ChartData/qvCreateAveragedChart.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

namespace {

// Tint positions in ascending order from 0 to 1, closest together near the paper end. Three Lab
// components at nine knots make 27 fitted values.
const double kMonoBuilderKnots[9] = {0, 0.025, 0.1, 0.25, 0.45, 0.6, 0.75, 0.9, 1};

// The registration is a side effect of initializing this constant; the comma operator drops the
// call's own result and stores true.
const bool kMonoBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kMonochromeBuilder,
                                                 &qvMonochromaticModelBuilder::CreateForChart),
     true);

}  // namespace

qvChartBasedModelBuilder* qvMonochromaticModelBuilder::CreateForChart(uint32_t) {
    return new qvMonochromaticModelBuilder();
}

qvMonochromaticModelBuilder::qvMonochromaticModelBuilder() : paperLab() {}

qvMonochromaticModelBuilder::~qvMonochromaticModelBuilder() = default;

// Sorting brings equal tints together and puts the extremes at the ends. Tints 0, 0.25, 0.25, 0.5,
// 0.75 and 1 count as five distinct ones and pass. Build does not repeat this test.
bool qvMonochromaticModelBuilder::IsChartSupported(const qvChartData& chart) {
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    if (chart.GetDeviceSpace().GetNumChannels() != 1 || coords.empty() || labs.empty() ||
        labs.size() != coords.size()) {
        return false;
    }
    std::vector<double> tints;
    for (const qvDeviceCoord& d : coords) {
        if (d.GetNumChannels() < 1) return false;
        tints.push_back(d[0]);
    }
    std::sort(tints.begin(), tints.end());
    size_t distinct = 1;
    for (size_t i = 1; i < tints.size(); ++i) {
        if (tints[i] != tints[i - 1]) ++distinct;
    }
    return distinct >= 5 && tints.front() <= 0.005 && tints.back() >= 0.995;
}

qvCountedPointer<qvForwardModel> qvMonochromaticModelBuilder::Build(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetNumChannels() != 1) {
        throw qvArgumentOutOfRangeException("More than one channel in chart", QV_HERE);
    }
    if (chart.GetPatchCount() == 0) {
        throw qvArgumentInvalidException("Invalid chart: contains no patches", QV_HERE);
    }
    const uint32_t count = chart.GetPatchCount();
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    if (coords.size() < count || labs.size() < count) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    qvCountedPointer<qvChartData> working(new qvChartData(chart));
    const qvCountedPointer<qvDeviceCoordTransformation>& curves = m_DiscontinuityTransformation;
    if (!curves.IsEmpty()) {
        if (curves->outputDeviceSpace.GetNumChannels() != 1) {
            throw qvArgumentInvalidException(
                "Number of channels in chart does not match discontinuous curve set", QV_HERE);
        }
        std::vector<qvDeviceCoord> keptCoords;
        std::vector<qvLabTriple> keptLabs;
        std::vector<std::string> keptIds;
        for (uint32_t p = 0; p < count; ++p) {
            qvDeviceCoord out(1);
            curves->DeviceToDevice(coords[p], out);
            // A printed tint that the curves map to 0 is dropped, as it would otherwise share tint
            // 0 with the bare paper and pull on the paper colour. The paper patch itself has an
            // input of 0 and stays.
            if (coords[p].GetNumChannels() >= 1 && coords[p][0] > 0.0 && out[0] == 0.0) continue;
            keptCoords.push_back(out);
            keptLabs.push_back(labs[p]);
            keptIds.push_back(chart.GetSampleId(p));
        }
        working = qvCountedPointer<qvChartData>(new qvChartData(chart.GetReferenceWhite()));
        if (!keptCoords.empty()) working->SetLabData(chart.GetDeviceSpace(), keptCoords, keptLabs);
        working->SetSampleIds(keptIds);
    }
    // Checked a second time because the curves may have mapped every patch of the chart to 0.
    if (working->GetPatchCount() == 0) {
        throw qvArgumentInvalidException("Invalid chart: contains no patches", QV_HERE);
    }
    const std::vector<qvCountedPointer<qvChartData>> list{working};
    qvCountedPointer<qvChartData> averaged(qvCreateAveragedChart(list, true));
    SetProgressStepSize(1.0, 0.5);
    model = qvCountedPointer<qvMonochromaticForwardModel>(
        new qvMonochromaticForwardModel(qvDeviceSpace::GraySpace));
    if (averaged.IsEmpty() || !FitChart(*averaged)) {
        throw qvInvalidOperationException("Failed to build forward model", QV_HERE);
    }
    // The fit ran on tints that had already passed the curves, so the model has to sit behind them
    // to accept the chart's own tints.
    const qvCountedPointer<qvForwardModel> result = BehindDiscontinuities(qvCountedPointer<qvForwardModel>(model));
    SetProgressTarget(100.0);
    StepProgress();
    return result;
}

bool qvMonochromaticModelBuilder::FitChart(const qvChartData& averaged) {
    if (averaged.GetDeviceSpace().GetNumChannels() != 1) return false;
    const uint32_t count = averaged.GetPatchCount();
    const auto& coords = averaged.GetDeviceCoords();
    const auto& labs = averaged.GetLabValues();
    if (coords.size() < count || labs.size() < count) return false;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    for (size_t p : order) {
        if (coords[p].GetNumChannels() < 1) return false;
    }
    // Sorting indices keeps coordinates and Lab values paired. The sort is stable, so among equal
    // tints the loop below keeps the one that comes first in the chart; a repeated tint would give
    // the interpolation an interval of zero width.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return coords[x][0] < coords[y][0]; });
    std::vector<qvDeviceCoord> tintCoords;
    std::vector<qvLabTriple> tintLabs;
    std::vector<double> t, l, a, b;
    for (size_t p : order) {
        if (!t.empty() && coords[p][0] == t.back()) continue;
        t.push_back(coords[p][0]);
        tintCoords.push_back(coords[p]);
        tintLabs.push_back(labs[p]);
        l.push_back(labs[p].L);
        a.push_back(labs[p].a);
        b.push_back(labs[p].b);
    }
    if (t.empty()) return false;
    paperLab = tintLabs[0];
    model->SetFromData(paperLab, tintCoords, tintLabs);
    FitCurves(t, l, a, b);
    return true;
}

// Draws one curve through the measured values of a single Lab component and uses it twice: for the
// dense samples that serve as fit targets, and for the start values at the knots.
void qvMonochromaticModelBuilder::InitChannelParameters(
    const std::vector<double>& tints, const std::vector<double>& values,
    const std::vector<double>& knots, qvParameterVector& part, std::vector<double>& sampleX,
    std::vector<double>& sampleY, double low, double high) {
    qv1DHermiteInterpolator curve;
    curve.SetNoOvershoot(true);
    curve.SetKnots(tints, values);
    sampleX.clear();
    sampleY.clear();
    for (size_t i = 0; i + 1 < tints.size(); ++i) {
        const double delta = tints[i + 1] - tints[i];
        // Samples lie about 0.01 apart, with at least three points per interval: a gap of 0.1
        // gives 11 points, while a gap of 0.01 would give 2 and is raised to 3. The minimum also
        // keeps m - 1 above zero.
        uint32_t m = static_cast<uint32_t>(delta / 0.01 + 0.5) + 1;
        if (m < 3) m = 3;
        // After the first interval j starts at 1, because its point 0 is the end of the interval
        // before. Tints 0, 0.1 and 0.2 give 11 + 10 = 21 samples.
        for (uint32_t j = i == 0 ? 0 : 1; j < m; ++j) {
            const double x = tints[i] + j * delta / (m - 1);
            sampleX.push_back(x);
            sampleY.push_back(curve.Evaluate(x));
        }
    }
    std::vector<double> start(knots.size());
    for (size_t k = 0; k < knots.size(); ++k) start[k] = curve.Evaluate(knots[k]);
    part = qvParameterVector(start);
    part.SetStatus(std::vector<qvParameterStatus>(knots.size(), qvParameterBounded));
    // A knot value may move by 5 percent of the range, but by no more than 7: that is 5 for L*,
    // and 7 instead of 15 for a* and b*. The limits are clipped to the range, so an L* start of 98
    // is bounded by 93 and 100.
    double delta = 0.05 * (high - low);
    if (delta > 7.0) delta = 7.0;
    if (delta < 0.0) delta = 0.0;
    std::vector<double> lower(knots.size()), upper(knots.size());
    for (size_t k = 0; k < knots.size(); ++k) {
        lower[k] = std::min(high, std::max(low, start[k] - delta));
        upper[k] = std::min(high, std::max(low, start[k] + delta));
    }
    part.SetBounds(lower, upper);
}

void qvMonochromaticModelBuilder::FitCurves(const std::vector<double>& tints,
                                            const std::vector<double>& l,
                                            const std::vector<double>& a,
                                            const std::vector<double>& b) {
    std::vector<double> knots(std::begin(kMonoBuilderKnots), std::end(kMonoBuilderKnots));
    std::vector<double> t = tints, wl = l, wa = a, wb = b;
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        const qvDeviceCoordTransformation& curves = *m_DiscontinuityTransformation;
        qvDeviceCoord at(curves.outputDeviceSpace.GetNumChannels());
        curves.DeviceToDevice(curves.XDiscontinuities, at);
        const double d = at.GetNumChannels() > 0 ? at[0] : 0.0;
        // Squeezes the knots from 0..1 into d..1, with d the tint the curves give at their
        // discontinuities. For d = 0.1 the knot 0.25 moves to 1 - 0.75 * 0.9 = 0.325. Measured
        // points below d are left out to match.
        for (double& k : knots) k = 1.0 - (1.0 - k) * (1.0 - d);
        std::vector<double> kt, kl, ka, kb;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] < d) continue;
            kt.push_back(t[i]);
            kl.push_back(wl[i]);
            ka.push_back(wa[i]);
            kb.push_back(wb[i]);
        }
        t.swap(kt);
        wl.swap(kl);
        wa.swap(ka);
        wb.swap(kb);
    }
    // The knot positions travel with the parameters so that Residuals can read them, but they are
    // fixed and do not move.
    qvParameterVector knotPart(knots);
    knotPart.SetStatus(std::vector<qvParameterStatus>(knots.size(), qvParameterFixed));
    qvParameterVector lPart, aPart, bPart;
    // Each call fills sampleTints anew, with the same content because it depends on t alone. That
    // is what keeps sampleL, sampleA and sampleB aligned with it.
    InitChannelParameters(t, wl, knots, lPart, sampleTints, sampleL, 0.0, 100.0);
    InitChannelParameters(t, wa, knots, aPart, sampleTints, sampleA, -150.0, 150.0);
    InitChannelParameters(t, wb, knots, bPart, sampleTints, sampleB, -150.0, 150.0);
    sampleTargets.clear();
    for (size_t j = 0; j < sampleTints.size(); ++j) {
        sampleTargets.push_back({sampleL[j], sampleA[j], sampleB[j]});
    }
    qvCompositeParameterVector parameters({knotPart, lPart, aPart, bPart});
    qvLevenbergMarquardt minimizer(this);
    minimizer.tolerance = 1e-10;
    minimizer.Minimize(parameters);
    model->SetFromData(paperLab, knotCoords, knotLabs);
}

// Expects the parts in the order FitCurves gives them: knot tints, L*, a*, b*. Each sample yields
// one residual, its Lab distance from the target; differences of 3, 4 and 0 give 5. The sum of
// squares is therefore the sum of squared Lab distances.
double qvMonochromaticModelBuilder::Residuals(const qvParameterVector& parameters,
                                              std::vector<double>& residuals) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr || composite->GetPartCount() < 4) {
        throw qvArgumentInvalidException("The fit's composite parameters are required", QV_HERE);
    }
    for (uint32_t i = 0; i < 4; ++i) composite->GetPart(i).GetValues(partValues[i]);
    knotCoords.clear();
    knotLabs.clear();
    for (size_t k = 0; k < partValues[0].size(); ++k) {
        qvDeviceCoord d(1);
        d[0] = partValues[0][k];
        knotCoords.push_back(d);
        knotLabs.push_back({partValues[1].at(k), partValues[2].at(k), partValues[3].at(k)});
    }
    // During the fit the first knot's Lab also serves as the paper colour, so the paper follows
    // the trial values.
    model->SetFromData(knotLabs.front(), knotCoords, knotLabs);
    residuals.assign(sampleTints.size(), 0.0);
    qvDeviceCoord x(1);
    for (size_t j = 0; j < sampleTints.size(); ++j) {
        x[0] = sampleTints[j];
        qvLabTriple lab;
        model->Evaluate(x, lab);
        const qvLabTriple& target = sampleTargets[j];
        residuals[j] = std::sqrt((lab.L - target.L) * (lab.L - target.L) +
                                 (lab.a - target.a) * (lab.a - target.a) +
                                 (lab.b - target.b) * (lab.b - target.b));
    }
    return 0.0;
}
