// The calibrated video curves, the conversion of device values shown through
// them back into the display's drive values, and the drift correction.
#include <cmath>

#include "ModelBuilders/qvSLModelBuilder.h"
#include "SLCalibrator/qvSLCalibrate.h"
#include "Utilities/qvException.h"

namespace {

// What a video-curve value needs of the two models: per channel the display
// model's gamma and offset (A), the calibrated model's (B), and the inverse
// of the display model's correction curves when it has them. The scratch
// coordinates keep the per-value work free of allocations.
struct qvSLCalibrateCurveParts {
    double displayGamma[3];
    double displayOffset[3];
    double calibratedGamma[3];
    double calibratedOffset[3];
    qvDeviceCoordTransformationPtr inverse;
    qvDeviceCoord in{3};
    qvDeviceCoord out{3};
};

void qvSLCalibrateReadModel(const qvCountedPointer<qvForwardModel>& model, const char* which,
                            double gammas[3], double offsets[3],
                            qvDeviceCoordTransformationPtr* inverse) {
    if (model.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvSLModelBuilder builder;
    std::vector<double> g, o;
    qvDeviceCoordTransformationPtr curves, inverted;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    if (!builder.GetModelParameters(model, g, o, curves, inverted, connector) || g.size() < 3 ||
        o.size() < 3) {
        throw qvInvalidOperationException(
            std::string("The gammas and offsets of the ") + which + " model cannot be read", QV_HERE);
    }
    for (int c = 0; c < 3; ++c) {
        gammas[c] = g[c];
        offsets[c] = o[c];
    }
    if (inverse != nullptr) *inverse = inverted;
}

void qvSLCalibrateDecompose(const qvCountedPointer<qvForwardModel>& display,
                            const qvCountedPointer<qvForwardModel>& calibrated,
                            qvSLCalibrateCurveParts& parts) {
    qvSLCalibrateReadModel(display, "display", parts.displayGamma, parts.displayOffset,
                           &parts.inverse);
    qvSLCalibrateReadModel(calibrated, "calibrated", parts.calibratedGamma,
                           parts.calibratedOffset, nullptr);
}

// The drive value of channel c that makes the display answer as the
// calibrated model does at t: in 0..1, never NaN, rising with t.
double qvSLCalibrateVideoValue(qvSLCalibrateCurveParts& parts, uint32_t c, double t) {
    const double y = std::pow(t, parts.calibratedGamma[c]);
    const double oA = parts.displayOffset[c];
    const double oB = parts.calibratedOffset[c];
    const double base = (y * (1.0 - oB) + (oB - oA)) / (1.0 - oA);
    // Below the display's black there is no drive: 0 (also for a NaN base).
    double v = base > 0.0 ? std::pow(base, 1.0 / parts.displayGamma[c]) : 0.0;
    if (!parts.inverse.IsEmpty()) {
        parts.in[0] = parts.in[1] = parts.in[2] = v;
        if (!parts.inverse->DeviceToDevice(parts.in, parts.out)) {
            throw qvInvalidOperationException("The inverse correction curves cannot be applied",
                                              QV_HERE);
        }
        v = parts.out[c];
    }
    if (!(v > 0.0)) return 0.0;
    return v < 1.0 ? v : 1.0;
}

// m' = B0 + (m - B) (W0 - B0) / (W - B) per component; a component whose
// W - B is 0 carries no scale and stays.
void qvSLCalibrateDriftMap(qvXYZ& m, const qvXYZ& white, const qvXYZ& black,
                           const qvXYZ& referenceWhite, const qvXYZ& referenceBlack) {
    if (referenceWhite.x == 0.0 && referenceWhite.y == 0.0 && referenceWhite.z == 0.0) return;
    double* value[3] = {&m.x, &m.y, &m.z};
    const double w[3] = {white.x, white.y, white.z};
    const double b[3] = {black.x, black.y, black.z};
    const double w0[3] = {referenceWhite.x, referenceWhite.y, referenceWhite.z};
    const double b0[3] = {referenceBlack.x, referenceBlack.y, referenceBlack.z};
    for (int k = 0; k < 3; ++k) {
        const double span = w[k] - b[k];
        if (span == 0.0) continue;
        *value[k] = b0[k] + (*value[k] - b[k]) * (w0[k] - b0[k]) / span;
    }
}

}  // namespace

bool qvSLCalibrate::GetCalibratedVideoCurves(std::vector<double>& red, std::vector<double>& green,
                                             std::vector<double>& blue, bool keepBlack) {
    std::vector<double>* curves[3] = {&red, &green, &blue};
    for (const std::vector<double>* curve : curves) {
        if (curve->size() < 2) {
            throw qvArgumentInvalidException("A video curve needs at least two entries", QV_HERE);
        }
    }
    qvSLCalibrateCurveParts parts;
    qvSLCalibrateDecompose(m_DisplayModel, m_CalibratedModel, parts);
    for (uint32_t c = 0; c < 3; ++c) {
        std::vector<double>& curve = *curves[c];
        const double last = static_cast<double>(curve.size() - 1);
        const double gain = m_RGBmaxInCurves ? m_RGBmaxGains[c] : 1.0;
        double previous = 0.0;
        for (size_t i = 0; i < curve.size(); ++i) {
            double v = qvSLCalibrateVideoValue(parts, c, static_cast<double>(i) / last) * gain;
            if (!(v > 0.0)) v = 0.0;
            if (v > 1.0) v = 1.0;
            // The curves go into hardware tables: they never fall.
            if (v < previous) v = previous;
            curve[i] = v;
            previous = v;
        }
    }
    if (!keepBlack) red[0] = green[0] = blue[0] = 0.0;
    return true;
}

void qvSLCalibrate::CalibratedToDisplayDeviceValues(std::vector<qvDeviceCoord>& devices) {
    for (const qvDeviceCoord& device : devices) {
        if (device.GetNumChannels() < 3) {
            throw qvArgumentInvalidException("Device values need at least three channels", QV_HERE);
        }
    }
    qvSLCalibrateCurveParts parts;
    qvSLCalibrateDecompose(m_DisplayModel, m_CalibratedModel, parts);
    for (qvDeviceCoord& device : devices) {
        for (uint32_t c = 0; c < 3; ++c) {
            const double d = device[c];
            if (d > 0.0) device[c] = qvSLCalibrateVideoValue(parts, c, d);
        }
    }
}

void qvSLCalibrate::FindWhitePatches(const qvChartData& chart, std::vector<uint32_t>& indices) {
    indices.clear();
    qvDeviceCoord white(3);
    white[0] = white[1] = white[2] = 1.0;
    const std::vector<qvDeviceCoord>& devices = chart.GetDeviceCoords();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == white) indices.push_back(static_cast<uint32_t>(i));
    }
}

