/*
 * Places an axis-aligned box of grid cells around an edit point and answers questions about its
 * corners. PositionAroundPoint has to run first, because it sets the lower corner from which
 * BoxNodes derives two nodes per channel. A corner number picks one of the two nodes in each
 * channel, and both the table read-out and the reference test walk the corners in that numbering.
 * CheckReferencePoint then turns the corners' bounds into a polytope and projects the start onto
 * its faces to find a way out of the reference's cell.
 */
#include "ColorEditors/qvDeviceEditHypercube.h"

#include <algorithm>
#include <cmath>

#include "ColorEditors/qvEditFunctions.h"
#include "GamutGeometry/qvPolytope.h"

qvDeviceEditHypercube::qvDeviceEditHypercube(const qvLutHandlerPtr& handler, const uint32_t& profileTable,
                                             const std::vector<double>& cellSizes, bool sixteenBitTolerance)
    : m_SixteenBitTolerance(sixteenBitTolerance),
      m_InputChannels(handler->GetInputChannelCount()),
      m_OutputChannels(handler->GetOutputChannelCount()),
      m_CellSizes(cellSizes),
      m_LutHandler(handler),
      m_ProfileTable(profileTable),
      m_NumCorners(int32_t(1) << m_InputChannels) {
    if (cellSizes.size() != m_InputChannels) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    // The test is written so that NaN is rejected along with zero and negative sizes; the sizes
    // later serve as divisors.
    for (double s : cellSizes)
        if (!(s > 0.0)) throw qvArgumentOutOfRangeException("Invalid cell size", QV_HERE);
}

qvDeviceEditHypercube::~qvDeviceEditHypercube() {}

void qvDeviceEditHypercube::RequirePositioned() const {
    if (m_LowerCorner.size() != m_InputChannels)
        throw qvInvalidOperationException("Hypercube not positioned", QV_HERE);
}

void qvDeviceEditHypercube::PositionAroundPoint(const std::vector<double>& point, const double& offsetCells) {
    if (point.size() != m_InputChannels) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    m_LowerCorner.resize(m_InputChannels);
    for (uint32_t c = 0; c < m_InputChannels; ++c) {
        const double s = m_CellSizes[c];
        // The floor picks the cell that holds the point: with s 0.25, a point at 0.6 and an offset
        // of 1 give 0.5 - 0.25 = 0.25. The cap at 1 - s puts a point at 1.0 into the last cell,
        // 0.75 to 1.0.
        double v = std::floor(point[c] / s) * s - s * offsetCells;
        v = std::min(1.0 - s, v);
        // A box that would begin below 0 is shifted up to 0 and keeps its width.
        m_LowerCorner[c] = std::clamp(v, 0.0, 1.0);
    }
}

void qvDeviceEditHypercube::BoxNodes(double extentCells, std::vector<double>& lo, std::vector<double>& hi) const {
    RequirePositioned();
    lo.resize(m_InputChannels);
    hi.resize(m_InputChannels);
    for (uint32_t c = 0; c < m_InputChannels; ++c) {
        lo[c] = std::clamp(m_LowerCorner[c], 0.0, 1.0);
        // The upper node stops at 1, so a box at the top border gets narrower instead of leaving
        // the grid: from 0.75, three cells of 0.25 end at 1.0, not at 1.5.
        hi[c] = std::clamp(m_LowerCorner[c] + extentCells * m_CellSizes[c], 0.0, 1.0);
    }
}

void qvDeviceEditHypercube::Corner(uint32_t k, const std::vector<double>& lo, const std::vector<double>& hi,
                                   std::vector<double>& corner) const {
    corner.resize(m_InputChannels);
    // The first channel is the highest bit of k. With three channels, k = 4 takes hi for channel 0
    // and lo for the other two.
    for (uint32_t c = 0; c < m_InputChannels; ++c)
        corner[c] = ((k >> (m_InputChannels - 1 - c)) & 1u) ? hi[c] : lo[c];
}

void qvDeviceEditHypercube::ComputeCornerValues(const double& extentCells) {
    std::vector<double> lo, hi, corner;
    BoxNodes(extentCells, lo, hi);
    m_CornerValues.assign(size_t(m_NumCorners), std::vector<double>());
    for (uint32_t k = 0; k < uint32_t(m_NumCorners); ++k) {
        Corner(k, lo, hi, corner);
        if (m_ProfileTable == PCSToDeviceTable && m_InputChannels == 3) {
            m_CornerValues[k] = corner;
        } else {
            m_CornerValues[k].assign(m_OutputChannels, 0.0);
            m_LutHandler->InterpolateGrid(corner, m_CornerValues[k]);
        }
    }
}

std::vector<double> qvDeviceEditHypercube::GetCornerValues(const uint32_t& corner) const {
    // The list is empty until ComputeCornerValues has run, and moving the box does not refresh it.
    if (corner >= m_CornerValues.size()) throw qvArgumentOutOfRangeException("Invalid corner", QV_HERE);
    return m_CornerValues[corner];
}

