#include "GamutMapping/qvGamutObjectMapping.h"

#include "Utilities/qvException.h"

qvGamutObjectMapping::~qvGamutObjectMapping() = default;

void qvGamutObjectMapping::SetGamutObject(const qvGamutObjectPtr& gamut) {
    if (gamut.IsEmpty())
        throw qvArgumentNullException(
            "NULL pointer to gamut object passed to SetGamutObject; a non-NULL gamut object is "
            "required.",
            QV_HERE);
    if (&gamut != &gamutObject) gamutObject = gamut;
}

const qvGamutObject& qvGamutObjectMapping::RequireGamut() const {
    if (gamutObject.IsEmpty())
        throw qvInvalidOperationException("The gamut mapping has no gamut object", QV_HERE);
    return *gamutObject;
}

bool qvGamutObjectMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                  qvDeviceCoord& device) {
    const qvGamutObject& gamut = RequireGamut();
    if (device.GetNumChannels() != 0) device = qvDeviceCoord();
    if (gamut.IsInside(in)) {
        if (&out != &in) out = in;
        return true;
    }
    double distance = 0.0;
    const qvLabTriple input = in;
    gamut.MapToSurface(input, out, device, &distance);
    return false;
}

bool qvGamutObjectMapping::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    qvDeviceCoord scratch;
    return ConvertWithDeviceCoord(in, out, scratch);
}

qvConnectedGamutMapping::~qvConnectedGamutMapping() {
    mapping.Reset();
    connector.Reset();
}

bool qvConnectedGamutMapping::Convert(const qvDeviceCoord& device, const qvLabTriple& in,
                                      qvLabTriple& out) {
    qvLabTriple middle = in;
    if (!connector.IsEmpty()) connector->Convert(device, in, middle);
    if (!mapping.IsEmpty())
        mapping->Convert(device, middle, out);
    else
        out = middle;
    return true;
}

bool qvConnectedGamutMapping::ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in,
                                         qvXYZ& out) {
    qvXYZ middle = in;
    if (!connector.IsEmpty()) connector->ConvertXYZ(device, in, middle);
    if (!mapping.IsEmpty())
        mapping->ConvertXYZ(device, middle, out);
    else
        out = middle;
    return true;
}

bool qvConnectedGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                     qvDeviceCoord& device) {
    qvLabTriple middle = in;
    if (!connector.IsEmpty()) {
        const qvDeviceCoord scratch;
        connector->Convert(scratch, in, middle);
    }
    if (!mapping.IsEmpty())
        mapping->ConvertWithDeviceCoord(middle, out, device);
    else
        out = middle;
    return true;
}
