#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"

#include <algorithm>
#include <cmath>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

namespace {

const char* const qvCurveTransformationMismatch =
    "Mismatch in number of channels in device space and the number of channels in curve set";

// The upward walk of the inversion covers at most this many steps of a
// thirtieth of the target, that is a hundred times the target.
constexpr int qvCurveTransformationMaxWalk = 3000;

qvDeviceCoordTransformation* qvCurveTransformationFromDictionary(const qvDictionary& dictionary) {
    return new qvCurveDeviceCoordTransformation(dictionary);
}

qvDeviceCoordTransformation* qvCurveTransformationSubChannel(
    const qvDeviceCoordTransformation& source, const std::vector<bool>& mask) {
    return new qvCurveDeviceCoordTransformation(
        static_cast<const qvCurveDeviceCoordTransformation&>(source), mask);
}

const bool qvCurveTransformationRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvCurveDeviceCoordTransformation::kClassCode, &qvCurveTransformationFromDictionary),
     qvCoordinateTransformationFactory::RegisterSubChannelConstructor(
         typeid(qvCurveDeviceCoordTransformation), &qvCurveTransformationSubChannel),
     true);

}  // namespace

qvCurveDeviceCoordTransformation::qvCurveDeviceCoordTransformation(
    const qvDeviceSpace& space, const std::vector<qvCountedPointer<qvCurve>>& curves)
    : qvDeviceCoordTransformation(space, space) {
    if (curves.size() != space.GetNumChannels()) {
        throw qvArgumentInvalidException(qvCurveTransformationMismatch, QV_HERE);
    }
    for (const auto& curve : curves) {
        if (curve.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    }
    m_vcpCurve = curves;
    SetDiscontinuitiesFromCurves();
}

qvCurveDeviceCoordTransformation::qvCurveDeviceCoordTransformation(
    const qvDeviceSpace& space, const qvDeviceCoord& positions,
    const std::vector<qvCountedPointer<qv1DFunction>>& functions)
    : qvDeviceCoordTransformation(space, space) {
    const uint32_t n = space.GetNumChannels();
    if (functions.size() != n) {
        throw qvArgumentInvalidException(qvCurveTransformationMismatch, QV_HERE);
    }
    const bool absent = positions == qvDeviceCoord(0) || positions == qvDeviceCoord(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double x1 = (!absent && i < positions.GetNumChannels()) ? positions[i] : 0.0;
        m_vcpCurve.push_back(
            qvCountedPointer<qvCurve>(new qvCurve(functions[i], false, 0.0, x1)));
    }
    if (!absent) {
        DiscontinuityType = 1;
        XDiscontinuities = positions;
    }
}

qvCurveDeviceCoordTransformation::qvCurveDeviceCoordTransformation(
    const qvCurveDeviceCoordTransformation& other)
    : qvDeviceCoordTransformation(other) {
    m_vcpCurve.reserve(other.m_vcpCurve.size());
    for (const auto& curve : other.m_vcpCurve) {
        m_vcpCurve.push_back(curve.IsEmpty() ? qvCountedPointer<qvCurve>()
                                             : qvCountedPointer<qvCurve>(new qvCurve(*curve)));
    }
}

qvCurveDeviceCoordTransformation::qvCurveDeviceCoordTransformation(
    const qvCurveDeviceCoordTransformation& source, const std::vector<bool>& keep)
    : qvDeviceCoordTransformation(source, keep) {
    outputDeviceSpace = qvDeviceSpace(source.outputDeviceSpace, keep);
    for (size_t i = 0; i < keep.size() && i < source.m_vcpCurve.size(); ++i) {
        if (!keep[i]) continue;
        const auto& curve = source.m_vcpCurve[i];
        m_vcpCurve.push_back(curve.IsEmpty() ? qvCountedPointer<qvCurve>()
                                             : qvCountedPointer<qvCurve>(new qvCurve(*curve)));
    }
}

qvCurveDeviceCoordTransformation::qvCurveDeviceCoordTransformation(const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace) {
    qvCurveDeviceCoordTransformation::Load(dictionary);
}

qvCurveDeviceCoordTransformation::~qvCurveDeviceCoordTransformation() = default;

void qvCurveDeviceCoordTransformation::SetDiscontinuitiesFromCurves() {
    bool any = false;
    for (const auto& curve : m_vcpCurve) any = any || curve->x1 > 0.0;
    if (!any) return;
    DiscontinuityType = 1;
    XDiscontinuities = qvDeviceCoord(static_cast<uint32_t>(m_vcpCurve.size()));
    for (uint32_t i = 0; i < m_vcpCurve.size(); ++i) XDiscontinuities[i] = m_vcpCurve[i]->x1;
}

qvCountedPointer<qvDeviceCoordTransformation> qvCurveDeviceCoordTransformation::CloneReference()
    const {
    return qvCountedPointer<qvDeviceCoordTransformation>(
        new qvCurveDeviceCoordTransformation(*this));
}

bool qvCurveDeviceCoordTransformation::DeviceToDevice(const qvDeviceCoord& in,
                                                      qvDeviceCoord& out) const {
    const uint32_t n = in.GetNumChannels();
    if (n != out.GetNumChannels() || n != inputDeviceSpace.GetNumChannels() ||
        n > m_vcpCurve.size()) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (m_vcpCurve[i].IsEmpty()) return false;
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = m_vcpCurve[i]->Evaluate(in[i]);
    return true;
}

qvDeviceCoord qvCurveDeviceCoordTransformation::InvertDiscontinuities(
    const qvDeviceCoord& d) const {
    qvDeviceCoord result(d.GetNumChannels());
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        if (c >= m_vcpCurve.size() || m_vcpCurve[c].IsEmpty()) throw qvNullPointerException(QV_HERE);
        const qvCurve& k = *m_vcpCurve[c];
        const double t = d[c];
        double g = k.CreateInverseCurve()->Evaluate(t);
        if (k.x1 >= g) {
            result[c] = k.x1;
            continue;
        }
        if (k.Evaluate(g) < t) {
            const double step = t / 30.0;
            if (!(step > 0.0) || !std::isfinite(step)) {
                throw qvInvalidOperationException("Curve does not reach the position", QV_HERE);
            }
            double x = g;
            int n = 0;
            while (k.Evaluate(x) < t) {
                if (++n > qvCurveTransformationMaxWalk) {
                    throw qvInvalidOperationException("Curve does not reach the position",
                                                      QV_HERE);
                }
                x += step;
            }
            g = x - step;
        }
        double err = t - k.Evaluate(g);
        for (int round = 0; round < 300; ++round) {
            if (err <= 0.0 && std::fabs(err) < 1e-13) break;
            const double y = k.Evaluate(g);
            if (y == k.y0) {
                g -= 0.5 * 1.5259021896696422e-7;
            } else if (y < t) {
                g += 1.5 * (t - y);
            } else {
                g -= 0.5 * (y - t);
            }
            const double y2 = k.Evaluate(g);
            if (k.x1 > g) g = k.x1;
            err = t - y2;
        }
        result[c] = k.x1 > 0.0 ? std::max(g, k.x1) : g;
    }
    return result;
}

