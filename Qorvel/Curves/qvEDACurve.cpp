/*
 * Turns measured or modelled tints into EDA curves, and reshapes a target curve so that it starts
 * where such a curve starts. The chart and forward-model builders reduce their input to one EDA
 * value per tint, and those paths end in qvCreateEDACurveSpatial, which does the fitting. Density
 * methods pass through qvCreateEDACurveFromDensities on the way, while the IBNV, XYZ and RGB
 * methods go to the fit directly. Settings travel in a qvDictionary, and a builder that has to
 * alter one works on its own copy. The "Discontinuity" entry, ordered y0, x1, y1, carries the
 * start step into the fit.
 */
#include "Curves/qvEDACurve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ChartData/qvChartUtils.h"
#include "ChartData/qvDensityChartData.h"
#include "ChartData/qvExtractSubChart.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvEDAColorimetric.h"
#include "ColorSpaces/qvRGB.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "Curves/qvFit1DHermiteCurve.h"
#include "Curves/qvFit1DPolyCurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {
// Slope fraction that the adjusted target's segments rise by at least.
constexpr double kAdjustedMinimumSlope = 0.02;
// Where the target's highlight slope is read.
constexpr double kHighlightSlopeAt = 0.2;
// Limits of the blend end.
constexpr double kBlendEndLow = 0.1;
constexpr double kBlendEndHigh = 0.8;
}  // namespace

// The result starts at edaCurve's x1, called s below, and takes its further knots from target.
// Where edaCurve lies above target at s, the knots near s are lifted towards a straight line
// leaving from edaCurve's value, so the result meets edaCurve at its start and runs into target
// further on.
qvCountedPointer<qvCurve> qvCreateAdjustedEDATargetCurve(const qvCurve& target,
                                                         const qvCurve& edaCurve,
                                                         const qvDictionary* options) {
    // This default differs from the 1.0 that qvCreateEDACurveSpatial uses for the same
    // "HighlightContrast" key.
    double contrast = 0.5;
    if (options != nullptr) options->GetDoubleOrDefault("HighlightContrast", contrast, 0.5);

    const double s = edaCurve.x1;
    // Without a start step there is nothing to meet, so target is returned as a plain copy,
    // without the minimum slope being applied.
    if (s <= 0.0) return qvCountedPointer<qvCurve>(new qvCurve(target));

    const std::vector<double>& xa = target.interpolator->GetXArray();
    const std::vector<double>& ya = target.interpolator->GetYArray();
    // The shorter length bounds every loop below, so that neither array is read past its end.
    const size_t k = std::min(xa.size(), ya.size());
    auto a = [&](double x) { return target.Evaluate(x); };
    // The interpolator is read directly here, whereas target is read through its curve's Evaluate.
    const double bs = edaCurve.interpolator->Evaluate(s);
    const double as = a(s);

    // The first knot is always s itself. Target knots are added only when strictly greater than s,
    // so no second knot can land on that position.
    std::vector<double> newX = {s};
    std::vector<double> newY;
    newX.reserve(k + 1);
    newY.reserve(k + 1);
    // edaCurve starts at or below target, so target needs no lifting: its own value at s becomes
    // the first knot and its later knots are taken unchanged.
    if (bs <= as) {
        newY.push_back(as);
        for (size_t j = 0; j < k; ++j) {
            if (xa[j] > s) {
                newX.push_back(xa[j]);
                newY.push_back(ya[j]);
            }
        }
    } else {
        newY.push_back(bs);
        // Average slope of target from the origin to kHighlightSlopeAt. A target value of 0.25 at
        // 0.2 gives g = 1.25.
        const double g = a(kHighlightSlopeAt) / kHighlightSlopeAt;
        // This check and the next keep the divisor (1 - contrast) * g below from being zero. They
        // apply only in this branch, so a contrast of 1 is accepted when edaCurve starts at or
        // below target.
        if (contrast == 1.0) {
            throw qvArgumentInvalidException(
                "HighlightContrast of 1 leaves the adjusted EDA target blend undefined", QV_HERE);
        }
        if (g == 0.0) {
            throw qvArgumentInvalidException(
                "Target EDA curve without highlight slope leaves the blend undefined", QV_HERE);
        }
        // The higher edaCurve starts, the further the blend reaches. With s = 0.02, contrast = 0.5
        // and g = 1.25, bs = 0.1 gives 0.05 + (0.1 - 0.0125) / 0.625 = 0.19, while bs = 0.05 gives
        // 0.085, which the next line raises to 0.1.
        const double t = 0.5 * bs + (bs - g * contrast * s) / ((1.0 - contrast) * g);
        const double e = t < kBlendEndLow ? kBlendEndLow : std::min(t, kBlendEndHigh);
        const double ae = a(e);
        for (size_t j = 1; j < k; ++j) {
            const double xj = xa[j];
            if (!(xj > s)) continue;
            double value = ya[j];
            // Only knots before the blend end (which then lies above s) blend.
            if (xj < e) {
                // u runs from 0 at s to 1 at the blend end. The division is sound because s < xj <
                // e holds here.
                const double u = std::clamp((xj - s) / (e - s), 0.0, 1.0);
                // The weight of target is the mean of a cosine ramp and a linear one: 0 at u = 0,
                // 0.5 at u = 0.5 and 1 at u = 1, with about 0.198 at u = 0.25. The result
                // therefore leaves s along the straight line and joins target at e.
                const double w = ((1.0 - std::cos(std::numbers::pi * u)) * 0.5 + u) * 0.5;
                const double line = bs + (ae - bs) * (xj - s) / (e - s);
                const double blended = w * ya[j] + (1.0 - w) * line;
                // Blending may only raise a knot. Where the line runs below target, target's own
                // value stays.
                if (blended > ya[j]) value = blended;
            }
            newX.push_back(xj);
            newY.push_back(value);
        }
    }

    // Copying edaCurve lets the result keep whatever SetKnots does not replace. The slope limit
    // has to follow SetKnots, since it must act on the new knots and not on the copied ones.
    qvCountedPointer<qvCurve> result(new qvCurve(edaCurve));
    result->SetKnots(newX, newY);
    result->EnforceMinimumSlope(kAdjustedMinimumSlope);
    return result;
}

