// The base of every connector: an operation from one Lab colour to another,
// optionally informed by the device values the colour came from. The
// converter holds the connector's reference white.
//
// Converting may use working values held in the converters, so one connector
// serves one thread at a time; each further thread converts with its own
// CloneReference.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvConnector {
public:
    // "cn  "
    static constexpr uint32_t kClassCode = 0x636E2020u;
    static constexpr uint32_t kVersion = 1;

    // Reference white D50.
    qvConnector();
    // An unusable white (a component not above 0) leaves D50.
    explicit qvConnector(const qvXYZ& referenceWhite);
    qvConnector(const qvConnector& other);
    explicit qvConnector(const qvDictionary& dictionary);
    qvConnector& operator=(const qvConnector&) = delete;
    virtual ~qvConnector();

    // The base raises qvNotImplementedException.
    virtual qvCountedPointer<qvConnector> CloneReference() const;
    // Ignored unless X, Y and Z are all above 0.
    virtual void SetReferenceWhite(const qvXYZ& white);
    virtual bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) = 0;
    // Convert on XYZ through the reference white; out is written whatever
    // Convert returns.
    virtual bool ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out);
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    const qvXYZ& GetReferenceWhite() const { return convertXYZLab.GetReferenceWhite(); }

    qvCIELabConvert convertXYZLab;

protected:
    // An empty coordinate for callers without device values.
    static const qvDeviceCoord& NoDevice();
};

typedef qvCountedPointer<qvConnector> qvConnectorPtr;
