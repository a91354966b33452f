/*
 * Fits one ink's spectral primary in two stages that share the builder's members. Build picks the
 * paper and solid spectra and passes them to BuildFromPaperAndSolid, which loads the ink amounts,
 * the target colours and a new primary into the members. The minimiser then calls back Residuals,
 * which writes trial parameters into that primary through ApplyParameters and compares predicted
 * with measured colours. BuildBandCurves reads the same members and starts from the settled
 * parameters, so it has to follow the fit. A completed build empties the members again.
 */
#include "SpectralModels/qvSpectralPrimaryBuilder.h"

#include <algorithm>

#include "ChartData/qvSpectralChartData.h"
#include "ForwardModels/qvPolynomial.h"
#include "SpectralModels/qvSpectralPrediction.h"
#include "Minimization/qv1DPolynomialBuilder.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvException.h"
#include "Utilities/qvMedianDistanceWeightedMean.h"

namespace {

// Bounds of the base correction and of the Saunderson coefficients.
constexpr double kPrimaryBuilderBaseLower[5] = {0.0, 0.0, 0.5, -0.2, -0.5};
constexpr double kPrimaryBuilderBaseUpper[5] = {3.0, 3.0, 5.0, 0.2, 1.5};
constexpr double kPrimaryBuilderSaundLower[3] = {0.0, 0.0, 0.0};
constexpr double kPrimaryBuilderSaundUpper[3] = {0.2, 0.2, 0.99};

void qvPrimaryBuilderCheckChart(const qvSpectralChartData& chart) {
    // A chart without channels has no ink amounts: it is refused like one of
    // two or more.
    if (chart.GetDeviceSpace().GetNumChannels() != 1) {
        throw qvArgumentInvalidException("Must be single channel chart data", QV_HERE);
    }
    if (chart.GetDeviceCoords().size() != chart.GetSpectra().size() ||
        chart.GetLabValues().size() != chart.GetSpectra().size()) {
        throw qvArgumentInvalidException("Chart data sizes differ", QV_HERE);
    }
}

// The L*, a* and b* polynomials of degree `degree` through the samples,
// passing exactly through the fixed colours.
std::vector<qvCountedPointer<qvPolynomial>> qvPrimaryBuilderPath(
    uint32_t degree, const std::vector<double>& x, const std::vector<qvLabTriple>& lab,
    const std::vector<double>& u, const std::vector<qvLabTriple>& fixed) {
    qv1DPolynomialBuilder builder(degree);
    builder.m_dRegularization = 1e-6;
    // The patches come as Lab triples but the builder wants one row per output, so samples and
    // pinned colours are turned into rows in the order L, a, b. qvPrimaryBuilderAt relies on that
    // order when it reads the polynomials back.
    std::vector<std::vector<double>> y(3), w(3);
    for (const qvLabTriple& c : lab) {
        y[0].push_back(c.L);
        y[1].push_back(c.a);
        y[2].push_back(c.b);
    }
    for (const qvLabTriple& c : fixed) {
        w[0].push_back(c.L);
        w[1].push_back(c.a);
        w[2].push_back(c.b);
    }
    return builder.Build(x, y, u, w);
}

qvLabTriple qvPrimaryBuilderAt(const std::vector<qvCountedPointer<qvPolynomial>>& path, double t) {
    const std::vector<double> at = {t};
    return {path[0]->Evaluate(at), path[1]->Evaluate(at), path[2]->Evaluate(at)};
}

}  // namespace

qvSpectralPrimaryBuilder::qvSpectralPrimaryBuilder() = default;

qvSpectralPrimaryBuilder::~qvSpectralPrimaryBuilder() = default;

qvCountedPointer<qvSpectralPrimary> qvSpectralPrimaryBuilder::Build(const qvSpectralChartData& chart) {
    qvPrimaryBuilderCheckChart(chart);
    std::vector<qvStdSpectrum> papers, solids;
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvStdSpectrum>& spectra = chart.GetSpectra();
    for (size_t i = 0; i < coords.size(); ++i) {
        const double v = coords[i][0];
        // The limits allow for rounding in the chart: 0.9999995 counts as solid, 0.999 as neither.
        if (v < 1e-6) papers.push_back(spectra[i]);
        if (v > 0.999999) solids.push_back(spectra[i]);
    }
    const qvStdSpectrum paper = qvMedianDistanceWeightedMean(papers);
    const qvStdSpectrum solid = qvMedianDistanceWeightedMean(solids);
    return BuildFromPaperAndSolid(paper, solid, chart);
}

