// One curve per channel: channel i of the result is curve i (with its
// threshold rule: y0 below x1) at channel i of the input. Input and output
// space are the same space. Curves starting above 0 are reported as
// discontinuities.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "Interpolation/qv1DFunction.h"

class qvCurveDeviceCoordTransformation : public qvDeviceCoordTransformation {
public:
    // "ctcv"
    static constexpr uint32_t kClassCode = 0x63746376u;
    static constexpr uint32_t kVersion = 1;

    // Shares the curves, one per channel.
    qvCurveDeviceCoordTransformation(const qvDeviceSpace& space,
                                     const std::vector<qvCountedPointer<qvCurve>>& curves);
    // New curves from the functions, starting at the given positions.
    qvCurveDeviceCoordTransformation(const qvDeviceSpace& space, const qvDeviceCoord& positions,
                                     const std::vector<qvCountedPointer<qv1DFunction>>& functions);
    // Deep copies of the curves.
    qvCurveDeviceCoordTransformation(const qvCurveDeviceCoordTransformation& other);
    qvCurveDeviceCoordTransformation(const qvCurveDeviceCoordTransformation& source,
                                     const std::vector<bool>& keep);
    explicit qvCurveDeviceCoordTransformation(const qvDictionary& dictionary);
    qvCurveDeviceCoordTransformation& operator=(const qvCurveDeviceCoordTransformation&) = delete;
    ~qvCurveDeviceCoordTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // False, out untouched, for coordinates of another size than the space.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // Per channel, the input at which the curve reaches the position (at or
    // just above it), never below the curve's start; raises
    // qvInvalidOperationException when the curve does not reach it.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    bool IsPerChannel() const override;
    // Raises qvFileFormatException unless there is one curve per channel.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    void SetDeviceSpace(const qvDeviceSpace& space);

    std::vector<qvCountedPointer<qvCurve>> m_vcpCurve;

private:
    void SetDiscontinuitiesFromCurves();
};
