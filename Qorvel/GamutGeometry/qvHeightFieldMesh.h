// Re-meshing of a gamut surface as the boundary of a 2.5-dimensional solid
// over the a*b* plane: the highest and the lowest surface point of every cell
// of a 513 x 513 raster (0.5 units a cell), triangulated as a top, a bottom
// and vertical walls, every triangle facing outward. Points are (a*, b*, L*).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutGeometry/qvSurfaceMeshPotential.h"

// The raster: a* and b* from -128 (2 cells a unit), heights L* x 600.
class CoordConverter {
public:
    virtual ~CoordConverter() = default;
    uint32_t gridSize = 513;
    double offset = 128.0;
    double scale = 2.0;
    double heightScale = 600.0;
    double cellCentre = 0.25;
    // The point of corner (row, column) at stored height v.
    qvPoint3 CornerPoint(uint32_t row, uint32_t column, uint16_t v) const {
        return {column / scale - offset + cellCentre, row / scale - offset + cellCentre, v / heightScale};
    }
};

class qvRasterizationContext {
public:
    qvRasterizationContext(uint32_t widthIn, uint32_t heightIn, uint16_t emptyValueIn);
    qvRasterizationContext(const qvRasterizationContext&) = delete;
    qvRasterizationContext& operator=(const qvRasterizationContext&) = delete;
    virtual ~qvRasterizationContext() = default;

    // A triangle in raster coordinates; mode 0 keeps the highest value of a
    // cell, any other mode the lowest. The triangle is clipped to the raster
    // and heights to 0..empty - 1; one that is not finite draws nothing.
    // False when the raster is empty.
    bool RasterizeTriangle(const qvTriangle3& triangle, uint32_t mode);
    uint16_t At(uint32_t row, uint32_t column) const { return heights[size_t(row) * width + column]; }

    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t emptyValue = 0;
    std::vector<uint16_t> heights;
};

// A triangle of the re-meshing: three points.
using qvHeightFieldPolygon = std::array<qvPoint3, 3>;

void BuildHeightFieldMesh(const qvLabTriangleList& triangles, std::vector<qvTriangle3>& out);
// The same mesh indexed as qvQuadricModel::IndexTriangles would index
// BuildHeightFieldMesh's triangles (same vertices, numbers, faces and
// edges), welded on the raster instead of by coordinates.
void BuildHeightFieldMeshIndexed(const qvLabTriangleList& triangles, std::vector<qvPoint3>& vertices,
                                 std::vector<uint32_t>& indices, std::vector<std::pair<uint32_t, uint32_t>>& edgeList);
void TriangulateHeightField(const qvRasterizationContext& map, std::vector<qvHeightFieldPolygon>& polygons,
                            const CoordConverter& converter, bool top);
void BuildHeightFieldWalls(const qvRasterizationContext& top, const qvRasterizationContext& bottom,
                           std::vector<qvHeightFieldPolygon>& polygons, const CoordConverter& converter);
