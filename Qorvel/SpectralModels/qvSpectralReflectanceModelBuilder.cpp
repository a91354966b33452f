/*
 * Builds a spectral reflectance model for an ink set from measured patches, starting from spectra
 * or from Lab values alone, and can replace one solid in a finished model. A build reduces the
 * chart to patches whose inks are fully on or off, takes the paper and solid spectra as primaries
 * and, if the chart holds overprints, fits trap, opacity and thickness correction curves. The
 * builder is its own objective: the minimiser hands it trial parameters, which it writes into its
 * member models and turns into residuals. Models, fit flags, channel selection and correction grid
 * are shared state, so the steps depend on their order. Without spectra, primaries are estimated
 * by adjusting ink densities in a built-in nine-ink start model.
 */
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"
#include "Utilities/qvException.h"

namespace {

// The constructor reads one row of the solids table for each channel, so this number and the table
// must change together.
constexpr uint32_t kSrmBuilderChannels = 9;
// Applied to paper and solids alike, so the ratio of a solid to its paper stays the same. A paper
// sample of 1.0 enters the start model as 1.3.
constexpr double kSrmBuilderScale = 1.3;
// A model of n inks has n * 2^n correction curves: 7 inks give 7 * 128 = 896, while 8 would give 8
// * 256 = 2048.
constexpr uint32_t kSrmBuilderMaxCorrectionChannels = 7;

const double kSrmBuilderPaper[qvStdSpectrum::kNumSamples] = {
    0.143613426, 0.262483667, 0.501877675, 0.782307952, 0.938950214, 0.975295112, 0.984718405, 0.990688218,
    0.994818653, 0.995982203, 0.997333859, 0.999512278, 1.0,         0.998047984, 0.997784411, 0.995306375,
    0.994556206, 0.99433093,  0.990688218, 0.992453255, 0.990163325, 0.989223924, 0.987797927, 0.98603289,
    0.984831043, 0.982766389, 0.98317977,  0.983104303, 0.983405046, 0.98111399,  0.978674251, 0.975332282,
    0.974957198, 0.974355711, 0.971877675, 0.972704438};

// Cyan, magenta, yellow, black, red, green, blue, violet and a fluorescent
// pink, 380 nm first.
const double kSrmBuilderSolids[kSrmBuilderChannels][qvStdSpectrum::kNumSamples] = {
    {0.6000, 0.6689, 0.7200, 0.7538, 0.7801, 0.8000, 0.8138, 0.8260, 0.8440, 0.8551, 0.8331, 0.7810,
     0.7200, 0.6471, 0.5535, 0.4514, 0.3528, 0.2700, 0.1975, 0.1322, 0.0900, 0.0660, 0.0462, 0.0328,
     0.0278, 0.0298, 0.0343, 0.0390, 0.0426, 0.0460, 0.0497, 0.0542, 0.0600, 0.0696, 0.0837, 0.1000},
    {0.3500, 0.3789, 0.3938, 0.3992, 0.4000, 0.3771, 0.3268, 0.2770, 0.2333, 0.1865, 0.1417, 0.1044,
     0.0800, 0.0655, 0.0539, 0.0444, 0.0363, 0.0290, 0.0212, 0.0171, 0.0591, 0.1639, 0.3000, 0.5653,
     0.8000, 0.8696, 0.9159, 0.9350, 0.9384, 0.9405, 0.9420, 0.9433, 0.9450, 0.9470, 0.9491, 0.9511},
    {0.0505, 0.0513, 0.0534, 0.0564, 0.0600, 0.0651, 0.0733, 0.0850, 0.1059, 0.1433, 0.2000, 0.3740,
     0.6000, 0.7798, 0.9000, 0.9465, 0.9782, 0.9900, 0.9902, 0.9903, 0.9900, 0.9894, 0.9883, 0.9871,
     0.9857, 0.9844, 0.9831, 0.9820, 0.9811, 0.9801, 0.9792, 0.9783, 0.9775, 0.9766, 0.9758, 0.9750},
    {0.0100, 0.0135, 0.0168, 0.0200, 0.0228, 0.0254, 0.0274, 0.0290, 0.0302, 0.0312, 0.0321, 0.0328,
     0.0335, 0.0342, 0.0348, 0.0355, 0.0362, 0.0370, 0.0378, 0.0387, 0.0395, 0.0404, 0.0413, 0.0422,
     0.0431, 0.0440, 0.0450, 0.0460, 0.0471, 0.0481, 0.0493, 0.0505, 0.0517, 0.0529, 0.0542, 0.0555},
    {0.0600, 0.0521, 0.0452, 0.0394, 0.0350, 0.0313, 0.0283, 0.0270, 0.0276, 0.0292, 0.0319, 0.0355,
     0.0400, 0.0538, 0.0836, 0.1263, 0.1791, 0.2390, 0.3331, 0.4657, 0.6000, 0.7392, 0.8500, 0.9070,
     0.9400, 0.9559, 0.9669, 0.9720, 0.9732, 0.9732, 0.9731, 0.9729, 0.9726, 0.9720, 0.9712, 0.9700},
    {0.0226, 0.0271, 0.0394, 0.0577, 0.0800, 0.1187, 0.1805, 0.2550, 0.3617, 0.4935, 0.6000, 0.6793,
     0.7459, 0.7738, 0.7499, 0.6904, 0.6134, 0.5370, 0.4504, 0.3439, 0.2369, 0.1491, 0.1000, 0.0782,
     0.0597, 0.0454, 0.0363, 0.0330, 0.0333, 0.0343, 0.0358, 0.0377, 0.0400, 0.0444, 0.0515, 0.0600},
    {0.0396, 0.1437, 0.2390, 0.3246, 0.4000, 0.4764, 0.5449, 0.5746, 0.5546, 0.5069, 0.4500, 0.3706,
     0.2727, 0.2000, 0.1556, 0.1168, 0.0894, 0.0790, 0.0790, 0.0790, 0.0790, 0.0790, 0.0790, 0.0790,
     0.0790, 0.0790, 0.0790, 0.0790, 0.0812, 0.0871, 0.0961, 0.1073, 0.1200, 0.1391, 0.1672, 0.2000},
    {0.5000, 0.5820, 0.6530, 0.7101, 0.7500, 0.7796, 0.8027, 0.8120, 0.7797, 0.7003, 0.6000, 0.4205,
     0.1868, 0.0500, 0.0181, 0.0052, 0.0073, 0.0130, 0.0816, 0.2315, 0.4000, 0.6253, 0.8793, 1.0000,
     0.9961, 0.9873, 0.9779, 0.9720, 0.9694, 0.9671, 0.9651, 0.9633, 0.9619, 0.9609, 0.9602, 0.9600},
    {0.0078, 0.0729, 0.1289, 0.1723, 0.2000, 0.2176, 0.2308, 0.2360, 0.2288, 0.2109, 0.1880, 0.1658,
     0.1500, 0.1391, 0.1285, 0.1196, 0.1133, 0.1110, 0.1951, 0.3879, 0.6000, 0.8668, 1.1612, 1.3000,
     1.2734, 1.2122, 1.1438, 1.0960, 1.0694, 1.0463, 1.0270, 1.0115, 1.0000, 0.9910, 0.9839, 0.9800}};

const char* const kSrmBuilderNoPaper = "No paper measurement in data";
const char* const kSrmBuilderNoInk = "Missing ink measurement in data";

// The coordinate of n channels with channel `channel` at 1 (none when it is
// n or more).
qvDeviceCoord qvSrmBuilderUnit(uint32_t n, uint32_t channel) {
    // Passing channel = n is the way callers ask for the paper coordinate, which lets one loop
    // cover the paper and the solids.
    qvDeviceCoord d(n);
    if (channel < n) d[channel] = 1.0;
    return d;
}

// Every value at most 0 or at least 1.
bool qvSrmBuilderIsSolidOrPaper(const qvDeviceCoord& d) {
    for (uint32_t k = 0; k < d.GetNumChannels(); ++k) {
        if (d[k] > 0.0 && d[k] < 1.0) return false;
    }
    return true;
}

// Tells whether a chart can say anything about inks printed on each other. Only values of exactly
// 1.0 count, so {1, 1, 0} is an overprint and {1, 0.5, 0} is not.
bool qvSrmBuilderHasOverprint(const qvChartData& chart) {
    for (const qvDeviceCoord& d : chart.GetDeviceCoords()) {
        uint32_t solids = 0;
        for (uint32_t k = 0; k < d.GetNumChannels(); ++k) solids += d[k] == 1.0 ? 1 : 0;
        if (solids >= 2) return true;
    }
    return false;
}

// The index of the first coordinate equal to d, or the count when none is.
size_t qvSrmBuilderFind(const std::vector<qvDeviceCoord>& coords, const qvDeviceCoord& d) {
    // Linear search with exact comparison. Among duplicate patches the first wins, and callers
    // must test the result against the size before using it as an index.
    return static_cast<size_t>(std::find(coords.begin(), coords.end(), d) - coords.begin());
}

// The last paper patch among the first `count` coordinates; a chart without
// one cannot be moved onto another paper.
size_t qvSrmBuilderLastPaper(const std::vector<qvDeviceCoord>& coords, size_t count, uint32_t channels) {
    // `count` doubles as the "not found" mark, since no valid index reaches it. With duplicates
    // the last paper patch is taken, unlike in qvSrmBuilderFind.
    const qvDeviceCoord paper(channels);
    size_t last = count;
    for (size_t p = 0; p < count; ++p) {
        if (coords[p] == paper) last = p;
    }
    if (last == count) throw qvArgumentInvalidException(kSrmBuilderNoPaper, QV_HERE);
    return last;
}

// The root is left out, so a threshold on this value is a squared one; 1.0 happens to mean a
// distance of 1 either way.
double qvSrmBuilderSquaredDistance(const qvLabTriple& x, const qvLabTriple& y) {
    const double dl = x.L - y.L;
    const double da = x.a - y.a;
    const double db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

// The same curve with every y knot at `value`, overshoot suppressed.
qv1DHermiteInterpolator qvSrmBuilderFlat(const qv1DHermiteInterpolator& curve, double value) {
    // The copy keeps the x knots and the other settings of the given curve, so it can be put back
    // into the same model slot.
    qv1DHermiteInterpolator flat(curve);
    flat.SetKnots(curve.GetXArray(), std::vector<double>(curve.GetNumKnots(), value));
    flat.SetNoOvershoot(true);
    return flat;
}

// True when the `count` parameters from `first` are all fixed.
bool qvSrmBuilderAllFixed(const qvParameterVector& part, size_t first, size_t count) {
    // The caller has to make sure that first + count lies within the part, which ApplyParameters
    // does before each call. A count of 0 gives true.
    for (size_t i = first; i < first + count; ++i) {
        if (part.GetStatus(static_cast<uint32_t>(i)) != qvParameterFixed) return false;
    }
    return true;
}

// Shared by the curve fits and the density fits, so a change of tolerance or iteration limit here
// affects both.
void qvSrmBuilderConfigure(qvLevenbergMarquardt& minimizer) {
    minimizer.maxIterations = 1000;
    minimizer.relativeTolerance = 0.005;
    minimizer.restart = false;
}

}  // namespace

// Builds the start model that later Lab estimates are made with. The chart made here holds paper
// and single solids only, so BuildModelFromCharts returns before any curve is fitted.
qvSpectralReflectanceModelBuilder::qvSpectralReflectanceModelBuilder() : m_SpectralChart(3) {
    const qvDeviceSpace space(kSrmBuilderChannels);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    // The paper patch is required: CollectPrimarySpectra throws when the all-zero coordinate is
    // absent.
    coords.push_back(qvDeviceCoord(kSrmBuilderChannels));
    spectra.push_back(kSrmBuilderScale * qvStdSpectrum(kSrmBuilderPaper));
    for (uint32_t k = 0; k < kSrmBuilderChannels; ++k) {
        coords.push_back(qvSrmBuilderUnit(kSrmBuilderChannels, k));
        spectra.push_back(kSrmBuilderScale * qvStdSpectrum(kSrmBuilderSolids[k]));
    }
    qvSpectralChartData chart(3);
    if (!chart.SetSpectralData(space, coords, spectra)) throw qvFileFormatException("", QV_HERE);
    const ModelPtr model = BuildModelFromCharts(chart, chart, std::vector<uint32_t>());
    // A clone, because the build hands back the working model itself, and the start model must not
    // follow later changes to that one.
    m_StartModel = model->Clone();
    const std::vector<uint32_t> order = m_StartModel->GetLaydownIndexToDevCoordIndex();
    // The laydown table has n + 1 entries: index 0 stands for the paper, and indices 1 to n hold
    // channel numbers counted from 1 in printing order. order[p] therefore fits the curve setters
    // directly, while a device coordinate needs order[p] - 1.
    for (uint32_t p = 1; p <= kSrmBuilderChannels; ++p) {
        m_StartModel->SetTrapCurve(order[p], qvSrmBuilderFlat(m_StartModel->GetTrapCurve(order[p]), 1.0));
    }
    // With this flag set, charts keep their measured values. When it is cleared, chart patches are
    // moved onto the paper of the working model, which must then already exist.
    m_KeepMeasuredPaper = true;
    m_FitSpectral = true;
    m_FitColorimetric = true;
    m_FitLightnessOnly = false;
    m_ReportedChannels.assign(kSrmBuilderChannels, true);
}

qvSpectralReflectanceModelBuilder::~qvSpectralReflectanceModelBuilder() = default;

// Progress is optional; without an owner the calls have no effect.
void qvSpectralReflectanceModelBuilder::ReportProgress(double percent) {
    if (m_ProgressOwner != nullptr) m_ProgressOwner->SetProgress(percent);
}

// Two nodes per channel give 2^n elements, one for each on/off combination of the inks. For n = 4
// there are 16 elements, and the nodes {1, 0, 0, 1} stand for channels 0 and 3 printed together.
qvGridIndices qvSpectralReflectanceModelBuilder::MakeCorrectionGrid(uint32_t channels) {
    qvGridIndices grid(channels);
    grid.SetAllChannelsGridSpec({0.0, 1.0});
    return grid;
}

// The grid is rebuilt together with the model because ApplyParameters and FitParameters use its
// element numbers to address the correction curves of m_Model. A model with another channel count
// needs another grid.
void qvSpectralReflectanceModelBuilder::MakeWorkingModel(const qvDeviceSpace& space) {
    m_Model = ModelPtr(new qvSpectralReflectanceModel(space));
    m_CorrectionGrid = MakeCorrectionGrid(m_Model->GetNumChannels());
}

// ---------------------------------------------------------------------------
// Objective

void qvSpectralReflectanceModelBuilder::ApplyParameters(const qvParameterVector& parameters) {
    // Writes a trial vector into the models. The four parts have fixed places: 0 thickness
    // corrections, 1 opacities, 2 traps, 3 densities. A part without free values is skipped
    // entirely, so a density fit does not touch m_Model and a curve fit does not touch
    // m_EstimationModel. A vector of another type makes the cast throw std::bad_cast.
    const auto& composite = dynamic_cast<const qvCompositeParameterVector&>(parameters);
    if (composite.GetPartCount() != 4) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    // The order is needed for parts 1 and 2 only, so an empty working model is acceptable here
    // while densities alone are being fitted.
    const std::vector<uint32_t> order =
        m_Model.IsEmpty() ? std::vector<uint32_t>() : m_Model->GetLaydownIndexToDevCoordIndex();
    std::vector<double>& v = m_Values;
    const qvParameterVector& corrections = composite.GetPart(0);
    if (corrections.GetFreeCount() > 0) {
        corrections.GetValues(v);
        const uint64_t elements = m_CorrectionGrid.GetNumElements();
        // One knot count is used as the stride for all correction curves; a curve that differs is
        // rejected below, since every later offset would be wrong.
        const size_t knots = m_Model->GetInkFilmThicknessCorrCurve(0, 0).GetNumKnots();
        size_t next = 0;
        // The values lie element by element, then channel by channel, then knot by knot. With n =
        // 4 and 5 knots, the curve of channel 2 in element 3 starts at (3 * 4 + 2) * 5 = 70.
        // FitParameters writes them in the same order.
        for (uint64_t e = 0; e < elements; ++e) {
            for (uint32_t j = 0; j < n; ++j) {
                if (next + knots > v.size()) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
                // A curve whose values are all fixed holds them already, and
                // a curve is set again only when its values change: one
                // difference step of the minimiser changes one curve.
                if (qvSrmBuilderAllFixed(corrections, next, knots)) {
                    // The offset has to move on even for a skipped curve, otherwise the next curve
                    // would read the values of this one.
                    next += knots;
                    continue;
                }
                qv1DHermiteInterpolator curve = m_Model->GetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(e));
                if (curve.GetNumKnots() != knots) throw qvArgumentInvalidException("Invalid correction curve", QV_HERE);
                m_Knots.assign(v.begin() + static_cast<std::ptrdiff_t>(next),
                               v.begin() + static_cast<std::ptrdiff_t>(next + knots));
                next += knots;
                if (m_Knots == curve.GetYArray()) continue;
                curve.SetKnots(curve.GetXArray(), m_Knots);
                m_Model->SetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(e), curve);
            }
        }
    }
    const qvParameterVector& opacities = composite.GetPart(1);
    if (opacities.GetFreeCount() > 0) {
        opacities.GetValues(v);
        const size_t k = m_Model->GetSpectralOpacityCurve(0).GetNumKnots();
        // Opacity values are stored by laydown position, not by channel: block p belongs to the
        // ink order[p + 1].
        for (uint32_t p = 0; p < n; ++p) {
            qv1DHermiteInterpolator curve = m_Model->GetSpectralOpacityCurve(order.at(p + 1));
            const size_t m = curve.GetNumKnots();
            // At least three knots are needed because both end knots are copied from an inner
            // neighbour.
            if (m < 3 || p * k + m > v.size()) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
            if (qvSrmBuilderAllFixed(opacities, p * k, m)) continue;
            m_Knots.resize(m);
            // The end knots follow their neighbours, which makes the curve level at both ends:
            // parameters a b c d e become knots b b c d d. The first and last parameter of a block
            // thus have no effect on the model.
            for (size_t i = 1; i + 1 < m; ++i) m_Knots[i] = v[p * k + i];
            m_Knots[0] = v[p * k + 1];
            m_Knots[m - 1] = v[p * k + m - 2];
            if (m_Knots == curve.GetYArray()) continue;
            curve.SetKnots(curve.GetXArray(), m_Knots);
            m_Model->SetSpectralOpacityCurve(order[p + 1], curve);
        }
    }
    const qvParameterVector& traps = composite.GetPart(2);
    if (traps.GetFreeCount() > 0) {
        traps.GetValues(v);
        const size_t k = m_Model->GetTrapCurve(0).GetNumKnots();
        // Same block layout as for the opacities, by laydown position, but here every knot takes
        // its own parameter.
        for (uint32_t p = 0; p < n; ++p) {
            qv1DHermiteInterpolator curve = m_Model->GetTrapCurve(order.at(p + 1));
            const size_t m = curve.GetNumKnots();
            if (p * k + m > v.size()) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
            if (qvSrmBuilderAllFixed(traps, p * k, m)) continue;
            m_Knots.assign(v.begin() + static_cast<std::ptrdiff_t>(p * k),
                           v.begin() + static_cast<std::ptrdiff_t>(p * k + m));
            if (m_Knots == curve.GetYArray()) continue;
            curve.SetKnots(curve.GetXArray(), m_Knots);
            m_Model->SetTrapCurve(order[p + 1], curve);
        }
    }
    const qvParameterVector& densities = composite.GetPart(3);
    if (densities.GetFreeCount() > 0) {
        densities.GetValues(v);
        // Densities go to the estimation model, not the working model. Channels count from 1 in
        // the model and from 0 in the vector.
        const uint32_t channels = m_EstimationModel->GetNumChannels();
        if (v.size() < channels) throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
        for (uint32_t b = 1; b <= channels; ++b) m_EstimationModel->SetDensityAdjust(b, v[b - 1]);
    }
}

