// Rotates each colour's hue by a function of the hue itself (radians), keeping
// lightness and chroma.
#pragma once

#include "Connectors/qvConnector.h"
#include "Interpolation/qv1DFunction.h"

class qvHueWarpConnector : public qvConnector {
public:
    // "cnhw"
    static constexpr uint32_t kClassCode = 0x636E6877u;
    static constexpr uint32_t kVersion = 1;

    explicit qvHueWarpConnector(const qvCountedPointer<qv1DFunction>& function);
    explicit qvHueWarpConnector(const qvDictionary& dictionary);
    qvHueWarpConnector(const qvHueWarpConnector& other) = default;
    ~qvHueWarpConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // Without a function: qvInvalidOperationException. True.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Restores the base and the function ("hueWarpingFunction").
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    virtual void SetHueWarpingFunction(const qvCountedPointer<qv1DFunction>& function);

    qvCountedPointer<qv1DFunction> hueWarpingFunction;
};
