/*
 * Moves colours that lie outside a gamut object onto its surface, and chains a connector with a
 * gamut mapping. In the first class ConvertWithDeviceCoord does the work, and Convert adds a
 * shortcut for inside colours and a scratch coordinate per thread. The second class hands an
 * intermediate colour from stage to stage and writes the output last.
 */
#include "GamutMapping/qvGamutObjectMapping.h"

#include "Utilities/qvException.h"

qvGamutObjectMapping::~qvGamutObjectMapping() = default;

void qvGamutObjectMapping::SetGamutObject(const qvGamutObjectPtr& gamut) {
    if (gamut.IsEmpty())
        throw qvArgumentNullException(
            "NULL pointer to gamut object passed to SetGamutObject; a non-NULL gamut object is "
            "required.",
            QV_HERE);
    // Passing the mapping's own gamutObject field back in is accepted and does nothing.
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
    if (gamut.IsInside(in)) {
        // An empty device coordinate goes with an inside colour, so values left from an earlier
        // conversion are dropped.
        if (device.GetNumChannels() != 0) device = qvDeviceCoord();
        if (&out != &in) out = in;
        return true;
    }
    // The gamut object sizes and fills the device coordinate; leaving its
    // storage in place keeps repeated conversions free of allocation.
    double distance = 0.0;
    // The caller may pass one object as both in and out; the copy keeps the input intact while the
    // output is written.
    const qvLabTriple input = in;
    gamut.MapToSurface(input, out, device, &distance);
    return false;
}

// The device argument is ignored. Testing for inside colours here also keeps
// ConvertWithDeviceCoord from emptying the scratch coordinate, which would lose its storage.
// Outside colours are tested a second time there.
bool qvGamutObjectMapping::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    // Inside colours never reach the device coordinate; the others use one
    // scratch coordinate per thread, so shared mappings convert concurrently
    // and without allocation once it has its size.
    if (RequireGamut().IsInside(in)) {
        if (&out != &in) out = in;
        return true;
    }
    thread_local qvDeviceCoord scratch;
    return ConvertWithDeviceCoord(in, out, scratch);
}

qvConnectedGamutMapping::~qvConnectedGamutMapping() {
    mapping.Reset();
    connector.Reset();
}

// Starting middle as a copy of the input lets a missing connector pass the colour through. The
// mapping's own result is dropped, so true does not mean here that the colour lay inside.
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
        // The caller's device is an output of the mapping stage, so the connector gets an empty
        // coordinate instead. With no mapping set, device stays as it came in.
        const qvDeviceCoord scratch;
        connector->Convert(scratch, in, middle);
    }
    if (!mapping.IsEmpty())
        mapping->ConvertWithDeviceCoord(middle, out, device);
    else
        out = middle;
    return true;
}
