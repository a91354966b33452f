/*
 * Fits and evaluates a weighted sum of radial kernels, one kernel per stored vertex. Fit solves (K
 * + lambda I) W = Y, where K holds the basis at the distances between vertices, and keeps the
 * vertices in mxInPts and W in mxWeights, both row after row. Evaluate adds up the rows of W,
 * weighted by the basis at the distance from the point to each vertex. Basis, scale and lambda
 * must be set before Fit, since changing them discards the fit. Load restores a fit without
 * solving again.
 */
#include "Interpolation/qvMDRadialBasisFunction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

// Eigen's headers under their installed folder: the engine links no Eigen
// target of its own.
#include <Eigen/Core>
#include <Eigen/LU>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// The vertices, row after row, as one binary list beside "mxInPts".
const char* const kExactVerticesKey = "mxInPtsBinary";

void CheckMDRadialBasisFunction(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void ThrowUnknownBasis() {
    throw qvArgumentInvalidException("Unknown basis function specified", QV_HERE);
}

[[noreturn]] void ThrowDimensionMismatch() {
    throw qvArgumentInvalidException("dimension mismatch", QV_HERE);
}

// phi(r) of one basis; r >= 0 and scale > 0.
template <uint32_t B>
inline double Phi(double r, double scale) {
    // With r = 3 and scale = 4, x is 0.75: the multiquadric gives 1.25, its inverse 0.8 and the
    // cubic 0.421875.
    const double x = r / scale;
    if constexpr (B == qvMDRadialBasisFunction::kMultiquadric) {
        return std::sqrt(x * x + 1.0);
    } else if constexpr (B == qvMDRadialBasisFunction::kThinPlateSpline) {
        // The logarithm of the scaled distance times the unscaled distance squared.
        return r <= 0.0 ? 0.0 : r * r * std::log(x);
    } else if constexpr (B == qvMDRadialBasisFunction::kGaussian) {
        return std::exp(-0.5 * x * x);
    } else if constexpr (B == qvMDRadialBasisFunction::kInverseMultiquadric) {
        return 1.0 / std::sqrt(x * x + 1.0);
    } else {
        return x * x * x;
    }
}

// The distance from in to one vertex.
inline double Distance(const double* in, const double* vertex, size_t numIn) {
    double sum = 0.0;
    for (size_t c = 0; c < numIn; ++c) {
        const double d = in[c] - vertex[c];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The weighted kernel sum over every vertex, added to acc. Vertices go four
// at a time, so that each output value is read and written once per four
// vertices. Out is the output count when known at compile time (0: numOut),
// which lets the compiler keep acc apart from the weights and vectorise.
template <uint32_t B, size_t Out>
void KernelSumInto(const double* in, const double* vertices, const double* weights, size_t numIn,
                   size_t numOut, size_t numVertices, double scale, double* acc) {
    const size_t outputs = Out == 0 ? numOut : Out;
    size_t i = 0;
    // Six vertices make one group of four and leave two for the loop below. The pairing of the
    // additions affects rounding, so regrouping them can change the last bits of a result.
    for (; i + 4 <= numVertices; i += 4) {
        const double p0 = Phi<B>(Distance(in, vertices + i * numIn, numIn), scale);
        const double p1 = Phi<B>(Distance(in, vertices + (i + 1) * numIn, numIn), scale);
        const double p2 = Phi<B>(Distance(in, vertices + (i + 2) * numIn, numIn), scale);
        const double p3 = Phi<B>(Distance(in, vertices + (i + 3) * numIn, numIn), scale);
        const double* w0 = weights + i * outputs;
        const double* w1 = w0 + outputs;
        const double* w2 = w1 + outputs;
        const double* w3 = w2 + outputs;
        for (size_t k = 0; k < outputs; ++k) acc[k] += (w0[k] * p0 + w1[k] * p1) + (w2[k] * p2 + w3[k] * p3);
    }
    for (; i < numVertices; ++i) {
        const double p = Phi<B>(Distance(in, vertices + i * numIn, numIn), scale);
        const double* w = weights + i * outputs;
        for (size_t k = 0; k < outputs; ++k) acc[k] += w[k] * p;
    }
}

// The weighted kernel sum over every vertex into out, which starts at zero;
// a spectrum's 36 outputs are summed in a local array.
template <uint32_t B>
void KernelSum(const double* in, const double* vertices, const double* weights, size_t numIn,
               size_t numOut, size_t numVertices, double scale, double* out) {
    constexpr size_t kSpectrum = qvMDRadialBasisFunction::kMaxOutChannels;
    if (numOut == kSpectrum) {
        double acc[kSpectrum] = {};
        KernelSumInto<B, kSpectrum>(in, vertices, weights, numIn, numOut, numVertices, scale, acc);
        // This branch overwrites out, while the other adds to it and so depends on the zeros the
        // caller has put there.
        for (size_t k = 0; k < kSpectrum; ++k) out[k] = acc[k];
    } else {
        KernelSumInto<B, 0>(in, vertices, weights, numIn, numOut, numVertices, scale, out);
    }
}

}  // namespace

qvMDRadialBasisFunction::qvMDRadialBasisFunction() = default;

qvMDRadialBasisFunction::qvMDRadialBasisFunction(const qvMDRadialBasisFunction& other) = default;

qvMDRadialBasisFunction& qvMDRadialBasisFunction::operator=(const qvMDRadialBasisFunction& other) =
    default;

qvMDRadialBasisFunction::~qvMDRadialBasisFunction() = default;

// Changes the counts alone. The vertex and weight lists keep their length, and HoldsFit tells
// whether they still match.
void qvMDRadialBasisFunction::SetDimensions(const uint32_t& numIn, const uint32_t& numOut,
                                            const uint32_t& vertices) {
    if (numIn > kMaxInChannels || numOut > kMaxOutChannels) {
        throw qvArgumentOutOfRangeException("Too many channels specified", QV_HERE);
    }
    numInChannels = numIn;
    numOutChannels = numOut;
    numVertices = vertices;
}

void qvMDRadialBasisFunction::SetBasisFunction(uint32_t basis, double scale) {
    // Written as a negation so that a NaN scale is refused too.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        throw qvArgumentOutOfRangeException("Invalid radius specified", QV_HERE);
    }
    rbfBasis = basis;
    rbfScale = scale;
    // The stored weights were solved for the previous basis and scale and mean nothing with the
    // new ones.
    DiscardFit();
    // Called for its exception on an unknown basis; the value is not used.
    EvaluateBasis(0.0);
}

void qvMDRadialBasisFunction::SetLambda(double value) {
    // NaN would pass both comparisons of the clamp and be stored, so it is refused first.
    if (std::isnan(value)) {
        throw qvArgumentInvalidException("Invalid lambda specified", QV_HERE);
    }
    // Clamped to 0 .. 1 without an error: -0.2 becomes 0 and 1.5 becomes 1.
    lambda = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    DiscardFit();
}

// Chooses the basis per call, which suits the fit; Evaluate chooses once per point and runs its
// loop on the fixed template.
double qvMDRadialBasisFunction::EvaluateBasis(double r) const {
    switch (rbfBasis) {
        case kMultiquadric:
            return Phi<kMultiquadric>(r, rbfScale);
        case kThinPlateSpline:
            return Phi<kThinPlateSpline>(r, rbfScale);
        case kGaussian:
            return Phi<kGaussian>(r, rbfScale);
        case kInverseMultiquadric:
            return Phi<kInverseMultiquadric>(r, rbfScale);
        case kCubic:
            return Phi<kCubic>(r, rbfScale);
        default:
            ThrowUnknownBasis();
    }
}

// Leaves the channel counts, basis, scale and lambda as they are. With no vertices left, Evaluate
// gives zeros instead of throwing.
void qvMDRadialBasisFunction::DiscardFit() {
    numVertices = 0;
    mxInPts.clear();
    mxWeights.clear();
}

// The products are formed in size_t, so that two 32-bit counts do not wrap before the comparison.
// Five vertices with 3 inputs and 36 outputs need 15 and 180 entries.
bool qvMDRadialBasisFunction::HoldsFit() const {
    return mxInPts.size() == size_t(numVertices) * numInChannels &&
           mxWeights.size() == size_t(numVertices) * numOutChannels;
}

// Builds the regularised kernel matrix, factors it once and solves for all outputs together. The
// new vertices and weights stay in local lists until they have passed the last check.
void qvMDRadialBasisFunction::Fit(const std::vector<std::vector<double>>& inputs,
                                  const std::vector<std::vector<double>>& outputs) {
    if (inputs.empty() || inputs.size() != outputs.size()) ThrowDimensionMismatch();
    // The kernel matrix and its factors take 16 N^2 bytes and the solve N^3
    // steps: refused before anything is allocated.
    if (inputs.size() > kMaxFitVertices) {
        throw qvArgumentOutOfRangeException(
            "Too many vertices specified (" + std::to_string(inputs.size()) + ", at most " +
                std::to_string(kMaxFitVertices) + ")",
            QV_HERE);
    }
    // The refusals above leave an earlier fit in place; a failure from here on loses it.
    DiscardFit();
    // A length above 32 bits becomes UINT32_MAX, which SetDimensions refuses, instead of wrapping
    // to a small count that it would accept.
    const uint32_t numIn = uint32_t(std::min<size_t>(inputs.front().size(), UINT32_MAX));
    const uint32_t numOut = uint32_t(std::min<size_t>(outputs.front().size(), UINT32_MAX));
    // Sets numVertices while both lists are still empty. If a later step throws, HoldsFit is false
    // for non-zero channel counts and Evaluate throws rather than returning zeros.
    SetDimensions(numIn, numOut, uint32_t(inputs.size()));
    // The rows are joined into one list without separators, so a row of another length would shift
    // the vertices after it.
    for (const auto& row : inputs)
        if (row.size() != numInChannels) ThrowDimensionMismatch();
    for (const auto& row : outputs)
        if (row.size() != numOutChannels) ThrowDimensionMismatch();
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!qvAllFinite(inputs[i]) || !qvAllFinite(outputs[i])) {
            throw qvArgumentInvalidException("Fit data holds a value that is not finite", QV_HERE);
        }
    }
    EvaluateBasis(0.0);  // an unknown basis fails before any work

    const Eigen::Index n = Eigen::Index(numVertices);
    std::vector<double> points;
    points.reserve(size_t(n) * numInChannels);
    for (const auto& row : inputs) points.insert(points.end(), row.begin(), row.end());

    Eigen::MatrixXd kernel(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const double* xj = points.data() + size_t(j) * numInChannels;
        // The distance is the same in both directions, so the lower triangle is computed and
        // mirrored.
        for (Eigen::Index i = j; i < n; ++i) {
            const double* xi = points.data() + size_t(i) * numInChannels;
            double sum = 0.0;
            for (uint32_t c = 0; c < numInChannels; ++c) sum += (xi[c] - xj[c]) * (xi[c] - xj[c]);
            const double phi = EvaluateBasis(std::sqrt(sum));
            kernel(i, j) = phi;
            kernel(j, i) = phi;
        }
        // Added once the column is filled; later columns do not touch this entry. Two vertices at
        // distance 3 with the multiquadric, scale 4 and lambda 0.1 give the rows (1.1, 1.25) and
        // (1.25, 1.1).
        kernel(j, j) += lambda;
    }
    Eigen::MatrixXd rhs(n, Eigen::Index(numOutChannels));
    for (Eigen::Index i = 0; i < n; ++i)
        for (uint32_t k = 0; k < numOutChannels; ++k) rhs(i, k) = outputs[size_t(i)][k];

    // Pivoting is needed: the thin plate spline and the cubic are 0 at distance 0, so with lambda
    // 0 the whole diagonal is zero. This factorisation does not report a singular matrix, hence
    // the condition estimate that follows.
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(kernel);
    // A numerically singular kernel matrix gives weights that are rounding
    // noise; so does one whose entries overflowed.
    const double rcond = lu.rcond();
    // The negated comparison also catches a NaN estimate.
    if (!(rcond >= std::numeric_limits<double>::epsilon())) {
        throw qvArithmeticException(
            "Kernel matrix is singular (equal vertices, or a basis and scale that cannot "
            "separate them)",
            QV_HERE);
    }
    const Eigen::MatrixXd weights = lu.solve(rhs);
    // Copied entry by entry because Eigen stores this matrix by column, while KernelSumInto
    // expects the outputs of one vertex side by side.
    std::vector<double> w(size_t(n) * numOutChannels);
    for (Eigen::Index i = 0; i < n; ++i)
        for (uint32_t k = 0; k < numOutChannels; ++k)
            w[size_t(i) * numOutChannels + k] = weights(i, k);
    if (!qvAllFinite(w)) {
        throw qvArithmeticException("Kernel matrix solve gave weights that are not finite",
                                    QV_HERE);
    }
    // Nothing after the checks can fail: the swaps hand over the memory without copying.
    mxInPts.swap(points);
    mxWeights.swap(w);
}

