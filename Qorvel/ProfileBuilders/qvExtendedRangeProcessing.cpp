/*
 * Turns points on the printer's gamut surface into refitted table values by way of a small linear
 * system. Process runs the steps in a fixed order: CollectSamples pairs grid positions with device
 * values in cells, BuildSystem makes an equation of each pair with the out-of-gamut corners as
 * unknowns, and SolveSystem blends the solution into the table. Each step relies on members the
 * one before it filled. Gamut geometry works on colours after the visual correction, grid
 * positions on colours before it, hence the conversions between the two.
 */
#include "ProfileBuilders/qvExtendedRangeProcessing.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ForwardModels/qvSingularValueDecomposition.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutMapping/qvGamutObjectMapping.h"
#include "Minimization/qvUniformRandomGenerator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr double kExtRangeLowest = -25.0 / 205.0;
constexpr double kExtRangeHighest = 230.0 / 205.0;

// Corner offsets of a cell in (L*, a*, b*), in the cell's corner order.
constexpr uint32_t kExtRangeCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

double ExtRangeSquared(const qvLabTriple& p, const qvLabTriple& q) {
    return (p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Colours kept for the repeat test "closer than 0.1 to a kept colour",
// hashed by cells of 0.1 per axis: a colour closer than 0.1 lies in the
// same cell or a neighbouring one, so only 27 cells are searched.
class ExtRangeNearSet {
public:
    bool HasWithin(const qvLabTriple& p) const {
        int64_t c[3];
        Cell(p, c);
        for (int64_t i = -1; i <= 1; ++i)
            for (int64_t j = -1; j <= 1; ++j)
                for (int64_t k = -1; k <= 1; ++k) {
                    const auto found = cells.find(Key(c[0] + i, c[1] + j, c[2] + k));
                    if (found == cells.end()) continue;
                    for (const qvLabTriple& q : found->second)
                        if (ExtRangeSquared(p, q) < 0.01) return true;
                }
        return false;
    }
    void Add(const qvLabTriple& p) {
        int64_t c[3];
        Cell(p, c);
        cells[Key(c[0], c[1], c[2])].push_back(p);
    }

private:
    // Cells of 0.1, clamped to +-2^20 cells (L*, a* and b* of +-104857):
    // colours beyond share the end cells, where the distance test still decides.
    static void Cell(const qvLabTriple& p, int64_t c[3]) {
        const double v[3] = {p.L, p.a, p.b};
        for (int k = 0; k < 3; ++k) {
            const double x = std::floor(v[k] * 10.0);
            // A coordinate that is not a number is never within 0.1 of anything.
            c[k] = !(x == x) ? 0 : x >= 1048575.0 ? 1048575 : x <= -1048575.0 ? -1048575 : int64_t(x);
        }
    }
    // The bias makes each cell number positive before the shift, as clamped numbers and their
    // neighbours go no lower than -2^20. Should two cells get one key, HasWithin merely compares
    // more colours.
    static uint64_t Key(int64_t a, int64_t b, int64_t c) {
        const uint64_t bias = uint64_t(1) << 21;
        return ((uint64_t(a) + bias) << 42) | ((uint64_t(b) + bias) << 21) | (uint64_t(c) + bias);
    }
    std::unordered_map<uint64_t, std::vector<qvLabTriple>> cells;
};

}  // namespace

qvExtendedRangeProcessing::qvExtendedRangeProcessing(const uint32_t& gridPoints, const uint32_t& channels,
                                                     const std::vector<double>& labScales,
                                                     const std::vector<qv1DLinearInterpolator>& curves,
                                                     const std::vector<qv1DLinearInterpolator>& inverseCurves,
                                                     const std::vector<bool>& outOfGamut,
                                                     const qvVisualCorrectionPtr& visualCorrection,
                                                     const qvSeparatorPtr& separator)
    : d(gridPoints), ch(channels), scales(labScales), inputCurves(curves), inverseInputCurves(inverseCurves),
      outOfGamutFlags(outOfGamut), correction(visualCorrection), separatorObject(separator) {
    // An odd count puts a node at the middle index (d - 1) / 2 of a* and b*, and 3 is the least
    // that leaves a cell on either side: the middle is then 1 and the cells start at 0 and 1.
    if (d < 3 || d % 2 == 0) throw qvArgumentInvalidException("Extended range needs an odd grid of 3 or more", QV_HERE);
    if (ch == 0) throw qvArgumentInvalidException("Extended range needs device channels", QV_HERE);
    if (scales.size() != 3 || inputCurves.size() != 3 || inverseInputCurves.size() != 3)
        throw qvArgumentInvalidException("Extended range needs three Lab scales and curves", QV_HERE);
    if (outOfGamutFlags.size() != uint64_t(d) * d * d)
        throw qvArgumentInvalidException("Incorrect number of out-of-gamut flags", QV_HERE);
}

qvExtendedRangeProcessing::~qvExtendedRangeProcessing() = default;

// gamut becomes a bare pointer into the mapping, so borrowedFrom holds a reference that keeps the
// mapping alive. A false result leaves gamut as it was.
bool qvExtendedRangeProcessing::SetGamutFromMapping(const qvCountedPointer<qvGamutMapping>& mapping) {
    ownsGamut = false;
    if (mapping.IsEmpty()) throw qvNullPointerException("Gamut mapping not specified", QV_HERE);
    qvGamutObjectMapping* objectMapping = dynamic_cast<qvGamutObjectMapping*>(mapping.Get());
    if (objectMapping == nullptr) return false;
    if (objectMapping->gamutObject.IsEmpty()) throw qvNullPointerException("Gamut object not specified", QV_HERE);
    borrowedFrom = mapping;
    gamut = objectMapping->gamutObject.Get();
    return true;
}

// A vertex shared by several triangles is converted once for each of them. The results go into a
// new list set on a copy of the mesh, and ownedGamut keeps the octree built from it alive behind
// the bare pointer gamut.
bool qvExtendedRangeProcessing::SetGamutFromMappedSurface(const qvCountedPointer<qvGamutMapping>& colorimetric,
                                                          const qvCountedPointer<qvConnector>& second) {
    if (colorimetric.IsEmpty()) throw qvNullPointerException("Gamut mapping not specified", QV_HERE);
    qvGamutObjectMapping* objectMapping = dynamic_cast<qvGamutObjectMapping*>(colorimetric.Get());
    if (objectMapping == nullptr) return false;
    if (objectMapping->gamutObject.IsEmpty()) throw qvNullPointerException("Gamut object not specified", QV_HERE);
    if (second.IsEmpty()) throw qvNullPointerException("Second mapping not specified", QV_HERE);
    const qvSurfaceMeshPtr mesh = objectMapping->gamutObject->GetSurfaceMesh();
    if (mesh.IsEmpty()) throw qvNullPointerException("Surface mesh not specified", QV_HERE);
    if (mesh->triangles.IsEmpty()) throw qvNullPointerException("Triangle list not specified", QV_HERE);
    const qvLabTriangleList& triangles = *mesh->triangles;
    qvLabTriangleListPtr mapped(new qvLabTriangleList(triangles.size()));
    for (size_t i = 0; i < triangles.size(); ++i) {
        for (int32_t v = 0; v < 3; ++v) {
            const qvLabVertex& vertex = triangles[i].GetVertex(v);
            qvLabTriple out = vertex.lab;
            second->Convert(vertex.deviceCoord, vertex.lab, out);
            (*mapped)[i].SetVertex(v, qvLabVertex(out, vertex.deviceCoord));
        }
    }
    qvSurfaceMeshPtr copy(new qvSurfaceMesh(*mesh));
    copy->SetTriangles(mapped);
    qvCountedPointer<qvOctreeGamut> octree(new qvOctreeGamut());
    octree->SetSurfaceMesh(copy);
    ownedGamut = qvGamutObjectPtr(octree);
    gamut = ownedGamut.Get();
    ownsGamut = true;
    return true;
}

// Undoes Element: b* runs fastest and L* slowest. With d = 5, node 59 gives b* 59 % 5 = 4, a* 11 %
// 5 = 1 and L* 59 / 25 = 2, and Element returns (2 * 5 + 1) * 5 + 4 = 59.
void qvExtendedRangeProcessing::NodeIndices(uint64_t node, uint32_t idx[3]) const {
    idx[2] = static_cast<uint32_t>(node % d);
    idx[1] = static_cast<uint32_t>((node / d) % d);
    idx[0] = static_cast<uint32_t>(node / (uint64_t(d) * d));
}

// With an a* scale of 256, an inverse curve value of 0.5 gives a* = 0. The result includes any
// visual correction, so it can be compared with the gamut surface directly but must pass
// InverseCorrect before it goes to GridPosition.
qvLabTriple qvExtendedRangeProcessing::NodeColour(uint64_t node) const {
    uint32_t idx[3];
    NodeIndices(node, idx);
    const double x0 = inverseInputCurves[0].Evaluate(idx[0] / (d - 1.0));
    const double x1 = inverseInputCurves[1].Evaluate(idx[1] / (d - 1.0));
    const double x2 = inverseInputCurves[2].Evaluate(idx[2] / (d - 1.0));
    const qvLabTriple lab{scales[0] * x0, scales[1] * x1 - 128.0, scales[2] * x2 - 128.0};
    return correction.IsEmpty() ? lab : correction->Correct(lab);
}

qvDeviceCoord qvExtendedRangeProcessing::GridPosition(const qvLabTriple& lab) const {
    qvDeviceCoord g(3);
    g[0] = (d - 1.0) * inputCurves[0].Evaluate(lab.L / scales[0]);
    g[1] = (d - 1.0) * inputCurves[1].Evaluate((lab.a + 128.0) / scales[1]);
    g[2] = (d - 1.0) * inputCurves[2].Evaluate((lab.b + 128.0) / scales[2]);
    for (uint32_t i = 0; i < 3; ++i) {
        const double whole = std::floor(g[i]);
        // Rounding can leave a colour that belongs on a node just below it, and floor would then
        // pick the cell before: 31.99995 becomes 32.
        if (1.0 - (g[i] - whole) < 0.0001) g[i] = whole + 1.0;
    }
    return g;
}

// The indices are floors, naming the cell's base corner and not the nearest node: 7.97 counts as
// near but gives index 7. The result is true only if all three coordinates are near a whole
// number. Positions at or below 0 give index 0.
bool qvExtendedRangeProcessing::IsNearGridNode(const qvDeviceCoord& position, std::vector<uint32_t>& nodeIndices) const {
    nodeIndices.assign(3, 0);
    bool near = true;
    for (uint32_t i = 0; i < 3; ++i) {
        const double p = position[i];
        const double whole = std::floor(p);
        nodeIndices[i] = p <= 0.0 ? 0u : static_cast<uint32_t>(std::min(whole, 4294967295.0));
        const double frac = p - whole;
        if (!(frac < 0.05 || frac > 0.95)) near = false;
    }
    return near;
}

// baseNode is the corner with the lowest indices, so it may not lie on the last layer of any axis.
// Both lists are emptied first and together receive the eight corners, each list in the order of
// kExtRangeCorners.
void qvExtendedRangeProcessing::ClassifyCellCorners(uint64_t baseNode, std::vector<uint64_t>& inGamut,
                                                    std::vector<uint64_t>& outOfGamut) const {
    inGamut.clear();
    outOfGamut.clear();
    uint32_t idx[3];
    NodeIndices(baseNode, idx);
    for (const auto& offset : kExtRangeCorners) {
        const uint32_t L = idx[0] + offset[0], a = idx[1] + offset[1], b = idx[2] + offset[2];
        if (L >= d || a >= d || b >= d) throw qvArgumentOutOfRangeException("Cell outside the grid", QV_HERE);
        const uint64_t e = Element(L, a, b);
        (outOfGamutFlags[e] ? outOfGamut : inGamut).push_back(e);
    }
}

void qvExtendedRangeProcessing::CollectSamples() {
    if (gamut == nullptr) throw qvNullPointerException("Gamut object not specified", QV_HERE);
    cells.clear();
    const uint32_t m = (d - 1) / 2;
    // operator[] creates an empty entry for each cell, so cells without a surface vertex are still
    // visited below. With d = 33, m is 16 and the base corners have L* index 31 and a* and b*
    // indices 15 or 16.
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 2; ++j) cells[Element(d - 2, m - 1 + i, m - 1 + j)];

    // Surface vertices that fall inside the cells.
    const qvSurfaceMeshPtr mesh = gamut->GetSurfaceMesh();
    if (mesh.IsEmpty() || mesh->triangles.IsEmpty()) throw qvNullPointerException("Surface mesh not specified", QV_HERE);
    ExtRangeNearSet accepted;
    std::vector<uint32_t> indices;
    for (const qvLabTriangle& triangle : *mesh->triangles) {
        for (int32_t v = 0; v < 3; ++v) {
            const qvLabVertex& vertex = triangle.GetVertex(v);
            const qvLabTriple lab = correction.IsEmpty() ? vertex.lab : correction->InverseCorrect(vertex.lab);
            if (accepted.HasWithin(lab)) continue;
            const qvDeviceCoord position = GridPosition(lab);
            // Inside the grid, a node this close takes more than 0.95^3, about 0.857, of the
            // trilinear weight, so the sample would say little about the other corners.
            if (IsNearGridNode(position, indices)) continue;
            // Added before the cell test, so vertices outside the four cells also suppress later
            // ones closer than 0.1.
            accepted.Add(lab);
            if (indices[0] >= d || indices[1] >= d || indices[2] >= d) continue;
            const auto cell = cells.find(Element(indices[0], indices[1], indices[2]));
            if (cell == cells.end()) continue;
            if (vertex.deviceCoord.GetNumChannels() != ch)
                throw qvArgumentInvalidException("Surface vertex without device values of the table", QV_HERE);
            cell->second.push_back(Sample{position, vertex.deviceCoord});
        }
    }

    // Thin crowded cells; complete sparse ones with edge and diagonal crossings.
    std::vector<uint64_t> inside, outside;
    for (auto& [base, samples] : cells) {
        ClassifyCellCorners(base, inside, outside);
        const size_t n = samples.size();
        const size_t T = 2 * outside.size();
        // T allows two samples for each unknown corner. With 3 corners out of gamut and 20
        // samples, 6 are drawn without repeats; with no corner out of gamut T is 0 and the cell
        // loses its samples.
        if (n > T) {
            const std::vector<Sample> copies = samples;
            samples.clear();
            // The fixed seed, restarted for each crowded cell, makes repeated builds draw the same
            // samples. The loop ends because n > T leaves enough undrawn ones.
            qvUniformRandomGenerator generator(33u);
            std::vector<bool> drawn(n, false);
            while (samples.size() < T) {
                const int32_t r = generator.RandomInt(0, static_cast<int32_t>(n - 1));
                if (r < 0 || static_cast<size_t>(r) >= n || drawn[r]) continue;
                drawn[r] = true;
                samples.push_back(copies[r]);
            }
            continue;
        }
        std::vector<qvLabTriple> points;
        for (const uint64_t a : inside) {
            const qvLabTriple aColour = NodeColour(a);
            // Tries every pair of an inside and an outside corner, along edges and diagonals, so
            // four of each give 16 segments. The crossings come on top of the vertices already
            // collected and are not cut back to T.
            for (const uint64_t b : outside) {
                const qvLabTriple bColour = NodeColour(b);
                qvLabTriple hit;
                if (!gamut->IntersectSegment(bColour, aColour, hit)) continue;
                bool close = false;
                for (const qvLabTriple& q : points)
                    if (ExtRangeSquared(hit, q) <= 0.01) {
                        close = true;
                        break;
                    }
                if (close) continue;
                points.push_back(hit);
                const qvLabTriple lab = correction.IsEmpty() ? hit : correction->InverseCorrect(hit);
                // A missing separator matters only once a crossing needs device values; a run
                // without crossings works without one.
                if (separatorObject.IsEmpty()) throw qvNullPointerException("Separator not specified", QV_HERE);
                qvDeviceCoord device(ch);
                separatorObject->Separate(lab, device);
                if (device.GetNumChannels() != ch)
                    throw qvArgumentInvalidException("Separator returned the wrong channel count", QV_HERE);
                samples.push_back(Sample{GridPosition(lab), device});
            }
        }
    }
}

