// The restricted-gamut transformation of CMYK values: on the outer faces of
// the chromatic cube, values with little total ink or little black lose their
// black, folded into the chromatic channels, with a smooth blend towards
// values that stay as they are. Channels 0 to 3 are read; other widths are
// refused.
#pragma once

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "Utilities/qvDictionary.h"

class qvRestrictedGamutTransform : public qvDeviceCoordTransformation {
public:
    // "ctrg"
    static constexpr uint32_t kClassCode = 0x63747267u;
    static constexpr uint32_t kVersion = 1;

    qvRestrictedGamutTransform(const qvDeviceSpace& space, double blackMax, double tac,
                               double bandWidth, double tacBlendMidpoint, double blackTACWeight,
                               double yellowTACModifier, double blendFuncParam);
    qvRestrictedGamutTransform(const qvRestrictedGamutTransform& other) = default;
    explicit qvRestrictedGamutTransform(const qvDictionary& dictionary);
    ~qvRestrictedGamutTransform() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // Always raises qvInvalidOperationException.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Restricts one CMYK value in place.
    void ApplyRestriction(double* v) const;

    double blackTACWeight = 2.25;
    double tacBlendMidpoint = 1.8;
    double blackMax = 1.0;
    double tac = 4.0;
    double bandWidth = 0.35;
    double yellowTACModifier = 1.2;
    double blendFuncParam = 1.0;
};

// A transformed forward model that restricts its device values first.
void qvCreateRestrictedGamutModel(const qvCountedPointer<qvForwardModel>& model,
                                  qvCountedPointer<qvForwardModel>& restrictedModel,
                                  qvDeviceCoordTransformationPtr& transform, double blackMax,
                                  double tac, double bandWidth, double tacBlendMidpoint,
                                  double blackTACWeight, double yellowTACModifier,
                                  double blendFuncParam);
// The seven values from the options ("BlackMax", "TAC", ...), checked and
// defaulted; an empty pointer gives every default.
void qvCreateRestrictedGamutModelFromOptions(const qvCountedPointer<qvForwardModel>& model,
                                             qvCountedPointer<qvForwardModel>& restrictedModel,
                                             qvDeviceCoordTransformationPtr& transform,
                                             const qvCountedPointer<qvDictionary>& options);
