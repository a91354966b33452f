/*
 * Runs a matrix/TRC profile backwards, from Lab colours to RGB values or bytes. The constructor
 * builds the forward model and inverts its matrix and tone curves once; after that a separation is
 * one matrix product and one curve evaluation per channel. The byte path shares the matrix step
 * but looks its result up in step tables, built per channel on first use and tied to the address
 * of the inverse curve. Because the inverse matrix and curves are public members, the separation
 * calls test their sizes, and evaluators and tables are renewed when a curve pointer has changed.
 */
#include "Separators/qvMatrixTRCSeparator.h"

#include <cmath>
#include <typeinfo>

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Utilities/qvException.h"

namespace {

double qvMatrixTRCSeparatorClip(double v) {
    if (v < 0.0) return 0.0;
    if (v > 1.0) return 1.0;
    return v;  // NaN stays NaN
}

// The byte of a clipped value: v x 255 + 0.5 truncated, 0 for NaN.
uint8_t qvMatrixTRCSeparatorByte(double v) {
    // Half a step is added so that truncation rounds to the nearest byte: 0.5 gives 128.0 and so
    // 128, while 1.0 gives 255.5 and is capped at 255 below.
    const double x = v * 255.0 + 0.5;
    // Written as a negated comparison so that NaN is caught too; converting NaN or a value of -1
    // or less to an unsigned byte is undefined in C++.
    if (!(x >= 0.0)) return 0;
    return static_cast<uint8_t>(x < 255.0 ? x : 255.0);
}

}  // namespace

// Starts on the RGB space without an intent and takes the given intent only once the colour space
// has been accepted. The model has to exist before the inversions, which read its matrix and
// curves.
qvMatrixTRCSeparator::qvMatrixTRCSeparator(const qvICCProfile& profile, uint32_t intent)
    : qvSeparator(qvDeviceSpace::RGBSpace), renderingIntent(kNoIntent) {
    try {
        const qvICCProfileHeader& header = profile.GetHeader();
        if (header.GetColorSpace() != qvICCSignature("RGB ")) {
            throw qvArgumentInvalidException("Not an ICC Matrix/TRC profile", QV_HERE);
        }
        qvMatrixTRCForwardModel::RegisterTagFactories(false);
        deviceSpace = qvDeviceSpace::FromSignature(header.GetColorSpace());
        renderingIntent = intent;
        SetProfileWhites(profile, intent);
        // Held by its own type because matrix and curves are read from it below; the base class
        // gets the same object through a base pointer.
        qvCountedPointer<qvMatrixTRCForwardModel> model(new qvMatrixTRCForwardModel(profile, intent));
        SetForwardModel(qvCountedPointer<qvForwardModel>(model));
        InvertMatrix(model->matrix);
        InvertCurves(model->curves);
        forwardCurves = model->curves;
    } catch (const qvException&) {
        throw;
    } catch (...) {
        // Other exceptions thrown in the body, such as std::bad_alloc, leave as this one.
        throw qvUnknownException(QV_HERE);
    }
}

qvMatrixTRCSeparator::~qvMatrixTRCSeparator() = default;

// Divides the adjugate by the determinant. Both checks come before the old inverse is cleared, so
// a refused matrix leaves the previous one in place. A diagonal matrix of 2, 4 and 5 has
// determinant 40 and gets 20 / 40 = 0.5 as its first entry.
void qvMatrixTRCSeparator::InvertMatrix(const std::vector<double>& m) {
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 i = m[8];
    const double det = a * e * i + b * f * g + c * d * h - a * f * h - b * d * i - c * e * g;
    if (det == 0.0) throw qvDivideByZeroException("Singular matrix", QV_HERE);
    inverseMatrix.clear();
    inverseMatrix.push_back((e * i - f * h) / det);
    // The entries are the cofactors in transposed order: this one, row 0 and column 1 of the
    // inverse, is the cofactor of d, which stands in row 1 and column 0.
    inverseMatrix.push_back((c * h - b * i) / det);
    inverseMatrix.push_back((b * f - c * e) / det);
    inverseMatrix.push_back((f * g - d * i) / det);
    inverseMatrix.push_back((a * i - c * g) / det);
    inverseMatrix.push_back((c * d - a * f) / det);
    inverseMatrix.push_back((d * h - e * g) / det);
    inverseMatrix.push_back((b * g - a * h) / det);
    inverseMatrix.push_back((a * e - b * d) / det);
}

