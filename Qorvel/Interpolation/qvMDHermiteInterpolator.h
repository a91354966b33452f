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
    void InterpolateCell(const std::vector<uint32_t>& cellIndices, const std::vector<double>& fractions,
                         std::vector<double>& output) override;

private:
    void ComputeSlopes();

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
    std::vector<double> cellValues;
    std::vector<std::vector<double>> cellSlopes;
};
