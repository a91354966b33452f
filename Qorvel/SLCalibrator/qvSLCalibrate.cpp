/*
 * Builds models from a measured display chart and works out corrections while the monitor is being
 * adjusted. InitializeCalibration comes before the evaluations that use a model: it builds the
 * display model and derives from it the gain model, its separator and the calibrated model. The
 * luminance and white-point functions are steps of a loop run by the caller, who passes in a
 * reading, applies the answer and measures again until done is set. The grey-scale check and the
 * white setters change the stored models, so their order affects later results.
 */
#include "SLCalibrator/qvSLCalibrate.h"

#include <cmath>

#include "ForwardModels/qvConnectedForwardModel.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {

// The separator inverts the gain model in absolute colorimetry: the model's
// XYZ, not a white-relative one.
constexpr uint32_t kSLCalibrateSeparatorIntent = 3;

// Pass limits of a grey patch against the calibrated model.
constexpr double kSLCalibrateGrayDeltaE = 0.9;
constexpr double kSLCalibrateGrayDeltaC = 1.2;

// A white is reached below this a*, b* distance; a luminance within this
// share of the maximum luminance.
constexpr double kSLCalibrateWhiteDone = 0.4;
constexpr double kSLCalibrateLuminanceDone = 0.007;
// The brightness search moves this share of the way to the model's setting,
// and accepts a setting whose model luminance misses by at most the limit.
constexpr double kSLCalibrateLuminanceDamping = 0.7;
constexpr double kSLCalibrateLuminanceMiss = 0.01;

}  // namespace

qvSLCalibrate::qvSLCalibrate()
    : m_MaxLuminance(500.0),
      m_MinLuminance(0.0),
      m_HalfLuminance(50.0),
      m_RGBmaxInCurves(true),
      m_RGBmaxGains{1.0, 1.0, 1.0},
      m_DriftBlack(0.0, 0.0, 0.0),
      m_DriftWhite(0.0, 0.0, 0.0),
      m_DriftReferenceSet(false) {}

qvSLCalibrate::~qvSLCalibrate() = default;

qvXYZ qvSLCalibrate::XYZOfChromaticity(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(y > 0.0)) {
        throw qvArgumentOutOfRangeException("Chromaticity y must be greater than 0", QV_HERE);
    }
    return qvXYZ(100.0 * x / y, 100.0, 100.0 * (1.0 - x - y) / y);
}

// Initialisation ---------------------------------------------------------------

bool qvSLCalibrate::SetMeasuredChart(const qvCountedPointer<qvChartData>& chart) {
    // The colorimetric part only: a spectral chart is sliced on purpose.
    const qvChartData& source = *chart;
    // The readings are kept uncorrected; SLEvaluateGrayScaleStatus applies the drift correction
    // when it uses them.
    m_MeasuredChart = qvCountedPointer<qvChartData>(new qvChartData(source));
    return true;
}

bool qvSLCalibrate::BuildDisplayModel(const qvCountedPointer<qvChartData>& chart) {
    qvCountedPointer<qvSLModelBuilder> builder(new qvSLModelBuilder());
    if (!builder->IsChartSupported(*chart)) return false;
    qvProgressFunction progress(0.0, 100.0);
    // Once a connected display model was seen, the chart was measured with
    // whites interleaved and is corrected for drift first.
    const qvCountedPointer<qvChartData> source =
        m_RGBmaxModel.IsEmpty() ? qvCountedPointer<qvChartData>(new qvChartData(*chart))
                                : CreateDriftCorrectedChart(chart);
    // Dropped before the build, so a build that throws or yields nothing cannot leave the model of
    // an earlier chart behind.
    m_DisplayModel.Reset();
    m_DisplayModel = builder->BuildForwardModel(*source, progress);
    return !m_DisplayModel.IsEmpty();
}