bool qvCurveDeviceCoordTransformation::IsPerChannel() const { return true; }

void qvCurveDeviceCoordTransformation::SetDeviceSpace(const qvDeviceSpace& space) {
    inputDeviceSpace = space;
    outputDeviceSpace = space;
}

void qvCurveDeviceCoordTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0) {
        throw qvFileFormatException("Missing File id or version", QV_HERE);
    }
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Incorrect File id or version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    uint32_t size = 0;
    int32_t status = dictionary.GetDictionary("base", base);
    if (status == 0) status = dictionary.GetUInt32("m_vcpCurveSize", size);
    if (status != 0) throw qvException(status, QV_HERE);
    // Checked against the restored space below; a size beyond any device
    // space is refused before anything is allocated.
    if (size > 64) throw qvFileFormatException("One curve per channel required", QV_HERE);
    m_vcpCurve.resize(size);
    qvDeviceCoordTransformation::Load(*base);
    for (uint32_t i = 0; i < size; ++i) {
        const qvDictionary* curve = nullptr;
        status = dictionary.GetDictionary(qvFormatString("curve%d", static_cast<int>(i)), curve);
        if (status != 0) throw qvException(status, QV_HERE);
        m_vcpCurve[i] = qvCountedPointer<qvCurve>(new qvCurve(*curve));
    }
    if (size != inputDeviceSpace.GetNumChannels() ||
        inputDeviceSpace.GetNumChannels() != outputDeviceSpace.GetNumChannels()) {
        throw qvFileFormatException("One curve per channel required", QV_HERE);
    }
}

void qvCurveDeviceCoordTransformation::Save(qvDictionary& dictionary) const {
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status != 0) throw qvException(status, QV_HERE);
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    status = dictionary.AddDictionary("base", base);
    if (status == 0) {
        status = dictionary.AddUInt32("m_vcpCurveSize", static_cast<uint32_t>(m_vcpCurve.size()));
    }
    if (status != 0) throw qvException(status, QV_HERE);
    for (size_t i = 0; i < m_vcpCurve.size(); ++i) {
        if (m_vcpCurve[i].IsEmpty()) throw qvNullPointerException(QV_HERE);
        qvDictionary curve;
        m_vcpCurve[i]->Save(curve);
        status = dictionary.AddDictionary(qvFormatString("curve%d", static_cast<int>(i)), curve);
        if (status != 0) throw qvException(status, QV_HERE);
    }
}
