// The base of gamut mappings: a connector that can also report the device
// values of its result. It saves and loads as the plain connector form.
#pragma once

#include "Connectors/qvConnector.h"

class qvGamutMapping : public qvConnector {
public:
    qvGamutMapping() = default;
    ~qvGamutMapping() override;

    // Raises qvNotImplementedException.
    qvCountedPointer<qvConnector> CloneReference() const override;
    // The argument unchanged.
    virtual qvLabTriple IdentityLab(const qvLabTriple& lab);
    // Empties device and returns Convert with an empty device coordinate.
    virtual bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                        qvDeviceCoord& device);
    // True when ConvertWithDeviceCoord gives device values for every colour,
    // so a caller asking only whether it does need not convert. False here.
    virtual bool AlwaysGivesDeviceCoord() const { return false; }
};