// ---------------------------------------------------------------------------
// Spatial EDA curve

namespace {
// Engine version text of the trace's first line.
constexpr const char* kEngineVersion = "Auto 1.1.0.4561";
// Log level of the trace lines.
constexpr int32_t kTraceLevel = 3;
// Minimum-slope fraction the fitted EDA curve is raised to.
constexpr double kEDAMinimumSlope = 0.01;
// Degrees of freedom of the polynomial EDA fit.
constexpr int32_t kEDADegreesOfFreedom = 5;

// Tests that the key can be read as an integer and ignores its value, so "verbose" or "doHermite"
// stored as 0 still counts as switched on.
bool HasSInt32(const qvDictionary& options, const char* key) {
    int32_t value = 0;
    return options.GetSInt32(key, value) == 0;
}

void Trace(const std::string& line) { qvLogger::Log(kTraceLevel, line); }

// "%12.9f" in the C locale.
std::string Fixed12_9(double value) {
    char buffer[64];
    // std::to_chars ignores the locale, so the decimal separator is always a point. The padding
    // then right-aligns short numbers: 0.5 becomes "0.500000000", 11 characters, and gets one
    // leading space.
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 9);
    std::string text(buffer, result.ptr);
    if (text.size() < 12) text.insert(0, 12 - text.size(), ' ');
    return text;
}

// An empty list throws instead of dividing by zero. qvCreateEDACurveFromDensities relies on this
// to reject tint lists without a 0 tint.
double Mean(const std::vector<double>& values) {
    if (values.empty()) {
        throw qvArgumentInvalidException("Attempt to Average an empty Vector", QV_HERE);
    }
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}
}  // namespace

