/*
 * Re-expresses a Lab colour under another white: convertXYZLab takes it to XYZ and relativeXYZLab
 * takes that XYZ back to Lab. The constructors shown here set a media white first, and loading and
 * saving go through the white point base class with this class's code and version.
 */
#include "Connectors/qvAbsoluteToRelativeConnector.h"

#include "Connectors/qvConnectorFactory.h"

QV_REGISTER_CONNECTOR(qvAbsoluteToRelativeConnector);

qvAbsoluteToRelativeConnector::qvAbsoluteToRelativeConnector() { SetMediaWhite(qvD50White); }

qvAbsoluteToRelativeConnector::qvAbsoluteToRelativeConnector(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite)
    : qvWhitePointConnector(referenceWhite) {
    SetMediaWhite(mediaWhite);
}

qvAbsoluteToRelativeConnector::qvAbsoluteToRelativeConnector(const qvDictionary& dictionary) {
    // A media white is in place before loading starts. The Load call is qualified because virtual
    // dispatch inside a constructor does not reach overrides of further derived classes.
    SetMediaWhite(qvD50White);
    qvAbsoluteToRelativeConnector::Load(dictionary);
}

qvAbsoluteToRelativeConnector::~qvAbsoluteToRelativeConnector() = default;

qvCountedPointer<qvConnector> qvAbsoluteToRelativeConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(*this));
}

bool qvAbsoluteToRelativeConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    out = relativeXYZLab.XYZtoLab(convertXYZLab.LabtoXYZ(in));
    return true;
}

void qvAbsoluteToRelativeConnector::Load(const qvDictionary& dictionary) {
    LoadWhitePoint(dictionary, kClassCode, kVersion, "qvAbsoluteToRelativeConnector");
}

void qvAbsoluteToRelativeConnector::Save(qvDictionary& dictionary) const {
    SaveWhitePoint(dictionary, kClassCode, kVersion);
}
