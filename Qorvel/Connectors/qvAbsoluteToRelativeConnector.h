// Absolute Lab (relative to the reference white) to media-relative Lab
// (relative to the media white): XYZ is scaled component-wise by reference
// white over media white, with no chromatic adaptation.
#pragma once

#include "Connectors/qvWhitePointConnector.h"

class qvAbsoluteToRelativeConnector : public qvWhitePointConnector {
public:
    // "cnar"
    static constexpr uint32_t kClassCode = 0x636E6172u;
    static constexpr uint32_t kVersion = 1;

    // Both whites D50.
    qvAbsoluteToRelativeConnector();
    qvAbsoluteToRelativeConnector(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite);
    qvAbsoluteToRelativeConnector(const qvAbsoluteToRelativeConnector& other) = default;
    explicit qvAbsoluteToRelativeConnector(const qvDictionary& dictionary);
    ~qvAbsoluteToRelativeConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // Always true; the device coordinate is ignored.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
};
