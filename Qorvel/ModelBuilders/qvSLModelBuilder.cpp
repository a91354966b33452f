/*
 * Fits a display's matrix/TRC model, corrects its primaries and secondaries with a connector and,
 * for larger charts, puts a curve in front of each channel. Build scales the measurements to a
 * white of Y = 100 and runs the base build, whose fit comes back through OptimizeModel,
 * CreateParameterParts, SetParameters and EvaluateModel here. Those methods share
 * m_CorrectionCurves and m_FixedKnotFlags, so a build first clears the curves of the one before.
 * The fitted curves become a device transformation, which is used when it can be inverted. The
 * methods that read or change a finished display model first split it into clones of its parts.
 */
#include "ModelBuilders/qvSLModelBuilder.h"

#include <cmath>

#include "ColorSpaces/qvCIELabConvert.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// The divisor 20 in qvSLModelBuilderKnotPositions and the fixed knots 0, 10 and 20 in
// OptimizeModel are written for this count, so they have to change together with it.
const uint32_t qvSLModelBuilderKnots = 21;

qvDeviceCoord qvSLModelBuilderRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

bool qvSLModelBuilderHas(const qvChartData& chart, const qvDeviceCoord& d) {
    for (const qvDeviceCoord& c : chart.GetDeviceCoords()) {
        if (c == d) return true;
    }
    return false;
}

std::vector<double> qvSLModelBuilderKnotPositions() {
    std::vector<double> x(qvSLModelBuilderKnots);
    for (uint32_t k = 0; k < qvSLModelBuilderKnots; ++k) x[k] = k / 20.0;
    return x;
}

qvCountedPointer<qvCurve> qvSLModelBuilderCurve(const std::vector<double>& x,
                                                const std::vector<double>& y) {
    return qvCountedPointer<qvCurve>(new qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 1.0));
}

// The parts of a display model this builder made: the matrix/TRC model and
// the light correction connector (clones; empty when of another class).
struct qvSLModelBuilderParts {
    // This pointer and the next refer to the caller's own objects, while the two below them hold
    // clones. SetModelWhite depends on that: it edits the clones and then puts them back into
    // these objects.
    qvCountedPointer<qvSLForwardModel> sl;
    qvCountedPointer<qvConnectedForwardModel> connected;
    qvCountedPointer<qvMatrixTRCForwardModel> matrixTRC;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
};

// Tries the SL model first and looks for the connected model inside it; otherwise the model itself
// has to be the connected one. If neither cast succeeds the parts stay empty, which callers test
// through parts.connected.
qvSLModelBuilderParts qvSLModelBuilderDecompose(const qvCountedPointer<qvForwardModel>& model) {
    qvSLModelBuilderParts parts;
    parts.sl = qvCountedPointerCast<qvSLForwardModel>(model);
    parts.connected = parts.sl.IsEmpty()
                          ? qvCountedPointerCast<qvConnectedForwardModel>(model)
                          : qvCountedPointerCast<qvConnectedForwardModel>(parts.sl->GetForwardModel());
    if (parts.connected.IsEmpty()) return parts;
    if (!parts.connected->forwardModel.IsEmpty()) {
        parts.matrixTRC =
            qvCountedPointerCast<qvMatrixTRCForwardModel>(parts.connected->forwardModel->Clone());
    }
    if (!parts.connected->connector.IsEmpty()) {
        parts.connector = qvCountedPointerCast<qvSLLightCorrectionConnector>(
            parts.connected->connector->CloneReference());
    }
    return parts;
}

}  // namespace

qvSLModelBuilder::qvSLModelBuilder() = default;

qvSLModelBuilder::~qvSLModelBuilder() = default;

bool qvSLModelBuilder::IsChartSupported(const qvChartData& c) {
    return qvSLModelBuilderHas(c, qvSLModelBuilderRGB(1, 1, 0)) &&
           qvSLModelBuilderHas(c, qvSLModelBuilderRGB(0, 1, 1)) &&
           qvSLModelBuilderHas(c, qvSLModelBuilderRGB(1, 0, 1)) &&
           qvMatrixTRCModelBuilder::IsChartSupported(c);
}