// The residuals themselves stay behind in the member `residuals`, in the layout described at
// ComputeResiduals.
double qvSpectralReflectanceModelBuilder::SumOfSquares(const qvParameterVector& parameters) {
    ApplyParameters(parameters);
    return ComputeResiduals(residuals);
}

// The result is delivered in `out`; the return value is a constant 0.0 and carries no sum, which
// SumOfSquares gives instead.
double qvSpectralReflectanceModelBuilder::Residuals(const qvParameterVector& parameters, std::vector<double>& out) {
    ApplyParameters(parameters);
    ComputeResiduals(out);
    return 0.0;
}

// Compares the working model with the chart and returns the sum of squares. The vector is laid out
// by component, then by patch: L, a and b blocks first if colour is fitted, then one block per
// spectral sample. With 10 patches and both kinds of residual, patch 4 has its b difference at 24
// and its sample 2 at 30 + 20 + 4 = 54. The mean and maximum error are updated as a side effect.
double qvSpectralReflectanceModelBuilder::ComputeResiduals(std::vector<double>& out) {
    if (m_LabTargetMode) return ComputeLabTargetResiduals(out);
    const bool spectral = m_FitSpectral;
    const bool colour = m_FitColorimetric;
    const bool lightness = m_FitLightnessOnly;
    // A spectral fit takes coordinates and Lab values from the spectral chart as well, because the
    // two charts may hold different patches and p must index one of them throughout.
    const qvChartData& chart = spectral ? static_cast<const qvChartData&>(m_SpectralChart) : m_Chart;
    const size_t count = chart.GetPatchCount();
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart.GetLabValues();
    const std::vector<qvStdSpectrum>& spectra = m_SpectralChart.GetSpectra();
    size_t entries = 0;
    if (spectral) {
        // 39 is 3 Lab differences plus the 36 samples of a spectrum.
        entries = (colour ? 39 : 36) * count;
    } else if (colour) {
        entries = (lightness ? 1 : 3) * count;
    }
    // Skipped patches keep their zeros, so the length depends only on the chart and the flags and
    // stays the same through a whole minimisation, whatever the channel selection is.
    out.assign(entries, 0.0);
    m_MeanDeltaE = 0.0;
    m_MaxDeltaE = 0.0;
    double total = 0.0;
    size_t counted = 0;
    if (!spectral && !colour) return 0.0;
    for (size_t p = 0; p < count; ++p) {
        const qvDeviceCoord& d = coords.at(p);
        uint32_t inks = 0;
        bool counts = true;
        // A patch with an ink outside the selection is dropped. While correction curves are
        // fitted, a selected ink at 0 drops it too, leaving patches with exactly the selected
        // inks. With channels 0 and 1 of four selected, {1, 1, 0, 0} counts in both modes, {1, 0,
        // 0, 0} only outside the correction fit, and {1, 1, 1, 0} in neither.
        for (uint32_t k = 0; counts && k < d.GetNumChannels(); ++k) {
            const bool selected = k < m_SelectedChannels.size() && m_SelectedChannels[k];
            if (d[k] > 0.0) {
                ++inks;
                counts = selected;
            } else if (m_FittingCorrectionCurves && d[k] == 0.0 && selected) {
                counts = false;
            }
        }
        // FitAdjustments lowers the ink limit for the time of its fit, so the same chart can give
        // a different sum during and after it.
        if (!counts || inks > m_MaxColorants) continue;
        const qvLabTriple& measured = labs.at(p);
        const qvStdSpectrum predicted = m_Model->ComputeSpectrum(d);
        const qvLabTriple& lab = m_SpectralConvert.SpectralToLab(predicted);
        const double dl = lab.L - measured.L;
        const double da = lab.a - measured.a;
        const double db = lab.b - measured.b;
        double q = 0.0;
        if (colour && !lightness) {
            out[p] = dl;
            out[count + p] = da;
            out[2 * count + p] = db;
            q = dl * dl + da * da + db * db;
        } else if (colour) {
            out[p] = dl;
            q = dl * dl;
        }
        if (spectral && !(colour && lightness)) {
            const qvStdSpectrum& target = spectra.at(p);
            const size_t base = colour ? 3 * count : 0;
            for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) {
                // The cube root compresses the scale much as Lab does, so errors in dark samples
                // are not drowned by those in light ones. A prediction of 0.125 against 0.064
                // gives 20 * (0.5 - 0.4) = 2. std::cbrt also accepts negative values, so a
                // prediction slightly below 0 does not yield NaN.
                const double r = 20.0 * (std::cbrt(predicted[k]) - std::cbrt(target[k]));
                out[base + k * count + p] = r;
                q += r * r;
            }
        }
        // The error of a patch spans all its residuals; with spectral fitting on it includes the
        // sample terms and is more than a Lab distance.
        const double e = std::sqrt(q);
        m_MeanDeltaE += e;
        total += q;
        m_MaxDeltaE = std::max(m_MaxDeltaE, e);
        ++counted;
    }
    // No counted patch leaves the mean at 0.
    if (counted > 0) m_MeanDeltaE /= static_cast<double>(counted);
    return total;
}