qvCountedPointer<qvSpectralPrimary> qvSpectralPrimaryBuilder::BuildFromPaperAndSolid(
    const qvStdSpectrum& paper, const qvStdSpectrum& solid, const qvSpectralChartData& chart) {
    qvPrimaryBuilderCheckChart(chart);
    qvCountedPointer<qvSpectralPrimary> result(new qvSpectralPrimary());
    // Paper and solid alike would leave the ink amounts without effect on the spectrum. The test
    // comes before the members are filled, so a refusal leaves them untouched.
    if (paper == solid) throw qvArgumentInvalidException("Solid and Paper spectra must be different", QV_HERE);
    result->SetPaper(paper);
    result->SetSolid(solid);
    // Amounts are appended one by one, so leftovers of a build that ended in an exception must go
    // first; the target colours are replaced whole.
    m_InkAmounts.clear();
    for (const qvDeviceCoord& d : chart.GetDeviceCoords()) m_InkAmounts.push_back(d[0]);
    m_TargetColours = chart.GetLabValues();
    m_Primary = result;
    m_Primary->ResetBaseCorrection();
    m_Primary->ClearSpectralInterpolators();
    // Comes last because the state it refreshes depends on the spectra and the correction set
    // above; ApplyParameters calls it after a change for the same reason.
    m_Primary->UpdateInternalSpectra();
    qvCompositeParameterVector parameters;
    // Four of the eight parameters are free in this fit: the first three of the base correction
    // and the third Saunderson coefficient.
    MakeParameterVector(true, true, parameters);
    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 30;
    minimizer.relativeTolerance = 5e-5;
    minimizer.restart = false;
    minimizer.Minimize(parameters);
    // The minimiser's last trial step may have been a rejected one and still sit in the primary,
    // so the resulting parameters are written once more.
    ApplyParameters(parameters);
    BuildBandCurves();
    m_InkAmounts.clear();
    m_TargetColours.clear();
    m_Primary = qvCountedPointer<qvSpectralPrimary>();
    return result;
}

void qvSpectralPrimaryBuilder::MakeParameterVector(bool toneFitting, bool internalReflectionFitting,
                                                   qvCompositeParameterVector& parameters) {
    if (m_Primary.IsEmpty()) throw qvArgumentInvalidException("Invalid object", QV_HERE);
    qvParameterVector base(m_Primary->m_BaseCorr);
    std::vector<qvParameterStatus> status(5, qvParameterFixed);
    for (uint32_t i = 0; i < 3; ++i) status[i] = toneFitting ? qvParameterBounded : qvParameterFixed;
    base.SetStatus(status);
    base.SetBounds(std::vector<double>(kPrimaryBuilderBaseLower, kPrimaryBuilderBaseLower + 5),
                   std::vector<double>(kPrimaryBuilderBaseUpper, kPrimaryBuilderBaseUpper + 5));
    parameters.AppendChild(base);
    qvParameterVector saunderson(m_Primary->m_SaundCoeff);
    saunderson.SetStatus(std::vector<qvParameterStatus>(3, qvParameterFixed));
    saunderson.SetBounds(std::vector<double>(kPrimaryBuilderSaundLower, kPrimaryBuilderSaundLower + 3),
                         std::vector<double>(kPrimaryBuilderSaundUpper, kPrimaryBuilderSaundUpper + 3));
    if (internalReflectionFitting) saunderson.SetStatus(2, qvParameterBounded);
    parameters.AppendChild(saunderson);
}

void qvSpectralPrimaryBuilder::ApplyParameters(const qvCompositeParameterVector& parameters) {
    if (m_Primary.IsEmpty()) throw qvArgumentInvalidException("Invalid object", QV_HERE);
    if (parameters.GetPartCount() != 2) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
    const qvParameterVector& base = parameters.GetPart(0);
    const qvParameterVector& saunderson = parameters.GetPart(1);
    // A part without free entries cannot have moved in the fit, so the primary keeps its values
    // and the update is spared.
    if (base.GetFreeCount() > 0) {
        base.GetValues(m_Primary->m_BaseCorr);
        m_Primary->UpdateInternalSpectra();
    }
    if (saunderson.GetFreeCount() > 0) {
        saunderson.GetValues(m_Primary->m_SaundCoeff);
        m_Primary->UpdateInternalSpectra();
    }
}