bool qvSLCalibrate::InitializeCalibration(const qvCountedPointer<qvChartData>& chart,
                                          const std::vector<double>& gammas) {
    if (gammas.size() < 3) {
        throw qvArgumentInvalidException("Three target gammas are required", QV_HERE);
    }
    // Must precede BuildDisplayModel: on a repeated initialisation that call corrects the chart
    // for drift, and the references must then come from this chart's own first patch and first
    // white, not from the previous chart.
    m_DriftReferenceSet = false;
    SetMeasuredChart(chart);
    if (!BuildDisplayModel(chart)) return false;

    const qvCountedPointer<qvConnectedForwardModel> connected =
        qvCountedPointerCast<qvConnectedForwardModel>(m_DisplayModel);
    if (!connected.IsEmpty()) {
        // Any other inner model meets the empty pointer's exception.
        const qvMatrixTRCForwardModel& matrixTRC =
            *qvCountedPointerCast<qvMatrixTRCForwardModel>(connected->forwardModel);
        // Being set also switches later BuildDisplayModel calls to drift-corrected charts. It is
        // set after the build, so the first chart is used as measured.
        m_RGBmaxModel =
            qvCountedPointer<qvMatrixTRCForwardModel>(new qvMatrixTRCForwardModel(matrixTRC));
        qvCountedPointer<qvSLModelSeparator> separator(
            new qvSLModelSeparator(*m_RGBmaxModel, kSLCalibrateSeparatorIntent));
        separator->useGammaOffsetForm = true;
        m_ModelSeparator = separator;
    }

    qvSLModelBuilder builder;
    m_CalibratedModel =
        builder.CreateModelWithGammas(m_DisplayModel, std::vector<double>(gammas.begin(), gammas.begin() + 3));
    // The text comes from the chart passed in; a drift-corrected copy is built without it.
    // CreateCalibrationProfile reads it back for the 'targ' tag.
    m_CalibratedModel->SetChartData(chart->GetChartText());
    return true;
}

// Evaluations ------------------------------------------------------------------

bool qvSLCalibrate::SLCalculateWhitePointCorrectionRGBmax(double da, double db, double& r,
                                                          double& g, double& b,
                                                          bool rgbmaxInCurves) {
    // Stored before the separator is tested, so it changes even when this call throws.
    // GetCalibratedVideoCurves multiplies the gains in only when it is true.
    m_RGBmaxInCurves = rgbmaxInCurves;
    if (m_ModelSeparator.IsEmpty()) {
        throw qvArgumentInvalidException(
            "Use of a large file SL forward model (from the earlier SetModel call) is not allowed. "
            "Only the small file models are allowed for RGBmax calibration.",
            QV_HERE);
    }
    // The gains are treated as a device colour: the gain model gives the white they produce now,
    // that white is shifted in a*, b* at constant L*, and the separator finds device values for
    // the shifted colour.
    qvDeviceCoord gains(3);
    gains[0] = r;
    gains[1] = g;
    gains[2] = b;
    qvXYZ xyz;
    m_RGBmaxModel->EvaluateXYZ(gains, xyz);
    qvLabTriple lab = m_CIELabConvert.XYZtoLab(xyz);
    lab.a += da;
    lab.b += db;
    qvDeviceCoord device(3);
    m_ModelSeparator->Separate(lab, device);
    double largest = device[0];
    for (uint32_t c = 1; c < 3; ++c) {
        if (device[c] > largest) largest = device[c];
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        throw qvDivideByZeroException("The largest RGB gain is not above 0", QV_HERE);
    }
    // Dividing by the largest keeps one channel at full drive and lowers the others in proportion:
    // (1.1, 0.99, 0.88) becomes (1, 0.9, 0.8).
    r = device[0] / largest;
    g = device[1] / largest;
    b = device[2] / largest;
    m_RGBmaxGains = {r, g, b};
    return true;
}

bool qvSLCalibrate::SLInitCalculateBrightness(double maxLuminance, double halfLuminance,
                                              double minLuminance) {
    if (halfLuminance > maxLuminance) return false;
    m_MaxLuminance = maxLuminance;
    m_MinLuminance = minLuminance;
    m_HalfLuminance = halfLuminance;
    return true;
}