// Objective of the density fit: the colour of all inks of the estimation model printed solid
// together, against m_TargetLab. The inks mix only through their density adjustments, so the
// device coordinate never varies.
double qvSpectralReflectanceModelBuilder::ComputeLabTargetResiduals(std::vector<double>& out) {
    out.assign(3, 0.0);
    m_MeanDeltaE = 0.0;
    m_MaxDeltaE = 0.0;
    const uint32_t n = m_EstimationModel->GetNumChannels();
    qvDeviceCoord all(n);
    for (uint32_t k = 0; k < n; ++k) all[k] = 1.0;
    const qvLabTriple& lab = m_SpectralConvert.SpectralToLab(m_EstimationModel->ComputeSpectrum(all));
    out[0] = lab.L - m_TargetLab.L;
    out[1] = lab.a - m_TargetLab.a;
    out[2] = lab.b - m_TargetLab.b;
    const double sum = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    const double e = std::sqrt(sum);
    m_MeanDeltaE = e;
    if (e > 0.0) m_MaxDeltaE = e;
    return sum;
}

// ---------------------------------------------------------------------------
// Building from charts

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::BuildModel(
    const qvSpectralChartData& chart, const std::vector<uint32_t>& laydownOrder) {
    // One chart serves both roles, so the Lab values used for the correction curves come from the
    // same patches as the spectra.
    return BuildModelFromCharts(chart, chart, laydownOrder);
}

