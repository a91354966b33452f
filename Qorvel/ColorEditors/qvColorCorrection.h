// The selective colour correction: changes one lookup table of a profile (an
// AToB or BToA table, or a device link's) so that the from colour is
// reproduced as the to colour, the change fading out over a range of colours
// around it and, for device tables, kept to the grid nodes connected to the
// from colour through nodes whose colours lie in range. The cell that holds
// the from colour is solved so that it gives the target there exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvDeviceEditHypercube.h"
#include "ColorEditors/qvEditFunctions.h"
#include "ColorEditors/qvEditHyperPlane.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvDictionary.h"

class qvColorCorrection : public qvEditFunctions {
public:
    qvColorCorrection(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                      const ProfileTableSide& side);
    ~qvColorCorrection() override;

    // The edit from the option dictionary ("RangeMode", "LimitDeviceSpaceRange",
    // "EditRadius", "abPlaneConstant", "LchMax", "LchMin", "IsLimited" and the
    // four range-constant keys); writes "EditRadius", "LchMax", "LchMin",
    // "WhitePointFail", "WPCloseToEdit", "SuggestEditLocation",
    // "MaxChangeLocation" and "A2BCoordRangeRadiusLimit" into results. An
    // empty reference profile means the edited one.
    void EditWithOptions(const qvICCProfilePtr& profile, const qvICCProfilePtr& referenceProfile,
                         const std::vector<double>& from, const std::vector<double>& to,
                         const qvCountedPointer<qvDictionary>& options,
                         const qvCountedPointer<qvDictionary>& results);
    // Moves from to to within the ranges and stores the edited table into
    // the profile as the last step.
    void Edit(const qvICCProfilePtr& profile, const std::vector<double>& from, const std::vector<double>& to,
              const qvEditRangeRecord& ranges);
    // Reads the option keys into the range record and the range mode and radius.
    void ReadOptions(const qvCountedPointer<qvDictionary>& options, qvEditRangeRecord& ranges,
                     int32_t& rangeMode, double& editRadius);

    void SetupEditRanges() override;
    void SolveLocalCell() override;
    void ConvertToGridSpace() override;

    void SetEditColors(const std::vector<double>& from, const std::vector<double>& to);
    bool CheckWhitePoint();
    void ComputeOutputDelta();
    void NormalizeWeights();
    void EditGrid(std::vector<double>& values, bool writeLocal);

    bool GetWhitePointOK() const { return m_WhitePointOK != 0; }
    bool GetWPCloseToEdit() const { return m_WPCloseToEdit != 0; }
    bool GetLimitDeviceSpaceRange() const { return m_LimitDeviceSpaceRange != 0; }
    const std::vector<double>& GetFromGrid() const { return m_FromGrid; }
    const std::vector<double>& GetOutputDelta() const { return m_OutputDelta; }
    const std::vector<double>& GetSuggestEditLocation() const { return m_SuggestEditLocation; }
    const std::vector<double>& GetMaxChangeLocation() const { return m_MaxChangeLocation; }
    const qvRangeAdjust& GetCellRange() const { return m_CellRange; }

private:
    // The handler and tag the white-point test examines.
    bool ExaminedTagIsLut8() const;
    void OutputInversion(const std::vector<double>& from, const std::vector<double>& to);
    qvDeviceEditHypercube MeasureEditRegion(double offset, bool resetRange, qvRangeAdjust& range,
                                            const qvICCLookupTableTagPtr& tag, uint32_t pcs, bool& neutral);
    void SetupDeviceTableRanges();
    void SetupPCSTableRanges();
    // The white of a device table: its all-ones or all-zeros corner,
    // whichever the reference table makes lighter.
    std::vector<double> DeviceTableWhite();
    std::vector<double> CellSizes() const;

    void GetNodeInput(std::vector<double>& input, const std::vector<uint32_t>& nodeIndices,
                      const std::vector<double>& steps) const;
    void EditDeviceNode(const std::vector<double>& input, std::vector<double>& output);
    void EditXYZNode(const std::vector<double>& input, std::vector<double>& output);
    void EditLabNode(const std::vector<double>& input, std::vector<double>& output);
    void EditConnectedNodes(std::vector<double>& values, qvGridIndices& grid);
    void CollectConnectedNodes(uint64_t start, std::vector<uint64_t>& nodes, qvGridIndices& grid);
    bool IsNodeInEditRange(const std::vector<uint32_t>& nodeIndices);
    double FindRangeRadius(const qvRangeAdjust& range, const qvEditHyperPlane& hyperplane);
    void WriteLocalCell(std::vector<double>& values);

    std::vector<double> m_FromColor;
    std::vector<double> m_FromGrid;
    std::vector<double> m_FromOutput;
    std::vector<double> m_ToColor;
    std::vector<double> m_ToOutput;
    std::vector<double> m_OutputDelta;
    qvMDSimplexInterpolator m_LocalModel;
    qvGridIndices m_LocalGrid;
    uint8_t m_LimitDeviceSpaceRange = 1;
    qvRangeAdjust m_CellRange;
    qvRangeAdjust m_HalfCellRange;
    uint8_t m_WhitePointOK = 1;
    uint8_t m_WPCloseToEdit = 0;
    std::vector<double> m_SuggestEditLocation;
    std::vector<double> m_MaxChangeLocation;

    // The input offsets of the table (GetInputOffsets), fixed at construction.
    std::vector<double> m_NodeOffsets;
    // Work lists of the node rules and the flood fill.
    std::vector<double> m_NodeInput, m_NodeOutput, m_NodeDevice, m_FromDevice, m_NodeLab;
    std::vector<uint64_t> m_Stack;
    std::vector<uint32_t> m_Neighbour;
    std::vector<uint8_t> m_Visited;
};
