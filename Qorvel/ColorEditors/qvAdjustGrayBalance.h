// The grey-balance edit: moves what a lookup table gives along its grey axis
// (the device grey axis of an AToB or device-link table, given by grey-balance
// curves; the PCS neutral axis of a BToA table) from the current values to
// target curves, with a weight that falls off away from the axis and outside
// the edit range. Only the grid changes; the table's curves and matrix stay.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvEditFunctions.h"
#include "Curves/qvCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvAdjustGrayBalance : public qvEditFunctions {
public:
    typedef qvCountedPointer<qvCurve> CurvePtr;
    typedef qvCountedPointer<qv1DHermiteInterpolator> HermitePtr;

    // mode 0 or 1: the grey level is the first input channel's value; 2: the
    // fourth's. curves: one per input channel at most (missing channels stay
    // 0 along the axis), their x knots those of the first. For a BToA table
    // the mode and curves are not used.
    qvAdjustGrayBalance(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                        const uint32_t& mode, const std::vector<CurvePtr>& curves);
    ~qvAdjustGrayBalance() override;

    // Moves the table's output on the grey axis to the target curves (one per
    // output channel, in the table's encoding) within the edit range, and
    // stores the edited tag; a failure leaves the profile as it was.
    void Edit(const qvICCProfilePtr& profile, const std::vector<CurvePtr>& targets, const qvEditRangeRecord& ranges);

    // What the table gives now on the grey axis for one output channel, at
    // the grey levels of samples (encoded lightness for a BToA table).
    void GetGrayBalanceCurve(CurvePtr& result, std::vector<double> samples, const ProfileTable& table,
                             uint32_t channel);

    void SetupEditRanges() override;
    void ConvertToGridSpace() override;

    // The grid walk of Edit, on a list of grid values, once Edit has set it up.
    void AdjustGrid(std::vector<double>& values);

    uint32_t GetGrayAxisChannel() const { return m_GrayAxisChannel; }
    const std::vector<HermitePtr>& GetGrayBalanceCurves() const { return m_GrayBalanceCurves; }

private:
    void BuildEditCurves(const std::vector<CurvePtr>& targets);
    void BuildGrayAxisScale();
    void MapGrayLevelsToGrid(const std::vector<double>& levels, std::vector<double>& positions);
    void MapNeutralAxisToGrid(const std::vector<double>& levels, std::vector<std::vector<double>>& columns);
    void AdjustDeviceNode(const std::vector<double>& node, std::vector<double>& out);
    void AdjustLabNode(const std::vector<double>& node, std::vector<double>& out);
    void AdjustXYZNode(const std::vector<double>& node, std::vector<double>& out);
    void AddCurveChange(double y, double w, std::vector<double>& out) const;
    // The grey axis's device point at a grey level.
    void GrayAxisAt(double level, std::vector<double>& device) const;
    bool DeviceInputs() const { return m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable; }

    uint32_t m_GrayBalanceMode = 0;
    uint32_t m_GrayAxisChannel = 0;
    std::vector<HermitePtr> m_GrayBalanceCurves;
    std::vector<HermitePtr> m_TargetCurves;
    std::vector<HermitePtr> m_CurrentCurves;
    std::vector<HermitePtr> m_NeutralAxis;
    HermitePtr m_GrayAxisScale;
    // Node-walk work values, sized before the walk.
    std::vector<double> m_NodeEncoded, m_NodeLab;
};