// Full build from spectra. Primaries come first, then the laydown order, then trap and opacity
// curves for that order, then the trap curve of the last ink, and the thickness corrections at the
// end, which absorb what the earlier curves leave over. Each stage reads the curves the previous
// one put into m_Model.
qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::BuildModelFromCharts(
    const qvSpectralChartData& spectralChart, const qvChartData& chart, const std::vector<uint32_t>& laydownOrder) {
    ReportProgress(0.0);
    m_KeepMeasuredPaper = true;
    m_SpectralChart = PrepareSpectralChart(spectralChart);
    m_Chart = PrepareColorimetricChart(chart);
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    if (m_SpectralChart.GetDeviceSpace().GetNumChannels() != n) {
        throw qvArgumentInvalidException("The spectral and the colorimetric chart differ in channel count", QV_HERE);
    }
    // The primaries first, so that a chart without its paper or a solid
    // leaves the working model as it was.
    std::vector<qvStdSpectrum> primaries(n + 1);
    CollectPrimarySpectra(primaries);
    MakeWorkingModel(m_Chart.GetDeviceSpace());
    m_Model->SetPrimarySpectra(primaries[0], std::vector<qvStdSpectrum>(primaries.begin() + 1, primaries.end()));
    // Clears adjustments so that the fits below start from a defined state instead of whatever a
    // new model holds.
    m_Model->ResetAdjustments();
    // Without two solids on top of each other there is nothing to fit the curves to, so the model
    // is returned with its primaries and reset adjustments.
    if (!qvSrmBuilderHasOverprint(chart)) return m_Model;
    m_FitColorimetric = true;
    m_FitLightnessOnly = false;
    m_SelectedChannels.assign(n, true);
    if (laydownOrder.empty()) {
        OptimizeLaydownOrder();
    } else {
        // A given order is used as it is, without a search. It has the form of the model's own
        // table: n + 1 entries with channel numbers counted from 1, starting at index 1.
        m_Model->SetLaydownIndexToDevCoordIndex(laydownOrder);
    }
    m_SelectedChannels.assign(n, true);
    ReportProgress(10.0);
    FitAdjustments(true, true);
    // EstimateTrapCurve leaves m_Model pointing to a model with one ink fewer. The fitted state
    // therefore lives on in this clone, which becomes the working model again before the
    // corrections are fitted.
    const ModelPtr copy = m_Model->Clone();
    EstimateTrapCurve(copy);
    ReportProgress(20.0);
    m_Model = copy;
    // Must be on during the correction fit, since it restricts each element to patches that
    // contain exactly its inks.
    m_FittingCorrectionCurves = true;
    FitCorrectionCurves();
    m_FittingCorrectionCurves = false;
    ReportProgress(20.0);
    return m_Model;
}

// Keeps only the patches with inks fully on or off. If the measured paper is not kept, each
// spectrum is multiplied sample by sample by model paper / measured paper: with 0.9 and 0.8, a
// patch sample of 0.4 becomes 0.45.
qvSpectralChartData qvSpectralReflectanceModelBuilder::PrepareSpectralChart(const qvSpectralChartData& chart) {
    qvSpectralChartData result(3);
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvStdSpectrum>& spectra = chart.GetSpectra();
    // Guards against lists of unequal length; patches without a partner are ignored.
    const size_t count = std::min(coords.size(), spectra.size());
    std::vector<qvDeviceCoord> kept;
    std::vector<qvStdSpectrum> keptSpectra;
    qvStdSpectrum factor(1.0);
    if (!m_KeepMeasuredPaper) {
        const size_t last = qvSrmBuilderLastPaper(coords, count, chart.GetDeviceSpace().GetNumChannels());
        const qvStdSpectrum modelPaper = m_Model->ComputeSpectrum(qvDeviceCoord(m_Model->GetNumChannels()));
        factor = modelPaper / spectra[last];
    }
    for (size_t p = 0; p < count; ++p) {
        if (!qvSrmBuilderIsSolidOrPaper(coords[p])) continue;
        kept.push_back(coords[p]);
        keptSpectra.push_back(m_KeepMeasuredPaper ? spectra[p] : spectra[p] * factor);
    }
    if (!result.SetSpectralData(chart.GetDeviceSpace(), kept, keptSpectra)) throw qvFileFormatException("", QV_HERE);
    return result;
}

// Counterpart of PrepareSpectralChart for Lab data. The move onto the model's paper is done in
// XYZ, because a change of paper acts as a factor there and not in Lab.
qvChartData qvSpectralReflectanceModelBuilder::PrepareColorimetricChart(const qvChartData& chart) {
    qvChartData result;
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart.GetLabValues();
    const size_t count = std::min(coords.size(), labs.size());
    std::vector<qvDeviceCoord> kept;
    std::vector<qvLabTriple> keptLabs;
    qvXYZ modelPaper;
    qvXYZ measuredPaper;
    if (!m_KeepMeasuredPaper) {
        const size_t last = qvSrmBuilderLastPaper(coords, count, chart.GetDeviceSpace().GetNumChannels());
        qvSpectralConvert convert;
        modelPaper = convert.SpectralToXYZ(m_Model->ComputeSpectrum(qvDeviceCoord(m_Model->GetNumChannels())));
        measuredPaper = m_LabConvert.LabtoXYZ(labs[last]);
    }
    for (size_t p = 0; p < count; ++p) {
        if (!qvSrmBuilderIsSolidOrPaper(coords[p])) continue;
        kept.push_back(coords[p]);
        if (m_KeepMeasuredPaper) {
            keptLabs.push_back(labs[p]);
        } else {
            qvXYZ xyz = m_LabConvert.LabtoXYZ(labs[p]);
            // Each component has its own factor. With a model paper Y of 90 and a measured one of
            // 75, a patch with Y = 15 moves to 18, and the measured paper lands on the model
            // paper.
            xyz.x *= modelPaper.x / measuredPaper.x;
            xyz.y *= modelPaper.y / measuredPaper.y;
            xyz.z *= modelPaper.z / measuredPaper.z;
            keptLabs.push_back(m_LabConvert.XYZtoLab(xyz));
        }
    }
    if (!result.SetLabData(chart.GetDeviceSpace(), kept, keptLabs)) throw qvFileFormatException("", QV_HERE);
    return result;
}

// Index 0 receives the paper and index k the solid of channel k - 1, the order in which
// SetPrimarySpectra is fed. Every solid has to be present on its own; one that appears in
// overprints only raises an exception.
void qvSpectralReflectanceModelBuilder::CollectPrimarySpectra(std::vector<qvStdSpectrum>& primaries) {
    const uint32_t n = m_SpectralChart.GetDeviceSpace().GetNumChannels();
    const std::vector<qvDeviceCoord>& coords = m_SpectralChart.GetDeviceCoords();
    const std::vector<qvStdSpectrum>& spectra = m_SpectralChart.GetSpectra();
    primaries.assign(n + 1, qvStdSpectrum());
    for (uint32_t k = 0; k <= n; ++k) {
        const size_t p = qvSrmBuilderFind(coords, qvSrmBuilderUnit(n, k == 0 ? n : k - 1));
        if (p >= coords.size() || p >= spectra.size()) {
            throw qvArgumentInvalidException(k == 0 ? kSrmBuilderNoPaper : kSrmBuilderNoInk, QV_HERE);
        }
        primaries[k] = spectra[p];
    }
}

// Unlike CollectPrimarySpectra this does not throw for a patch that is absent; it returns a
// default spectrum, which the caller cannot tell from a measured one by an error.
qvStdSpectrum qvSpectralReflectanceModelBuilder::FindPatchSpectrum(const qvDeviceCoord& device) const {
    const std::vector<qvDeviceCoord>& coords = m_SpectralChart.GetDeviceCoords();
    const size_t p = qvSrmBuilderFind(coords, device);
    if (p >= coords.size() || p >= m_SpectralChart.GetSpectra().size()) return qvStdSpectrum();
    return m_SpectralChart.GetSpectra()[p];
}

// Searches the printing order by swapping neighbours and refitting after each swap. The swaps
// start at position 2, so the ink at position 1 stays where it is. With 4 inks, a pass tries
// positions 2/3 and 3/4, and with fewer than 3 inks there is nothing to swap.
void qvSpectralReflectanceModelBuilder::OptimizeLaydownOrder() {
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    if (n < 3) return;
    std::vector<uint32_t> order = m_Model->GetLaydownIndexToDevCoordIndex();
    // Each order is fitted from a reset model, so the errors of two orders do not depend on which
    // was tried first. The fit itself looks at patches of up to three inks, but the sum returned
    // here is taken after the limit is back at 7 and so covers heavier overprints too.
    const auto fit = [&]() {
        m_Model->SetLaydownIndexToDevCoordIndex(order);
        m_Model->ResetAdjustments();
        FitAdjustments(true, true);
        return ComputeResiduals(m_Scratch);
    };
    // Every kept swap lowers the residual sum of the order fitted from its
    // reset state, so no order comes back; n passes, enough to sort n inks
    // by neighbour swaps, bound the time.
    bool swapped = true;
    for (uint32_t pass = 0; swapped && pass < n; ++pass) {
        swapped = false;
        for (uint32_t b = 2; b + 1 <= n; ++b) {
            const double e1 = fit();
            std::swap(order[b], order[b + 1]);
            const double e2 = fit();
            if (e2 < e1) {
                swapped = true;
            } else {
                // The swap did not help: the order is put back and fitted once more, because
                // m_Model still holds the curves of the rejected order. After every step the model
                // thus matches `order`. An equal or NaN error also ends up here.
                std::swap(order[b], order[b + 1]);
                fit();
            }
            ReportProgress(static_cast<double>(b) * 10.0 / static_cast<double>(n));
        }
    }
    ReportProgress(10.0);
}