// The size test matters as much as the patch count: when the fit did not run, Build has left the
// curves cleared, and the builder then behaves as it does for a small chart.
bool qvSLModelBuilder::UsesCorrectionCurves() const {
    return GetPatchCount() > 20 && m_CorrectionCurves.size() == 3;
}

qvCountedPointer<qvForwardModel> qvSLModelBuilder::Build(const qvChartData& c) {
    qvCountedPointer<qvForwardModel> result;
    // Primaries stand at the even indices and secondaries at the odd ones, in order round the hue
    // circle. The loops below rely on this: 1, 3 and 5 are the secondaries checked for zero, and j
    // % 2 == 0 picks the primaries.
    const qvDeviceCoord corners[6] = {qvSLModelBuilderRGB(1, 0, 0), qvSLModelBuilderRGB(1, 1, 0),
                                      qvSLModelBuilderRGB(0, 1, 0), qvSLModelBuilderRGB(0, 1, 1),
                                      qvSLModelBuilderRGB(0, 0, 1), qvSLModelBuilderRGB(1, 0, 1)};
    qvXYZ measured[6];
    for (int j = 0; j < 6; ++j) measured[j] = GetAverageXYZ(corners[j], c);
    for (int j : {1, 3, 5}) {
        if (measured[j].x == 0.0 && measured[j].y == 0.0 && measured[j].z == 0.0) return result;
    }
    qvXYZ white = GetAverageXYZ(qvSLModelBuilderRGB(1, 1, 1), c);
    // Without a lit white there is no scale; the base refuses such charts too.
    if (!(white.y > 0.0) || !std::isfinite(white.y)) return result;
    // Brings white to Y = 100, so a white measured at Y = 250 gives s = 0.4. The same factor has
    // to be applied to each measurement compared with the model, both for the deltas and in the
    // corner check at the end.
    const double s = 100.0 / white.y;
    white = qvXYZ(s * white.x, s * white.y, s * white.z);

    // Has to come before the base build. Curves left from an earlier chart would otherwise still
    // pass UsesCorrectionCurves when the fit of this chart does not run.
    m_CorrectionCurves.clear();
    qvCountedPointer<qvForwardModel> base = qvMatrixTRCModelBuilder::Build(c);
    if (base.IsEmpty()) return result;

    std::vector<double> xy;
    std::vector<qvXYZ> deltas;
    for (int j = 0; j < 6; ++j) {
        qvXYZ modelXYZ;
        base->EvaluateXYZ(corners[j], modelXYZ);
        // The connector is given what the fitted model misses at each corner, as scaled
        // measurement minus model XYZ. If red measures X = 42 after scaling and the model gives
        // 41.5, its delta in X is 0.5.
        deltas.emplace_back(measured[j].x * s - modelXYZ.x, measured[j].y * s - modelXYZ.y,
                            measured[j].z * s - modelXYZ.z);
        // Only the primaries add chromaticities, so xy ends up with six numbers: x and y of red,
        // green and blue, taken from the model and not from the measurement.
        if (j % 2 == 0) {
            const double sum = modelXYZ.x + modelXYZ.y + modelXYZ.z;
            xy.push_back(modelXYZ.x / sum);
            xy.push_back(modelXYZ.y / sum);
        }
    }
    m_LightCorrectionConnector = qvCountedPointer<qvSLLightCorrectionConnector>(
        new qvSLLightCorrectionConnector(white, xy, deltas));
    qvCountedPointer<qvForwardModel> connected(
        new qvConnectedForwardModel(base, m_LightCorrectionConnector));
    result = connected;

    // Without a lit black the fit did not run and there are no curves: the
    // connected display model stands.
    if (UsesCorrectionCurves()) {
        qvDeviceCoordTransformationPtr curves = CreateCurveTransformation(connected);
        qvDeviceCoordTransformationPtr inverse;
        // The inverse serves here only as a test and is then dropped. Curves that cannot be
        // inverted are left out, and the connected model is returned without them.
        if (InvertCurveTransformation(curves, inverse)) {
            result = qvCountedPointer<qvForwardModel>(new qvSLForwardModel(curves, connected));
        }
        qvCIELabConvert convert;
        const auto& coords = c.GetDeviceCoords();
        const auto& xyzs = c.GetXYZValues();
        // This loop only logs and does not change the result. It compares the finished model,
        // curves included, with the chart's patches at the corners of the RGB cube. The limit 2.0
        // applies to the squared Lab distance, so a message appears from a distance of about 1.41.
        for (size_t i = 0; i < coords.size() && i < xyzs.size(); ++i) {
            const qvDeviceCoord& d = coords[i];
            if (d.GetNumChannels() != 3) continue;
            bool corner = true;
            for (uint32_t k = 0; k < 3; ++k) corner = corner && (d[k] == 0.0 || d[k] == 1.0);
            if (!corner) continue;
            qvLabTriple modelLab;
            result->Evaluate(d, modelLab);
            const qvLabTriple lab =
                convert.XYZtoLab(qvXYZ(xyzs[i].x * s, xyzs[i].y * s, xyzs[i].z * s));
            const double dL = modelLab.L - lab.L, da = modelLab.a - lab.a, db = modelLab.b - lab.b;
            if (dL * dL + da * da + db * db > 2.0) qvLogger::Log(2, "Model Error");
        }
    }
    return result;
}

