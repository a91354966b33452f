// The base of the builders of ICC device-link profiles (class 'link'): an
// AToB0 table from device values of a source device straight to device values
// of a destination device.
//
// The base owns the two forward models of the link, the options every link
// shares ("Quality", "ForceWhitePoint", "RefineDVL"), the grid size of the
// table and the stages the grid build runs for every node: the grid model,
// an optional visual correction, black-point connector and gamut mapping, and
// the separators. A derived builder fills the stages in its Initialize (after
// calling this one) and adds its own tags after calling this Build.
//
// The grid build evaluates every node's colour on the calling thread, then
// deals the nodes that need a separation round-robin into one work list per
// separator; the calling thread separates list 0 and one worker per further
// list separates the others, each with its own separator. The models and
// stages are shared and only read; everything a worker writes is its own.
#pragma once

#include <cstdint>
#include <vector>

#include "Connectors/qvConnector.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutMapping/qvGamutMapping.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "Separators/qvSeparator.h"

class qvDeviceLinkBuilder : public qvProfileBuilder {
public:
    qvDeviceLinkBuilder();
    ~qvDeviceLinkBuilder() override;

    // The base's options, then "Quality" (0..2, else
    // qvArgumentOutOfRangeException "Unknown quality setting"),
    // "ForceWhitePoint" and "RefineDVL" (1 on, anything else off); a key that
    // is absent or of another type leaves its member unchanged.
    void SetParameters(const qvDictionary& options) override;
    // Checks the models, sets the header's colour space and PCS from them and
    // the grid points by quality and colour spaces.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // 'A2B0' (the grid build), 'clrt', 'clot', a two-entry 'pseq', and 'SC05'
    // and 'SC06' with the models' chart texts, in this order.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Reports the end of the range; the derived Finish drops their stages.
    void Finish(const qvProgressFunctionPtr& progress) override;

    // Stores the model and sets the grid points of quality 1 for its channel
    // count (an empty model leaves them).
    virtual void SetSourceModel(const qvForwardModelPtr& model);
    virtual void SetDestinationModel(const qvForwardModelPtr& model);

    // Grid points per input channel by quality (0..2) and channel count
    // (1..7); 0 for any other channel count or quality.
    static uint32_t GridPointsFor(uint32_t quality, uint32_t channels);

    // The profile-sequence tag of a list of profiles: one entry per profile
    // with its header's device fields, its 'tech' signature and its 'dmnd'
    // and 'dmdd' texts, as 'mluc' descriptions from version 4.0 on and as
    // 'desc' ones below it.
    // The lists of a link made of two profiles: exactly two profiles
    // (qvArgumentInvalidException "Must have at least two profiles to
    // concatenate", qvNotImplementedException "Currently support
    // concatenation of 2 profiles only") and one intent
    // (qvArgumentInvalidException "Profile list and rendering intent list
    // are inconsistent").
    static void CheckProfileList(const std::vector<qvICCProfilePtr>& profiles, const std::vector<uint32_t>& intents);
    static qvICCProfileSequenceDescriptionTagPtr BuildProfileSequence(
        const std::vector<qvICCProfilePtr>& profiles, const uint32_t& version);
    // Two identical entries of no profile (device fields 0, empty texts of
    // the version's description type), for a link of two models.
    static qvICCProfileSequenceDescriptionTagPtr AnonymousProfileSequence(const uint32_t& version);

    // One pass of the CMYK device-link iteration on a finished link with a
    // CMYK destination and a source of four to seven channels: the target
    // chart from the source model, the proof chart through the link and the
    // destination model, on the link's 'SC05' patches or else the source
    // space's IT8.7/4 (four channels) or compact chart. The profile pointer
    // becomes the refined link; every failure is logged (level 2) and leaves
    // the link as built.
    void RefineDeviceLink(qvICCProfilePtr& profile);

    static constexpr uint32_t kSourceChartTag = 0x53433035u;       // 'SC05'
    static constexpr uint32_t kDestinationChartTag = 0x53433036u;  // 'SC06'

    qvForwardModelPtr m_SourceModel;
    qvForwardModelPtr m_DestinationModel;
    bool m_PostProcessTable = false;
    bool m_ForceWhitePoint = false;
    bool m_RefineDVL = false;
    uint32_t m_GridPoints = 0;
    uint32_t m_Quality = 1;
    qvForwardModelPtr m_GridModel;
    qvCountedPointer<qvVisualCorrection> m_VisualCorrection;
    qvCountedPointer<qvConnector> m_BlackPointConnector;
    qvCountedPointer<qvGamutMapping> m_GamutMapping;
    std::vector<qvSeparatorPtr> m_Separators;
    qvSeparatorPtr m_BlackLimitSeparator;
};

// The link's lookup-table tag ('mft2' below version 4.0, else 'mAB '): input
// curves, the CLUT of the separated node colours and output curves, then the
// table post-processing (when the builder asks for it) and the transfer
// curves. Raises what the models, stages and curve functions raise;
// qvArgumentOutOfRangeException "Unsupported number of threads" without a
// separator; qvCancelledException when the caller cancels, also during the
// separation (every worker has then stopped); qvInvalidOperationException
// when a worker ended by an exception outside its per-node handling.
qvICCLookupTableTagPtr qvBuildDeviceLinkGrid(const qvDeviceLinkBuilder& builder,
                                             const uint32_t& version,
                                             const qvProgressFunctionPtr& progress);

// Repairs the failed nodes from their neighbours, smooths the shadows (four
// or more input channels) and every value, and holds four-colour output to
// the separation settings' TAC (scale limited to 0..1). An empty tag raises
// qvArgumentInvalidException "Invalid LUT tag".
void qvPostProcessDeviceLinkTable(const qvDeviceLinkBuilder& builder,
                                  const std::vector<uint64_t>& failed,
                                  const qvICCLookupTableTagPtr& tag);

// Applies the builder's transfer curves (its forward curves: one per output
// channel, else nothing) to the output curves, or through the CLUT when a
// curve starts above 0.
void qvApplyDeviceLinkTransferCurves(const qvDeviceLinkBuilder& builder,
                                     const qvICCLookupTableTagPtr& tag);