// Evaluating has a side effect: the trial parameters stay in the primary. Three residuals are
// stored per patch, so the a* difference of patch 2 is at index 7. The differences travel in the
// vector; the return value is a constant 0.
double qvSpectralPrimaryBuilder::Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
    const size_t count = m_InkAmounts.size();
    if (residuals.size() != 3 * count) residuals.resize(3 * count, 0.0);
    ApplyParameters(*composite);
    for (size_t i = 0; i < count; ++i) {
        const qvLabTriple& lab = m_SpectralConvert.SpectralToLab(m_Primary->ComputeSpectrum(m_InkAmounts[i]));
        residuals[3 * i] = lab.L - m_TargetColours[i].L;
        residuals[3 * i + 1] = lab.a - m_TargetColours[i].a;
        residuals[3 * i + 2] = lab.b - m_TargetColours[i].b;
    }
    return 0.0;
}

void qvSpectralPrimaryBuilder::BuildBandCurves() {
    if (m_InkAmounts.size() != m_TargetColours.size() || m_Primary.IsEmpty()) {
        throw qvArgumentInvalidException("Invalid function data", QV_HERE);
    }
    std::vector<double> high;
    std::vector<qvLabTriple> highLab;
    for (size_t i = 0; i < m_InkAmounts.size(); ++i) {
        if (m_InkAmounts[i] > 0.74) {
            high.push_back(m_InkAmounts[i]);
            highLab.push_back(m_TargetColours[i]);
        }
    }
    const qvStdSpectrum paper = m_Primary->GetPaper();
    const qvStdSpectrum solid = m_Primary->GetSolid();
    const qvLabTriple solidLab = m_SpectralConvert.SpectralToLab(solid);
    const qvLabTriple paperLab = m_SpectralConvert.SpectralToLab(paper);
    // Beyond the sampled amounts a polynomial of high degree can swing widely, so a quadratic
    // through the dark patches alone carries the path on. Both paths are pinned to the solid's
    // colour at 1.0 and so meet there.
    const std::vector<qvCountedPointer<qvPolynomial>> extrapolation =
        qvPrimaryBuilderPath(2, high, highLab, {1.0}, {solidLab});
    const std::vector<qvCountedPointer<qvPolynomial>> colour =
        qvPrimaryBuilderPath(7, m_InkAmounts, m_TargetColours, {1.0, 0.0}, {solidLab, paperLab});
    qvSpectralPrediction prediction(m_SpectralConvert.GetIlluminant(), m_SpectralConvert.GetObserver());
    prediction.SetTargetSpectrum(paper, paper);
    constexpr uint32_t kKnots = 66;
    std::vector<double> knots;
    std::vector<std::vector<double>> bands(qvStdSpectrum::kNumSamples);
    for (uint32_t k = 0; k < kKnots; ++k) {
        const double t = k / 50.0;
        // Knots lie 0.02 apart: k = 50 is the solid at 1.0 and still uses the paper as target
        // spectrum, while k = 51 is 1.02 and changes to the solid, which stays set up to 1.3.
        if (k == 51) prediction.SetTargetSpectrum(solid, solid);
        qvLabTriple target = k <= 50 ? qvPrimaryBuilderAt(colour, t) : qvPrimaryBuilderAt(extrapolation, t);
        // The quadratic can run past the ends of the L* scale: an extrapolated -2 becomes 0.
        if (k > 50) target.L = std::clamp(target.L, 0.0, 100.0);
        // The band curves are installed after the loop, so this spectrum comes from the fitted
        // parameters; Fit then steers it to the smoothed colour.
        const qvStdSpectrum start = m_Primary->ComputeSpectrum(t);
        const qvStdSpectrum fitted = prediction.Fit(start, target);
        knots.push_back(t);
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            // A fitted sample of -0.01 is stored as 1e-6, while 1.05 passes unchanged.
            bands[j].push_back(std::clamp(fitted[j], 1e-6, 2.0));
        }
    }
    std::vector<qv1DHermiteInterpolator> curves(qvStdSpectrum::kNumSamples);
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        curves[j].SetNoOvershoot(true);
        curves[j].SetKnots(knots, bands[j]);
    }
    m_Primary->SetSpectralInterpolators(curves);
}