bool qvSLModelBuilder::OptimizeModel() {
    // Empty flags are the sign for CreateParameterParts that there are no curves to fit, which is
    // how a chart of at most 20 patches ends up with an empty third part.
    m_FixedKnotFlags.clear();
    if (GetPatchCount() > 20) {
        qv1DHermiteInterpolator identity;
        identity.SetNoOvershoot(true);
        const std::vector<double> x = qvSLModelBuilderKnotPositions();
        identity.SetKnots(x, x);
        // The fit starts from identity curves, so before the first parameter change EvaluateModel
        // gives the plain matrix/TRC result.
        m_CorrectionCurves.assign(3, identity);
        m_FixedKnotFlags.assign(3 * qvSLModelBuilderKnots, false);
        for (uint32_t c = 0; c < 3; ++c) {
            // Pins each curve at the inputs 0, 0.5 and 1, leaving 18 free knots per channel. The
            // flags run channel by channel: for channel 1 they are 21, 31 and 41.
            for (uint32_t k : {0u, 10u, 20u}) m_FixedKnotFlags[c * qvSLModelBuilderKnots + k] = true;
        }
    }
    return qvMatrixTRCModelBuilder::OptimizeModel();
}

void qvSLModelBuilder::CreateParameterParts(std::vector<qvParameterVector>& parts) {
    qvMatrixTRCModelBuilder::CreateParameterParts(parts);
    if (m_FixedKnotFlags.empty() || m_CorrectionCurves.size() != 3) {
        // An empty part is still added so that the curves' place in the composite vector, index 2,
        // exists for small charts too.
        parts.push_back(qvParameterVector(0u));
        return;
    }
    const std::vector<double>& x = m_CorrectionCurves[0].GetXArray();
    const size_t n = x.size();
    const double d = x[1] - x[0];
    std::vector<double> values, lower, upper;
    std::vector<qvParameterStatus> statuses;
    for (size_t c = 0; c < 3; ++c) {
        const std::vector<double>& y = m_CorrectionCurves[c].GetYArray();
        for (size_t k = 0; k < n; ++k) {
            values.push_back(y[k]);
            // A knot may move by just under one knot spacing either way from its present value.
            // With d = 0.05 a knot at 0.30 stays between 0.2500001 and 0.3499999.
            lower.push_back(y[k] - (d - 1e-7));
            upper.push_back(y[k] + (d - 1e-7));
            const size_t index = c * n + k;
            // Status 2 marks a knot held fixed and 1 a bounded free one. A fixed knot keeps its
            // place among the values, so SetParameters can cut the part into equal runs of n
            // without consulting the flags.
            statuses.push_back(index < m_FixedKnotFlags.size() && m_FixedKnotFlags[index] ? 2u : 1u);
        }
    }
    qvParameterVector part(values);
    part.SetBounds(lower, upper);
    part.SetValues(values);
    part.SetStatus(statuses);
    parts.push_back(part);
}

