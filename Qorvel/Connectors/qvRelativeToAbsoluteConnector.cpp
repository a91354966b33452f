#include "Connectors/qvRelativeToAbsoluteConnector.h"

#include "Connectors/qvConnectorFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_CONNECTOR(qvRelativeToAbsoluteConnector);

qvRelativeToAbsoluteConnector::qvRelativeToAbsoluteConnector() { SetMediaWhite(qvD50White); }

qvRelativeToAbsoluteConnector::qvRelativeToAbsoluteConnector(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite)
    : qvConnector(referenceWhite) {
    SetMediaWhite(mediaWhite);
}

qvRelativeToAbsoluteConnector::qvRelativeToAbsoluteConnector(const qvDictionary& dictionary) {
    SetMediaWhite(qvD50White);
    qvRelativeToAbsoluteConnector::Load(dictionary);
}

qvRelativeToAbsoluteConnector::~qvRelativeToAbsoluteConnector() = default;

qvCountedPointer<qvConnector> qvRelativeToAbsoluteConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector(*this));
}

bool qvRelativeToAbsoluteConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    out = convertXYZLab.XYZtoLab(relativeXYZLab.LabtoXYZ(in));
    return true;
}

void qvRelativeToAbsoluteConnector::SetMediaWhite(const qvXYZ& white) {
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) relativeXYZLab.SetReferenceWhite(white);
}

void qvRelativeToAbsoluteConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvRelativeToAbsoluteConnector dictionary version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    const qvDictionary* relative = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("relativeXYZLab", relative) != 0 || relative == nullptr) {
        throw qvFileFormatException("qvRelativeToAbsoluteConnector dictionary malformed", QV_HERE);
    }
    qvConnector::Load(*base);
    relativeXYZLab.Load(*relative);
}

void qvRelativeToAbsoluteConnector::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary relative;
    qvConnector::Save(base);
    relativeXYZLab.Save(relative);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("relativeXYZLab", relative);
    if (status != 0) throw qvException(status, QV_HERE);
}