// Gives the last printed ink a trap curve, which FitAdjustments keeps fixed. The ink is removed
// from a copy, and the trap curves of the remaining inks are mixed by how close their solids are
// in colour to the removed one. Of the blended results only the trap curve is used. On return
// m_Model is the reduced model, so the caller has to reassign it.
void qvSpectralReflectanceModelBuilder::EstimateTrapCurve(const ModelPtr& model) {
    const ModelPtr copy = model->Clone();
    const uint32_t n = copy->GetNumChannels();
    // Index n of the laydown table is the ink printed last; its number counts from 1, hence top -
    // 1 for the channel index.
    const uint32_t top = copy->GetLaydownIndexToDevCoordIndex()[n];
    const ModelPtr reduced = RemoveChannel(copy, top - 1);
    const qvXYZ xyz = m_SpectralConvert.SpectralToXYZ(copy->ComputeSpectrum(qvSrmBuilderUnit(n, top - 1)));
    const qvLabTriple target = m_LabConvert.XYZtoLab(xyz);
    qv1DHermiteInterpolator opacity;
    qv1DHermiteInterpolator trap;
    double trapAdjust = 0.0;
    double opacityAdjust = 0.0;
    BlendChannelParameters(target, reduced, opacity, trap, trapAdjust, opacityAdjust);
    trap.SetNoOvershoot(true);
    model->SetTrapCurve(top, trap);
    // RemoveChannel sized the grid for n - 1 inks. Without this line the correction fit would run
    // over half the elements it needs.
    m_CorrectionGrid = MakeCorrectionGrid(model->GetNumChannels());
}

// Makes a model without channel r (counted from 0) and installs it as m_Model. `model` is a
// reference and m_Model is replaced halfway, so the argument must be a handle other than m_Model
// itself; the caller passes a clone.
qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::RemoveChannel(const ModelPtr& model,
                                                                                             uint32_t r) {
    ReportProgress(0.0);
    const uint32_t n = model->GetNumChannels();
    if (r >= n || n < 2) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    const qvDeviceSpace source = model->GetDeviceSpace();
    qvDeviceSpace space(n - 1);
    std::vector<qvStdSpectrum> solids;
    for (uint32_t i = 0, j = 0; i < n; ++i) {
        if (i == r) continue;
        space.SetColorant(j++, source.GetColorant(i), source.GetColorantName(i));
        // The solids are taken as predicted, so what the source model's adjustments do to a single
        // ink is already part of the new primaries.
        solids.push_back(model->ComputeSpectrum(qvSrmBuilderUnit(n, i)));
    }
    const qvStdSpectrum paper = model->ComputeSpectrum(qvDeviceCoord(n));
    ReportProgress(0.0);
    MakeWorkingModel(space);
    m_Model->SetPrimarySpectra(paper, solids);
    m_Model->ResetAdjustments();
    const std::vector<uint32_t> old = model->GetLaydownIndexToDevCoordIndex();
    std::vector<uint32_t> order(n, 0);
    for (uint32_t p = 1, next = 1; p <= n; ++p) {
        // Drops the removed ink and closes the gap in the numbering while keeping the printing
        // sequence. For r = 1, {0, 3, 1, 4, 2} becomes {0, 2, 1, 3}: number 2 goes, and 3 and 4
        // move down by one. Entry 0 stays 0 for the paper.
        const uint32_t d = old[p];
        if (d == r + 1) continue;
        order[next++] = d > r + 1 ? d - 1 : d;
    }
    m_Model->SetLaydownIndexToDevCoordIndex(order);
    TakeOriginalModel(model, m_Model);
    qvGridIndices sourceGrid = MakeCorrectionGrid(n);
    const uint64_t elements = m_CorrectionGrid.GetNumElements();
    std::vector<uint32_t> nodes(n, 0);
    for (uint64_t e = 0; e < elements; ++e) {
        const std::vector<uint32_t> reducedNodes = m_CorrectionGrid.GetNodeIndices(e);
        // Finds the source element with the same inks on and the removed one off. For r = 1, the
        // reduced nodes {1, 1} map to {1, 0, 1}. Curves for combinations that include the removed
        // ink have no counterpart and are not carried over.
        for (uint32_t i = 0, j = 0; i < n; ++i) nodes[i] = i == r ? 0 : reducedNodes[j++];
        const uint32_t e0 = static_cast<uint32_t>(sourceGrid.GetElementIndex(nodes));
        for (uint32_t i = 0, j = 0; i < n; ++i) {
            if (i == r) continue;
            m_Model->SetInkFilmThicknessCorrCurve(j++, static_cast<uint32_t>(e),
                                                  model->GetInkFilmThicknessCorrCurve(i, e0));
        }
    }
    return m_Model;
}

// ---------------------------------------------------------------------------
// Fitting machinery

double qvSpectralReflectanceModelBuilder::FitParameters(const std::vector<bool>& inkFilmThicknessMask,
                                                        const std::vector<bool>& opacityMask,
                                                        const std::vector<bool>& trapMask) {
    // Common entry for the curve fits. In a mask, true means fixed, and an empty mask leaves that
    // whole part out. Thickness flags are indexed e * n + j by element and channel, opacity and
    // trap flags by laydown position. Turning the Lab target mode off here matters because an
    // earlier spectrum estimate leaves it on, and the residuals would then ignore the charts.
    m_LabTargetMode = false;
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    const std::vector<uint32_t> order = m_Model->GetLaydownIndexToDevCoordIndex();
    if (order.size() != n + 1) throw qvArgumentInvalidException("Training chart does not fit the model", QV_HERE);
    const auto make = [](const std::vector<double>& values, const std::vector<double>& lower,
                         const std::vector<double>& upper, const std::vector<bool>& mask, size_t perFlag) {
        qvParameterVector part(static_cast<uint32_t>(values.size()));
        part.SetBounds(lower, upper);
        part.SetValues(values);
        std::vector<qvParameterStatus> status;
        status.reserve(values.size());
        // One flag covers a whole curve and is repeated for each of its knots, so the status list
        // gets as long as the value list.
        for (const bool fixed : mask)
            status.insert(status.end(), perFlag, fixed ? qvParameterFixed : qvParameterBounded);
        part.SetStatus(status);
        return part;
    };
    const auto checkMask = [](const std::vector<bool>& mask, size_t curves) {
        if (!mask.empty() && mask.size() != curves) throw qvArgumentInvalidException("Invalid fit mask", QV_HERE);
    };
    std::vector<double> values;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<qvParameterVector> parts(4);
    const uint64_t elements = m_CorrectionGrid.GetNumElements();
    checkMask(inkFilmThicknessMask, static_cast<size_t>(n) * elements);
    checkMask(opacityMask, n);
    checkMask(trapMask, n);
    if (!inkFilmThicknessMask.empty()) {
        const size_t k0 = m_Model->GetInkFilmThicknessCorrCurve(0, 0).GetNumKnots();
        for (uint64_t e = 0; e < elements; ++e) {
            const std::vector<uint32_t> nodes = m_CorrectionGrid.GetNodeIndices(e);
            for (uint32_t j = 0; j < n; ++j) {
                const qv1DHermiteInterpolator curve =
                    m_Model->GetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(e));
                if (curve.GetNumKnots() != k0) throw qvArgumentInvalidException("Invalid correction curve", QV_HERE);
                const bool fixed = inkFilmThicknessMask[e * n + j];
                const bool on = nodes[j] == 1;
                for (size_t i = 0; i < k0; ++i) {
                    // A fixed curve keeps its current values, while a free one starts flat at 0.
                    values.push_back(fixed ? curve.GetYArray()[i] : 0.0);
                    // An ink that is off in this element gets the bounds 0 to 0, so its curve
                    // stays flat even if the mask frees it. Only inks that are on can move,
                    // between the current lower bound and 0.9.
                    lower.push_back(on ? m_CorrectionLowerBound : 0.0);
                    upper.push_back(on ? 0.9 : 0.0);
                }
            }
        }
        parts[0] = make(values, lower, upper, inkFilmThicknessMask, k0);
    }
    const auto curves = [&](const std::vector<bool>& mask, bool opacity, double low, double high) {
        values.clear();
        lower.clear();
        upper.clear();
        const size_t k = (opacity ? m_Model->GetSpectralOpacityCurve(0) : m_Model->GetTrapCurve(0)).GetNumKnots();
        for (uint32_t p = 0; p < n; ++p) {
            // Curves are collected in laydown order, matching the way ApplyParameters writes them
            // back; flag p thus concerns the ink at position p + 1. The values start from the
            // current curves, so a later fit continues from an earlier one.
            const qv1DHermiteInterpolator curve =
                opacity ? m_Model->GetSpectralOpacityCurve(order[p + 1]) : m_Model->GetTrapCurve(order[p + 1]);
            if (curve.GetNumKnots() != k) throw qvArgumentInvalidException("Invalid curve", QV_HERE);
            values.insert(values.end(), curve.GetYArray().begin(), curve.GetYArray().end());
            lower.insert(lower.end(), k, low);
            upper.insert(upper.end(), k, high);
        }
        return make(values, lower, upper, mask, k);
    };
    // The lower limit keeps opacities just above 0. Traps may exceed 1, up to 1.5.
    if (!opacityMask.empty()) parts[1] = curves(opacityMask, true, 0.0001, 1.0);
    if (!trapMask.empty()) parts[2] = curves(trapMask, false, 0.1, 1.5);
    qvCompositeParameterVector parameters(parts);
    if (parameters.GetFreeCount() > 0) {
        qvLevenbergMarquardt minimizer(this);
        qvSrmBuilderConfigure(minimizer);
        minimizer.Minimize(parameters);
    }
    // The last vector the minimiser evaluated may have been a trial or a difference step, so the
    // final parameters are written into the model again before the error is taken.
    ApplyParameters(parameters);
    return ComputeResiduals(m_Scratch);
}