void qvSLModelBuilder::SetParameters(const qvParameterVector& parameters) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr) {
        throw qvDynamicCastException("A composite parameter vector is required", QV_HERE);
    }
    // Part 2 is read only when it has free parameters; with the empty part of a small chart the
    // curves stay as they are and only the base takes its values.
    if (composite->GetPartCount() > 2 && composite->GetPart(2).GetFreeCount() > 0 &&
        m_CorrectionCurves.size() == 3) {
        // A copy, not a reference: SetKnots is called on the very curve this array comes from.
        const std::vector<double> x = m_CorrectionCurves[0].GetXArray();
        const size_t n = x.size();
        std::vector<double> values;
        composite->GetPart(2).GetValues(values);
        // Checked before the first curve is touched, so a vector that is too short leaves the
        // three curves unchanged.
        if (values.size() < 3 * n) {
            throw qvArgumentOutOfRangeException("Too few correction-curve knot values", QV_HERE);
        }
        for (size_t c = 0; c < 3; ++c) {
            m_CorrectionCurves[c].SetKnots(
                x, std::vector<double>(values.begin() + c * n, values.begin() + (c + 1) * n));
        }
    }
    qvMatrixTRCModelBuilder::SetParameters(parameters);
}

// The curves act on the device values before the matrix/TRC model sees them, in the same order as
// in the SL model Build returns. Input without three channels bypasses them.
bool qvSLModelBuilder::EvaluateModel(const qvDeviceCoord& device, qvLabTriple& lab) {
    if (!UsesCorrectionCurves() || device.GetNumChannels() != 3) {
        return qvMatrixTRCModelBuilder::EvaluateModel(device, lab);
    }
    qvDeviceCoord corrected(3);
    for (uint32_t c = 0; c < 3; ++c) corrected[c] = m_CorrectionCurves[c].Evaluate(device[c]);
    return qvMatrixTRCModelBuilder::EvaluateModel(corrected, lab);
}

