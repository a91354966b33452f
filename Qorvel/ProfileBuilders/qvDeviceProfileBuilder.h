// The builder of ICC device profiles from a forward model: the forward and
// separation models, the grid sizes of the AToB and BToA tables, a visual
// correction and an XYZ/Lab converter whose white follows the forward model.
// Its own Build writes the media white point; derived builders (printer and
// display profile builders) add their tables and tags.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "ICC/qvICCSimpleTags.h"
#include "ProfileBuilders/qvProfileBuilder.h"

class qvDeviceProfileBuilder : public qvProfileBuilder {
public:
    // Grid points per input channel by device channel count (0..15).
    static const uint32_t kDraftGridPoints[16];
    static const uint32_t kFineGridPoints[16];

    qvDeviceProfileBuilder();
    ~qvDeviceProfileBuilder() override;

    // The base options, then "Quality": 0 draft grid and 21 BToA points, 1
    // fine grid and 33; another value raises qvArgumentOutOfRangeException
    // "Unknown quality setting". The channel count is the forward model's,
    // 4 without one.
    void SetParameters(const qvDictionary& options) override;
    // Reports 0; without a forward model raises qvArgumentNullException
    // "Forward model not specified"; header colour space and PCS from the
    // model; the converter takes the model's white when it is positive.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // Writes 'wtpt' from the forward model's media white.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Reports 100.
    void Finish(const qvProgressFunctionPtr& progress) override;
    // Stores the model (shared), sets the AToB grid from its channel count
    // (or the largest grid of an AToB table model) and empties the separation
    // model.
    virtual void SetForwardModel(const qvForwardModelPtr& model);
    // Stores the model (shared); nothing else.
    virtual void SetGamutDefinitionModel(const qvForwardModelPtr& model);

    // An 'XYZ ' tag of one XYZ number: the values (0..100) divided by 100.
    static qvICCXYZArrayTagPtr CreateXYZTag(double x, double y, double z);

    qvForwardModelPtr m_ForwardModel;
    qvForwardModelPtr m_SeparationModel;
    uint32_t m_A2BGridPoints = 0;
    uint32_t m_B2AGridPoints = 33;
    qvVisualCorrectionPtr m_VisualCorrection;
    qvCIELabConvert m_ConvertXYZLab;
};