void qvMDRadialBasisFunction::Evaluate(const std::vector<double>& in, std::vector<double>& out) const {
    // The lengths are capped rather than cut to 32 bits, so an oversized list cannot pass as one
    // with a matching small count.
    Evaluate(in.data(), uint32_t(std::min<size_t>(in.size(), UINT32_MAX)), out.data(),
             uint32_t(std::min<size_t>(out.size(), UINT32_MAX)));
}

void qvMDRadialBasisFunction::Evaluate(const double* in, uint32_t numIn, double* out,
                                       uint32_t numOut) const {
    if (numIn != numInChannels || numOut != numOutChannels) {
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    }
    // in and out must not overlap: the point is read after this loop has cleared the output.
    // KernelSum also needs these zeros to add to.
    for (uint32_t k = 0; k < numOut; ++k) out[k] = 0.0;
    // Without vertices the sum is empty, and the zeros just written are the result.
    if (numVertices == 0) return;
    // Catches dimensions that were set without a matching fit, before the kernel loops index the
    // lists by those counts.
    if (!HoldsFit()) {
        throw qvInvalidOperationException(
            "Radial basis function holds no fit for its dimensions; fit or load it first", QV_HERE);
    }
    // A NaN or infinite coordinate would otherwise spread through the distances into the outputs.
    for (uint32_t c = 0; c < numIn; ++c) {
        if (!std::isfinite(in[c])) {
            throw qvArgumentInvalidException("Evaluation point holds a value that is not finite",
                                             QV_HERE);
        }
    }
    const size_t n = numVertices;
    // The basis is resolved here, outside the loop over vertices, so that the kernel is compiled
    // into each loop.
    switch (rbfBasis) {
        case kMultiquadric:
            KernelSum<kMultiquadric>(in, mxInPts.data(), mxWeights.data(), numInChannels,
                                     numOutChannels, n, rbfScale, out);
            break;
        case kThinPlateSpline:
            KernelSum<kThinPlateSpline>(in, mxInPts.data(), mxWeights.data(), numInChannels,
                                        numOutChannels, n, rbfScale, out);
            break;
        case kGaussian:
            KernelSum<kGaussian>(in, mxInPts.data(), mxWeights.data(), numInChannels,
                                 numOutChannels, n, rbfScale, out);
            break;
        case kInverseMultiquadric:
            KernelSum<kInverseMultiquadric>(in, mxInPts.data(), mxWeights.data(), numInChannels,
                                            numOutChannels, n, rbfScale, out);
            break;
        case kCubic:
            KernelSum<kCubic>(in, mxInPts.data(), mxWeights.data(), numInChannels,
                              numOutChannels, n, rbfScale, out);
            break;
        default:
            ThrowUnknownBasis();
    }
}

