// A forward model made of a device-coordinate transformation followed by an
// inner forward model: the outer device values are carried into the inner
// model's device space, which turns them into Lab. Its device space is the
// transformation's input space; connection space, whites and Lab conversion
// are the inner model's; the discontinuities of the two parts are combined.
//
// qvForwardModel is a virtual base: a class derived from this one constructs
// the qvForwardModel part itself.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvForwardModel.h"

class qvTransformedForwardModel : public virtual qvForwardModel {
public:
    // "fmtr"
    static constexpr uint32_t kClassCode = 0x666D7472u;
    static constexpr uint32_t kVersion = 1;

    // Both parts shared. An empty model raises qvArgumentException "Invalid
    // Forward Model specified", an empty transformation "Invalid Transform
    // specified"; a transformation whose output space is not the model's
    // device space "Device space mismatch".
    qvTransformedForwardModel(const qvDeviceCoordTransformationPtr& transform,
                              const qvForwardModelPtr& forwardModel);
    // Independent copies of both parts; the derived fields as the source's.
    qvTransformedForwardModel(const qvTransformedForwardModel& other);
    // The source restricted to the device channels whose flag is set.
    qvTransformedForwardModel(const qvTransformedForwardModel& source,
                              const std::vector<bool>& mask);
    explicit qvTransformedForwardModel(const qvDictionary& dictionary);
    ~qvTransformedForwardModel() override;

    qvForwardModelPtr Clone() const override;
    virtual void SetForwardModel(const qvForwardModelPtr& forwardModel);
    virtual void SetTransform(const qvDeviceCoordTransformationPtr& transform);
    // Allocates nothing beyond what the two parts allocate.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    double GetOpacity(const qvDeviceCoord& device) override;
    // out zeroed, then the transformation of in.
    virtual bool TransformDeviceCoord(const qvDeviceCoord& in, qvDeviceCoord& out);
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    const qvDeviceCoordTransformationPtr& GetTransform() const { return transform; }
    const qvForwardModelPtr& GetForwardModel() const { return forwardModel; }

protected:
    // For derived models, which set both parts later.
    qvTransformedForwardModel();

private:
    void Initialize();

    qvDeviceCoordTransformationPtr transform;
    qvForwardModelPtr forwardModel;
    qvDeviceCoord transformedCoord;
};

// The model of a process characterised with the first curves and run with the
// second: per channel, the second curve followed by the inverse of the first,
// in front of the model.
qvForwardModelPtr CreateForwardModelFromCurveChange(
    const qvForwardModelPtr& model, const std::vector<qvCountedPointer<qvCurve>>& first,
    const std::vector<qvCountedPointer<qvCurve>>& second);
