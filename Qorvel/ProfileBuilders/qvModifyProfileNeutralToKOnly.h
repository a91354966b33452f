// Makes the near-neutral colours of a CMYK printer profile print with black
// alone: each of B2A0, B2A1 and B2A2 is resampled onto a 51-node grid whose
// chroma axes are dense around a* = b* = 0, and every node whose chromatic
// inks exceed what the pure-black rule allows for its colour is moved along
// the model's colour-preserving path towards more black (or, where the path
// cannot meet the rule, searched for the closest colour inside its bounds).
// The build-information tag 'Tbld' records "PureBlackNeutral" 1 and the
// neutral threshold used.
//
// All three tables are built before any is stored: a failure leaves the
// profile as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"

class qvModifyProfileNeutralToKOnly {
public:
    static constexpr uint8_t kGridPoints = 51;

    qvModifyProfileNeutralToKOnly() = default;
    virtual ~qvModifyProfileNeutralToKOnly() = default;

    // The threshold is limited to 0.3..5.0. A profile whose connection space
    // is not Lab, or that is not CMYK, raises qvNotSupportedException; a
    // missing table its tag-not-found error.
    void Modify(const qvICCProfilePtr& profile, const double& neutralThreshold);

    // The table reproduced on gridPoints nodes per input behind the curves;
    // an empty pointer for an even count.
    qvICCLookupTableTagPtr ResampleTable(const qvICCLookupTableTagPtr& source,
                                         const std::vector<qvICCCurveTagPtr>& inputCurves,
                                         const uint8_t& gridPoints);
    // Merges "PureBlackNeutral" 1 and "NeutralThreshold" into 'Tbld'.
    void RecordSettings(const qvICCProfilePtr& profile, const double& threshold);
    // The L*, a*, b* input curves (515 points each) for the profile version.
    std::vector<qvICCCurveTagPtr> CreateInputCurves(const uint32_t& profileVersion);
    // A copy of the table (three inputs, four outputs) whose near-neutral
    // nodes are re-separated to black only; the given tag is not changed.
    // The threshold is limited to 0.3..10. Failures propagate.
    qvICCLookupTableTagPtr ReseparateNeutralNodes(const qvICCLookupTableTagPtr& tag,
                                                  const qvForwardModelPtr& model,
                                                  const double& neutralThreshold);

    // The neutral-weighted node positions, in units of 1/100000.
    static const uint32_t kNodePositions[51];
};
