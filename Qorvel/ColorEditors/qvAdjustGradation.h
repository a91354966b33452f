// The gradation edit: the one-dimensional curves on one side of a profile's
// lookup table, read as editable curves and replaced by new ones. The new
// curves are either change curves applied after the table's own curves
// (composition) or given curves laid back into the table's form (write-back,
// when no change curve has more than two knots). Only the device sides of a
// table are edited: the input side of an AToB table, the output side of a
// BToA table, either side of a device link's table.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvEditFunctions.h"
#include "Curves/qvCurve.h"
#include "Interpolation/qv1DFunction.h"

typedef qvCountedPointer<qvCurve> qvCurvePtr;

class qvAdjustGradation : public qvEditFunctions {
public:
    // Raises the framework's construction failures, "Unsupported Flow" for a
    // table above 2 or a side other than 0 and 1, and "Unsupported Profile
    // Table" for a PCS side of a tag type it cannot rebuild.
    qvAdjustGradation(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                      const ProfileTableSide& side);
    ~qvAdjustGradation() override;

    // The curves of one side of the table of the intent, one linear curve per
    // channel. Device sides come prepared for editing: an input side of an
    // AToB or link table gets the minimum slope (and, with detect, its start
    // discontinuity), an output side of a BToA or link table loses its long
    // flat ends; lut8 tables read without detect are resampled to 30 knots.
    // 0, or the lookup's 13 with the list left as it was.
    static int32_t GetGradationCurves(uint32_t side, uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                      qvICCLookupTableTagPtr& lutTag, std::vector<qvCurvePtr>& curves, bool detect);

    // Replaces the curves of the edited side and stores the rebuilt tag in
    // the profile; both lists hold one curve per channel of the side. A
    // failure leaves the profile as it was.
    void Edit(const qvICCProfilePtr& profile, const std::vector<qvCurvePtr>& current,
              const std::vector<qvCurvePtr>& change);

    // The flat runs at the two ends of a curve's knots (curves of fewer than
    // 100 knots have none).
    static bool FindFlatEnds(const qvCurve& curve, double& xStart, double& xEnd, uint32_t& iStart, uint32_t& iEnd);
    // Cuts long flat ends off and spreads the rest over 0..1.
    static void TrimFlatEnds(qvCurve& curve);
    // Replaces the knots by 30 equally spaced samples.
    static void ResampleCurve(qvCurve& curve);

    // A new tag of the edited tag's type with the replacement curves (one
    // per channel of the side, each sampled into its knot count) on the
    // edited side and every other element carried over.
    void BuildLutTag(const std::vector<qvCountedPointer<qv1DFunction>>& curves, qvICCLookupTableTagPtr& lutTag);

    uint32_t GetResampleCount() const { return m_ResampleCount; }
    uint32_t GetMaxTableEntries() const { return m_MaxTableEntries; }
    const std::vector<uint32_t>& GetKnotCounts() const { return m_KnotCounts; }
    bool IsLut8() const { return m_IsLut8; }

private:
    void CheckTableFormat();
    uint32_t FindMaxTableEntries(const qvICCProfilePtr& profile) const;
    void AnalyseTableCurves(const qvICCProfilePtr& profile);
    void SelectChannelCount();
    void ComputeNewCurves(const std::vector<qvCurvePtr>& current, const std::vector<qvCurvePtr>& change,
                          std::vector<qvCountedPointer<qv1DFunction>>& curves);
    qvCountedPointer<qv1DFunction> ComputeNewCurve(const qvCurvePtr& current, const qvCurvePtr& change,
                                                   uint32_t& knotCount, uint32_t channel, bool writeBack);
    void RebuildFromFirstKnot(qvCurve& c, uint32_t n, double x1, double y1, double y0) const;
    void RestoreFlatEnds(qvCurve& c, uint32_t iStart, uint32_t iEnd, double xStart, double xEnd) const;
    double EvaluateNearKnot(const qvCurve& c, uint32_t& cursor, double x) const;
    bool InputSlopeCondition() const;
    bool OutputTrimCondition() const;

    std::vector<qvCurvePtr> m_TableCurves;
    uint32_t m_FirstInputGridPoints = 0;
    uint32_t m_ChannelCount = 0;
    std::vector<uint32_t> m_KnotCounts;
    uint32_t m_ResampleCount = 0;
    uint32_t m_MaxTableEntries = 0;
    std::vector<uint32_t> m_HasFlatEnds;
    std::vector<double> m_FlatStartX;
    std::vector<double> m_FlatEndX;
    std::vector<uint32_t> m_FlatStartIndex;
    std::vector<uint32_t> m_FlatEndIndex;
    std::vector<uint32_t> m_FlatOrFalling;
    std::vector<uint32_t> m_HasDiscontinuity;
    std::vector<uint32_t> m_DiscontinuityIndex;
    std::vector<double> m_DiscontinuityX1;
    std::vector<double> m_DiscontinuityY1;
    std::vector<double> m_DiscontinuityY0;
    bool m_IsLut8 = false;
};