qvCountedPointer<qvChartData> qvSLCalibrate::CreateDriftCorrectedChart(
    const qvCountedPointer<qvChartData>& chart) {
    const qvChartData& source = *chart;
    const size_t n = source.GetPatchCount();
    const std::vector<qvDeviceCoord>& coords = source.GetDeviceCoords();
    const std::vector<qvXYZ>& values = source.GetXYZValues();
    if (coords.size() < n || values.size() < n) {
        throw qvArgumentOutOfRangeException("The chart has fewer values than patches", QV_HERE);
    }
    std::vector<uint32_t> whites;
    FindWhitePatches(source, whites);
    if (whites.empty()) {
        throw qvArgumentInvalidException("The chart has no white patch to correct drift with",
                                         QV_HERE);
    }
    if (whites.back() + 1 != n) {
        throw qvArgumentInvalidException("The chart has patches after its last white patch",
                                         QV_HERE);
    }
    std::vector<qvDeviceCoord> devices(coords.begin(), coords.begin() + n);
    std::vector<qvXYZ> xyz(values.begin(), values.begin() + n);

    if (!m_DriftReferenceSet) {
        m_DriftBlack = xyz[0];
        m_DriftWhite = xyz[whites[0]];
        m_DriftReferenceSet = true;
    }
    // Each segment opens with its black and closes with a white; the first
    // one is mapped with the references themselves.
    qvXYZ black = m_DriftBlack;
    qvXYZ white = m_DriftWhite;
    size_t k = 0;
    for (size_t j = 0; j < n; ++j) {
        if (j > whites[k]) {
            black = xyz[whites[k] + 1];
            ++k;
            white = xyz[whites[k]];
        }
        qvSLCalibrateDriftMap(xyz[j], white, black, m_DriftWhite, m_DriftBlack);
    }

    qvCountedPointer<qvChartData> corrected(new qvChartData(source.GetReferenceWhite()));
    if (!corrected->SetXYZData(source.GetDeviceSpace(), devices, xyz)) {
        throw qvArgumentInvalidException("The chart's device values do not fit its device space",
                                         QV_HERE);
    }
    return corrected;
}

void qvSLCalibrate::SLAdjustXYZForDrift(qvXYZ& m, const qvXYZ& W, const qvXYZ& B) const {
    qvSLCalibrateDriftMap(m, W, B, m_DriftWhite, m_DriftBlack);
}
