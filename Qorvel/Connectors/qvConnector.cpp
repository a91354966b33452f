/*
 * Supplies what connectors have in common: a converter carrying the reference white, its saving
 * and loading, and an XYZ conversion built on the derived class's Lab Convert. ConvertXYZ uses
 * that one converter on the way into Lab and on the way back, so both directions share the same
 * white.
 */
#include "Connectors/qvConnector.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

qvConnector::qvConnector() { SetReferenceWhite(qvD50White); }

qvConnector::qvConnector(const qvXYZ& referenceWhite) { SetReferenceWhite(referenceWhite); }

qvConnector::qvConnector(const qvConnector& other) : convertXYZLab(other.convertXYZLab) {}

qvConnector::qvConnector(const qvDictionary& dictionary) { qvConnector::Load(dictionary); }

qvConnector::~qvConnector() = default;

qvCountedPointer<qvConnector> qvConnector::CloneReference() const {
    throw qvNotImplementedException("CloneReference() not implemented", QV_HERE);
}

void qvConnector::SetReferenceWhite(const qvXYZ& white) {
    // A NaN component fails these comparisons too, so the white already in place is kept.
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) convertXYZLab.SetReferenceWhite(white);
}

bool qvConnector::ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) {
    const qvLabTriple lab1 = convertXYZLab.XYZtoLab(in);
    qvLabTriple lab2;
    const bool ok = Convert(device, lab1, lab2);
    out = convertXYZLab.LabtoXYZ(lab2);
    return ok;
}

void qvConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // Zero matches neither the class code nor the version, so an absent entry ends in the same
    // exception as a wrong one.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvConnector dictionary version", QV_HERE);
    }
    const qvDictionary* convert = nullptr;
    if (dictionary.GetDictionary("convertXYZLab", convert) != 0 || convert == nullptr) {
        throw qvFileFormatException("qvConnector dictionary malformed", QV_HERE);
    }
    convertXYZLab.Load(*convert);
}

void qvConnector::Save(qvDictionary& dictionary) const {
    qvDictionary convert;
    convertXYZLab.Save(convert);
    // Once one addition fails the others are skipped, so the exception carries the first error.
    // Entries added before it are not taken out again.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("convertXYZLab", convert);
    if (status != 0) throw qvException(status, QV_HERE);
}

const qvDeviceCoord& qvConnector::NoDevice() {
    // Built on the first call and shared from then on, so the returned reference stays valid after
    // the call.
    static const qvDeviceCoord empty(0);
    return empty;
}
