// Tensor-product cubic Hermite interpolation inside the grid cell that holds
// the point. The slopes at the nodes come from one-dimensional Hermite
// interpolation along every grid line; they are computed once per set of knot
// values, for the whole grid, at the first evaluation after a change.
#pragma once

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qvMDInterpolator.h"

class qvMDHermiteInterpolator : public qvMDInterpolator {
public:
    qvMDHermiteInterpolator();
    qvMDHermiteInterpolator(uint32_t numInputs, uint32_t numOutputs);
    qvMDHermiteInterpolator(const qvMDHermiteInterpolator& other);
    qvMDHermiteInterpolator& operator=(const qvMDHermiteInterpolator& other) = default;
    ~qvMDHermiteInterpolator() override;

    void Load(const qvDictionary& dict) override;
    void Save(qvDictionary& dict) const override;
    void Prepare() override;

    // Changes the no-overshoot option of the slopes; the slopes are computed
    // again only when the option changes.
    void SetNoOvershoot(bool flag);
    bool IsNoOvershoot() const { return isNoOvershoot; }
    bool HasLinearSlopes() const { return linSlopes; }

protected:
    // Marks the grid lines through the node for new slopes; many changed
    // nodes between two evaluations prepare the whole grid instead.
    void KnotValueChanged(uint64_t element) override;
    void InterpolateCell(const std::vector<uint32_t>& cellIndices, const std::vector<double>& fractions,
                         std::vector<double>& output) override;
    // Straight from the cell search, without copying the cell into lists.
    void InterpolateAt(uint64_t knotIndex, const uint32_t* cells, const double* fractions,
                       double* output) override;

private:
    void ComputeSlopes();
    // The cell whose lowest corner has element index `base`.
    void InterpolateCellAt(uint64_t base, size_t n, const uint32_t* cells, const double* fractions,
                           double* output);
    // The slopes along every grid line through one node, in every channel:
    // the same values the whole-grid computation gives them.
    void ComputeNodeSlopes(uint64_t element);
    // The slopes of one grid line of channel c starting at element `first`.
    void ComputeLineSlopes(uint32_t c, uint64_t first, uint64_t stride);

    bool linSlopes = false;
    bool isNoOvershoot = false;
    // Whether the slopes belong to the current knot values; a change keeps
    // the lists (and the line interpolator) so that recomputing them does not
    // allocate again.
    bool slopesReady = false;
    qv1DHermiteInterpolator line;
    std::vector<double> lineValues;
    // Per input channel: the derivative of every output at every node, per unit
    // of the input coordinate, at element x numOutChannels + output.
    std::vector<std::vector<double>> slopes;
    // Nodes whose values changed since the slopes were computed.
    std::vector<uint64_t> pendingNodes;
    std::vector<double> cellValues;
    std::vector<std::vector<double>> cellSlopes;
};
