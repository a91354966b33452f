#include "ForwardModels/qvSLForwardModel.h"

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

void qvSLForwardModelCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

}  // namespace

QV_REGISTER_FORWARD_MODEL(qvSLForwardModel);

qvSLForwardModel::qvSLForwardModel(const qvDeviceCoordTransformationPtr& transform,
                                   const qvForwardModelPtr& model)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::XYZSpace),
      qvTransformedForwardModel(transform, model) {}

qvSLForwardModel::qvSLForwardModel(const qvSLForwardModel& other)
    : qvForwardModel(other), qvTransformedForwardModel(other) {}

qvSLForwardModel::qvSLForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::XYZSpace),
      qvTransformedForwardModel() {
    Load(dictionary);
}

qvSLForwardModel::~qvSLForwardModel() = default;

qvForwardModelPtr qvSLForwardModel::Clone() const {
    return qvForwardModelPtr(new qvSLForwardModel(*this));
}

void qvSLForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr)
        throw qvFileFormatException("", QV_HERE);
    qvTransformedForwardModel::Load(*base);
}

void qvSLForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvTransformedForwardModel::Save(base);
    qvSLForwardModelCheck(dictionary.AddUInt32("id", kClassCode));
    qvSLForwardModelCheck(dictionary.AddUInt32("version", kVersion));
    qvSLForwardModelCheck(dictionary.AddDictionary("base", base));
}