// Fits one curve through the tint and EDA pairs. The vectors are taken by value because an end
// point may be appended to them, which must not show in the caller's lists.
qvCountedPointer<qvCurve> qvCreateEDACurveSpatial(std::vector<double> tints,
                                                  std::vector<double> edaValues,
                                                  const qvDictionary* options) {
    if (tints.size() != edaValues.size()) {
        throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
    }
    // Size before any end point is appended, so the trace below lists only the caller's pairs.
    const size_t given = tints.size();
    double largest = 0.0;
    for (double t : tints) largest = std::max(largest, t);

    bool verbose = false;
    bool hermite = false;
    double y0 = 0.0, x1 = 0.0, y1 = 0.0;
    if (options != nullptr) {
        if (HasSInt32(*options, "verbose")) {
            verbose = true;
            Trace("qvCreateEDACurveSpatial: Verbose mode turned on");
            Trace(std::string("Qorvel Version ") + kEngineVersion);
        }
        // This key only adds a trace line. The polynomial fit is the default, and "doHermite"
        // overrides it even when both keys are present.
        if (HasSInt32(*options, "doPoly") && verbose) {
            Trace("qvCreateEDACurveSpatial: Doing Polynomial fitting");
        }
        if (HasSInt32(*options, "doHermite")) {
            hermite = true;
            if (verbose) Trace("qvCreateEDACurveSpatial: Doing Hermite fitting");
        }
        // The triple is ordered y0, x1, y1. If the entry is absent all three stay 0, and an x1 of
        // 0 means a curve without a start step.
        const std::vector<double>* triple = nullptr;
        if (options->GetDoubleList("Discontinuity", triple) == 0) {
            if (triple->size() != 3) {
                throw qvArgumentInvalidException("Discontinuity array must have 3 doubles",
                                                 QV_HERE);
            }
            y0 = (*triple)[0];
            x1 = (*triple)[1];
            y1 = (*triple)[2];
        }
    }

    // The fit needs data up to full tint, so (1, 1) is added when the largest tint is below 1.
    // Tints ending at 0.98 get the extra pair; a list that already reaches 1.0 keeps its measured
    // value there.
    if (largest < 1.0) {
        tints.push_back(1.0);
        edaValues.push_back(1.0);
        if (verbose) Trace("qvCreateEDACurveSpatial: added a tint patch for 1.0 endpoint");
    }
    if (verbose) {
        Trace("qvCreateEDACurveSpatial: before creating fitter curve");
        for (size_t i = 0; i < given; ++i)
            Trace(Fixed12_9(tints[i]) + "\t" + Fixed12_9(edaValues[i]));
    }

    std::unique_ptr<qvFit1DCurve> fitter;
    if (hermite) {
        fitter = std::make_unique<qvFit1DHermiteCurve>();
    } else {
        // Degrees of freedom and "EDASmoothing" apply to the polynomial fitter alone. A smoothing
        // value of 0 or less leaves the fitter's own setting in place.
        fitter = std::make_unique<qvFit1DPolyCurve>();
        fitter->SetDegreesOfFreedom(kEDADegreesOfFreedom);
        int32_t smoothing = 0;
        if (options != nullptr && options->GetSInt32("EDASmoothing", smoothing) == 0 &&
            smoothing > 0) {
            fitter->smoothing = static_cast<double>(smoothing);
        }
    }
    if (verbose) Trace("qvCreateEDACurveSpatial: after the create");

    // These settings must all be made before Fit. They ask for a monotonic curve whose ends are
    // held at 0 and 1, whatever the measured end values are.
    fitter->yStart = 0.0;
    fitter->yEnd = 1.0;
    fitter->yEndPointsConstrained = true;
    fitter->monotonic = true;
    fitter->SetDiscontinuity(x1 > 0.0, x1, y1);

    qvCountedPointer<qvCurve> curve = fitter->Fit(tints, edaValues);
    // Applied before the knots are read below, so a curve rebuilt with a start step is built from
    // knots that already have the minimum slope.
    curve->EnforceMinimumSlope(kEDAMinimumSlope);

    // With a start step, the fitted knots go into a new qvCurve that also receives the step, the
    // contrast and the rule for changing y1. Without one, the fitted curve is returned as it is
    // and neither option is read.
    if (x1 > 0.0) {
        double contrast = 1.0;
        int32_t allow = 1;
        if (options != nullptr) {
            options->GetDoubleOrDefault("HighlightContrast", contrast, 1.0);
            options->GetSInt32OrDefault("AllowY1Change", allow, 1);
        }
        // Going through unsigned limits both ends at once: 5 becomes 3, and a negative value such
        // as -1 wraps to a huge number and also becomes 3.
        const uint32_t mode = std::min(static_cast<uint32_t>(allow), 3u);
        const std::vector<double> knotX = curve->interpolator->GetXArray();
        const std::vector<double> knotY = curve->interpolator->GetYArray();
        curve = qvCountedPointer<qvCurve>(new qvCurve(false, knotX, knotY,
                                                      static_cast<qvCurve::AllowY1ChangeEnum>(mode),
                                                      y0, x1, x1, contrast));
    }
    if (verbose) {
        Trace("qvCreateEDACurveSpatial: after FitCurve call");
        Trace("qvCreateEDACurveSpatial: finished, curve being returned has " +
              std::to_string(curve->interpolator->GetNumKnots()) + " knots");
    }
    return curve;
}

