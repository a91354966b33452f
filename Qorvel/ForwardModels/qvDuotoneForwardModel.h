// Forward model of a printing process of two colorants: a no-overshoot
// Hermite interpolation of the measured Lab colours over the complete grid of
// device pairs that a two-colour chart prints.
//
// Evaluation writes the interpolator's working data, so one model object is
// evaluated by one thread at a time (each worker takes a Clone); after its
// first evaluation it allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qvMDHermiteInterpolator.h"

class qvDictionary;

class qvDuotoneForwardModel : public qvForwardModel {
public:
    // "fmdu"
    static constexpr uint32_t kClassCode = 0x666D6475u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMinimumKnots = 4;

    // An unbuilt model on a two-channel space; any other raises
    // qvInvalidOperationException.
    explicit qvDuotoneForwardModel(const qvDeviceSpace& space);
    // Restores a saved model; a malformed dictionary raises qvFileFormatException.
    explicit qvDuotoneForwardModel(const qvDictionary& dictionary);
    qvDuotoneForwardModel(const qvDuotoneForwardModel& other);
    ~qvDuotoneForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // False, colour untouched, unless the coordinate has two channels. Values
    // outside the grid give the colour at its edge.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // False for a chart that has not two channels; otherwise the model of its
    // spatially averaged patches.
    bool BuildFromChart(const qvChartData& chart);
    // The grid of the largest complete set of device pairs (at least 4 knots
    // on each axis) and their colours.
    void BuildFromSamples(const std::vector<qvDeviceCoord>& devices, const std::vector<qvLabTriple>& labs);
    // The media white: the XYZ of the lighter corner, (0, 0) or (1, 1); the
    // latter when they are equally light.
    void SetMediaWhiteFromCorners();

    const qvMDHermiteInterpolator& GetInterpolator() const { return interpolator; }

private:
    qvMDHermiteInterpolator interpolator;
    double work[3];
};
