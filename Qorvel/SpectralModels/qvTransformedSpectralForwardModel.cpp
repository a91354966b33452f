/*
 * Places a device-coordinate transformation in front of a spectral forward model. Lab evaluation
 * runs through the transformed-model base, while EvaluateSpectrum transforms the device values
 * into m_SpectralWork and passes them to m_SpectralModel. That pointer is a typed view of the
 * inner model the base already holds, so constructors, SetForwardModel and Load set the base first
 * and then derive the pointer and the work coordinates from it. The registrations at namespace
 * scope make the class known to the model factory during static initialisation.
 */
#include "SpectralModels/qvTransformedSpectralForwardModel.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvTransformedSpectralForwardModel);
QV_REGISTER_SUBCHANNEL_MODEL(qvTransformedSpectralForwardModel);

namespace {

// Zero means success for the dictionary's Add calls; turning another status into an exception
// makes Save stop at the first entry that could not be stored.
void qvTransformedSpectralCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// Returns a plain new object, as the factory's registered function type expects; nothing here
// keeps a pointer to it.
qvForwardModel* qvTransformedSpectralWrap(const qvDeviceCoordTransformationPtr& transformation,
                                          const qvForwardModelPtr& model) {
    return new qvTransformedSpectralForwardModel(transformation,
                                                 qvCountedPointerCast<qvSpectralForwardModel>(model));
}

// The comma expression runs the registration while the constant is initialised and then yields
// true; the constant exists to carry that call.
const bool kTransformedSpectralWrapperRegistered =
    (qvForwardModelFactory::RegisterTransformedConstructor(true, &qvTransformedSpectralWrap), true);

// Gives zero for an empty pointer, so that a member initialiser can size the work coordinates
// without dereferencing it.
uint32_t qvTransformedSpectralChannels(const qvForwardModelPtr& model) {
    return model.IsEmpty() ? 0 : model->GetNumChannels();
}

}  // namespace

// The forward model base is virtual, so this most derived class has to initialise it itself; the
// initialisers for it inside the two direct bases are ignored.
qvTransformedSpectralForwardModel::qvTransformedSpectralForwardModel(
    const qvDeviceCoordTransformationPtr& transformation, const qvCountedPointer<qvSpectralForwardModel>& model)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace),
      qvTransformedForwardModel(transformation, model),
      m_SpectralModel(model),
      m_SpectralWork(qvTransformedSpectralChannels(model)) {}

// The typed pointer is taken from the freshly copied base and not from the other object, so it
// refers to the same inner model as this object's own base.
qvTransformedSpectralForwardModel::qvTransformedSpectralForwardModel(
    const qvTransformedSpectralForwardModel& other)
    : qvForwardModel(other),
      qvTransformedForwardModel(other),
      qvSpectralForwardModel(other),
      m_SpectralModel(qvCountedPointerCast<qvSpectralForwardModel>(GetForwardModel())),
      m_SpectralWork(other.m_SpectralWork) {}

// The work coordinates are sized from the inner model that the masked base ends up with, because
// the source's length need not fit it.
qvTransformedSpectralForwardModel::qvTransformedSpectralForwardModel(
    const qvTransformedSpectralForwardModel& source, const std::vector<bool>& mask)
    : qvForwardModel(source, mask),
      qvTransformedForwardModel(source, mask),
      qvSpectralForwardModel(source),
      m_SpectralModel(qvCountedPointerCast<qvSpectralForwardModel>(GetForwardModel())),
      m_SpectralWork(qvTransformedSpectralChannels(GetForwardModel())) {}

qvTransformedSpectralForwardModel::qvTransformedSpectralForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    // Called from the constructor, this runs this class's Load even when the object under
    // construction is of a derived class.
    Load(dictionary);
}

qvTransformedSpectralForwardModel::~qvTransformedSpectralForwardModel() = default;

qvForwardModelPtr qvTransformedSpectralForwardModel::Clone() const {
    return qvForwardModelPtr(new qvTransformedSpectralForwardModel(*this));
}

void qvTransformedSpectralForwardModel::SetForwardModel(const qvForwardModelPtr& model) {
    qvTransformedForwardModel::SetForwardModel(model);
    m_SpectralModel = qvCountedPointerCast<qvSpectralForwardModel>(model);
    if (m_SpectralModel.IsEmpty()) {
        throw qvArgumentException("Invalid Spectral Forward Model specified", QV_HERE);
    }
    // Resized only after the check: a rejected model leaves the old length, which does no harm as
    // EvaluateSpectrum returns early on the empty spectral pointer.
    m_SpectralWork = qvDeviceCoord(model->GetNumChannels());
}

bool qvTransformedSpectralForwardModel::EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) {
    if (m_SpectralModel.IsEmpty() || GetTransform().IsEmpty()) return false;
    // The status is kept instead of returned at once, so the inner model still runs; a failed
    // transformation with a successful evaluation gives false with the spectrum written.
    const bool transformed = GetTransform()->DeviceToDevice(device, m_SpectralWork);
    const bool evaluated = m_SpectralModel->EvaluateSpectrum(m_SpectralWork, spectrum);
    return transformed && evaluated;
}

bool qvTransformedSpectralForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    return qvTransformedForwardModel::Evaluate(device, lab);
}

bool qvTransformedSpectralForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    return qvForwardModel::EvaluateXYZ(device, xyz);
}

void qvTransformedSpectralForwardModel::Save(qvDictionary& dictionary) const {
    // Tested before the first Add call, so an incomplete model leaves the caller's dictionary
    // untouched.
    if (GetTransform().IsEmpty() || m_SpectralModel.IsEmpty()) throw qvNullPointerException(QV_HERE);
    // Each base writes into a dictionary of its own, which keeps equal keys of the two from
    // colliding.
    qvDictionary base;
    qvDictionary base2;
    qvTransformedForwardModel::Save(base);
    qvSpectralForwardModel::Save(base2);
    qvTransformedSpectralCheck(dictionary.AddUInt32("id", kClassCode));
    qvTransformedSpectralCheck(dictionary.AddUInt32("version", kVersion));
    qvTransformedSpectralCheck(dictionary.AddDictionary("base", base));
    qvTransformedSpectralCheck(dictionary.AddDictionary("base2", base2));
}

void qvTransformedSpectralForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* base2 = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("base2", base2) != 0 || base2 == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvTransformedForwardModel::Load(*base);
    qvSpectralForwardModel::Load(*base2);
    // The second base restores the shared model data again: its device space
    // must still be the transformation's input.
    if (m_DeviceSpace.GetNumChannels() != GetTransform()->inputDeviceSpace.GetNumChannels()) {
        throw qvFileFormatException("Device space mismatch", QV_HERE);
    }
    // These two follow from the base just loaded, so they must come after both Load calls.
    m_SpectralModel = qvCountedPointerCast<qvSpectralForwardModel>(GetForwardModel());
    m_SpectralWork = qvDeviceCoord(GetTransform()->outputDeviceSpace.GetNumChannels());
}