// Each sample asks that the trilinear mix of its cell's corners equal its device value. In-gamut
// corners are fixed, so their share moves to the right-hand side: for a device value of 0.6 and
// in-gamut weight 0.75 on nodes holding 0.5, R is 0.6 - 0.375 = 0.225, and a single unknown of
// weight 0.25 comes out as 0.9.
void qvExtendedRangeProcessing::BuildSystem(const std::vector<double>& table, qvMatrix& A, qvMatrix& R) {
    const uint64_t nodes = uint64_t(d) * d * d;
    if (table.size() != nodes * ch) throw qvArgumentInvalidException("Incorrect table size", QV_HERE);
    columnOfNode.assign(nodes, -1);
    // The set counts a corner shared by several cells once and orders the columns by ascending
    // node number.
    std::set<uint64_t> free;
    std::vector<uint64_t> inside, outside;
    size_t S = 0;
    for (const auto& [base, samples] : cells) {
        ClassifyCellCorners(base, inside, outside);
        free.insert(outside.begin(), outside.end());
        S += samples.size();
    }
    freeNodes.assign(free.begin(), free.end());
    for (size_t k = 0; k < freeNodes.size(); ++k) columnOfNode[freeNodes[k]] = static_cast<int64_t>(k);
    const uint32_t U = static_cast<uint32_t>(freeNodes.size());
    A = qvMatrix(static_cast<uint32_t>(S), U, 0.0);
    R = qvMatrix(static_cast<uint32_t>(S), ch, 0.0);
    uint32_t row = 0;
    // Trilinear weight of a corner; the eight add up to 1 for a position inside the cell. A sample
    // 0.5, 0.25 and 0 away from the base corner gives that corner 0.5 * 0.75 * 1 = 0.375.
    const auto weight = [this](uint64_t node, const qvDeviceCoord& g) {
        uint32_t idx[3];
        NodeIndices(node, idx);
        return (1.0 - std::fabs(idx[0] - g[0])) * (1.0 - std::fabs(idx[1] - g[1])) * (1.0 - std::fabs(idx[2] - g[2]));
    };
    for (const auto& [base, samples] : cells) {
        ClassifyCellCorners(base, inside, outside);
        for (const Sample& sample : samples) {
            for (uint32_t c = 0; c < ch; ++c) R(row, c) = sample.device[c];
            for (const uint64_t node : inside) {
                const double w = weight(node, sample.position);
                for (uint32_t c = 0; c < ch; ++c) R(row, c) -= w * table[node * ch + c];
            }
            for (const uint64_t node : outside)
                A(row, static_cast<uint32_t>(columnOfNode[node])) = weight(node, sample.position);
            ++row;
        }
    }

    // Rows and columns that carry almost no weight leave the system.
    std::vector<bool> dropRow(S, false), dropColumn(U, false);
    // Such a row depends almost wholly on fixed corners, and dividing by its small weight would
    // enlarge errors: 0.01 over 0.04 becomes 0.25. Rows marked here still count in the column sums
    // below.
    for (uint32_t r = 0; r < S; ++r) {
        double sum = 0.0;
        for (uint32_t c = 0; c < U; ++c) sum += A(r, c);
        dropRow[r] = sum < 0.05;
    }
    for (uint32_t c = 0; c < U; ++c) {
        double sum = 0.0;
        for (uint32_t r = 0; r < S; ++r) sum += A(r, c);
        dropColumn[c] = sum < 0.05;
    }
    // R loses the same rows as A, which keeps the equations paired, but none of its device
    // channels.
    A.RemoveRowsAndColumns(dropRow, dropColumn);
    R.RemoveRowsAndColumns(dropRow, std::vector<bool>(ch, false));
    // The remaining columns are renumbered so that freeNodes[k] again names column k of A. If the
    // middle one of nodes 10, 11 and 12 is dropped, 12 moves to column 1 and node 11 keeps its
    // table value.
    std::vector<uint64_t> kept;
    for (uint32_t c = 0; c < U; ++c) {
        if (dropColumn[c]) {
            columnOfNode[freeNodes[c]] = -1;
        } else {
            columnOfNode[freeNodes[c]] = static_cast<int64_t>(kept.size());
            kept.push_back(freeNodes[c]);
        }
    }
    freeNodes.swap(kept);
}

