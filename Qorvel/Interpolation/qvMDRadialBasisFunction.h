// Scattered-data interpolation from up to 16 input channels to up to 36
// output channels: a weighted sum of one radial basis function per vertex,
// the weights solving one dense linear system (no polynomial terms; an
// optional ridge term on the kernel matrix's diagonal).
//
// Calling order: construct, optionally SetBasisFunction and SetLambda (each
// discards a fit), then Fit or Load, then Evaluate as often as needed.
// Evaluate writes nothing of the object and allocates nothing: several threads
// may evaluate one fitted object, while a fit or a load needs it to itself.
#pragma once

#include <cstdint>
#include <vector>

class qvDictionary;

class qvMDRadialBasisFunction {
public:
    // "mdrb"; saved as the nested dictionary of its owner, never by a factory.
    static constexpr uint32_t kClassCode = 0x6D647262u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxInChannels = 16;
    static constexpr uint32_t kMaxOutChannels = 36;
    // The most vertices a fit takes (its kernel matrix alone is 2 GiB).
    static constexpr uint32_t kMaxFitVertices = 16384;

    enum Basis : uint32_t {
        kMultiquadric = 0,         // sqrt(x^2 + 1)
        kThinPlateSpline = 1,      // r^2 ln(x), 0 at r = 0
        kGaussian = 2,             // exp(-x^2 / 2)
        kInverseMultiquadric = 3,  // 1 / sqrt(x^2 + 1)
        kCubic = 4,                // x^3
    };

    // No channels and no vertices; cubic basis, scale 1e-6, lambda 0.
    qvMDRadialBasisFunction();
    // A deep copy: vertices and weights included.
    qvMDRadialBasisFunction(const qvMDRadialBasisFunction& other);
    qvMDRadialBasisFunction& operator=(const qvMDRadialBasisFunction& other);
    virtual ~qvMDRadialBasisFunction();

    // More than 16 inputs or 36 outputs raise qvArgumentOutOfRangeException
    // "Too many channels specified". Vertices and weights are not touched.
    void SetDimensions(const uint32_t& numIn, const uint32_t& numOut, const uint32_t& vertices);
    // A scale that is not a positive finite number raises
    // qvArgumentOutOfRangeException "Invalid radius specified" and changes
    // nothing. Otherwise stores both and empties the vertices and weights
    // (the vertex count goes to 0); an unknown basis then raises
    // qvArgumentInvalidException "Unknown basis function specified".
    void SetBasisFunction(uint32_t basis, double scale);
    // Stores the ridge term clamped to [0, 1] and empties the vertices and
    // weights (the vertex count goes to 0); not-a-number raises
    // qvArgumentInvalidException.
    void SetLambda(double lambda);
    // phi(r) of the current basis and scale.
    double EvaluateBasis(double r) const;

    // Fits one vertex per row. Rows of unequal length, an empty input list or
    // lists of different lengths raise qvArgumentInvalidException "dimension
    // mismatch"; more than kMaxFitVertices rows qvArgumentOutOfRangeException;
    // a value that is not finite qvArgumentInvalidException; a
    // kernel matrix that is numerically singular (two equal vertices, say)
    // qvArithmeticException. After a failure the object holds no fit.
    void Fit(const std::vector<std::vector<double>>& inputs,
             const std::vector<std::vector<double>>& outputs);
    // out must already hold the output count; wrong lengths raise
    // qvArgumentInvalidException "Incorrect number of channels in parameter",
    // an input value that is not finite qvArgumentInvalidException. Without
    // vertices (after SetBasisFunction or SetLambda too) the result is all
    // zeros; with a vertex count that the stored fit does not match (after
    // SetDimensions or a failed Fit or Load) it raises
    // qvInvalidOperationException.
    void Evaluate(const std::vector<double>& in, std::vector<double>& out) const;
    // The same values with the same failures, from numIn values at in into
    // numOut values at out.
    void Evaluate(const double* in, uint32_t numIn, double* out, uint32_t numOut) const;

    // Save writes lambda and the scale as binary doubles and the vertices
    // both as the rows of "mxInPts" and as one binary list
    // ("mxInPtsBinary"), so the fit survives the text form bit for bit. Load
    // takes the binary list when present, else the rows (older files).
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    uint32_t GetNumInChannels() const { return numInChannels; }
    uint32_t GetNumOutChannels() const { return numOutChannels; }
    uint32_t GetNumVertices() const { return numVertices; }
    uint32_t GetBasis() const { return rbfBasis; }
    double GetScale() const { return rbfScale; }
    double GetLambda() const { return lambda; }
    // The vertices, row after row (numVertices x numInChannels), and the
    // weights, vertex-major (numVertices x numOutChannels).
    const std::vector<double>& GetVertices() const { return mxInPts; }
    const std::vector<double>& GetWeights() const { return mxWeights; }

private:
    void DiscardFit();
    bool HoldsFit() const;

    uint32_t numInChannels = 0;
    uint32_t numOutChannels = 0;
    uint32_t numVertices = 0;
    double rbfScale = 1e-6;
    uint32_t rbfBasis = kCubic;
    double lambda = 0.0;
    std::vector<double> mxInPts;
    std::vector<double> mxWeights;
};