void qvDeviceEditHypercube::GetCellCenter(std::vector<double>& centre) const {
    RequirePositioned();
    centre.clear();
    // This is the middle of the box's lowest cell, which is the cell that holds the point after
    // positioning with an offset of 0.
    for (uint32_t c = 0; c < m_InputChannels; ++c) centre.push_back(m_LowerCorner[c] + 0.5 * m_CellSizes[c]);
}

bool qvDeviceEditHypercube::Matches(const std::vector<double>& p, const std::vector<double>& q) const {
    // The limit of 0.55 code values leaves some room for rounding beyond half a code: about
    // 0.00216 with 8 bits and 0.0000084 with 16.
    const double M = m_SixteenBitTolerance ? 65535.0 : 255.0;
    if (q.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (std::fabs(p[i] * M - q[i] * M) > 0.55) return false;
    return true;
}

bool qvDeviceEditHypercube::CheckReferencePoint(const std::vector<double>& start, const double& extentCells,
                                                const std::vector<double>& reference,
                                                std::vector<double>& suggestion, bool& referenceOnCorner) const {
    const uint32_t n = m_InputChannels;
    if (start.size() != n || reference.size() != n) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    suggestion = start;
    referenceOnCorner = false;
    std::vector<double> lo, hi, corner;
    BoxNodes(extentCells, lo, hi);
    std::vector<double> minimum = m_LowerCorner, maximum(n, -1e10), nearest;
    double best = 1e10;
    for (uint32_t k = 0; k < uint32_t(m_NumCorners); ++k) {
        Corner(k, lo, hi, corner);
        if (Matches(reference, corner)) referenceOnCorner = true;
        double d = 0.0;
        for (uint32_t c = 0; c < n; ++c) {
            maximum[c] = std::max(maximum[c], corner[c]);
            minimum[c] = std::min(minimum[c], corner[c]);
            d += (corner[c] - reference[c]) * (corner[c] - reference[c]);
        }
        if (k == 0 || d < best) {
            if (d < best) best = d;
            nearest = corner;
        }
    }
    bool inside = true, close = true;
    for (uint32_t c = 0; c < n; ++c) {
        inside = inside && minimum[c] <= reference[c] && reference[c] <= maximum[c];
        close = close && std::sqrt(best) <= m_CellSizes[c];
    }
    const qvPolytope polytope(qvPolytopeBounds(minimum, maximum, n, double(n)));
    // A reference inside the box whose nearest corner is no farther than the smallest cell size is
    // replaced by that corner, so the faces meeting there count as touching. Otherwise a face must
    // have a sample on the reference itself.
    const std::vector<double>& R = inside && close ? nearest : reference;
    std::vector<double> P = start, projection;
    double bestFace = 1e10;
    std::vector<std::vector<double>> samples;
    for (const qvPolytopeFace& face : polytope.faces) {
        samples.clear();
        face.SamplePoints(samples);
        if (samples.empty()) continue;
        bool touches = false;
        for (const auto& s : samples) touches = touches || Matches(s, R);
        if (touches) continue;
        const double d = ProjectOntoFace(samples, start, projection);
        if (d < bestFace) {
            bestFace = d;
            P = projection;
        }
    }
    // Each channel is pushed 1e-5 away from the corner nearest the reference, so that the floor in
    // PositionAroundPoint lands in the neighbouring cell. With the chosen face at 0.75 and the
    // corner at 1.0, delta is -0.25 and the channel becomes 0.74999, which belongs to the cell
    // from 0.5 to 0.75.
    for (uint32_t c = 0; c < n && c < P.size(); ++c) {
        double delta = P[c] - nearest[c];
        if (std::fabs(delta) < 1e-4) delta = 0.0;
        if (delta == 0.0)
            suggestion[c] = nearest[c];
        else if (delta < 0.0)
            suggestion[c] = std::clamp(P[c] - 1e-5, 0.0, 1.0);
        else if (delta > 1e-4)
            suggestion[c] = std::clamp(P[c] + 1e-5, 0.0, 1.0);
        else
            suggestion[c] = P[c];
    }
    return inside;
}

double qvDeviceEditHypercube::ProjectOntoFace(const std::vector<std::vector<double>>& samples,
                                              const std::vector<double>& point, std::vector<double>& projection) {
    projection = point;
    if (samples.empty()) return 0.0;
    const std::vector<double>& first = samples[0];
    const size_t m = std::min(first.size(), point.size());
    double d = 0.0;
    for (size_t c = 0; c < m; ++c) {
        bool fixed = true;
        // A coordinate is fixed when the samples agree on it exactly, without tolerance. Samples
        // that share 1.0 in channel 0 and differ elsewhere take the point (0.4, 0.3, 0.2) to (1.0,
        // 0.3, 0.2), a distance of 0.6. A single sample would fix each coordinate.
        for (const auto& s : samples) fixed = fixed && c < s.size() && s[c] == first[c];
        if (fixed) projection[c] = first[c];
        d += (projection[c] - point[c]) * (projection[c] - point[c]);
    }
    return std::sqrt(d);
}