bool qvSLCalibrate::SLCalculateLuminance(double measuredLuminance, double targetLuminance,
                                         double currentSetting, double& newSetting, bool& done) {
    const double lmax = m_MaxLuminance;
    const double lmin = m_MinLuminance;
    const double lhalf = m_HalfLuminance;
    if (lmin > targetLuminance) return false;
    if (targetLuminance > lmax || lmax == 0.0) return false;
    const double measured = std::min(measuredLuminance, lmax);
    if (std::fabs((targetLuminance - measured) / lmax) <= kSLCalibrateLuminanceDone) {
        done = true;
        return true;
    }
    // The parabola through (0, lmin), (0.5, lhalf) and (1, lmax). A model
    // without a range is flat.
    const double range = lmax - lmin;
    if (!(range > 0.0)) return false;
    // k tells how far the half-way luminance lies from a straight line, which is k = 0. With lmin
    // 0, lhalf 200 and lmax 500, k is -0.4, a is -200 and b is 300, so the setting 0.5 gives 150 +
    // 50 = 200.
    const double k = ((lhalf - lmin) / range - 0.5) * 4.0;
    const double a = range * k;
    const double b = (k + 1.0) * range;
    const double atCurrent = lmin + b * currentSetting - a * currentSetting * currentSetting;
    // The model's error at the current setting is carried over.
    double corrected = targetLuminance - (measured - atCurrent);
    // With those numbers, a reading of 220 at setting 0.5 is 20 above the model, so a target of
    // 200 is sought at 180. The cap keeps the sought value at or below the model's luminance for
    // setting 1.
    if (corrected > lmax) corrected = lmax;
    const double c = lmin - corrected;
    const double discriminant = b * b + 4.0 * a * c;
    if (discriminant < 0.0) return false;
    double s = 0.0;
    if (a != 0.0) {
        // Of the two roots this is the one where the slope b - 2as equals the square root, so
        // luminance rises with the setting. For 180 it is (483.7 - 300) / 400 = 0.459.
        s = (std::sqrt(discriminant) - b) / (-2.0 * a);
    } else {
        if (b == 0.0) return false;
        s = -c / b;
    }
    // Both roots are settings: 0 to 1.
    s = s > 0.0 ? s : 0.0;
    s = s < 1.0 ? s : 1.0;
    newSetting = s;
    // A miss means that clamping moved s off the root, as it can for a corrected target below
    // lmin. newSetting then holds the clamped setting and done keeps the caller's value.
    if (std::fabs(lmin + b * s - a * s * s - corrected) > kSLCalibrateLuminanceMiss) return false;
    // From 0.5 towards 0.459 the damped step ends at about 0.472, where the caller measures again.
    newSetting = currentSetting + kSLCalibrateLuminanceDamping * (s - currentSetting);
    done = false;
    return true;
}

bool qvSLCalibrate::SLCalculateWhitePointCorrection(double x, double y, double xt, double yt,
                                                    double& da, double& db, bool& done) {
    done = false;
    const qvXYZ measuredXYZ = XYZOfChromaticity(x, y);
    const qvXYZ targetXYZ = XYZOfChromaticity(xt, yt);
    const qvLabTriple measured = m_CIELabConvert.XYZtoLab(measuredXYZ);
    const qvLabTriple target = m_CIELabConvert.XYZtoLab(targetXYZ);
    // Both colours have Y = 100, so L* is equal and only a*, b* differ. The sign is target minus
    // measured, because the functions that apply a correction add it to the current white. A
    // remainder of (0.3, 0.2) is 0.36 long and counts as done.
    da = target.a - measured.a;
    db = target.b - measured.b;
    if (std::sqrt(da * da + db * db) < kSLCalibrateWhiteDone) done = true;
    return true;
}

bool qvSLCalibrate::SLCalculateWhitePointCorrectionCIExy(double da, double db, double& x,
                                                         double& y) {
    qvLabTriple lab = m_CIELabConvert.XYZtoLab(XYZOfChromaticity(x, y));
    lab.a += da;
    lab.b += db;
    const qvXYZ xyz = m_CIELabConvert.LabtoXYZ(lab);
    const double sum = xyz.x + xyz.y + xyz.z;
    x = xyz.x / sum;
    y = xyz.y / sum;
    return true;
}

