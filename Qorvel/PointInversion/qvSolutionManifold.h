// The device values that print one target colour. A one-dimensional
// manifold holds one interpolating function per device channel over the
// parameter channel (the last one, black in CMYK), whose own function maps
// the parameter to itself.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "PointInversion/qvColorantRanges.h"
#include "System/qvCountedPointer.h"

class qvSolutionManifold {
public:
    qvSolutionManifold();
    qvSolutionManifold(const qvSolutionManifold&) = delete;
    qvSolutionManifold& operator=(const qvSolutionManifold&) = delete;
    virtual ~qvSolutionManifold();

    virtual uint32_t GetDimension() const { return dimension; }
    virtual uint32_t GetParameterChannel() const = 0;
    // The smallest and largest parameter value on the manifold (empty until
    // the ranges are first computed).
    virtual const std::vector<double>& GetParameterRange() const { return parameterRange; }
    // The channel values at the parameter; `values` holds one per channel.
    virtual bool Evaluate(const std::vector<double>& parameter, std::vector<double>& values) const = 0;
    // The device value at the parameter; `point` has one channel per function.
    virtual bool EvaluateDeviceCoord(const std::vector<double>& parameter,
                                     qvDeviceCoord& point) const = 0;
    virtual void UpdateRanges() = 0;

    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model);
    const qvCountedPointer<qvForwardModel>& GetForwardModel() const { return forwardModel; }

    // Per channel, the smallest and largest value on the manifold.
    qvColorantRanges colorantRanges;
    // The colour every point of the manifold prints.
    qvLabTriple targetColor;

protected:
    uint32_t dimension;
    std::vector<double> parameterRange;
    qvCountedPointer<qvForwardModel> forwardModel;
};

class qv1DSolutionManifold : public qvSolutionManifold {
public:
    qv1DSolutionManifold();
    ~qv1DSolutionManifold() override;

    // The number of channel functions minus one; 0 without functions.
    uint32_t GetParameterChannel() const override;
    bool Evaluate(const std::vector<double>& parameter, std::vector<double>& values) const override;
    // The parameter channel gets the parameter itself.
    bool EvaluateDeviceCoord(const std::vector<double>& parameter, qvDeviceCoord& point) const override;
    // Ranges from the functions' knot values; nothing without functions.
    void UpdateRanges() override;

    // Copies the functions (unless they are the manifold's own) and updates
    // the ranges.
    void SetChannelFunctions(const std::vector<qv1DHermiteInterpolator>& functions);
    const std::vector<qv1DHermiteInterpolator>& GetChannelFunctions() const { return channelFunctions; }
    // The functions for refilling in place (the continuation reuses their
    // storage); call UpdateRanges afterwards.
    std::vector<qv1DHermiteInterpolator>& ChannelFunctions() { return channelFunctions; }
    // Room for the ranges of `channels` functions, so that updating them
    // allocates nothing.
    void ReserveRanges(size_t channels);

private:
    std::vector<qv1DHermiteInterpolator> channelFunctions;
};

typedef qvCountedPointer<qvSolutionManifold> qvSolutionManifoldPtr;
