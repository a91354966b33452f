// The spot device link: a link from a one-channel model of a spot ink (its
// tint) to a CMYK destination model, or to CMYK plus a white ink when white
// opacities are given. Every tint is matched by a search of cyan, magenta and
// yellow with black held at a fixed fraction of the total ink; the fraction
// starts at the solid recipe's and drifts towards the substrate recipe's as
// the tint falls, node by node from the solid down to the substrate.
//
// The creator sets the members in this order: the source model (with
// m_GridPoints from its channel count), the destination model, the solid
// recipe and, optionally, the substrate recipe; then SetParameters, and the
// driver qvRunProfileBuilder runs Initialize, Build and Finish. The table is
// evaluated on the calling thread: each node starts from its neighbour's
// result and the black fraction lives in one shared transformation.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvDeviceCoord.h"
#include "CoordinateTransforms/qvAddFixedKFracDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "Interpolation/qv1DFunction.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "Separators/qvSearchBasedSeparator.h"

class qvSpotCMYKDynamicDeviceLinkBuilder : public qvProfileBuilder {
public:
    qvSpotCMYKDynamicDeviceLinkBuilder();
    ~qvSpotCMYKDynamicDeviceLinkBuilder() override;

    // The base's "ICCversion" and "RenderingIntent"; then "Quality" (0 or 1:
    // the grid points of that quality for the source's channel count, 4 when
    // no source is set; any other value qvArgumentOutOfRangeException
    // "Unknown quality setting"), and "WhiteOpacityTints" with
    // "WhiteOpacities" (lists of doubles of one length, else
    // qvArgumentInvalidException "Opacity vectors are different lengths"):
    // the white table from opacity to white-ink tint and the fifth output
    // channel; values that are not finite raise qvArgumentInvalidException
    // "Opacity vectors hold values that are not numbers". A missing or
    // mistyped key changes nothing.
    void SetParameters(const qvDictionary& options) override;
    // Sets the header's spaces from the models and makes the relative source
    // model, the black-fraction transformation, the CMY destination model and
    // its separator. Missing models or solid recipe raise
    // qvArgumentInvalidException.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // 'A2B0', 'clrt' of the source when it has one, 'clot' with white, and a
    // two-entry 'pseq'. Before Initialize: qvArgumentNullException "Unable to
    // build device link"; a source of other than one channel:
    // qvArgumentOutOfRangeException "Unsupported number of source channels".
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;

    // The link's lookup table ('mft2' below version 4.0, else 'mAB '), node
    // by node from full tint down to tint 0.
    qvICCLookupTableTagPtr BuildLinkTable(uint32_t version, const qvProgressFunctionPtr& progress);

    // Set by the creator.
    qvForwardModelPtr sourceModel;
    qvForwardModelPtr destinationModel;
    qvCountedPointer<qvDeviceCoord> solidRecipe;
    qvCountedPointer<qvDeviceCoord> substrateRecipe;
    uint32_t gridPoints = 0;
    // Set by SetParameters.
    qvCountedPointer<qv1DFunction> whiteOpacityToTint;
    bool useWhite = false;
    // Made by Initialize.
    qvForwardModelPtr relativeSourceModel;
    qvCountedPointer<qvAddFixedKFracDeviceCoordTransformation> kFractionTransform;
    qvForwardModelPtr cmyDestinationModel;
    qvSearchBasedSeparatorPtr cmySeparator;

private:
    // The black-fraction search of a node whose first residual r0 exceeds
    // 0.01: moves the fraction by 0.001 while the match improves. Returns the
    // residual; k becomes the fraction found.
    double SearchBlackFraction(const qvLabTriple& target, qvDeviceCoord& cmy, const qvDeviceCoord& previous,
                               double r0, double& k);
};

typedef qvCountedPointer<qvSpotCMYKDynamicDeviceLinkBuilder> qvSpotCMYKDynamicDeviceLinkBuilderPtr;