qvCountedPointer<qv1DFunction> qvMatrixTRCSeparator::InvertCurveFunction(
    const qv1DFunction& curve, const char* degenerateMessage) {
    // Compares the exact dynamic type, which is what makes the static casts below valid. A class
    // derived from one of the three falls through to the final exception.
    const std::type_info& type = typeid(curve);
    if (type == typeid(qv1DLinearInterpolator)) {
        const auto& table = static_cast<const qv1DLinearInterpolator&>(curve);
        qvCountedPointer<qv1DFunction> inverse(new qv1DLinearInterpolator());
        // A table is inverted by trading its axes: the knot (0.5, 0.2) becomes (0.2, 0.5). With
        // fewer than two knots the result is returned without knots being set.
        if (table.GetNumKnots() >= 2) {
            static_cast<qv1DLinearInterpolator&>(*inverse).SetKnots(table.GetYArray(),
                                                                     table.GetXArray());
        }
        return inverse;
    }
    if (type == typeid(qv1DGammaCurve)) {
        const double g = static_cast<const qv1DGammaCurve&>(curve).GetGamma();
        if (g == 0.0) throw qvDivideByZeroException("Invalid gamma value", QV_HERE);
        return qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(1.0 / g));
    }
    if (type == typeid(qv1DParametricCurve)) {
        const auto& parametric = static_cast<const qv1DParametricCurve&>(curve);
        const std::vector<double>& p = parametric.GetParameters();
        // The size is tested before the four parameters are read; further ones are ignored.
        if (parametric.GetCurveID() != 2 || p.size() < 4) {
            throw qvNotSupportedException("Curve type not supported", QV_HERE);
        }
        const double g = p[0], a = p[1], b = p[2], c = p[3];
        // Y = (a X + b)^g + c inverts to X = (a^-g (Y - c))^(1/g) - b/a, a
        // type-2 curve again; a decreasing curve (a < 0) has no such inverse.
        if (g == 0.0 || c == 1.0 || !(a > 0.0)) {
            throw qvNotSupportedException(degenerateMessage, QV_HERE);
        }
        // Example: g = 2, a = 0.5, b = 0.5, c = 0 gives scale 4 and the curve (0.5, 4, 0, -1). X =
        // 0.6 maps to 0.8^2 = 0.64, and back through (4 x 0.64)^0.5 - 1 = 0.6.
        const double scale = std::pow(a, -g);
        return qvCountedPointer<qv1DFunction>(
            new qv1DParametricCurve(2, {1.0 / g, scale, -c * scale, -b / a}));
    }
    throw qvNotSupportedException("Curve type not supported", QV_HERE);
}

void qvMatrixTRCSeparator::InvertCurves(const std::vector<qvCountedPointer<qv1DFunction>>& curves) {
    // If one of the first three curves is refused, the list stays shorter than three and Linear
    // then raises instead of separating.
    inverseCurves.clear();
    for (const auto& curve : curves) {
        inverseCurves.push_back(InvertCurveFunction(*curve, "dGamma == zero or dOffset==1.0"));
    }
    for (size_t j = 0; j < 3 && j < inverseCurves.size(); ++j) {
        trcEvaluators[j].Attach(inverseCurves[j].Get(), true, false);
    }
    // New curves (possibly at the addresses of old ones) need new steps.
    for (const qv1DFunction*& curve : byteStepsCurve) curve = nullptr;
}

void qvMatrixTRCSeparator::Linear(const qvLabTriple& target, double linear[3]) {
    const qvXYZ& xyz = labConvert.LabtoXYZ(target);
    // This check also covers InverseValue, which indexes inverseCurves without testing the size,
    // so Linear has to run first.
    if (inverseMatrix.size() != 9 || inverseCurves.size() != 3) {
        throw qvInvalidOperationException("Separator not initialised", QV_HERE);
    }
    const double* m = inverseMatrix.data();
    for (uint32_t j = 0; j < 3; ++j) {
        double v = 0.0;
        v += m[3 * j] * xyz.x;
        v += m[3 * j + 1] * xyz.y;
        v += m[3 * j + 2] * xyz.z;
        linear[j] = v;
    }
}