// Computes EDA = (1 - 10^(paper - tint)) / (1 - 10^(paper - solid)) from densities, then fits.
// Paper 0.1, tint 0.4 and solid 1.1 give 0.4988 / 0.9, about 0.554. The caller also gets the mean
// paper density, the mean solid density and the EDA values.
qvCountedPointer<qvCurve> qvCreateEDACurveFromDensities(const std::vector<double>& tints,
                                                        const std::vector<double>& tintDensities,
                                                        const std::vector<double>& solidDensities,
                                                        const qvDictionary* options,
                                                        double& paperDensity,
                                                        double& solidDensity,
                                                        std::vector<double>& edaValues) {
    // Longer density lists are accepted; entries beyond the tint count do not enter the EDA
    // values, though extra solid densities still count in the mean solid density.
    if (tintDensities.size() < tints.size() || solidDensities.size() < tints.size()) {
        throw qvArgumentInvalidException("Density lists must hold one density per tint",
                                         QV_HERE);
    }
    std::vector<double> paper;
    for (size_t i = 0; i < tints.size(); ++i)
        if (tints[i] == 0.0) paper.push_back(tintDensities[i]);
    // The paper density is the mean over all patches with tint 0. The mean solid density is only
    // reported: the loop below uses each tint's own solid density.
    paperDensity = Mean(paper);
    solidDensity = Mean(solidDensities);

    edaValues.assign(tints.size(), 0.0);
    for (size_t i = 0; i < tints.size(); ++i) {
        // Paper patches keep exactly 0, even where their density differs from the paper mean.
        if (tints[i] == 0.0) continue;
        const double denominator = 1.0 - std::pow(10.0, paperDensity - solidDensities[i]);
        // A solid as dense as the paper makes the denominator 0, and extreme or non-finite
        // densities make it infinite or NaN. Throwing here keeps such values out of the fit.
        if (denominator == 0.0 || !std::isfinite(denominator)) {
            throw qvArgumentInvalidException(
                "Solid density must differ from the paper density for an EDA value", QV_HERE);
        }
        edaValues[i] = (1.0 - std::pow(10.0, paperDensity - tintDensities[i])) / denominator;
    }
    return qvCreateEDACurveSpatial(tints, edaValues, options);
}

namespace {
// The numbers are the values accepted under "EDAChartUseMethod", so renumbering changes what
// stored options select. The range check in qvCreateEDACurve also needs them contiguous, with
// density first and RGB last.
enum EDAMethod : int32_t {
    kEDAMethodDensity = 0,
    kEDAMethodMaxWLDensity = 1,
    kEDAMethodIBNV = 2,
    kEDAMethodXYZ = 3,
    kEDAMethodRGB = 4,
};

// Density standard whose single-wavelength density the method 1 reads.
constexpr qvDensityType kMaxWLDensityType = 6;

// The method's name in its failure messages.
std::string MethodName(int32_t method) {
    switch (method) {
        case kEDAMethodMaxWLDensity: return "qvKey_EDACurveUseMaxWLDensity=1";
        case kEDAMethodIBNV: return "IBNV method";
        case kEDAMethodXYZ: return "XYZ method";
        // The density method never gets here, because qvCreateEDACurve returns from it before
        // building a failure message; the default therefore stands for RGB.
        default: return "RGB method";
    }
}

std::vector<double> XYZList(qvSpectralConvert& convert, const qvStdSpectrum& spectrum) {
    const qvXYZ xyz = convert.SpectralToXYZ(spectrum);
    return {xyz.x, xyz.y, xyz.z};
}
}  // namespace

