/*
 * Turns a Lab colour into device values by inverting a matrix and tone-curve model directly. The
 * constructor does the preparation once: it picks the white point for the intent, keeps a clone of
 * the model, and derives the inverse matrix and one inverse curve per channel. Separate then
 * converts Lab to XYZ, multiplies by the inverse matrix and undoes the tone curve of each channel.
 * Intermediate XYZ values are kept in members, so one object serves one call at a time.
 */
#include "Separators/qvSLModelSeparator.h"

#include <cmath>
#include <typeinfo>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Utilities/qvException.h"

qvSLModelSeparator::qvSLModelSeparator(const qvMatrixTRCForwardModel& model, uint32_t intent)
    : qvSeparator(qvDeviceSpace::RGBSpace), renderingIntent(kNoIntent) {
    try {
        deviceSpace = model.m_DeviceSpace;
        labConvert.SetReferenceWhite(model.m_ConvertXYZLab.GetReferenceWhite());
        whitePoint = model.m_MediaWhite;
        renderingIntent = intent;
        // labConvert must already hold the model's reference white, since intents 0 to 2 read the
        // white point back from it.
        if (intent <= 2) {
            whitePoint = labConvert.GetReferenceWhite();
        } else if (intent != 3) {
            throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
        }
        // Matrix and curves are read from the separator's own clone, so the inverses match the
        // model it holds. The cast below relies on Clone returning the same model type.
        qvCountedPointer<qvForwardModel> copy = model.Clone();
        SetForwardModel(copy);
        const auto& held = static_cast<const qvMatrixTRCForwardModel&>(*copy);
        InvertMatrix(held.matrix);
        InvertCurves(held.curves);
        workingXYZ.assign(3, 0.0);
    } catch (const qvException&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

qvSLModelSeparator::~qvSLModelSeparator() = default;

void qvSLModelSeparator::InvertMatrix(const std::vector<double>& m) {
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 i = m[8];
    const double det = a * e * i + b * f * g + c * d * h - a * f * h - b * d * i - c * e * g;
    if (det == 0.0) throw qvDivideByZeroException("Singular matrix", QV_HERE);
    // Adjugate divided by the determinant, stored row by row: row i yields the linear value of
    // channel i from X, Y and Z.
    inverseMatrix = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                     (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                     (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

void qvSLModelSeparator::InvertCurves(const std::vector<qvCountedPointer<qv1DFunction>>& curves) {
    inverseCurves.clear();
    gammas.clear();
    offsets.clear();
    for (const auto& pointer : curves) {
        if (pointer.IsEmpty()) throw qvNotSupportedException("Curve type not supported", QV_HERE);
        const qv1DFunction& curve = *pointer;
        // typeid matches the exact dynamic type, so a class derived from one of these curves ends
        // in the exception.
        const std::type_info& type = typeid(curve);
        if (type == typeid(qv1DLinearInterpolator)) {
            const auto& table = static_cast<const qv1DLinearInterpolator&>(curve);
            auto* inverse = new qv1DLinearInterpolator();
            qvCountedPointer<qv1DFunction> held(inverse);
            // Swapping the arrays inverts the table: a knot at x 0.5 with y 0.2 becomes x 0.2 with
            // y 0.5.
            if (table.GetNumKnots() > 1) inverse->SetKnots(table.GetYArray(), table.GetXArray());
            inverseCurves.push_back(held);
        } else if (type == typeid(qv1DGammaCurve)) {
            const double g = static_cast<const qv1DGammaCurve&>(curve).GetGamma();
            if (g == 0.0) throw qvDivideByZeroException("Invalid gamma value", QV_HERE);
            inverseCurves.push_back(qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(1.0 / g)));
        } else if (type == typeid(qv1DParametricCurve)) {
            const auto& parametric = static_cast<const qv1DParametricCurve&>(curve);
            const std::vector<double>& p = parametric.GetParameters();
            if (parametric.GetCurveID() != 2 || p.size() < 4) {
                throw qvNotSupportedException("Curve type not supported", QV_HERE);
            }
            const double g = p[0], c = p[3];
            // Both conditions guard divisors used below: 1 / g and 1 / (1 - c).
            if (g == 0.0 || c == 1.0) {
                throw qvNotSupportedException("dGamma == zero or dOffset==1.0", QV_HERE);
            }
            inverseCurves.push_back(qvCountedPointer<qv1DFunction>(
                new qv1DParametricCurve(2, {1.0 / g, 1.0 / (1.0 - c), -c / (1.0 - c), 0.0})));
            // Gamma and offset are collected for parametric curves only, so their count equals the
            // channel count only if each curve is parametric. Separate relies on this to decide
            // whether the closed form is possible.
            gammas.push_back(g);
            offsets.push_back(c);
        } else {
            throw qvNotSupportedException("Curve type not supported", QV_HERE);
        }
    }
}

double qvSLModelSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& device) {
    const size_t channels = inverseCurves.size();
    // The inverse matrix has three rows, so a fourth curve would index past its end.
    if (inverseMatrix.size() != 9 || channels > 3 || device.GetNumChannels() < channels) {
        throw qvArgumentInvalidException("Device coordinate needs a channel per tone curve", QV_HERE);
    }
    cachedXYZ = labConvert.LabtoXYZ(target);
    workingXYZ = {cachedXYZ.x, cachedXYZ.y, cachedXYZ.z};
    // The closed form needs a gamma and an offset for every channel; a model
    // with other tone curves uses its inverse curves.
    const bool closedForm = useGammaOffsetForm && gammas.size() == channels;
    for (uint32_t i = 0; i < channels; ++i) {
        double linear = 0.0;
        for (uint32_t k = 0; k < 3; ++k) linear += inverseMatrix[3 * i + k] * workingXYZ[k];
        if (closedForm) {
            // Below the offset there is no power of a negative base: such a
            // colour needs 0, as the inverse curve gives.
            const double base = (linear - offsets[i]) / (1.0 - offsets[i]);
            // With offset 0.2 and gamma 2, a linear value of 0.4 gives base 0.2 / 0.8 = 0.25 and
            // device value 0.5.
            device[i] = base > 0.0 ? std::pow(base, 1.0 / gammas[i]) : 0.0;
        } else {
            device[i] = inverseCurves[i]->Evaluate(linear);
        }
    }
    // The clamp covers all device channels, including those beyond the tone curves, which
    // otherwise keep the caller's value.
    if (!closedForm) {
        for (uint32_t i = 0; i < device.GetNumChannels(); ++i) {
            if (device[i] > 1.0) device[i] = 1.0;
            if (device[i] < 0.0) device[i] = 0.0;
        }
    }
    return 0.0;
}

double qvSLModelSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& target,
                                    qvDeviceCoord& device) {
    return Separate(target, device);
}
