// The builder of ICC device profiles from a forward model: the forward and
// separation models, the grid sizes of the AToB and BToA tables, a visual
// correction and an XYZ/Lab converter whose white follows the forward model.
// Its own Build writes the media white point; derived builders (printer and
// display profile builders) add their tables and tags.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "Connectors/qvConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "Interpolation/qv1DLinearInterpolator.h"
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

    // The AToB table of a connected model (the model, then a connector):
    // the table of an inner AToB table model of the matching encoding taken
    // over when no mapping is given, otherwise the model sampled over this
    // builder's grid, connection space, visual correction and converter.
    qvICCLookupTableTagPtr BuildA2BTag(const qvCountedPointer<qvConnectedForwardModel>& model,
                                       const qvCountedPointer<qvConnector>& mapping,
                                       const uint32_t& profileVersion, const double& blackScale,
                                       std::vector<std::vector<double>>& channelCurves,
                                       const qvProgressFunctionPtr& progress);

    // The three shaper curves of a Lab-input table (L*, a*, b*) and their
    // inverses for a profile version; both lists come back with three.
    static void CreateLabShaperCurves(const uint32_t& profileVersion,
                                      std::vector<qv1DLinearInterpolator>& shapers,
                                      std::vector<qv1DLinearInterpolator>& inverses);

    qvForwardModelPtr m_ForwardModel;
    qvForwardModelPtr m_SeparationModel;
    uint32_t m_A2BGridPoints = 0;
    uint32_t m_B2AGridPoints = 33;
    qvVisualCorrectionPtr m_VisualCorrection;
    qvCIELabConvert m_ConvertXYZLab;
};

// Samples a forward model into an AToB tag (lut16 below version 4.0, lutAtoB
// from 4.0): the channel curves as input curves, identity output curves and
// the model's colour at every grid node, mapped, scaled at the dark end and
// encoded for the connection space ('Lab ' or 'XYZ '). The nodes are dealt
// round-robin to up to four work lists, the first to the calling thread, each
// other list evaluated and encoded straight into the table on a worker thread
// with its own copies of the model and the mapping (copies share their
// read-only tables); the lists hold no node list, only their first node. A
// mapping without copies leaves the workers' encoding to the calling thread,
// after they are joined. A list whose worker fails is evaluated and encoded
// again on the calling thread; every worker is waited for before the build
// returns or throws, so no node is left unevaluated.
qvICCLookupTableTagPtr qvBuildDeviceProfileGrid(
    qvForwardModel& model, const qvCountedPointer<qvConnector>& mapping,
    const qvVisualCorrectionPtr& visualCorrection, const qvCIELabConvert& converter,
    const uint32_t& profileVersion, const uint32_t& connectionSpace, const uint32_t& gridPoints,
    const double& blackScale, std::vector<std::vector<double>>& channelCurves,
    const qvProgressFunctionPtr& progress);

// The model sampled into a Lab AToB tag on the fine grid, with delta-E
// channel curves (4081 entries around a discontinuity, else 256).
qvICCLookupTableTagPtr qvCreateAToBTagFromModel(qvForwardModel& model, uint32_t profileVersion);

// The processor count the table building deals its nodes by; a count below 0
// (the default) asks the system. For tests and tools that pin the count.
void qvSetDeviceProfileProcessorCount(int32_t count);
