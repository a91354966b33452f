// The dynamic CMYK device link: a link from a CMYK or grey source model to a
// CMYK destination model whose every grid node is separated afresh into the
// destination's CMYK under the link's own black generation ("BlackGenType":
// colorimetric GCR, keeping the source black, or ink saving), ink limits and
// pure-colour constraints, after the gamut mapping of the rendering intent.
//
// Initialize prepares the stages of the device-link base's grid build: the
// grid model (a media-relative table copy of the source, or the source
// itself under the absolute colorimetric intent), the visual correction, the
// source-side connector, the destination mapping and one separator per
// worker (at most 3), each with its own continuation, black-generation
// selection, copy of the destination table model and bounds, plus the
// separator for the strict pure-black rule ("PureBlack" 2). The base repairs
// the nodes that no separator solved from their neighbours.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvDeviceCoord.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"

class qvCMYKDynamicDeviceLinkBuilder : public qvDeviceLinkBuilder {
public:
    qvCMYKDynamicDeviceLinkBuilder();
    ~qvCMYKDynamicDeviceLinkBuilder() override;

    // The device-link options, then "TAC" held to 0.5..4.0 and "Linear1Ds".
    void SetParameters(const qvDictionary& options) override;
    // Keeps the curves and prepares their forward and inverse lists.
    void SetCurves(const qvCurveList& curves) override;
    void Initialize(const qvProgressFunctionPtr& progress) override;
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;

    // A CMYK or GRAY source (qvArgumentInvalidException "Unsupported source
    // color space" otherwise); an empty model is accepted.
    void SetSourceModel(const qvForwardModelPtr& model) override;
    // A CMYK destination (qvArgumentInvalidException "Destination color
    // space must be CMYK" otherwise); an empty model is accepted.
    void SetDestinationModel(const qvForwardModelPtr& model) override;

    // Grid points of the resampled link table by source channel count
    // (1..7; 0 for any other count).
    static uint32_t ResampledGridPointsFor(uint32_t channels);

    uint32_t m_DiscontinuityRemovalMethod = 0;
    bool m_Linear1Ds = false;

private:
    void ResampleLinkTable(const qvICCProfilePtr& profile) const;
    // The source connector and destination mapping of the intent.
    void MakeMappings(uint32_t intent, bool identical, qvGamutMappingBuilder& G1, qvGamutMappingBuilder& G2,
                      const qvCountedPointer<qvConnector>& destinationConnector,
                      const qvProgressFunctionPtr& progress);
};

typedef qvCountedPointer<qvCMYKDynamicDeviceLinkBuilder> qvCMYKDynamicDeviceLinkBuilderPtr;

// The worker count of the dynamic link's separators; a count below 0 (the
// default) asks the system. For tests and tools that pin the count.
void qvSetDeviceLinkProcessorCount(int32_t count);