// Fits trap and opacity curves on patches with at most three inks. Two curves stay fixed whatever
// the arguments say: the opacity of the first ink down and the trap of the last one, whose curve
// EstimateTrapCurve supplies afterwards.
void qvSpectralReflectanceModelBuilder::FitAdjustments(bool freeTraps, bool freeOpacities) {
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    std::vector<bool> opacityMask(n, !freeOpacities);
    std::vector<bool> trapMask(n, !freeTraps);
    if (n > 0) {
        opacityMask[0] = true;
        trapMask[n - 1] = true;
    }
    m_MaxColorants = 3;
    try {
        FitParameters(std::vector<bool>(), opacityMask, trapMask);
    } catch (...) {
        m_MaxColorants = 7;
        throw;
    }
    m_MaxColorants = 7;
}

// Fits one set of thickness corrections per ink combination, in three stages, each building on the
// curves of the one before. The errors are Lab differences on m_Chart, so spectral fitting is off
// for the duration and switched on again at the end. The caller must have set
// m_FittingCorrectionCurves.
void qvSpectralReflectanceModelBuilder::FitCorrectionCurves() {
    m_FitSpectral = false;
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    // Every fit carries all n 2^n curves: beyond seven inks the corrections
    // stay flat, which bounds the time of a build.
    const uint64_t elements = n <= kSrmBuilderMaxCorrectionChannels ? m_CorrectionGrid.GetNumElements() : 0;
    const size_t flags = static_cast<size_t>(n) * elements;
    ReportProgress(10.0);
    std::vector<uint32_t> nodes;
    uint32_t on = 0;
    // The selection becomes the inks of element e; `on` counts them.
    const auto select = [&](uint64_t e) {
        nodes = m_CorrectionGrid.GetNodeIndices(e);
        on = 0;
        m_SelectedChannels.assign(n, false);
        for (uint32_t j = 0; j < n; ++j) {
            m_SelectedChannels[j] = nodes[j] == 1;
            on += nodes[j] == 1 ? 1 : 0;
        }
    };
    // Channel 3 is treated as black by its position alone. With three inks or fewer it reads as
    // off, so those models use only the branches without black.
    const auto black = [&]() { return n > 3 ? nodes[3] : 0u; };
    const auto fit = [&](const std::vector<bool>& mask) {
        m_FitColorimetric = true;
        m_FitLightnessOnly = false;
        FitParameters(mask, std::vector<bool>(), std::vector<bool>());
    };
    std::vector<bool> mask;
    // Stage 1: black in four-ink combinations.
    for (uint64_t e = 0; e < elements; ++e) {
        select(e);
        mask.assign(flags, true);
        m_CorrectionLowerBound = -0.5;
        // Only the curve of channel 3 is freed, so it takes up the error of the combination before
        // the other inks may, and within the narrower limit of -0.5.
        if (on == 4 && black() == 1) {
            mask[e * n + 3] = false;
            fit(mask);
        }
    }
    ReportProgress(14.0);
    m_CorrectionLowerBound = -0.9;
    // Stage 2: up to four inks.
    for (uint64_t e = 0; e < elements; ++e) {
        select(e);
        mask.assign(flags, true);
        bool any = false;
        for (uint32_t j = 0; j < n; ++j) {
            // With up to three inks all inks of the element are free. With four including black,
            // channel 3 keeps its curve from stage 1 and the others are free; among these may be
            // channels that are off, which their bounds hold at 0. Four inks without black wait
            // for stage 3, and the paper element frees nothing.
            const bool free = on <= 3 ? nodes[j] == 1 : (on == 4 && black() == 1 && j != 3);
            if (free) {
                mask[e * n + j] = false;
                any = true;
            }
        }
        if (any) fit(mask);
    }
    ReportProgress(16.0);
    // Stage 3: more inks, from the element of their first three (four with
    // black) inks.
    std::vector<uint32_t> reference(n);
    for (uint64_t e = 0; e < elements; ++e) {
        select(e);
        if (black() > 1) continue;
        // These are the combinations stage 2 left out: four or more inks without black, five or
        // more with it.
        if (!((black() == 0 && on >= 4) || (black() == 1 && on >= 5))) continue;
        const uint32_t keep = black() == 1 ? 4 : 3;
        uint32_t seen = 0;
        // Takes the first inks in channel order. For {1, 1, 1, 1, 1, 0} with black on, the
        // reference is {1, 1, 1, 1, 0, 0}. Channel 3 is always among the first four, as at most
        // three channels precede it, so the reference is an element that stage 2 has fitted and
        // that this stage does not change.
        for (uint32_t j = 0; j < n; ++j) {
            reference[j] = 0;
            if (nodes[j] == 1 && seen < keep) {
                reference[j] = nodes[j];
                ++seen;
            }
        }
        const uint32_t er = static_cast<uint32_t>(m_CorrectionGrid.GetElementIndex(reference));
        select(e);
        mask.assign(flags, true);
        for (uint32_t j = 0; j < n; ++j) {
            m_Model->SetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(e),
                                                  m_Model->GetInkFilmThicknessCorrCurve(j, er));
            if (nodes[j] == 1) mask[e * n + j] = false;
        }
        fit(mask);
    }
    ReportProgress(18.0);
    // Back to all inks, so that a later residual computation is not limited to the last element's
    // combination.
    m_SelectedChannels.assign(n, true);
    m_FitSpectral = true;
}

std::vector<double> qvSpectralReflectanceModelBuilder::ComputeChannelWeights(const qvLabTriple& target,
                                                                             const ModelPtr& model) {
    const uint32_t m = model->GetNumChannels();
    std::vector<double> d(m);
    for (uint32_t k = 0; k < m; ++k) {
        const qvLabTriple lab = m_SpectralConvert.SpectralToLab(model->ComputeSpectrum(qvSrmBuilderUnit(m, k)));
        const double ct = std::sqrt(target.a * target.a + target.b * target.b);
        const double ck = std::sqrt(lab.a * lab.a + lab.b * lab.b);
        // The chroma difference counts on top of the Lab distance, so a dull ink is a poor match
        // for a vivid target even when they lie close. Chromas of 50 and 40 add 9 * 100 = 900
        // under the root.
        d[k] = std::sqrt(qvSrmBuilderSquaredDistance(target, lab) + 9.0 * (ct - ck) * (ct - ck));
    }
    const double dmax = m > 0 ? *std::max_element(d.begin(), d.end()) : 0.0;
    std::vector<double> w(m, 0.0);
    double sum = 0.0;
    if (dmax > 0.0) {
        for (uint32_t k = 0; k < m; ++k) {
            w[k] = 1.0 - d[k] / dmax;
            for (uint32_t j = 0; j < m; ++j) {
                if (j != k) w[k] *= d[j] / dmax;
            }
            sum += w[k];
        }
    }
    // Also false for a NaN sum, which sends unusable colours to the fallback below.
    if (sum > 0.0 && std::isfinite(sum)) {
        for (double& x : w) x /= sum;
        return w;
    }
    // Undefined (one ink, every ink equally far, or several on the target):
    // the nearest solids share equally.
    if (m == 0) return w;
    const double dmin = *std::min_element(d.begin(), d.end());
    uint32_t nearest = 0;
    // Distances 0, 0 and 4 give the shares 0.5, 0.5 and 0. If the smallest distance is not finite,
    // every ink counts as nearest and all share equally.
    for (uint32_t k = 0; k < m; ++k) nearest += (d[k] == dmin || !std::isfinite(dmin)) ? 1 : 0;
    for (uint32_t k = 0; k < m; ++k) {
        w[k] = (d[k] == dmin || !std::isfinite(dmin)) ? 1.0 / static_cast<double>(nearest) : 0.0;
    }
    return w;
}