void qvMDRadialBasisFunction::Save(qvDictionary& dictionary) const {
    CheckMDRadialBasisFunction(dictionary.AddUInt32("id", kClassCode));
    CheckMDRadialBasisFunction(dictionary.AddUInt32("version", kVersion));
    CheckMDRadialBasisFunction(dictionary.AddSInt32("numInChannels", int32_t(numInChannels)));
    CheckMDRadialBasisFunction(dictionary.AddSInt32("numOutChannels", int32_t(numOutChannels)));
    CheckMDRadialBasisFunction(dictionary.AddSInt32("numVertices", int32_t(numVertices)));
    CheckMDRadialBasisFunction(dictionary.AddDoubleList("mxWeights", mxWeights, true));
    std::vector<std::vector<double>> rows;
    // With zero input channels the division below would fail and the loop would not advance.
    if (numInChannels > 0) {
        rows.reserve(mxInPts.size() / numInChannels);
        for (size_t i = 0; i + numInChannels <= mxInPts.size(); i += numInChannels)
            rows.emplace_back(mxInPts.begin() + ptrdiff_t(i),
                              mxInPts.begin() + ptrdiff_t(i + numInChannels));
    }
    // Load requires these rows even when the binary list is present, and checks their number and
    // length against the counts.
    CheckMDRadialBasisFunction(dictionary.AddDouble2DList("mxInPts", rows));
    // The text form gives doubles six decimals: the vertices also go as one
    // binary list, and lambda and the scale as binary doubles, so that a
    // saved fit comes back bit for bit.
    CheckMDRadialBasisFunction(dictionary.AddDoubleList(kExactVerticesKey, mxInPts, true));
    CheckMDRadialBasisFunction(dictionary.AddDouble("lambda", lambda, true));
    CheckMDRadialBasisFunction(dictionary.AddSInt32("rbfBasis", int32_t(rbfBasis)));
    CheckMDRadialBasisFunction(dictionary.AddDouble("rbfScale", rbfScale, true));
}

