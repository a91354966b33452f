// Two gamut mappings the gamut-mapping builder puts together: onto a gamut
// object (inside colours unchanged, outside ones onto the object's surface),
// and a connector followed by a gamut mapping.
#pragma once

#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutMapping/qvGamutMapping.h"

class qvGamutObjectMapping : public qvGamutMapping {
public:
    qvGamutObjectMapping() = default;
    ~qvGamutObjectMapping() override;

    // An empty pointer raises qvArgumentNullException and changes nothing.
    virtual void SetGamutObject(const qvGamutObjectPtr& gamut);

    // True when the colour lay inside (output = input, no device values);
    // false when it was moved onto the surface (device values of that point).
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                qvDeviceCoord& device) override;
    // ConvertWithDeviceCoord with a scratch device coordinate.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;

    qvGamutObjectPtr gamutObject;

protected:
    // The gamut object, or qvInvalidOperationException when none is set.
    const qvGamutObject& RequireGamut() const;
};

class qvConnectedGamutMapping : public qvGamutMapping {
public:
    qvConnectedGamutMapping() = default;
    ~qvConnectedGamutMapping() override;

    // The connector, then the mapping; an empty stage passes its input. True.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    bool ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) override;
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                qvDeviceCoord& device) override;

    qvCountedPointer<qvConnector> connector;
    qvCountedPointer<qvGamutMapping> mapping;
};