void qvSpectralReflectanceModelBuilder::BlendChannelParameters(const qvLabTriple& target, const ModelPtr& model,
                                                               qv1DHermiteInterpolator& opacityCurve,
                                                               qv1DHermiteInterpolator& trapCurve, double& trapAdjust,
                                                               double& opacityAdjust) {
    const std::vector<double> w = ComputeChannelWeights(target, model);
    const uint32_t m = model->GetNumChannels();
    std::vector<double> traps;
    std::vector<double> opacities;
    model->GetTrapAdjust(traps);
    model->GetOpacityAdjust(opacities);
    trapAdjust = 0.0;
    opacityAdjust = 0.0;
    for (uint32_t k = 0; k < m; ++k) {
        // Weights count inks from 0, while the model's adjustment lists and curves have the paper
        // at index 0, hence k + 1.
        trapAdjust += w[k] * traps.at(k + 1);
        opacityAdjust += w[k] * opacities.at(k + 1);
    }
    for (const bool opacity : {true, false}) {
        // The curve at index 0 serves as template for the x knots and settings. The y values are
        // added knot by knot without interpolation, so the curves should share their x positions;
        // one with fewer knots makes at() throw.
        const qv1DHermiteInterpolator base = opacity ? model->GetSpectralOpacityCurve(0) : model->GetTrapCurve(0);
        std::vector<double> y(base.GetNumKnots(), 0.0);
        for (uint32_t k = 0; k < m; ++k) {
            const qv1DHermiteInterpolator curve =
                opacity ? model->GetSpectralOpacityCurve(k + 1) : model->GetTrapCurve(k + 1);
            for (size_t i = 0; i < y.size(); ++i) y[i] += w[k] * curve.GetYArray().at(i);
        }
        qv1DHermiteInterpolator& out = opacity ? opacityCurve : trapCurve;
        out = base;
        out.SetKnots(base.GetXArray(), y);
    }
}

// Links `target` to its original model and lets it take over that model's curves. If `given` has
// an original itself, that one is used, so a chain of derived models keeps pointing to the first
// model instead of an intermediate one.
qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::TakeOriginalModel(
    const ModelPtr& given, const ModelPtr& target) {
    const ModelPtr original = given->GetOriginalSpectralReflectanceModel();
    target->SetOriginalSpectralReflectanceModel(original.IsEmpty() ? given : original);
    const ModelPtr reference = target->GetOriginalSpectralReflectanceModel();
    InheritOpacityAndTrap(reference, target);
    target->Update();
    return reference;
}

