#include "Separators/qvSeparator.h"

qvSeparator::qvSeparator(const qvDeviceSpace& space)
    : sourceDeviceSpace(qvDeviceSpace::NoneSpace),
      deviceSpace(space),
      whitePoint(qvD50White),
      labConvert(qvD50White) {}

qvSeparator::qvSeparator(const qvSeparator& other)
    : sourceDeviceSpace(other.sourceDeviceSpace),
      deviceSpace(other.deviceSpace),
      whitePoint(other.whitePoint),
      labConvert(other.labConvert),
      gamutObject(other.gamutObject) {}

qvSeparator::~qvSeparator() {
    gamutObject = qvCountedPointer<qvGamutObject>();
    forwardModel = qvCountedPointer<qvForwardModel>();
}

qvCountedPointer<qvGamutObject>& qvSeparator::GetGamutObject() { return gamutObject; }

bool qvSeparator::CheckSeparation(const qvLabTriple&, const qvDeviceCoord&, qvDeviceCoord&) {
    return true;
}

void qvSeparator::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    forwardModel = model;
    if (!model.IsEmpty()) deviceSpace = model->m_DeviceSpace;
}

void qvSeparator::SetGamutObject(const qvCountedPointer<qvGamutObject>& gamut) {
    gamutObject = gamut;
}
