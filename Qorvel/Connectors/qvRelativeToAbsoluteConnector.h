// Media-relative Lab (relative to the media white) to absolute Lab (relative
// to the reference white): XYZ is scaled component-wise by media white over
// reference white, with no chromatic adaptation.
#pragma once

#include "Connectors/qvWhitePointConnector.h"

class qvRelativeToAbsoluteConnector : public qvWhitePointConnector {
public:
    // "cnra"
    static constexpr uint32_t kClassCode = 0x636E7261u;
    static constexpr uint32_t kVersion = 1;

    // Both whites D50.
    qvRelativeToAbsoluteConnector();
    qvRelativeToAbsoluteConnector(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite);
    qvRelativeToAbsoluteConnector(const qvRelativeToAbsoluteConnector& other) = default;
    explicit qvRelativeToAbsoluteConnector(const qvDictionary& dictionary);
    ~qvRelativeToAbsoluteConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // Always true; the device coordinate is ignored.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
};