qvDeviceCoordTransformationPtr qvSLModelBuilder::CreateCurveTransformation(
    const qvCountedPointer<qvForwardModel>& displayModel) const {
    if (displayModel.IsEmpty() || m_CorrectionCurves.size() != 3) {
        throw qvInvalidOperationException("No correction curves to transform with", QV_HERE);
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (const qv1DHermiteInterpolator& curve : m_CorrectionCurves) {
        curves.push_back(qvSLModelBuilderCurve(curve.GetXArray(), curve.GetYArray()));
    }
    return qvDeviceCoordTransformationPtr(
        new qvCurveDeviceCoordTransformation(displayModel->m_DeviceSpace, curves));
}

bool qvSLModelBuilder::InvertCurveTransformation(const qvDeviceCoordTransformationPtr& transformation,
                                                 qvDeviceCoordTransformationPtr& inverse) const {
    if (transformation.IsEmpty()) throw qvNullPointerException(QV_HERE);
    // 4080 intervals put 204 samples into each of the 20 knot intervals, so the curves' own knots
    // are among the sampled points.
    const uint32_t samples = 4081;
    std::vector<double> u(samples);
    std::vector<std::vector<double>> v(3, std::vector<double>(samples));
    qvDeviceCoord in(3), out(3);
    for (uint32_t k = 0; k < samples; ++k) {
        u[k] = k / 4080.0;
        // One run along the grey axis samples the three curves at once. This works because each
        // output channel depends on its own input channel alone.
        in[0] = in[1] = in[2] = u[k];
        if (!transformation->DeviceToDevice(in, out) || out.GetNumChannels() < 3) {
            throw qvArgumentInvalidException("Curve transformation needs three channels", QV_HERE);
        }
        for (uint32_t c = 0; c < 3; ++c) v[c][k] = out[c];
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (uint32_t c = 0; c < 3; ++c) {
        qv1DHermiteInterpolator backward;
        backward.SetNoOvershoot(true);
        // Inversion by exchanging the axes: curve outputs become the knot positions and inputs the
        // values. This stands outside the try block, so the exception for curves that do not rise
        // reaches the caller instead of becoming false.
        backward.SetKnots(v[c], u);
        std::vector<double> t(1000), w(1000);
        for (uint32_t j = 0; j < 1000; ++j) {
            t[j] = j / 999.0;
            w[j] = backward.Evaluate(t[j]);
        }
        // A trial load of the resampled inverse; the interpolator itself is not used further.
        try {
            qv1DHermiteInterpolator check;
            check.SetNoOvershoot(true);
            check.SetKnots(t, w);
        } catch (...) {
            return false;
        }
        curves.push_back(qvSLModelBuilderCurve(t, w));
    }
    // Assigned as the last step, after the input's device space has been read, so inverse may be
    // the same variable as transformation and keeps its old value on failure.
    inverse = qvDeviceCoordTransformationPtr(
        new qvCurveDeviceCoordTransformation(transformation->inputDeviceSpace, curves));
    return true;
}

// Correction curves of an SL model are not carried over: the result is the connected model alone.
// Its parts are clones, so the model passed in does not change.
qvCountedPointer<qvForwardModel> qvSLModelBuilder::CreateModelWithGammas(
    const qvCountedPointer<qvForwardModel>& displayModel, const std::vector<double>& gammas) {
    qvSLModelBuilderParts parts = qvSLModelBuilderDecompose(displayModel);
    if (parts.connected.IsEmpty()) return qvCountedPointer<qvForwardModel>();
    qvCountedPointer<qvMatrixTRCForwardModel> model =
        qvMatrixTRCModelBuilder::CreateModelWithGammas(parts.matrixTRC, gammas);
    return qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(
        qvCountedPointer<qvForwardModel>(model), qvCountedPointer<qvConnector>(parts.connector)));
}

bool qvSLModelBuilder::SetModelWhite(const qvCountedPointer<qvForwardModel>& displayModel,
                                     const qvXYZ& white) {
    qvSLModelBuilderParts parts = qvSLModelBuilderDecompose(displayModel);
    if (parts.connected.IsEmpty() || parts.matrixTRC.IsEmpty() || parts.connector.IsEmpty()) {
        return false;
    }
    parts.connector->SetScaledToMediaWhite(scaleToMediaWhite);
    // A separate base builder does the change, which keeps the fit state of this builder out of
    // it. It works on the clone, so a refusal leaves the display model as it was.
    qvMatrixTRCModelBuilder workspace;
    workspace.SetScaleToMediaWhite(scaleToMediaWhite);
    if (!workspace.ChangeModelWhite(parts.matrixTRC, white)) return false;
    const qvCountedPointer<qvForwardModel> matrixTRC(parts.matrixTRC);
    const qvCountedPointer<qvConnector> connector(parts.connector);
    // An SL model receives a new connected model and keeps its curves; a plain connected model
    // gets both parts replaced inside the caller's object.
    if (!parts.sl.IsEmpty()) {
        parts.sl->SetForwardModel(
            qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(matrixTRC, connector)));
    } else {
        parts.connected->SetForwardModel(matrixTRC);
        parts.connected->SetConnector(connector);
    }
    return true;
}

bool qvSLModelBuilder::GetModelParameters(const qvCountedPointer<qvForwardModel>& displayModel,
                                          std::vector<double>& gammaOut,
                                          std::vector<double>& offsetOut,
                                          qvDeviceCoordTransformationPtr& curves,
                                          qvDeviceCoordTransformationPtr& inverse,
                                          qvCountedPointer<qvSLLightCorrectionConnector>& connectorOut) {
    qvSLModelBuilderParts parts = qvSLModelBuilderDecompose(displayModel);
    if (parts.connected.IsEmpty()) return false;
    // Outputs are filled as they are found, so a false result can still come with a connector,
    // gammas and offsets already set.
    if (!parts.connector.IsEmpty()) connectorOut = parts.connector;
    if (parts.matrixTRC.IsEmpty()) return false;
    if (!GetToneParameters(parts.matrixTRC, gammaOut, offsetOut)) return false;
    // A connected model has no curves: the call succeeds and leaves curves and inverse as the
    // caller passed them.
    if (parts.sl.IsEmpty()) return true;
    const qvDeviceCoordTransformationPtr& transform = parts.sl->GetTransform();
    qvDeviceCoordTransformationPtr clone;
    if (!transform.IsEmpty() &&
        dynamic_cast<const qvCurveDeviceCoordTransformation*>(transform.Get()) != nullptr) {
        clone = transform->CloneReference();
    }
    curves = clone;
    if (curves.IsEmpty()) return false;
    // Passes the local clone and not curves, since the caller may have given one variable for both
    // outputs.
    return InvertCurveTransformation(clone, inverse);
}
