// The box of whole or half grid cells of a lookup table's input grid around
// an edit point (normalised input coordinates, nodes at multiples of the
// cell sizes): its corners and the table's grid values there, the centre of
// the cell that holds the point, whether a reference point (the table's
// white) lies inside it or on one of its corners, and a nearby edit location
// whose cell does not touch that reference.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvLutHandler.h"

class qvDeviceEditHypercube {
public:
    // sixteenBitTolerance: corners match within half a 16-bit code value
    // (else half an 8-bit one). Cell sizes of another count than the
    // handler's inputs raise qvArgumentOutOfRangeException "Unmatched size".
    qvDeviceEditHypercube(const qvLutHandlerPtr& handler, const uint32_t& profileTable,
                          const std::vector<double>& cellSizes, bool sixteenBitTolerance);
    virtual ~qvDeviceEditHypercube();

    // The box starts offsetCells cells below the cell that holds the point.
    void PositionAroundPoint(const std::vector<double>& point, const double& offsetCells);
    // The grid value at every corner of a box extentCells cells wide (a
    // BToA table's corners keep their own coordinates).
    void ComputeCornerValues(const double& extentCells);
    int32_t GetCornerCount() const { return m_NumCorners; }
    std::vector<double> GetCornerValues(const uint32_t& corner) const;
    void GetCellCenter(std::vector<double>& centre) const;
    // Whether reference lies in the box; suggestion receives the start
    // moved just past the nearest face that does not touch the reference.
    bool CheckReferencePoint(const std::vector<double>& start, const double& extentCells,
                             const std::vector<double>& reference, std::vector<double>& suggestion,
                             bool& referenceOnCorner) const;
    // The point with the face's fixed coordinates put in; the distance moved.
    static double ProjectOntoFace(const std::vector<std::vector<double>>& samples,
                                  const std::vector<double>& point, std::vector<double>& projection);

private:
    // The two nodes of each channel of a box extentCells wide.
    void BoxNodes(double extentCells, std::vector<double>& lo, std::vector<double>& hi) const;
    void Corner(uint32_t k, const std::vector<double>& lo, const std::vector<double>& hi,
                std::vector<double>& corner) const;
    bool Matches(const std::vector<double>& p, const std::vector<double>& q) const;
    void RequirePositioned() const;

    bool m_SixteenBitTolerance;
    uint32_t m_InputChannels;
    uint32_t m_OutputChannels;
    std::vector<double> m_CellSizes;
    std::vector<double> m_LowerCorner;
    qvLutHandlerPtr m_LutHandler;
    uint32_t m_ProfileTable;
    std::vector<std::vector<double>> m_CornerValues;
    int32_t m_NumCorners;
};