double qvMatrixTRCSeparator::InverseValue(uint32_t j, double linear) {
    const qv1DFunction* curve = inverseCurves[j].Get();
    if (curve == nullptr) throw qvInvalidOperationException("Separator not initialised", QV_HERE);
    // Covers a curve replaced directly in the public list, for which InvertCurves has not attached
    // the evaluator.
    if (!trcEvaluators[j].Serves(curve)) trcEvaluators[j].Attach(curve, true, false);
    // A NaN input gets no second try below, since NaN < 0.0 is false, and is passed on to the
    // caller.
    const double value = trcEvaluators[j].Evaluate(linear);
    // Colours at or beyond black give linear values a rounding below 0,
    // where a power curve has no value: they separate as 0 does.
    if (std::isnan(value) && linear < 0.0) return trcEvaluators[j].Evaluate(0.0);
    return value;
}

// The per-colour path: its helpers and the curve evaluation inlined.
[[gnu::flatten]] double qvMatrixTRCSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& device) {
    double linear[3];
    Linear(target, linear);
    if (device.GetNumChannels() < 3) {
        throw qvArgumentInvalidException("Device coordinate needs three channels", QV_HERE);
    }
    for (uint32_t j = 0; j < 3; ++j) device[j] = qvMatrixTRCSeparatorClip(InverseValue(j, linear[j]));
    // Channels beyond the third keep the value they came with, brought into 0..1.
    for (uint32_t j = 3; j < device.GetNumChannels(); ++j) {
        device[j] = qvMatrixTRCSeparatorClip(device[j]);
    }
    return 0.0;
}

void qvMatrixTRCSeparator::PrepareByteSteps(uint32_t j) {
    const qv1DFunction* curve = inverseCurves[j].Get();
    // Recorded before the curve is examined, so a channel found to have no steps is not examined
    // again until its curve pointer changes.
    byteStepsCurve[j] = curve;
    byteStepsUsable[j] = false;
    if (curve == nullptr) return;
    if (!trcEvaluators[j].Serves(curve)) trcEvaluators[j].Attach(curve, true, false);
    // A table of step positions can stand for the curve only if its byte never falls as the linear
    // value grows.
    if (!trcEvaluators[j].IsNondecreasing()) return;
    qvTRCCurveEvaluator forward;
    if (forwardCurves.size() == 3 && !forwardCurves[j].IsEmpty()) forward.Attach(forwardCurves[j].Get());
    // The first function is the same expression as the direct path of SeparateBytes. The second
    // estimates where byte k begins: rounding reaches k at device value (k - 0.5) / 255, so 128
    // begins at 0.5, and the forward curve turns that into a linear value.
    byteSteps[j].Build(
        [&](double x) -> uint32_t { return qvMatrixTRCSeparatorByte(qvMatrixTRCSeparatorClip(InverseValue(j, x))); },
        [&](uint32_t k) {
            return forwardCurves.size() == 3 && !forwardCurves[j].IsEmpty()
                       ? forward.Evaluate((k - 0.5) / 255.0)
                       : std::nan("");
        });
    // Set last: if building the table throws, the channel stays on direct evaluation.
    byteStepsUsable[j] = true;
}

bool qvMatrixTRCSeparator::PrepareBytes() {
    if (inverseMatrix.size() != 9 || inverseCurves.size() != 3) return false;
    for (uint32_t j = 0; j < 3; ++j) {
        if (byteStepsCurve[j] != inverseCurves[j].Get()) PrepareByteSteps(j);
        // Stops at the first channel without steps, so later ones may still be unprepared;
        // SeparateBytes prepares those itself.
        if (!byteStepsUsable[j]) return false;
    }
    return true;
}

void qvMatrixTRCSeparator::SeparateBytes(const qvLabTriple& target, uint8_t* bytes) {
    double linear[3];
    Linear(target, linear);
    for (uint32_t j = 0; j < 3; ++j) {
        if (byteStepsCurve[j] != inverseCurves[j].Get()) PrepareByteSteps(j);
        // An infinite or NaN linear value takes the direct path, which turns a NaN curve value
        // into byte 0.
        if (byteStepsUsable[j] && std::isfinite(linear[j])) {
            bytes[j] = byteSteps[j].Byte(linear[j]);
        } else {
            bytes[j] = qvMatrixTRCSeparatorByte(qvMatrixTRCSeparatorClip(InverseValue(j, linear[j])));
        }
    }
}

double qvMatrixTRCSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& target,
                                      qvDeviceCoord& device) {
    return Separate(target, device);
}
