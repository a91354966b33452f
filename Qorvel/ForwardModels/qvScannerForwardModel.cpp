#include "ForwardModels/qvScannerForwardModel.h"

#include <algorithm>
#include <string>

#include "ColorSpaces/qvColorPersistence.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvScannerForwardModel);

namespace {

void qvScannerCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// A value clamped to [0, 100]; not-a-number stays so.
double qvScannerClamp(double v) {
    if (v < 0.0) return 0.0;
    if (v > 100.0) return 100.0;
    return v;
}

}  // namespace

qvScannerForwardModel::qvScannerForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::XYZSpace) {
    qvScannerForwardModel::Load(dictionary);
}

qvScannerForwardModel::qvScannerForwardModel(const qvScannerForwardModel& other) = default;

qvScannerForwardModel::~qvScannerForwardModel() = default;

qvCountedPointer<qvForwardModel> qvScannerForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvScannerForwardModel(*this));
}

bool qvScannerForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvXYZ xyz(0.0, 0.0, 0.0);
    const bool ok = EvaluateXYZ(device, xyz);
    lab = m_ConvertXYZLab.ConvertXYZtoLab(xyz);
    return ok;
}

bool qvScannerForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    xyz = qvXYZ(0.0, 0.0, 0.0);
    if (!m_Initialized) return false;
    if (device.GetNumChannels() < kNumCurves) {
        throw qvArgumentInvalidException("Scanner Model needs 3 device values", QV_HERE);
    }
    double l[kNumCurves];
    for (uint32_t i = 0; i < kNumCurves; ++i) l[i] = m_Curves[i].Evaluate(device[i]);
    const std::vector<double>& m = m_Matrix;
    double x = 0.0, y = 0.0, z = 0.0;
    for (uint32_t i = 0; i < kNumCurves; ++i) x += m[i] * l[i];
    for (uint32_t i = 0; i < kNumCurves; ++i) y += m[3 + i] * l[i];
    for (uint32_t i = 0; i < kNumCurves; ++i) z += m[6 + i] * l[i];
    const qvXYZ d = NonLinearCorrection(device);
    xyz = qvXYZ(qvScannerClamp(x + d.x), qvScannerClamp(y + d.y), qvScannerClamp(z + d.z));
    return true;
}

qvXYZ qvScannerForwardModel::NonLinearCorrection(const qvDeviceCoord& device) const {
    if (device.GetNumChannels() < kNumCurves) {
        throw qvArgumentInvalidException("Scanner Model needs 3 device values", QV_HERE);
    }
    const double c0 = device[0], c1 = device[1], c2 = device[2];
    const double* first = device.Data();
    const double low = *std::min_element(first, first + device.GetNumChannels());
    qvXYZ sum(0.0, 0.0, 0.0);
    const auto add = [&](uint32_t b, double amount) {
        const double* k[3] = {m_XNonLinearCoefs.data(), m_YNonLinearCoefs.data(), m_ZNonLinearCoefs.data()};
        double* out[3] = {&sum.x, &sum.y, &sum.z};
        for (int t = 0; t < 3; ++t) {
            *out[t] += (k[t][b] + k[t][b + 1] * c0 + k[t][b + 2] * c1 + k[t][b + 3] * c2) * amount;
        }
    };
    // Sectors in the order 0, 16, 4, 12, 8, 20 of their first coefficient.
    if (c0 > c1 && c0 > c2) add(0, c0 - std::max(c1, c2));
    if (c0 > c1 && c2 > c1) add(16, std::min(c0, c2) - low);
    if (c1 > c0 && c1 > c2) add(4, c1 - std::max(c0, c2));
    if (c1 > c0 && c2 > c0) add(12, std::min(c1, c2) - low);
    if (c2 > c0 && c2 > c1) add(8, c2 - std::max(c0, c1));
    if (c0 > c2 && c1 > c2) add(20, std::min(c0, c1) - low);
    return sum;
}

void qvScannerForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    qvScannerCheck(dictionary.AddUInt32("id", kClassCode));
    qvScannerCheck(dictionary.AddUInt32("version", kVersion));
    qvScannerCheck(dictionary.AddDictionary("base", base));
    qvScannerCheck(dictionary.AddDoubleList("matrix", m_Matrix, true));
    qvScannerCheck(dictionary.AddDoubleList("XNonLinearCoefs", m_XNonLinearCoefs, true));
    qvScannerCheck(dictionary.AddDoubleList("YNonLinearCoefs", m_YNonLinearCoefs, true));
    qvScannerCheck(dictionary.AddDoubleList("ZNonLinearCoefs", m_ZNonLinearCoefs, true));
    qvScannerCheck(dictionary.AddUInt32("Initialized", m_Initialized ? 1u : 0u));
    qvScannerCheck(dictionary.AddUInt32("curveCount", uint32_t(m_Curves.size())));
    for (size_t i = 0; i < m_Curves.size(); ++i) {
        qvDictionary curve;
        m_Curves[i].Save(curve);
        qvScannerCheck(dictionary.AddDictionary("curve" + std::to_string(i), curve));
    }
}

void qvScannerForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const std::vector<double>* matrix = nullptr;
    const std::vector<double>* coefs[3] = {nullptr, nullptr, nullptr};
    uint32_t initialized = 0;
    uint32_t curveCount = 0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDoubleList("matrix", matrix) != 0 || matrix == nullptr ||
        dictionary.GetDoubleList("XNonLinearCoefs", coefs[0]) != 0 || coefs[0] == nullptr ||
        dictionary.GetDoubleList("YNonLinearCoefs", coefs[1]) != 0 || coefs[1] == nullptr ||
        dictionary.GetDoubleList("ZNonLinearCoefs", coefs[2]) != 0 || coefs[2] == nullptr ||
        dictionary.GetUInt32("Initialized", initialized) != 0 ||
        dictionary.GetUInt32("curveCount", curveCount) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Evaluation reads 9 matrix values and 24 coefficients of each list.
    if (matrix->size() != kMatrixSize) {
        throw qvFileFormatException("Scanner Model matrix must have 9 values", QV_HERE);
    }
    for (const std::vector<double>* list : coefs) {
        if (list->size() != kNumCoefficients) {
            throw qvFileFormatException("Scanner Model correction lists must have 24 values", QV_HERE);
        }
    }
    if (curveCount != kNumCurves) throw qvFileFormatException("Scanner Model must have 3 curves", QV_HERE);
    std::vector<qv1DHermiteInterpolator> curves;
    curves.reserve(kNumCurves);
    for (uint32_t i = 0; i < kNumCurves; ++i) {
        const qvDictionary* curve = nullptr;
        if (dictionary.GetDictionary("curve" + std::to_string(i), curve) != 0 || curve == nullptr) {
            throw qvFileFormatException("", QV_HERE);
        }
        curves.emplace_back(*curve);
    }
    qvForwardModel::Load(*base);
    m_Matrix = *matrix;
    m_XNonLinearCoefs = *coefs[0];
    m_YNonLinearCoefs = *coefs[1];
    m_ZNonLinearCoefs = *coefs[2];
    m_Initialized = initialized == 1;
    m_Curves.swap(curves);
}
