/*
 * Turns the reflectance spectrum a derived class predicts into Lab or XYZ, and nests the model's
 * state in dictionaries. Both evaluations run through EvaluateSpectrum and m_SpectralConvert,
 * sharing one scratch spectrum, so concurrent calls on the same object would overwrite each other.
 * Load expects the layout that Save writes.
 */
#include "ForwardModels/qvSpectralForwardModel.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

// The qvForwardModel arguments below are never used: a virtual base is built
// by the most-derived class.
qvSpectralForwardModel::qvSpectralForwardModel()
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    // A white with a zero or negative component is not taken over; the converter then keeps the
    // white it already had.
    const qvXYZ& white = m_SpectralConvert.GetLabConvert().GetReferenceWhite();
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) m_ConvertXYZLab.SetReferenceWhite(white);
}

// The scratch spectrum is not copied, since each evaluation resets it first.
qvSpectralForwardModel::qvSpectralForwardModel(const qvSpectralForwardModel& other)
    : qvForwardModel(other),
      m_SpectralConvert(other.m_SpectralConvert.GetIlluminant(),
                        other.m_SpectralConvert.GetObserver()) {}

qvSpectralForwardModel::~qvSpectralForwardModel() = default;

bool qvSpectralForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    m_ScratchSpectrum = qvStdSpectrum();
    // A false result does not stop the conversion: lab is overwritten either way, so callers must
    // check the return value.
    const bool ok = EvaluateSpectrum(device, m_ScratchSpectrum);
    lab = m_SpectralConvert.SpectralToLab(m_ScratchSpectrum);
    return ok;
}

bool qvSpectralForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    m_ScratchSpectrum = qvStdSpectrum();
    const bool ok = EvaluateSpectrum(device, m_ScratchSpectrum);
    xyz = m_SpectralConvert.SpectralToXYZ(m_ScratchSpectrum);
    return ok;
}

void qvSpectralForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* convert = nullptr;
    // Both entries are looked up before either is loaded, so a missing one throws with the members
    // still unchanged.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("spectralConvert", convert) != 0 || convert == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvForwardModel::Load(*base);
    m_SpectralConvert.Load(*convert);
}

void qvSpectralForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary convert;
    // The qualified call bypasses virtual dispatch, which would re-enter the override.
    qvForwardModel::Save(base);
    m_SpectralConvert.Save(convert);
    // The first non-zero status skips the remaining additions and is the one thrown.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("spectralConvert", convert);
    if (status != 0) throw qvException(status, QV_HERE);
}
