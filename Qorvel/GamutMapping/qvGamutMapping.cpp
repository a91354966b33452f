/*
 * Supplies the default behaviour of gamut mappings: colours pass through unchanged, or go to the
 * derived class's Convert with no device values reported, and cloning always throws.
 */
#include "GamutMapping/qvGamutMapping.h"

#include "Utilities/qvException.h"

qvGamutMapping::~qvGamutMapping() = default;

qvCountedPointer<qvConnector> qvGamutMapping::CloneReference() const {
    throw qvNotImplementedException("Deep copy not implemented yet", QV_HERE);
}

qvLabTriple qvGamutMapping::IdentityLab(const qvLabTriple& lab) { return lab; }

bool qvGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                            qvDeviceCoord& device) {
    device = qvDeviceCoord(0);
    return Convert(NoDevice(), in, out);
}
