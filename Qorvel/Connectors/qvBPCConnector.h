// Black-point compensation: XYZ is scaled towards the reference white so
// that the neutral source black of lightness srcBlackL lands on the neutral
// destination black of lightness dstBlackL, while the white stays fixed.
// Saved as "cnbp" with the two black lightness values.
#pragma once

#include "Connectors/qvConnector.h"

class qvBPCConnector : public qvConnector {
public:
    // "cnbp"
    static constexpr uint32_t kClassCode = 0x636E6270u;
    static constexpr uint32_t kVersion = 1;

    // D50, both blacks 0, scale 1.
    qvBPCConnector();
    // Each black lightness is clamped to 0..50 (limitBlackL) or 0..100. Black
    // values whose scale would divide by zero raise qvDivideByZeroException.
    qvBPCConnector(const qvXYZ& referenceWhite, const double& srcBlackL, const double& dstBlackL,
                   const bool& limitBlackL);
    qvBPCConnector(const qvBPCConnector& other) = default;
    explicit qvBPCConnector(const qvDictionary& dictionary);
    ~qvBPCConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Convert on XYZ, each component then clamped to 0..999.
    bool ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) override;
    // The black values are taken as saved, without clamping.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Recomputes the scale from the conversion as it is now (after its white
    // or its visual correction changed).
    void Update();

    double GetSourceBlackL() const { return srcBlackL; }
    double GetDestinationBlackL() const { return dstBlackL; }

    // (Yw - Y(dstBlackL)) / (Yw - Y(srcBlackL)).
    double blackScale = 1.0;

private:
    double srcBlackL = 0.0;
    double dstBlackL = 0.0;
};