// Puts y0, x1 and y1 into a copy of the options and calls the overload below. An existing
// "Discontinuity" entry is removed first, so the arguments win over it and the caller's dictionary
// stays unchanged. Null options act as an empty dictionary.
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvDensityChartData& chart, uint32_t channel,
                                           const qvDictionary* options, double y0, double x1,
                                           double y1) {
    qvDictionary copy;
    if (options != nullptr) copy = *options;
    copy.RemoveItem("Discontinuity");
    const int32_t status = copy.AddDoubleList("Discontinuity", {y0, x1, y1}, true);
    if (status != 0) throw qvException(status, QV_HERE);
    return qvCreateEDACurve(chart, channel, copy);
}

// Extracts the channel's ramp from the chart, picks a method and turns each patch into an EDA
// value. Density needs only the chart's densities; every other method needs spectra along with
// paper and solid patches.
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvDensityChartData& chart, uint32_t channel,
                                           const qvDictionary& options) {
    int32_t useMaxWL = 0;
    int32_t method = kEDAMethodDensity;
    options.GetSInt32OrDefault("EDACurveUseMaxWLDensity", useMaxWL, 0);
    options.GetSInt32OrDefault("EDAChartUseMethod", method, 0);
    // The older-style switch counts only while the method is 0, so an explicit method of 2 to 4
    // wins over it. Numbers outside the enum, such as 7 or -1, fall back to density instead of
    // failing.
    if (method == kEDAMethodDensity && useMaxWL == 1) method = kEDAMethodMaxWLDensity;
    if (method < kEDAMethodMaxWLDensity || method > kEDAMethodRGB) method = kEDAMethodDensity;

    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t channels = space.GetNumChannels();
    if (channel >= channels) {
        throw qvArgumentInvalidException(
            "qvCreateEDACurve with uChannel greater than number channels in the densityChart",
            QV_HERE);
    }

    // The channel's tint ramp: every other channel at 0.
    const qvDeviceCoord paperValue(channels);
    qvDeviceCoord solidValue(channels);
    solidValue[channel] = 1.0;
    const qvCountedPointer<qvDensityChartData> ramp =
        qvExtractSubChart(chart, paperValue, solidValue);
    const std::vector<qvDeviceCoord>& coords = ramp->GetDeviceCoords();
    if (coords.empty() || ramp->GetDeviceSpace().GetNumChannels() != channels) {
        throw qvArgumentInvalidException("Attempt to Average an empty Vector", QV_HERE);
    }
    const qvDensity solidDensity = qvDensity::SolidDensity(*ramp, static_cast<int32_t>(channel));

    const size_t n = coords.size();
    std::vector<double> tints(n);
    for (size_t i = 0; i < n; ++i) tints[i] = coords[i][channel];

    double paperDensity = 0.0, meanSolidDensity = 0.0;
    std::vector<double> edaValues;
    if (method == kEDAMethodDensity) {
        const std::vector<qvDensity>& densities = ramp->GetDensities();
        if (densities.size() != n) {
            throw qvArgumentInvalidException("Chart must hold one density per patch", QV_HERE);
        }
        // The filter is chosen once, from the solid, and then read for every patch, so that all
        // densities in the EDA formula belong to the same filter.
        const int32_t f = solidDensity.SelectFilterIndex(static_cast<int32_t>(channel), space);
        const uint32_t filter = static_cast<uint32_t>(f);
        std::vector<double> tintDensities(n);
        for (size_t i = 0; i < n; ++i) tintDensities[i] = densities[i][filter];
        // The chart yields a single solid density, repeated because qvCreateEDACurveFromDensities
        // expects one per tint.
        const std::vector<double> solidDensities(n, solidDensity[filter]);
        return qvCreateEDACurveFromDensities(tints, tintDensities, solidDensities, &options,
                                             paperDensity, meanSolidDensity, edaValues);
    }

    const std::string prefix =
        "qvCreateEDACurve with " + MethodName(method) + " requires a chart with ";
    // A ramp that holds no spectral chart comes out of the cast empty. That must be tested before
    // GetSpectra is called, as the condition below does.
    const qvCountedPointer<qvSpectralChartData> spectral =
        qvCountedPointerCast<qvSpectralChartData>(ramp);
    if (spectral.IsEmpty() || spectral->GetSpectra().size() != n) {
        const char* tail = method == kEDAMethodMaxWLDensity
                               ? "spectral data and matching the size"
                               : "spectral data";
        throw qvArgumentInvalidException(prefix + tail, QV_HERE);
    }
    const std::vector<qvStdSpectrum>& spectra = spectral->GetSpectra();
    const qvChartUtils utils(qvCountedPointerCast<qvChartData>(spectral));
    qvStdSpectrum paperSpectrum, solidSpectrum;
    // Both averages are needed, since every spectral method measures its tints relative to paper
    // and solid.
    if (!utils.qvAveragePaperSpectrum(paperSpectrum) ||
        !utils.qvAverageSolidSpectrum(channel, solidSpectrum)) {
        throw qvArgumentInvalidException(prefix + "both paper white and solid patches", QV_HERE);
    }

    if (method == kEDAMethodMaxWLDensity) {
        const qvDensityConvert convert(kMaxWLDensityType);
        // One wavelength is found from the paper and solid pair and used for all patches;
        // densities read at differing wavelengths could not be compared in one ratio.
        const uint32_t wavelength = convert.FindMaxDensityWavelength(paperSpectrum, solidSpectrum);
        std::vector<double> tintDensities(n);
        for (size_t i = 0; i < n; ++i)
            tintDensities[i] = convert.SpectralToDensityAtWavelength(spectra[i], wavelength);
        const std::vector<double> solidDensities(
            n, convert.SpectralToDensityAtWavelength(solidSpectrum, wavelength));
        return qvCreateEDACurveFromDensities(tints, tintDensities, solidDensities, &options,
                                             paperDensity, meanSolidDensity, edaValues);
    }

    // From here on the values come straight from the spectra. Patches with tint 0 are computed
    // like the others, not set to 0 as on the density path.
    edaValues.resize(n);
    if (method == kEDAMethodIBNV) {
        const qvIBNVConvert ibnv(paperSpectrum);
        for (size_t i = 0; i < n; ++i) edaValues[i] = ibnv.Convert(spectra[i], solidSpectrum);
        return qvCreateEDACurveSpatial(tints, edaValues, &options);
    }

    qvSpectralConvert convert;
    const bool rgb = method == kEDAMethodRGB;
    // Paper, solid and tints go through the same conversion, so their components can be compared
    // by index.
    auto value = [&](const qvStdSpectrum& s) {
        std::vector<double> xyz = XYZList(convert, s);
        return rgb ? qvEDAColorimetric(xyz) : xyz;
    };
    const std::vector<double> paper = value(paperSpectrum);
    const std::vector<double> solid = value(solidSpectrum);
    // The component is chosen from the solid once and kept for the whole ramp.
    const uint32_t k = rgb ? qvEDASelectRGBComponent(qvRGB(solid), channel, space)
                           : qvEDASelectXYZComponent(solid, channel, space);
    for (size_t i = 0; i < n; ++i)
        edaValues[i] = qvEDARatio(paper[k], solid[k], value(spectra[i])[k]);
    return qvCreateEDACurveSpatial(tints, edaValues, &options);
}