// Expects A and R as BuildSystem left them, with freeNodes unchanged since. One decomposition
// serves all device channels. With fewer than two free nodes the table stays as it is.
void qvExtendedRangeProcessing::SolveSystem(const qvMatrix& A, const qvMatrix& R, std::vector<double>& table) {
    const uint32_t rows = A.GetRows();
    const uint32_t U = A.GetColumns();
    if (U != freeNodes.size() || R.GetRows() != rows || R.GetColumns() != ch)
        throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    if (U == 1 && qvLogger::IsLogged(2))
        qvLogger::Log(2, "Extended range: one free node left, node " + std::to_string(freeNodes[0]) + " unchanged");
    if (U < 2) return;
    // The decomposition needs at least as many rows as columns: zero rows
    // leave the least-squares solution unchanged.
    const uint32_t m = std::max(rows, U);
    qvMatrix u(m, U, 0.0);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < U; ++c) u(r, c) = A(r, c);
    std::vector<double> w(U, 0.0);
    qvMatrix v(U, U, 0.0);
    // Works on u, the zero-padded copy of A. A false result leaves the table unchanged and raises
    // nothing.
    if (!qvSingularValueDecomposition(u, m, U, w, v)) return;
    const double largest = *std::max_element(w.begin(), w.end());
    for (double& s : w)
        if (s < 1e-13 * largest) s = 0.0;
    std::vector<double> b(m, 0.0), x(U, 0.0);
    for (uint32_t c = 0; c < ch; ++c) {
        std::fill(b.begin(), b.end(), 0.0);
        for (uint32_t r = 0; r < rows; ++r) b[r] = R(r, c);
        qvSVDBackSubstitution(u, w, v, m, U, b, x);
        for (uint32_t k = 0; k < U; ++k) {
            double& slot = table[freeNodes[k] * ch + c];
            const double old = slot;
            // A node keeps 15 percent of its old value. With old = 0.8 and a solution of 1.4 the
            // blend is 0.12 + 1.19 = 1.31, which is cut to 230/205, about 1.122.
            double value = std::clamp(0.15 * old + 0.85 * x[k], kExtRangeLowest, kExtRangeHighest);
            // A fourth channel that was not above 0 cannot become positive here: old = 0 and a
            // solution of 0.2 blend to 0.17, and -0.001 is stored instead.
            if (c == 3 && old <= 0.0 && value > 0.0) value = -0.001;
            slot = value;
        }
    }
}

// Needs a gamut chosen beforehand, or CollectSamples throws. The table is only read until
// SolveSystem, so an exception from the first two steps leaves it unchanged.
void qvExtendedRangeProcessing::Process(std::vector<double>& table) {
    CollectSamples();
    qvMatrix A, R;
    BuildSystem(table, A, R);
    SolveSystem(A, R, table);
}
