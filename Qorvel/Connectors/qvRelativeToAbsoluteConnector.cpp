/*
 * Converts Lab relative to the media white into Lab relative to the reference white by going
 * through XYZ with two converters, while reading, writing and the whites themselves are left to
 * the base class.
 */
#include "Connectors/qvRelativeToAbsoluteConnector.h"

#include "Connectors/qvConnectorFactory.h"

QV_REGISTER_CONNECTOR(qvRelativeToAbsoluteConnector);

qvRelativeToAbsoluteConnector::qvRelativeToAbsoluteConnector() { SetMediaWhite(qvD50White); }

qvRelativeToAbsoluteConnector::qvRelativeToAbsoluteConnector(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite)
    : qvWhitePointConnector(referenceWhite) {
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
    // The two converters differ in their white. An input of L* 100 with a* and b* 0 becomes the
    // media white's XYZ, so the result is the media white's own Lab against the reference white.
    out = convertXYZLab.XYZtoLab(relativeXYZLab.LabtoXYZ(in));
    return true;
}

void qvRelativeToAbsoluteConnector::Load(const qvDictionary& dictionary) {
    LoadWhitePoint(dictionary, kClassCode, kVersion, "qvRelativeToAbsoluteConnector");
}

void qvRelativeToAbsoluteConnector::Save(qvDictionary& dictionary) const {
    SaveWhitePoint(dictionary, kClassCode, kVersion);
}
