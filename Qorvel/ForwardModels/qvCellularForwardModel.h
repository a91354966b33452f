// The cellular Yule-Nielsen Neugebauer model of a printing process: a grid of
// nodes over the device cube holding XYZ^(1/n), interpolated by the Hermite
// rule, raised to the power n and converted to Lab. A tone curve per channel
// reshapes each device value before the grid, so that a fit can bend a
// channel's tone without moving the nodes.
//
// Evaluate and the media-white refresh write scratch lists inside the model:
// one model serves one thread at a time (give every worker its own Clone).
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Interpolation/qvMDHermiteInterpolator.h"

class qvCellularForwardModel : public qvForwardModel {
public:
    // 'fmcl'
    static constexpr uint32_t kClassCode = 0x666D636Cu;
    // Saved versions: 2 for offset curves, 1 for absolute curves.
    static constexpr uint32_t kOffsetCurvesVersion = 2;
    static constexpr uint32_t kAbsoluteCurvesVersion = 1;

    // An n factor outside 0.1..20 raises qvArgumentOutOfRangeException.
    explicit qvCellularForwardModel(const qvDeviceSpace& space, double nFactor = 2.0);
    explicit qvCellularForwardModel(const qvDictionary& dictionary);
    // Copies the model; the copy has no free-node list of its own yet.
    qvCellularForwardModel(const qvCellularForwardModel& other);
    // The source restricted to the kept channels, every other channel at its
    // first node position.
    qvCellularForwardModel(const qvCellularForwardModel& source, const std::vector<bool>& keep);
    ~qvCellularForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Replaces the node grid: one Lab value per node in element order. The
    // curves become the identity on their knots, every node parameter is
    // free, and the white is the brighter of the all-zero and all-one corners.
    void SetGrid(const qvGridIndices& grid, const std::vector<qvLabTriple>& labs);
    // Makes channel c's curve the identity on these knots.
    void SetCurveKnots(uint32_t channel, const std::vector<double>& knots);
    // The curve's values at its knots; refreshes the media white.
    void SetCurveValues(uint32_t channel, const std::vector<double>& values);
    // Valid until the next call.
    const std::vector<double>& GetCurveValues(uint32_t channel);
    // Knot positions of channel c's curve.
    const std::vector<double>& GetCurveKnots(uint32_t channel) const;
    uint32_t GetCurveCount() const;
    // Indices into the grid's value array (node k's values at 3k, 3k + 1,
    // 3k + 2); empty means all.
    void SetFreeNodeParameters(const std::vector<uint64_t>& indices);
    // One value per free index; refreshes the media white.
    void SetFreeNodeValues(const std::vector<double>& values);

    // The grid cell (per channel the index of its lower node) in which the
    // last Evaluate interpolated; false when a curve output was not a number.
    bool GetLastCell(uint32_t* cells) const;

    double GetNFactor() const { return m_NFactor; }
    const qvMDHermiteInterpolator& GetGrid() const { return m_Grid; }
    const qvDeviceCoord& GetWhiteDeviceCoord() const { return m_WhiteDeviceCoord; }
    bool HasAbsoluteCurves() const { return m_AbsoluteCurves; }

    double m_NFactor;
    qvMDHermiteInterpolator m_Grid;
    qvDeviceCoord m_WhiteDeviceCoord;
    bool m_AbsoluteCurves;
    std::vector<qv1DHermiteInterpolator> m_AbsoluteCurveList;
    std::vector<qv1DHermiteInterpolator> m_OffsetCurveList;
    std::vector<double> m_CurveValueBuffer;
    std::vector<double> m_DeviceBuffer;
    std::vector<double> m_OutputBuffer;
    qvXYZ m_WhiteXYZ;
    std::vector<uint64_t> m_FreeNodeIndices;
    std::vector<double> m_FreeNodeValues;

private:
    std::vector<double> m_KnotScratch;
    std::vector<double> m_ValueScratch;

    std::vector<qv1DHermiteInterpolator>& ActiveCurves() {
        return m_AbsoluteCurves ? m_AbsoluteCurveList : m_OffsetCurveList;
    }
    const std::vector<qv1DHermiteInterpolator>& ActiveCurves() const {
        return m_AbsoluteCurves ? m_AbsoluteCurveList : m_OffsetCurveList;
    }
    void RefreshMediaWhite();
    void CheckCurveChannel(uint32_t channel) const;
};

typedef qvCountedPointer<qvCellularForwardModel> qvCellularForwardModelPtr;