// Replaces opacity and trap, curves and adjustments alike, for every ink of `target` by a blend
// from `reference`, chosen by colour and not by channel number. The two models may therefore
// differ in ink count and order. Curves fitted in `target` before the call are lost.
bool qvSpectralReflectanceModelBuilder::InheritOpacityAndTrap(const ModelPtr& reference, const ModelPtr& target) {
    const uint32_t n = target->GetNumChannels();
    const qvXYZ targetPaper = m_SpectralConvert.SpectralToXYZ(target->ComputeSpectrum(qvDeviceCoord(n)));
    const qvXYZ referencePaper =
        m_SpectralConvert.SpectralToXYZ(reference->ComputeSpectrum(qvDeviceCoord(reference->GetNumChannels())));
    std::vector<double> adjust;
    for (uint32_t c = 1; c <= n; ++c) {
        qvXYZ xyz = m_SpectralConvert.SpectralToXYZ(target->ComputeSpectrum(qvSrmBuilderUnit(n, c - 1)));
        // Moves the solid from the target's paper onto the reference's paper, so that the colour
        // comparison sees the ink and not the difference between the papers.
        xyz.x *= referencePaper.x / targetPaper.x;
        xyz.y *= referencePaper.y / targetPaper.y;
        xyz.z *= referencePaper.z / targetPaper.z;
        const qvLabTriple lab = m_LabConvert.XYZtoLab(xyz);
        qv1DHermiteInterpolator opacity;
        qv1DHermiteInterpolator trap;
        double trapAdjust = 0.0;
        double opacityAdjust = 0.0;
        BlendChannelParameters(lab, reference, opacity, trap, trapAdjust, opacityAdjust);
        opacity.SetNoOvershoot(true);
        trap.SetNoOvershoot(true);
        target->SetSpectralOpacityCurve(c, opacity);
        target->SetTrapCurve(c, trap);
        // The adjustments can only be read and written as a whole list, so the entry is changed in
        // a copy that is then set back.
        target->GetTrapAdjust(adjust);
        adjust.at(c) = trapAdjust;
        target->SetTrapAdjust(adjust);
        target->GetOpacityAdjust(adjust);
        adjust.at(c) = opacityAdjust;
        target->SetOpacityAdjust(adjust);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Paper and ink fitting

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::BuildFromLabChart(
    const qvChartData& chart, const std::vector<uint32_t>& laydownOrder) {
    // Build from Lab values alone. It follows BuildModelFromCharts, but the primaries are
    // estimated spectra, and all fits compare Lab values on m_Chart because there is no spectral
    // chart to compare with.
    ReportProgress(0.0);
    m_KeepMeasuredPaper = true;
    m_Chart = PrepareColorimetricChart(chart);
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    std::vector<qvStdSpectrum> primaries(n + 1);
    // Estimated before the working model is replaced, so a chart without its paper or a solid
    // throws while the old model is still in place.
    EstimatePrimarySpectra(primaries);
    MakeWorkingModel(m_Chart.GetDeviceSpace());
    m_Model->SetPrimarySpectra(primaries[0], std::vector<qvStdSpectrum>(primaries.begin() + 1, primaries.end()));
    m_Model->ResetAdjustments();
    if (!qvSrmBuilderHasOverprint(chart)) return m_Model;
    m_FitColorimetric = true;
    m_FitLightnessOnly = false;
    m_FitSpectral = false;
    m_SelectedChannels.assign(n, true);
    if (laydownOrder.empty()) {
        OptimizeLaydownOrder();
    } else {
        m_Model->SetLaydownIndexToDevCoordIndex(laydownOrder);
    }
    m_SelectedChannels.assign(n, true);
    // The traps are fitted first with the opacities held, then both together; the second fit
    // starts from the curves the first one left.
    FitAdjustments(true, false);
    FitAdjustments(true, true);
    const ModelPtr copy = m_Model->Clone();
    EstimateTrapCurve(copy);
    ReportProgress(20.0);
    m_Model = copy;
    m_FittingCorrectionCurves = true;
    FitCorrectionCurves();
    m_FittingCorrectionCurves = false;
    ReportProgress(20.0);
    return m_Model;
}

// The paper is estimated in the same way as the solids, as a mixture of all inks of the start
// model. Its presence is tested before the loop, so that a chart without paper fails before any
// fitting.
void qvSpectralReflectanceModelBuilder::EstimatePrimarySpectra(std::vector<qvStdSpectrum>& primaries) {
    const uint32_t n = m_Chart.GetDeviceSpace().GetNumChannels();
    primaries.resize(n + 1);
    qvLabTriple lab;
    if (!FindPatchLab(qvDeviceCoord(n), lab)) throw qvArgumentInvalidException(kSrmBuilderNoPaper, QV_HERE);
    for (uint32_t k = 0; k <= n; ++k) {
        if (!FindPatchLab(qvSrmBuilderUnit(n, k == 0 ? n : k - 1), lab)) {
            throw qvArgumentInvalidException(k == 0 ? kSrmBuilderNoPaper : kSrmBuilderNoInk, QV_HERE);
        }
        primaries[k] = EstimateSpectrumFromLab(lab);
    }
}

// On failure `lab` is reset to a default triple, so a value from an earlier call does not survive
// in it.
bool qvSpectralReflectanceModelBuilder::FindPatchLab(const qvDeviceCoord& device, qvLabTriple& lab) const {
    const std::vector<qvDeviceCoord>& coords = m_Chart.GetDeviceCoords();
    const size_t p = qvSrmBuilderFind(coords, device);
    if (p >= coords.size() || p >= m_Chart.GetLabValues().size()) {
        lab = qvLabTriple();
        return false;
    }
    lab = m_Chart.GetLabValues()[p];
    return true;
}

// Finds a spectrum for a Lab value in at most two attempts. If the first, on the current
// estimation model, misses by more than 1, a second is made with the start model, and the closer
// result is returned; a tie goes to the first. Whichever spectrum wins, m_EstimationModel ends up
// in the state of the first attempt.
qvStdSpectrum qvSpectralReflectanceModelBuilder::EstimateSpectrumFromLab(const qvLabTriple& target) {
    if (m_EstimationModel.IsEmpty()) m_EstimationModel = m_StartModel->Clone();
    const ModelPtr current = m_EstimationModel;
    const qvStdSpectrum first = FitSpectrumToLab(current, target);
    const qvLabTriple firstLab = m_SpectralConvert.SpectralToLab(first);
    const double d1 = qvSrmBuilderSquaredDistance(firstLab, target);
    if (!(d1 > 1.0)) return first;
    const ModelPtr kept = m_EstimationModel->Clone();
    const qvStdSpectrum second = FitSpectrumToLab(m_StartModel, target);
    const qvLabTriple secondLab = m_SpectralConvert.SpectralToLab(second);
    const double d2 = qvSrmBuilderSquaredDistance(secondLab, target);
    m_EstimationModel = kept;
    return d2 < d1 ? second : first;
}

// Works on a clone, so neither the start model nor the caller's model is altered. Trap curves are
// set flat to 1, leaving the density adjustments as the only thing to fit. The Lab target mode
// stays on afterwards until FitParameters clears it.
qvStdSpectrum qvSpectralReflectanceModelBuilder::FitSpectrumToLab(const ModelPtr& model, const qvLabTriple& target) {
    const ModelPtr copy = model->Clone();
    // Has to be in place before the fit, since the density functions and their objective use this
    // member and take no model argument.
    m_EstimationModel = copy;
    const uint32_t n = copy->GetNumChannels();
    const std::vector<uint32_t> order = copy->GetLaydownIndexToDevCoordIndex();
    for (uint32_t p = 1; p <= n; ++p) {
        copy->SetTrapCurve(order[p], qvSrmBuilderFlat(copy->GetTrapCurve(order[p]), 1.0));
    }
    m_FitColorimetric = true;
    m_FitLightnessOnly = false;
    m_FitSpectral = false;
    m_LabTargetMode = true;
    SelectAndFitDensityAdjustments(target);
    qvDeviceCoord all(n);
    for (uint32_t k = 0; k < n; ++k) all[k] = 1.0;
    return m_EstimationModel->ComputeSpectrum(all);
}

// Also overwrites m_Scratch and the mean and maximum error, like any residual computation.
double qvSpectralReflectanceModelBuilder::LabTargetDistance() {
    return std::sqrt(ComputeLabTargetResiduals(m_Scratch));
}

// Fits the densities in widening steps. Each ink is first tried alone, with the others at the
// lower bound -1. The best one is fitted again, then the first seven are freed together, and
// channels 7 and 8 join one at a time, only while the distance is still above 1. In the start
// tables these are violet and the fluorescent pink, so the two are used only for colours the first
// seven cannot reach.
void qvSpectralReflectanceModelBuilder::SelectAndFitDensityAdjustments(const qvLabTriple& target) {
    m_TargetLab = target;
    m_LabTargetMode = true;
    const uint32_t n = m_EstimationModel->GetNumChannels();
    const auto reset = [&]() {
        for (uint32_t b = 1; b <= n; ++b) m_EstimationModel->SetDensityAdjust(b, -1.0);
    };
    reset();
    double best = LabTargetDistance();
    // n means that no single ink has beaten the state with all densities at -1. If that remains
    // so, the next fit has no free value and changes nothing.
    uint32_t bestChannel = n;  // none
    // For a huge starting distance, channel 0 is chosen in advance, so there is an ink to go on
    // with even if none gets below the cap.
    if (best >= 100000.0) {
        best = 100000.0;
        bestChannel = 0;
    }
    std::vector<bool> fixed(n, true);
    for (uint32_t k = 0; k < n; ++k) {
        reset();
        m_EstimationModel->SetDensityAdjust(k + 1, 0.0);
        fixed.assign(n, true);
        fixed[k] = false;
        MinimizeDensityAdjustments(target, fixed);
        const double e = LabTargetDistance();
        // The fitted value is discarded and only the error is kept. After the loop all densities
        // are therefore at -1 again, and the chosen ink starts anew from 0 below.
        m_EstimationModel->SetDensityAdjust(k + 1, -1.0);
        // Must come before the minimum is updated, otherwise no ink could be below it. On equal
        // errors the earlier ink stays.
        if (e < best) bestChannel = k;
        best = std::min(best, e);
    }
    fixed.assign(n, true);
    if (bestChannel < n) {
        m_EstimationModel->SetDensityAdjust(bestChannel + 1, 0.0);
        fixed[bestChannel] = false;
    }
    MinimizeDensityAdjustments(target, fixed);
    // The fit starts from the densities just found, so the best ink keeps its value and the other
    // six enter at the lower bound.
    for (uint32_t k = 0; k < n; ++k) fixed[k] = k >= 7;
    MinimizeDensityAdjustments(target, fixed);
    for (uint32_t extra = 7; extra < 9 && extra < n; ++extra) {
        if (!(LabTargetDistance() > 1.0)) break;
        fixed[extra] = false;
        MinimizeDensityAdjustments(target, fixed);
    }
}

// Fits the unmasked densities of the estimation model between -1 and 1, starting from their
// current values. Here too, true in the mask means fixed, and the mask needs one entry per
// channel.
void qvSpectralReflectanceModelBuilder::MinimizeDensityAdjustments(const qvLabTriple& target,
                                                                   const std::vector<bool>& fixed) {
    m_TargetLab = target;
    m_LabTargetMode = true;
    const uint32_t n = m_EstimationModel->GetNumChannels();
    if (fixed.size() != n) throw qvArgumentInvalidException("Invalid fit mask", QV_HERE);
    std::vector<double> values(n);
    std::vector<qvParameterStatus> status(n);
    for (uint32_t b = 1; b <= n; ++b) {
        values[b - 1] = m_EstimationModel->GetDensityAdjust(b);
        status[b - 1] = fixed[b - 1] ? qvParameterFixed : qvParameterBounded;
    }
    qvParameterVector densities(n);
    densities.SetBounds(std::vector<double>(n, -1.0), std::vector<double>(n, 1.0));
    densities.SetStatus(status);
    densities.SetValues(values);
    // The three empty parts fill the places of the curves, because ApplyParameters looks for
    // densities in part 3.
    qvCompositeParameterVector parameters(
        std::vector<qvParameterVector>{qvParameterVector(), qvParameterVector(), qvParameterVector(), densities});
    if (parameters.GetFreeCount() > 0) {
        qvLevenbergMarquardt minimizer(this);
        qvSrmBuilderConfigure(minimizer);
        minimizer.Minimize(parameters);
    }
    // Write the result itself, also for a vector without free values.
    parameters.GetPart(3).GetValues(values);
    for (uint32_t b = 1; b <= n; ++b) m_EstimationModel->SetDensityAdjust(b, values[b - 1]);
    ComputeLabTargetResiduals(m_Scratch);
}

// Replaces one solid when only Lab values are known. The solid is first converted to the model's
// own paper, and that paper is then passed on as the paper of the estimate, so paper and remaining
// solids need no rescaling in SetSolidFromSpectra.
bool qvSpectralReflectanceModelBuilder::SetSolidFromLab(uint32_t channel, const qvLabTriple& paper,
                                                        const qvLabTriple& solid) {
    const qvStdSpectrum p0 = m_Model->ComputeSpectrum(qvDeviceCoord(m_Model->GetNumChannels()));
    const qvStdSpectrum estimate = EstimateSpectrumFromLab(SolidLabOnPaper(p0, paper, solid));
    return SetSolidFromSpectra(channel, p0, estimate);
}

// Gives the Lab value the solid would have on the paper `onto`, scaling each XYZ component by the
// ratio of the papers. With Y of 90 for `onto`, 75 for `paper` and 15 for the solid, the result
// has Y = 18. The given paper must have nonzero X, Y and Z, as they are divisors.
qvLabTriple qvSpectralReflectanceModelBuilder::SolidLabOnPaper(const qvStdSpectrum& onto, const qvLabTriple& paper,
                                                               const qvLabTriple& solid) {
    const qvXYZ x0 = m_LabConvert.LabtoXYZ(m_SpectralConvert.SpectralToLab(onto));
    const qvXYZ xp = m_LabConvert.LabtoXYZ(paper);
    const qvXYZ xs = m_LabConvert.LabtoXYZ(solid);
    qvXYZ x;
    x.x = x0.x / xp.x * xs.x;
    x.y = x0.y / xp.y * xs.y;
    x.z = x0.z / xp.z * xs.z;
    return m_LabConvert.XYZtoLab(x);
}

// Sets the solid of one channel, measured on `paper`, in the working model. Either the solid is
// moved to the model's paper, or the model takes over the new paper and its other solids are moved
// instead. There is no failure result: a bad channel throws, and otherwise the return is true.
bool qvSpectralReflectanceModelBuilder::SetSolidFromSpectra(uint32_t channel, const qvStdSpectrum& paper,
                                                            const qvStdSpectrum& solid) {
    const uint32_t n = m_Model->GetNumChannels();
    if (channel >= n) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    // Read before the primaries change, since both conversions below need the old paper.
    const qvStdSpectrum p0 = m_Model->ComputeSpectrum(qvDeviceCoord(n));
    // The other channels keep their stored solids: their predictions hold
    // their density adjustments and corrections already, which would act on
    // them a second time.
    std::vector<qvStdSpectrum> solids(n);
    for (uint32_t i = 0; i < n; ++i) solids[i] = m_Model->GetPrimarySpectrum(i + 1);
    qvStdSpectrum newPaper = p0;
    // With 0.8 for the model's paper, 0.9 for the measured one and 0.45 for the solid, this gives
    // 0.4. If the measured paper is kept, the solid stays at 0.45, and another ink's 0.4 rises to
    // 0.45 to match the brighter paper.
    qvStdSpectrum target = solid * p0 / paper;
    if (m_KeepMeasuredPaper) {
        for (qvStdSpectrum& s : solids) s = s * paper / p0;
        newPaper = paper;
        target = solid;
    }
    solids[channel] = target;
    m_Model->SetPrimarySpectra(newPaper, solids);
    // The new solid may resemble other inks of the original model than the old one did, so opacity
    // and trap are blended again, for all channels, after the primaries are set.
    InheritOpacityAndTrap(m_Model->GetOriginalSpectralReflectanceModel(), m_Model);
    m_Model->Update();
    return true;
}
