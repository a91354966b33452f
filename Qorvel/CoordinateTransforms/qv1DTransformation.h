// Per-channel curve transformation: channel i of the output is curve i at
// channel i of the input. A parameter vector rebuilds the curves, either from
// one number per channel (build type 0) or from per-channel knot lists.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvParametricDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"

class qvParameterVector;

class qv1DTransformation : public qvParametricDeviceCoordTransformation {
public:
    // "ct1d"
    static constexpr uint32_t kClassCode = 0x63743164u;
    static constexpr uint32_t kVersion = 1;

    // Identity curves; the spaces must have the same channel count.
    qv1DTransformation(const qvDeviceSpace& input, const qvDeviceSpace& output);
    explicit qv1DTransformation(const qvDictionary& dictionary);
    qv1DTransformation(const qv1DTransformation& other) = default;
    qv1DTransformation& operator=(const qv1DTransformation& other) = default;
    ~qv1DTransformation() override;

    // A plain qv1DTransformation with copies of the curves and settings.
    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // False, out untouched, when there are no curves or a coordinate has the
    // wrong channel count.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // Per channel, the input whose transform is at or just above the target.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& target) const override;
    bool IsPerChannel() const override;
    // Restores everything or, on failure, nothing.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    // Rebuilds every curve from the parameters according to m_BuildType.
    virtual bool SetParameters(const qvParameterVector& params);

    // False, adding nothing, when out is not empty; else appends a copy of
    // every curve in channel order.
    bool GetCurves(std::vector<qvCountedPointer<qvCurve>>& out) const;

    bool m_NoOvershoot;
    std::vector<qvCurve> m_ChannelMap;
    // 0: one number per channel; otherwise one knot-list part per channel.
    int32_t m_BuildType;
    bool m_LimitOutputRange;

private:
    void LoadUnchecked(const qvDictionary& dictionary);
};