namespace {

// The tints a forward model is sampled at: i/400 for i = 0..39, then
// i/100 for i = 12, 14, ... 98. The fit appends (1, 1) itself.
std::vector<double> ModelTintRamp() {
    // The samples lie close together near 0, where a start step shows, and wider above: 40 values
    // from 0 to 0.0975 in steps of 0.0025, then 44 from 0.12 to 0.98 in steps of 0.02, which makes
    // the 84 reserved.
    std::vector<double> tints;
    tints.reserve(84);
    for (int i = 0; i < 40; ++i) tints.push_back(i / 400.0);
    for (int i = 12; i <= 98; i += 2) tints.push_back(i / 100.0);
    return tints;
}

std::vector<double> Components(const qvXYZ& xyz) { return {xyz.x, xyz.y, xyz.z}; }

}  // namespace

// Samples the forward model along one channel instead of reading a chart, and computes EDA values
// from XYZ or RGB components.
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvCountedPointer<qvForwardModel>& model,
                                           uint32_t channel, const qvDictionary* options) {
    qvForwardModel& forward = *model;
    const qvDeviceCoord& discontinuities = forward.m_XDiscontinuities;
    const double d = channel < discontinuities.GetNumChannels() ? discontinuities[channel] : 0.0;

    // Changes to "Discontinuity" are made in this copy, which is what the fit receives at the end;
    // the caller's options are left alone.
    qvDictionary working;
    if (options != nullptr) working = *options;

    uint32_t method = 0;
    if (options != nullptr) {
        const bool verbose = HasSInt32(*options, "verbose");
        if (verbose) {
            Trace("qvCreateEDACurve Colorimetric: Verbose mode turned on");
            Trace(std::string("Qorvel Version ") + kEngineVersion);
        }
        int32_t requested = 0;
        if (options->GetSInt32("EDAColorimetricCurveUseMethod", requested) == 0) {
            // The unsigned cast rejects negative numbers too. Unlike the chart overload, an
            // unknown method throws here and does not fall back to a default.
            if (static_cast<uint32_t>(requested) > 1) {
                throw qvArgumentInvalidException(
                    "qvCreateEDACurve using a forward model EDAColorimetricCurveUseMethod can only "
                    "be 0..1, (XYZ or RGB)",
                    QV_HERE);
            }
            method = static_cast<uint32_t>(requested);
        }
        if (verbose)
            Trace(std::string("qvCreateEDACurve Colorimetric: Doing ") +
                  (method == 0 ? "XYZ" : "RGB") + " method");

        const std::vector<double>* triple = nullptr;
        if (options->GetDoubleList("Discontinuity", triple) != 0) {
            // The options name no step but the model has one, so the step starts on the identity:
            // d = 0.03 gives the triple 0, 0.03, 0.03.
            if (d != 0.0) {
                const int32_t status = working.AddDoubleList("Discontinuity", {0.0, d, d}, true);
                if (status != 0) throw qvException(status, QV_HERE);
            }
        } else {
            if (triple->size() != 3)
                throw qvArgumentInvalidException("Discontinuity array must have 3 doubles", QV_HERE);
            // The step may not begin before the model's own discontinuity. Only x1 moves: 0, 0.01,
            // 0.02 with d = 0.03 becomes 0, 0.03, 0.02. An x1 already at or beyond d is kept.
            if (d > (*triple)[1]) {
                const std::vector<double> moved = {(*triple)[0], d, (*triple)[2]};
                working.RemoveItem("Discontinuity");
                const int32_t status = working.AddDoubleList("Discontinuity", moved, true);
                if (status != 0) throw qvException(status, QV_HERE);
            }
        }
    }

    const std::vector<double> solid = Components(qvEDASolidXYZ(forward, channel));
    const std::vector<double> paper = Components(qvEDAPaperXYZ(forward));
    const std::vector<double> solidRGB = qvEDAColorimetric(solid);
    const std::vector<double> paperRGB = qvEDAColorimetric(paper);
    // Both component indexes are chosen from the solid before sampling, so each tint is compared
    // with paper and solid in the same component.
    const uint32_t kRGB = qvEDASelectRGBComponent(qvRGB(solidRGB), channel, forward.m_DeviceSpace);
    const uint32_t kXYZ = qvEDASelectXYZComponent(solid, channel, forward.m_DeviceSpace);

    const std::vector<double> tints = ModelTintRamp();
    std::vector<double> edaValues(tints.size(), 0.0);
    // One coordinate serves all samples. Only the entry for this channel is rewritten in the loop,
    // so the other channels keep their initial values.
    qvDeviceCoord device(forward.GetNumChannels());
    for (size_t i = 0; i < tints.size(); ++i) {
        // Tint 0 is paper by definition, so it keeps the EDA value 0 without evaluating the model.
        if (tints[i] == 0.0) continue;
        device[channel] = tints[i];
        qvXYZ xyz(0.0, 0.0, 0.0);
        forward.EvaluateXYZ(device, xyz);
        const std::vector<double> tint = Components(xyz);
        if (method == 0) {
            edaValues[i] = qvEDARatio(paper[kXYZ], solid[kXYZ], tint[kXYZ]);
        } else {
            const std::vector<double> tintRGB = qvEDAColorimetric(tint);
            edaValues[i] = qvEDARatio(paperRGB[kRGB], solidRGB[kRGB], tintRGB[kRGB]);
        }
    }
    return qvCreateEDACurveSpatial(tints, edaValues, &working);
}