bool qvSLCalibrate::SetModelDisplayWhite(double x, double y,
                                         const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) return false;
    qvSLModelBuilder builder;
    return builder.SetModelWhite(model, XYZOfChromaticity(x, y));
}

bool qvSLCalibrate::SLEvaluateGrayScaleStatus(double& meanDeltaE, double& maxDeltaE,
                                              std::vector<bool>& flags) {
    const qvCountedPointer<qvChartData> chart = CreateDriftCorrectedChart(m_MeasuredChart);
    meanDeltaE = 0.0;
    maxDeltaE = 0.0;
    m_GrayDeviceValues = chart->GetDeviceCoords();
    m_GrayLabValues = chart->GetLabValues();
    const size_t n = m_GrayLabValues.size();
    // The early returns below leave one false flag per patch and both differences at 0.
    flags.assign(n, false);

    // The drift correction guarantees a last patch, and that it is white.
    const qvXYZ white = m_CIELabConvert.LabtoXYZ(m_GrayLabValues.back());
    const double sum = white.x + white.y + white.z;
    if (m_CalibratedModel.IsEmpty()) return false;
    // This changes the stored calibrated model, which keeps the chart's white after the call until
    // another white is set.
    if (!SetModelDisplayWhite(white.x / sum, white.y / sum, m_CalibratedModel)) return false;

    // The first patch passes without a comparison. It adds nothing to the sum but counts in n:
    // four differences adding up to 2.0 on a five-patch chart give a mean of 0.4.
    flags[0] = true;
    // Maps the measured white onto D50 per component, so the Lab values below are relative to the
    // display's own white. Prediction and measurement share the factors, so a luminance difference
    // between them still shows in dE.
    const qvXYZ scale(qvD50White.x / white.x, qvD50White.y / white.y, qvD50White.z / white.z);
    for (size_t i = 1; i < n; ++i) {
        qvXYZ predicted;
        m_CalibratedModel->EvaluateXYZ(m_GrayDeviceValues[i], predicted);
        const qvLabTriple lp = m_CIELabConvert.XYZtoLab(
            qvXYZ(predicted.x * scale.x, predicted.y * scale.y, predicted.z * scale.z));
        const qvXYZ measured = m_CIELabConvert.LabtoXYZ(m_GrayLabValues[i]);
        const qvLabTriple lm = m_CIELabConvert.XYZtoLab(
            qvXYZ(measured.x * scale.x, measured.y * scale.y, measured.z * scale.z));
        const double dL = lp.L - lm.L, da = lp.a - lm.a, db = lp.b - lm.b;
        const double dE = std::sqrt(dL * dL + da * da + db * db);
        const double dC = std::sqrt(da * da + db * db);
        meanDeltaE += dE;
        if (dE > maxDeltaE) maxDeltaE = dE;
        if (dE < kSLCalibrateGrayDeltaE && dC < kSLCalibrateGrayDeltaC) flags[i] = true;
    }
    meanDeltaE /= static_cast<double>(n);
    return true;
}

bool qvSLCalibrate::SLSetDisplayWhite(const qvXYZ& white) {
    if (!std::isfinite(white.x) || !std::isfinite(white.y) || !std::isfinite(white.z) ||
        !(white.y > 0.0)) {
        throw qvArgumentOutOfRangeException("The display white's Y must be greater than 0", QV_HERE);
    }
    qvSLModelBuilder builder;
    builder.SetScaleToMediaWhite(true);
    if (m_DisplayModel.IsEmpty()) return false;
    // The display model has already taken the new white when a missing calibrated model makes the
    // call return false.
    const bool ok = builder.SetModelWhite(m_DisplayModel, white);
    if (!ok || m_CalibratedModel.IsEmpty()) return false;
    return builder.SetModelWhite(m_CalibratedModel, white);
}

void qvSLCalibrate::SLDeviceToXYZTarget(const qvDeviceCoord& device, qvXYZ& xyz) {
    m_CalibratedModel->EvaluateXYZ(device, xyz);
}