void qvMDRadialBasisFunction::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvMDRadialBasisFunction dictionary version", QV_HERE);
    }
    auto malformed = [] {
        return qvFileFormatException("qvMDRadialBasisFunction dictionary malformed", QV_HERE);
    };
    int32_t numIn = 0, numOut = 0, vertices = 0, basis = 0;
    const std::vector<double>* weights = nullptr;
    const std::vector<std::vector<double>>* points = nullptr;
    double ridge = 0.0, scale = 0.0;
    // The getters fill locals, so an entry that cannot be read is refused before the object
    // changes.
    if (dictionary.GetSInt32("numInChannels", numIn) != 0 ||
        dictionary.GetSInt32("numOutChannels", numOut) != 0 ||
        dictionary.GetSInt32("numVertices", vertices) != 0 ||
        dictionary.GetDoubleList("mxWeights", weights) != 0 || weights == nullptr ||
        dictionary.GetDouble2DList("mxInPts", points) != 0 || points == nullptr ||
        dictionary.GetDouble("lambda", ridge) != 0 ||
        dictionary.GetSInt32("rbfBasis", basis) != 0 ||
        dictionary.GetDouble("rbfScale", scale) != 0)
        throw malformed();
    // The exact vertices of newer files; older ones hold the rows alone.
    const std::vector<double>* exact = nullptr;
    const int32_t exactStatus = dictionary.GetDoubleList(kExactVerticesKey, exact);
    // An absent key alone falls back to the rows; another error status makes the dictionary
    // malformed.
    if (exactStatus == qvDictionaryKeyNotFound)
        exact = nullptr;
    else if (exactStatus != 0 || exact == nullptr)
        throw malformed();

    if (std::isnan(ridge)) throw malformed();
    // The same clamp as in SetLambda, done here so that NaN is reported as a malformed dictionary
    // instead of an invalid argument.
    lambda = ridge < 0.0 ? 0.0 : (ridge > 1.0 ? 1.0 : ridge);
    DiscardFit();
    // Must come before SetDimensions: it discards the fit and with it numVertices, which would
    // undo the count just loaded.
    SetBasisFunction(uint32_t(basis), scale);
    // The counts are read as signed numbers. A negative channel count turns into a very large
    // unsigned one and is refused here: -1 becomes 4294967295.
    SetDimensions(uint32_t(numIn), uint32_t(numOut), uint32_t(vertices));

    auto badLength = [] { return qvArgumentInvalidException("Incorrect buffer length", QV_HERE); };
    // The length checks come before the lists are stored. If one fails, numVertices is set but the
    // lists are empty, the state in which HoldsFit refuses non-zero channel counts.
    if (weights->size() != size_t(numOutChannels) * numVertices) throw badLength();
    if (points->size() != numVertices) throw badLength();
    for (const auto& row : *points)
        if (row.size() != numInChannels) throw badLength();
    // Length and finiteness are checked, but not whether this list agrees with the rows; where
    // both exist, the binary list is the one used.
    if (exact != nullptr && exact->size() != size_t(numInChannels) * numVertices) throw badLength();
    if (!qvAllFinite(*weights)) throw malformed();
    for (const auto& row : *points)
        if (!qvAllFinite(row)) throw malformed();
    if (exact != nullptr && !qvAllFinite(*exact)) throw malformed();

    mxWeights = *weights;
    if (exact != nullptr) {
        mxInPts = *exact;
        return;
    }
    mxInPts.reserve(size_t(numVertices) * numInChannels);
    // Flattens the rows into the layout Evaluate reads: coordinate c of vertex i at i *
    // numInChannels + c.
    for (const auto& row : *points) mxInPts.insert(mxInPts.end(), row.begin(), row.end());
}
