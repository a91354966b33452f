// The extended-range stage of a printer BToA table: the out-of-gamut corner
// nodes of the four grid cells of the top L* layer that touch the neutral
// axis are refitted by least squares, so that trilinear interpolation inside
// those cells reproduces device values found on the printer's gamut surface.
// Node values may leave 0..1 (down to -25/205, up to 230/205), which the
// table's extended encoding can hold.
//
// One stage object serves one table: construct it, choose the gamut surface
// (SetGamutFromMapping or SetGamutFromMappedSurface), and call Process only
// when that returned true.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutMapping/qvGamutMapping.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "PointInversion/qvMatrix.h"
#include "Separators/qvSeparator.h"

class qvExtendedRangeProcessing {
public:
    // gridPoints nodes per axis (odd, at least 3), channels device channels;
    // labScales the table's (L*, a*, b*) scales; curves and inverseCurves the
    // table's three input curves (normalised Lab -> grid coordinate) and
    // their inverses; outOfGamut one flag per node in element order.
    qvExtendedRangeProcessing(const uint32_t& gridPoints, const uint32_t& channels,
                              const std::vector<double>& labScales,
                              const std::vector<qv1DLinearInterpolator>& curves,
                              const std::vector<qv1DLinearInterpolator>& inverseCurves,
                              const std::vector<bool>& outOfGamut, const qvVisualCorrectionPtr& visualCorrection,
                              const qvSeparatorPtr& separator);
    qvExtendedRangeProcessing(const qvExtendedRangeProcessing&) = delete;
    qvExtendedRangeProcessing& operator=(const qvExtendedRangeProcessing&) = delete;
    ~qvExtendedRangeProcessing();

    // The mapping's own gamut object (borrowed). False when the mapping is not
    // a gamut-object mapping; an empty mapping or gamut raises
    // qvNullPointerException.
    bool SetGamutFromMapping(const qvCountedPointer<qvGamutMapping>& mapping);
    // The colorimetric mapping's surface with every vertex colour sent through
    // the second mapping (device values kept), as a new octree gamut. False
    // when the colorimetric mapping is not a gamut-object mapping.
    bool SetGamutFromMappedSurface(const qvCountedPointer<qvGamutMapping>& colorimetric,
                                   const qvCountedPointer<qvConnector>& second);

    // Refits the free nodes of table (channels values per node, element order).
    void Process(std::vector<double>& table);

    // The steps of Process, public for tests.
    void CollectSamples();
    void ClassifyCellCorners(uint64_t baseNode, std::vector<uint64_t>& inGamut, std::vector<uint64_t>& outOfGamut) const;
    bool IsNearGridNode(const qvDeviceCoord& position, std::vector<uint32_t>& nodeIndices) const;
    void BuildSystem(const std::vector<double>& table, qvMatrix& A, qvMatrix& R);
    void SolveSystem(const qvMatrix& A, const qvMatrix& R, std::vector<double>& table);
    // Grid position (grid units) of a Lab colour of the table's connection
    // space, each coordinate within 0.0001 below a whole number raised to it.
    qvDeviceCoord GridPosition(const qvLabTriple& lab) const;

    struct Sample {
        qvDeviceCoord position;
        qvDeviceCoord device;
    };

    const qvGamutObject* GetGamut() const { return gamut; }
    const std::map<uint64_t, std::vector<Sample>>& GetCells() const { return cells; }
    const std::vector<uint64_t>& GetFreeNodes() const { return freeNodes; }

private:
    qvLabTriple NodeColour(uint64_t node) const;
    uint64_t Element(uint32_t L, uint32_t a, uint32_t b) const { return (uint64_t(L) * d + a) * d + b; }
    void NodeIndices(uint64_t node, uint32_t idx[3]) const;

    bool ownsGamut = false;
    uint32_t d;
    uint32_t ch;
    std::vector<double> scales;
    std::vector<qv1DLinearInterpolator> inputCurves;
    std::vector<qv1DLinearInterpolator> inverseInputCurves;
    std::vector<bool> outOfGamutFlags;
    qvVisualCorrectionPtr correction;
    qvSeparatorPtr separatorObject;
    const qvGamutObject* gamut = nullptr;
    qvGamutObjectPtr ownedGamut;
    qvCountedPointer<qvGamutMapping> borrowedFrom;
    std::vector<uint64_t> freeNodes;
    std::vector<int64_t> columnOfNode;
    std::map<uint64_t, std::vector<Sample>> cells;
};
