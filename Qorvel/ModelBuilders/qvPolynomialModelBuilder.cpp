/*
 * Fits polynomials in the device values to the Lab values of a measured chart and returns them as
 * a forward model. Build passes the patches through the discontinuity curves when there are any,
 * copies them into the sample members and hands over to FitModel. The fit takes one stage, or two:
 * first products of distinct channels, then a fuller polynomial steered by the first one's slopes
 * where the chart has gaps. From six channels on, the second stage corrects device values instead
 * of Lab values. The fitting methods read the channel count, samples and paper patches from
 * members, so those must be set first.
 */
#include "ModelBuilders/qvPolynomialModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvSingularValueDecomposition.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// Marks "no such tuple" both in FindExponentTuple's result and in a derivative record's source,
// where readers skip it.
constexpr uint32_t kPolyBuilderNoTuple = 0xFFFFFFFFu;

bool qvPolyBuilderAllAt(const qvDeviceCoord& x, uint32_t n, double value) {
    qvDeviceCoord reference(n);
    for (uint32_t c = 0; c < n; ++c) reference[c] = value;
    return x == reference;
}

// Sum of absolute channel differences. Lengths are not checked, so both lists must hold at least n
// values; for samples, the channel check in Build guarantees this before any fit starts.
double qvPolyBuilderL1(const qvDeviceCoord& a, const qvDeviceCoord& b, uint32_t n) {
    // The nearest-patch scans call this once a patch: the values are read
    // from the lists themselves.
    const double* pa = a.GetCoords().data();
    const double* pb = b.GetCoords().data();
    double d = 0.0;
    for (uint32_t c = 0; c < n; ++c) d += std::fabs(pa[c] - pb[c]);
    return d;
}

}  // namespace

// Linear search through the first count tuples, comparing only the leading length exponents.
// Tuples too short to compare are passed over, and the sentinel comes back when nothing matches.
uint32_t FindExponentTuple(uint32_t count, uint32_t length,
                           const std::vector<qvPolynomial::Tuple>& tuples,
                           const qvPolynomial::Tuple& target) {
    const size_t limit = std::min<size_t>(count, tuples.size());
    for (size_t i = 0; i < limit; ++i) {
        const qvPolynomial::Tuple& tuple = tuples[i];
        if (tuple.size() < length || target.size() < length) continue;
        if (std::equal(tuple.begin(), tuple.begin() + length, target.begin())) {
            return static_cast<uint32_t>(i);
        }
    }
    return kPolyBuilderNoTuple;
}

// Gives solids more pull on the fit than tints: 25 with every channel full, 10 when no channel
// lies strictly between 0 and 1, otherwise 1. With four channels, (1,1,1,1) gets 25, (1,0,0,1)
// gets 10 and (1,0.5,0,0) gets 1. The weight multiplies both sides of a row, so in the squared
// error it counts squared: 10 acts as 100.
std::vector<double> ComputePatchWeights(const std::vector<qvDeviceCoord>& coords) {
    std::vector<double> weights(coords.size(), 1.0);
    if (coords.empty()) return weights;
    const uint32_t n = coords[0].GetNumChannels();
    for (size_t i = 0; i < coords.size(); ++i) {
        if (qvPolyBuilderAllAt(coords[i], n, 1.0)) {
            weights[i] = 25.0;
            continue;
        }
        bool tint = false;
        for (uint32_t c = 0; c < coords[i].GetNumChannels(); ++c) {
            if (coords[i][c] > 0.0 && coords[i][c] < 1.0) tint = true;
        }
        if (!tint) weights[i] = 10.0;
    }
    return weights;
}

// Turns three coefficient lists into one triple per monomial, so a slope can be summed for L, a
// and b in one pass. The polynomials must share one tuple order; a shorter second or third list
// makes at() throw.
std::vector<qvLabTriple> LabCoefficientTriples(const std::vector<qvPolynomial>& polynomials) {
    std::vector<qvLabTriple> triples;
    if (polynomials.size() < 3) return triples;
    const size_t t = polynomials[0].GetCoefficients().size();
    triples.resize(t);
    for (size_t i = 0; i < t; ++i) {
        triples[i] = {polynomials[0].GetCoefficients()[i], polynomials[1].GetCoefficients().at(i),
                      polynomials[2].GetCoefficients().at(i)};
    }
    return triples;
}

// The same regrouping for device values: entry i holds, for each output channel, the coefficient
// of monomial i.
std::vector<qvDeviceCoord> DCsCoefficientCoords(const std::vector<qvPolynomial>& polynomials) {
    std::vector<qvDeviceCoord> coords;
    if (polynomials.empty()) return coords;
    const uint32_t n = static_cast<uint32_t>(polynomials.size());
    const size_t t = polynomials[0].GetCoefficients().size();
    coords.assign(t, qvDeviceCoord(n));
    for (size_t i = 0; i < t; ++i) {
        for (uint32_t c = 0; c < n; ++c) coords[i][c] = polynomials[c].GetCoefficients().at(i);
    }
    return coords;
}

// Only this route switches the two-stage fit on, and only from four channels; a directly
// constructed builder keeps the single stage. The caller receives a raw pointer to a new object.
qvChartBasedModelBuilder* qvPolynomialModelBuilder::CreateForChart(uint32_t channels) {
    auto* builder = new qvPolynomialModelBuilder(3u, 4u);
    builder->m_TwoStageFit = channels >= 4;
    return builder;
}

namespace {

// The comma expression registers the builder as a side effect of initialising this constant, so
// registration happens during static initialisation and needs this object file to be linked in.
const bool kPolyBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kPolynomialBuilder,
                                                 &qvPolynomialModelBuilder::CreateForChart),
     true);

}  // namespace

qvPolynomialModelBuilder::qvPolynomialModelBuilder() : qvPolynomialModelBuilder(3u, 4u) {}

qvPolynomialModelBuilder::qvPolynomialModelBuilder(const uint32_t& maxChannelExponent,
                                                   const uint32_t& maxTotalDegree)
    : m_TwoStageFit(false),
      m_FitIllConditioned(false),
      m_MaxChannelExponent(maxChannelExponent),
      m_MaxTotalDegree(maxTotalDegree),
      m_GridNodesPerChannel(4),
      m_NumPatches(0),
      m_NumChannels(0),
      m_WorkingChart(nullptr),
      m_PaperWhiteLab(),
      m_RidgeWeight(0.005),
      m_Minimizer(new qvLevenbergMarquardt(this)),
      m_TargetLab() {
    // These limits apply to the per-patch searches in FitDeviceValueStage, the one place that runs
    // the minimizer.
    m_Minimizer->maxIterations = 1000;
    m_Minimizer->tolerance = 1e-6;
}

qvPolynomialModelBuilder::~qvPolynomialModelBuilder() = default;

// Objective of the per-patch search: three Lab errors of the first-stage polynomials, then one
// penalty per channel for leaving the patch's own device values. It reads m_TargetLab and
// m_StartDeviceCoord, which must be set before each minimization. Without first-stage polynomials
// the list stays empty. The errors go out through the list; the return value is always 0.
double qvPolynomialModelBuilder::Residuals(const qvParameterVector& parameters,
                                           std::vector<double>& residuals) {
    parameters.GetValues(m_ObjectiveValues);
    residuals.clear();
    if (m_FirstStagePolynomials.size() < 3) return 0.0;
    residuals.push_back(m_TargetLab.L - m_FirstStagePolynomials[0].Evaluate(m_ObjectiveValues));
    residuals.push_back(m_TargetLab.a - m_FirstStagePolynomials[1].Evaluate(m_ObjectiveValues));
    residuals.push_back(m_TargetLab.b - m_FirstStagePolynomials[2].Evaluate(m_ObjectiveValues));
    // Squared, this factor gives a penalty of 10 times the squared shift. Moving one channel by
    // 0.1 costs 0.1, as much as a Lab error of about 0.32, which keeps the search near its start
    // when several ink mixes give the same colour.
    const double root10 = std::sqrt(10.0);
    for (uint32_t j = 0; j < m_NumChannels; ++j) {
        const double start = j < m_StartDeviceCoord.GetNumChannels() ? m_StartDeviceCoord[j] : 0.0;
        const double value = j < m_ObjectiveValues.size() ? m_ObjectiveValues[j] : 0.0;
        residuals.push_back(root10 * (value - start));
    }
    return 0.0;
}

double qvPolynomialModelBuilder::SumOfSquares(const qvParameterVector& parameters) {
    Residuals(parameters, residuals);
    if (residuals.size() < 3) return 0.0;
    double s = residuals[0] * residuals[0] + residuals[1] * residuals[1] +
               residuals[2] * residuals[2];
    for (size_t j = 3; j < residuals.size(); ++j) s += residuals[j] * residuals[j];
    return s;
}

// Walks all radix^n exponent tuples in reflected Gray order, changing one exponent by one each
// step, and keeps those whose sum is within limit. For two channels, radix 3 and limit 2 it keeps
// (0,0), (1,0), (2,0), (1,1), (0,1), (0,2). The all-zero tuple always comes first; the fits rely
// on this when they drop column 0 as the constant term. Results are appended, so the caller passes
// an empty list.
bool qvPolynomialModelBuilder::GenerateExponentTuples(
    uint32_t radix, uint32_t limit, std::vector<qvPolynomial::Tuple>& tuples) const {
    if (radix < 2) return false;
    const uint32_t n = std::max<uint32_t>(m_NumChannels, 1);
    qvPolynomial::Tuple a(n, 0);
    std::vector<uint32_t> focus(n + 1);
    // focus[0] names the next channel to step. The extra entry at n is the stop mark: once
    // focus[0] reads n, every channel has finished its sweep.
    for (uint32_t j = 0; j <= n; ++j) focus[j] = j;
    std::vector<int32_t> direction(n, 1);
    for (;;) {
        uint64_t sum = 0;
        for (uint32_t e : a) sum += e;
        if (sum <= limit) tuples.push_back(a);
        const uint32_t j = focus[0];
        focus[0] = 0;
        if (j == n) break;
        a[j] = static_cast<uint32_t>(static_cast<int64_t>(a[j]) + direction[j]);
        // At either end of its range a channel turns round and hands its focus on to the next one,
        // so a higher channel moves once the lower ones have completed a sweep.
        if (a[j] == 0 || a[j] == radix - 1) {
            direction[j] = -direction[j];
            focus[j] = focus[j + 1];
            focus[j + 1] = j + 1;
        }
    }
    return true;
}

// Tabulates the derivative of every monomial by every channel: block k, slot target says which
// monomial differentiates to basis function target, and with what factor. With the six tuples
// listed for GenerateExponentTuples, (2,0) at index 2 drops to (1,0) at index 1 in channel 0, so
// slot 1 holds factor 2 and source 2.
void qvPolynomialModelBuilder::BuildDerivativeTable(
    const std::vector<qvPolynomial::Tuple>& tuples, std::vector<DerivativeRecord>& records) const {
    const uint32_t n = m_NumChannels;
    const uint32_t t = static_cast<uint32_t>(tuples.size());
    records.assign(static_cast<size_t>(n) * t, DerivativeRecord());
    qvPolynomial::Tuple lowered;
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t i = 0; i < t; ++i) {
            const uint32_t e = tuples[i][k];
            if (e == 0) continue;
            lowered = tuples[i];
            lowered[k] = e - 1;
            const uint32_t target = FindExponentTuple(t, n, tuples, lowered);
            // Lowering an exponent keeps a tuple within both limits, so a generated set contains
            // the lowered tuple; this guards other sets.
            if (target == kPolyBuilderNoTuple) continue;
            // Two different tuples never lower to the same one in a given channel, so no slot is
            // written twice.
            records[static_cast<size_t>(k) * t + target] = {static_cast<double>(e), i};
        }
    }
}

// Evaluates every monomial at x from per-channel power tables, in tuple order. Every exponent must
// be below radix and there must be at least one channel. The tables are a member reused between
// calls, which makes the method unfit for concurrent use on one builder.
bool qvPolynomialModelBuilder::EvaluateBasis(const qvDeviceCoord& x,
                                             const std::vector<qvPolynomial::Tuple>& tuples,
                                             uint32_t radix, std::vector<double>& row) {
    const uint32_t n = m_NumChannels;
    row.assign(tuples.size(), 0.0);
    if (m_BasisPowers.size() < n) m_BasisPowers.resize(n);
    for (uint32_t k = 0; k < n; ++k) {
        std::vector<double>& p = m_BasisPowers[k];
        // Tables grow but never shrink; a call with radix 2 after one with radix 4 refills just
        // the entries it uses.
        if (p.size() < radix) p.resize(radix);
        p[0] = 1.0;
        for (uint32_t e = 1; e < radix; ++e) p[e] = x[k] * p[e - 1];
    }
    for (size_t t = 0; t < tuples.size(); ++t) {
        double v = m_BasisPowers[0][tuples[t][0]];
        for (uint32_t k = 1; k < n; ++k) v *= m_BasisPowers[k][tuples[t][k]];
        row[t] = v;
    }
    return true;
}

// Averages the Lab values of all patches without ink and remembers their sample indices. The fits
// take a non-empty index set as the sign that the constant term is already known, so this must run
// before them.
bool qvPolynomialModelBuilder::FindPaperWhite() {
    m_PaperWhitePatches.clear();
    if (m_SampleDeviceCoords.empty()) return false;
    const uint32_t n = m_SampleDeviceCoords[0].GetNumChannels();
    double sum[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < m_SampleDeviceCoords.size(); ++i) {
        if (!qvPolyBuilderAllAt(m_SampleDeviceCoords[i], n, 0.0)) continue;
        m_PaperWhitePatches.insert(static_cast<uint32_t>(i));
        sum[0] += m_SampleLabs[i].L;
        sum[1] += m_SampleLabs[i].a;
        sum[2] += m_SampleLabs[i].b;
    }
    if (m_PaperWhitePatches.empty()) return false;
    const double count = static_cast<double>(m_PaperWhitePatches.size());
    m_PaperWhiteLab = {sum[0] / count, sum[1] / count, sum[2] / count};
    return true;
}

// Lists the nodes of a regular grid that have no measured patch of their own nearby. Nodes claim
// patches greedily in grid order, and a patch serves one node at most, so a cluster of patches
// cannot cover several nodes. Paper patches take part too.
void qvPolynomialModelBuilder::FindUncoveredGridNodes(std::vector<qvDeviceCoord>& nodes) {
    const uint32_t n = m_NumChannels;
    const uint32_t g = n < 6 ? 4 : 3;
    m_GridNodesPerChannel = g;
    // Half a grid step plus a small margin: about 0.177 with 4 nodes per channel and 0.26 with 3.
    const double radius = 0.5 / (g - 1) + 0.01;
    uint64_t total = 1;
    for (uint32_t c = 0; c < n; ++c) total *= g;
    std::vector<bool> claimed(m_SampleDeviceCoords.size(), false);
    qvDeviceCoord node(n);
    for (uint64_t q = 0; q < total; ++q) {
        // Reads q as a number in base g, channel 0 being the lowest digit. With g = 4, q = 6 has
        // digits 2 and 1, giving 0.667 in channel 0 and 0.333 in channel 1.
        uint64_t rest = q;
        for (uint32_t c = 0; c < n; ++c) {
            node[c] = static_cast<double>(rest % g) / (g - 1);
            rest /= g;
        }
        double best = 1e100;
        double bestMax = 0.0;
        size_t bestIndex = m_SampleDeviceCoords.size();
        for (size_t i = 0; i < m_SampleDeviceCoords.size(); ++i) {
            if (claimed[i]) continue;
            const double d = qvPolyBuilderL1(m_SampleDeviceCoords[i], node, n);
            if (d < best) {
                best = d;
                bestIndex = i;
                // The nearest patch is chosen by summed distance, but coverage is judged by its
                // largest single-channel distance, so both are kept.
                bestMax = 0.0;
                for (uint32_t c = 0; c < n; ++c) {
                    bestMax = std::max(bestMax, std::fabs(m_SampleDeviceCoords[i][c] - node[c]));
                }
                if (d == 0.0) break;
            }
        }
        if (bestIndex < m_SampleDeviceCoords.size() && bestMax <= radius) {
            claimed[bestIndex] = true;
        } else {
            nodes.push_back(node);
        }
    }
}

// On equal distances the earlier patch wins. An empty sample list yields a default triple.
qvLabTriple qvPolynomialModelBuilder::NearestPatchLab(const qvDeviceCoord& x) const {
    double best = 1e100;
    size_t bestIndex = 0;
    for (size_t i = 0; i < m_SampleDeviceCoords.size(); ++i) {
        const double d = qvPolyBuilderL1(m_SampleDeviceCoords[i], x, m_NumChannels);
        if (d < best) {
            best = d;
            bestIndex = i;
            if (d == 0.0) break;
        }
    }
    return m_SampleLabs.empty() ? qvLabTriple() : m_SampleLabs[bestIndex];
}

// Averages repeated measurements of the same device values and falls back to the nearest patch
// when the chart lacks them.
qvLabTriple qvPolynomialModelBuilder::LabAtDeviceCoord(const qvDeviceCoord& x) const {
    double sum[3] = {0.0, 0.0, 0.0};
    size_t count = 0;
    for (size_t i = 0; i < m_SampleDeviceCoords.size(); ++i) {
        if (!(m_SampleDeviceCoords[i] == x)) continue;
        sum[0] += m_SampleLabs[i].L;
        sum[1] += m_SampleLabs[i].a;
        sum[2] += m_SampleLabs[i].b;
        ++count;
    }
    if (count == 0) return NearestPatchLab(x);
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

// Measures how strongly a solid fourth channel dulls the other inks. For every non-empty mix of
// the other channels at full ink it compares chroma without and with channel 3: 60 against 12
// gives a ratio of 5. The result is the mean of the ratios above 1, or 1 when there are none, so
// it is never below 1.
double qvPolynomialModelBuilder::EstimateExpansionFactor() const {
    const uint32_t n = m_NumChannels;
    // Without a fourth (black) channel there is nothing to measure.
    if (n < 4) return 1.0;
    double sum = 0.0;
    uint32_t count = 0;
    const uint32_t subsets = 1u << (n - 1);
    for (uint32_t mask = 1; mask < subsets; ++mask) {
        qvDeviceCoord x(n);
        for (uint32_t k = 0; k + 1 < n; ++k) {
            // Mask bits skip channel 3: bits 0 to 2 map to channels 0 to 2, bit 3 to channel 4 and
            // so on.
            if ((mask >> k) & 1u) x[k <= 2 ? k : k + 1] = 1.0;
        }
        const qvLabTriple a = LabAtDeviceCoord(x);
        x[3] = 1.0;
        const qvLabTriple b = LabAtDeviceCoord(x);
        const double chromaA = std::sqrt(a.a * a.a + a.b * a.b);
        const double chromaB = std::sqrt(b.a * b.a + b.b * b.b);
        if (chromaA > 0.0 && chromaB > 0.0) {
            const double ratio = chromaA / chromaB;
            // When both lookups fall back to the same nearest patch the ratio is exactly 1, and
            // the pair is left out instead of pulling the mean down.
            if (ratio > 1.0) {
                sum += ratio;
                ++count;
            }
        }
    }
    return count == 0 ? 1.0 : sum / count;
}

// Solves the three Lab polynomials together. When paper was measured, its average becomes the
// fixed constant term and x has no column for it, so the fitted curve passes exactly through paper
// white. The matrix rows arrive already weighted, while the targets are weighted here from the
// same list. Size mismatches throw; a failed solve returns false.
bool qvPolynomialModelBuilder::FitLabPolynomials(std::vector<qvPolynomial>& polynomials,
                                                 const std::vector<qvLabTriple>& targets,
                                                 const std::vector<double>& weights,
                                                 const std::vector<qvPolynomial::Tuple>& tuples,
                                                 const qvMatrix& x, uint32_t sampleRows) {
    const bool paperKnown = !m_PaperWhitePatches.empty();
    const size_t skip = paperKnown ? 1 : 0;
    const size_t rows = targets.size();
    if (polynomials.size() < 3 || weights.size() != rows || x.GetRows() != rows ||
        tuples.size() < skip || x.GetColumns() != tuples.size() - skip) {
        throw std::logic_error("Inconsistent sizes in the Lab polynomial fit");
    }
    const qvLabTriple white = paperKnown ? m_PaperWhiteLab : qvLabTriple();
    std::vector<std::vector<double>> y(3, std::vector<double>(rows));
    for (size_t i = 0; i < rows; ++i) {
        // Only sample rows are colours and need paper white taken off. The rows after them are
        // slopes, which a constant does not affect.
        const bool sample = i < sampleRows;
        y[0][i] = weights[i] * (targets[i].L - (sample ? white.L : 0.0));
        y[1][i] = weights[i] * (targets[i].a - (sample ? white.a : 0.0));
        y[2][i] = weights[i] * (targets[i].b - (sample ? white.b : 0.0));
    }
    std::vector<std::vector<double>> solved;
    if (!qvRidgeLeastSquares(x, m_RidgeWeight, y, solved, m_FitIllConditioned)) return false;
    const double whites[3] = {white.L, white.a, white.b};
    std::vector<double> coefficients(tuples.size(), 0.0);
    for (size_t c = 0; c < 3; ++c) {
        // Index 0 is the all-zero tuple, so this is the value at zero ink. The solved coefficients
        // follow from index 1.
        if (paperKnown) coefficients[0] = whites[c];
        std::copy(solved[c].begin(), solved[c].end(), coefficients.begin() + skip);
        polynomials[c].SetTerms(tuples, coefficients);
        SetProgress(30.0 + 20.0 * c);
    }
    return true;
}

// Counterpart of FitLabPolynomials for device values, with one polynomial per channel. With known
// paper the constant term stays 0, so zero ink maps exactly to zero ink and the targets need no
// offset.
bool qvPolynomialModelBuilder::FitDCsPolynomials(std::vector<qvPolynomial>& polynomials,
                                                 const std::vector<qvDeviceCoord>& targets,
                                                 const std::vector<double>& weights,
                                                 const std::vector<qvPolynomial::Tuple>& tuples,
                                                 const qvMatrix& x) {
    const bool paperKnown = !m_PaperWhitePatches.empty();
    const size_t skip = paperKnown ? 1 : 0;
    const size_t rows = targets.size();
    const uint32_t n = m_NumChannels;
    if (polynomials.size() < n || weights.size() != rows || x.GetRows() != rows ||
        tuples.size() < skip || x.GetColumns() != tuples.size() - skip) {
        throw std::logic_error("Inconsistent sizes in the device-value polynomial fit");
    }
    std::vector<std::vector<double>> y(n, std::vector<double>(rows));
    for (size_t i = 0; i < rows; ++i) {
        for (uint32_t c = 0; c < n; ++c) y[c][i] = weights[i] * targets[i][c];
    }
    std::vector<std::vector<double>> solved;
    if (!qvRidgeLeastSquares(x, m_RidgeWeight, y, solved, m_FitIllConditioned)) return false;
    std::vector<double> coefficients(tuples.size(), 0.0);
    for (uint32_t c = 0; c < n; ++c) {
        std::copy(solved[c].begin(), solved[c].end(), coefficients.begin() + skip);
        polynomials[c].SetTerms(tuples, coefficients);
    }
    return true;
}

// Writes one weighted row per sample from row 0 on, leaving out the first skip basis columns.
void qvPolynomialModelBuilder::FillSampleRows(qvMatrix& matrix,
                                              const std::vector<qvDeviceCoord>& samples,
                                              const std::vector<double>& weights,
                                              const std::vector<qvPolynomial::Tuple>& tuples,
                                              uint32_t radix, uint32_t skip) {
    std::vector<double> row;
    for (size_t i = 0; i < samples.size(); ++i) {
        EvaluateBasis(samples[i], tuples, radix, row);
        for (size_t j = skip; j < tuples.size(); ++j) {
            matrix(static_cast<uint32_t>(i), static_cast<uint32_t>(j - skip)) = weights[i] * row[j];
        }
    }
}

// Adds rows that ask for a given slope at each node, one per channel and node. The matching
// targets must be appended in the same order, all nodes of channel 0 first, and with the same
// weight.
void qvPolynomialModelBuilder::FillConstraintRows(qvMatrix& matrix, uint32_t firstRow,
                                                  const std::vector<qvDeviceCoord>& nodes,
                                                  const std::vector<qvPolynomial::Tuple>& tuples,
                                                  uint32_t radix, uint32_t skip, double weight) {
    std::vector<DerivativeRecord> records;
    BuildDerivativeTable(tuples, records);
    const size_t t = tuples.size();
    const size_t p = nodes.size();
    std::vector<double> basis;
    for (uint32_t c = 0; c < m_NumChannels; ++c) {
        for (size_t q = 0; q < p; ++q) {
            EvaluateBasis(nodes[q], tuples, radix, basis);
            const uint32_t r = firstRow + static_cast<uint32_t>(c * p + q);
            for (size_t u = 0; u < t; ++u) {
                const DerivativeRecord& record = records[c * t + u];
                if (record.source == kPolyBuilderNoTuple) continue;
                // The source monomial contains channel c, so it is never the constant at index 0
                // and subtracting skip cannot wrap. Columns without channel c keep the zero the
                // matrix was created with.
                matrix(r, record.source - skip) = record.factor * weight * basis[u];
            }
        }
    }
}

// Chooses the fitting path and stores the result in m_Model, which must already exist. Returns
// false when a solve fails or no term is left to fit; m_Model may then be partly filled, and Build
// discards it.
bool qvPolynomialModelBuilder::FitModel() {
    const uint32_t n = m_NumChannels;
    std::vector<qvPolynomial::Tuple> t2;
    const bool oneStage = !m_TwoStageFit || m_MaxChannelExponent == 2;
    const uint32_t radix2 = m_MaxChannelExponent + 1;

    if (oneStage) {
        if (!GenerateExponentTuples(radix2, m_MaxTotalDegree, t2)) return false;
    }
    // With measured paper k is 1: column 0 is dropped everywhere and the paper patches leave the
    // sample rows, since they would only restate the fixed constant.
    const uint32_t k = FindPaperWhite() ? 1 : 0;
    std::vector<qvDeviceCoord> d;
    std::vector<qvLabTriple> y;
    for (size_t i = 0; i < m_SampleDeviceCoords.size(); ++i) {
        if (m_PaperWhitePatches.count(static_cast<uint32_t>(i)) != 0) continue;
        d.push_back(m_SampleDeviceCoords[i]);
        y.push_back(m_SampleLabs[i]);
    }
    const uint32_t ns = static_cast<uint32_t>(d.size());
    std::vector<double> w = ComputePatchWeights(d);

    if (oneStage) {
        SetProgress(5.0);
        // A basis of nothing but the fixed constant leaves no unknowns to solve for.
        if (t2.size() <= k) return false;
        qvMatrix x2(ns, static_cast<uint32_t>(t2.size() - k), 0.0);
        FillSampleRows(x2, d, w, t2, radix2, k);
        SetProgress(30.0);
        std::vector<qvPolynomial> lab(3);
        if (!FitLabPolynomials(lab, y, w, t2, x2, ns)) return false;
        m_Model->SetLabPolynomials(lab);
        // The colour targets are not scaled on this path; a factor of 0 makes the scale 1 + 0.1 *
        // e * black equal to 1.
        m_Model->m_ExpansionFactor = 0.0;
        SetProgress(100.0);
        return true;
    }

    std::vector<qvPolynomial::Tuple> t1;
    // Exponents of 0 or 1 with no effective degree limit give all 2^n products of distinct
    // channels, 16 for four channels. This small basis is stable enough to supply slopes where
    // patches are missing.
    GenerateExponentTuples(2, n, t1);
    if (t1.size() <= k) return false;
    qvMatrix x1(ns, static_cast<uint32_t>(t1.size() - k), 0.0);
    FillSampleRows(x1, d, w, t1, 2, k);
    m_FirstStagePolynomials.assign(3, qvPolynomial());
    if (!FitLabPolynomials(m_FirstStagePolynomials, y, w, t1, x1, ns)) return false;
    SetProgress(10.0);

    std::vector<qvDeviceCoord> nodes;
    FindUncoveredGridNodes(nodes);
    const double p = static_cast<double>(nodes.size());
    // Slope rows weigh more the more gaps the chart has, shared out over the channels: 60
    // uncovered nodes, 200 patches and 4 channels give 60 / 200 / 4 = 0.075.
    const double nodeWeight = p / static_cast<double>(m_SampleDeviceCoords.size()) / n;
    if (!GenerateExponentTuples(radix2, m_MaxTotalDegree, t2)) return false;
    if (t2.size() <= k) return false;
    // Space for every sample plus one slope row per channel and node. With four channels, channel
    // exponents up to 3 and total degree up to 4, the basis has 66 terms, so 65 columns when paper
    // is known.
    qvMatrix x2(static_cast<uint32_t>(ns + n * nodes.size()), static_cast<uint32_t>(t2.size() - k),
                0.0);
    FillSampleRows(x2, d, w, t2, radix2, k);

    if (n >= 6) return FitDeviceValueStage(t1, t2, k, d, y, w, x1, x2, nodes, nodeWeight);

    if (n >= 4) {
        double e = EstimateExpansionFactor();
        // The cap limits the a and b scale to 1.8 at full black.
        if (e > 8.0) e = 8.0;
        m_Model->m_ExpansionFactor = e;
        for (uint32_t i = 0; i < ns; ++i) {
            // Stretches a and b with the black amount to offset the loss of chroma: e = 5 at half
            // black gives 1.25. L is untouched. The first stage has already been fitted to the
            // unscaled values, and the factor is stored in the model alongside.
            const double f = 1.0 + 0.1 * e * d[i][3];
            y[i].a *= f;
            y[i].b *= f;
        }
    }
    if (!nodes.empty()) {
        const std::vector<qvLabTriple> z = LabCoefficientTriples(m_FirstStagePolynomials);
        std::vector<DerivativeRecord> r1;
        BuildDerivativeTable(t1, r1);
        const size_t size1 = t1.size();
        std::vector<double> basis;
        std::vector<qvLabTriple> slopes(n * nodes.size());
        for (uint32_t c = 0; c < n; ++c) {
            for (size_t q = 0; q < nodes.size(); ++q) {
                EvaluateBasis(nodes[q], t1, 2, basis);
                qvLabTriple s{0.0, 0.0, 0.0};
                for (size_t u = 0; u < size1; ++u) {
                    const DerivativeRecord& record = r1[c * size1 + u];
                    if (record.source == kPolyBuilderNoTuple) continue;
                    // Slope of the first-stage polynomials at the node: each term adds factor
                    // times source coefficient times the lowered monomial's value.
                    const double f = record.factor * basis[u];
                    s.L += f * z[record.source].L;
                    s.a += f * z[record.source].a;
                    s.b += f * z[record.source].b;
                }
                slopes[c * nodes.size() + q] = s;
            }
        }
        FillConstraintRows(x2, ns, nodes, t2, radix2, k, nodeWeight);
        // Targets and weights grow in step with the rows just filled; otherwise the size check in
        // FitLabPolynomials throws. Passing ns there keeps paper white from being subtracted from
        // these slopes.
        for (const qvLabTriple& s : slopes) {
            y.push_back(s);
            w.push_back(nodeWeight);
        }
    }
    SetProgress(30.0);
    std::vector<qvPolynomial> lab(3);
    if (!FitLabPolynomials(lab, y, w, t2, x2, ns)) return false;
    m_Model->SetLabPolynomials(lab);
    SetProgress(100.0);
    return true;
}

// Keeps the first-stage Lab polynomials as they are and fits polynomials that correct the device
// values fed to them. For each patch it searches for nearby device values at which those
// polynomials give the measured Lab, then fits these corrected values over the original ones.
// Slope rows are appended to weights and written into x2, so both are changed for the caller.
bool qvPolynomialModelBuilder::FitDeviceValueStage(
    const std::vector<qvPolynomial::Tuple>& t1, const std::vector<qvPolynomial::Tuple>& t2,
    uint32_t skip, const std::vector<qvDeviceCoord>& samples, const std::vector<qvLabTriple>& labs,
    std::vector<double>& weights, const qvMatrix& x1, qvMatrix& x2,
    const std::vector<qvDeviceCoord>& nodes, double nodeWeight) {
    const uint32_t n = m_NumChannels;
    m_Model->SetLabPolynomials(m_FirstStagePolynomials);
    m_Model->m_ExpansionFactor = 0.0;
    std::vector<qvDeviceCoord> v(samples.size(), qvDeviceCoord(n));
    // Corrected values may overshoot the physical 0 to 1 range by 0.2 on each side, which leaves
    // room to make up for errors of the first stage at solids and paper.
    const std::vector<double> lower(n, -0.2);
    const std::vector<double> upper(n, 1.2);
    const std::vector<qvParameterStatus> status(n, qvParameterBounded);
    std::vector<double> values;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The objective reads these two members, so they are set before every search; the search
        // itself starts at the patch's own device values.
        m_TargetLab = labs[i];
        m_StartDeviceCoord = samples[i];
        qvParameterVector parameters(samples[i].GetCoords());
        parameters.SetBounds(lower, upper);
        parameters.SetStatus(status);
        m_Minimizer->Minimize(parameters);
        parameters.GetValues(values);
        for (uint32_t c = 0; c < n; ++c) v[i][c] = values[c];
    }
    SetProgress(45.0);
    if (!nodes.empty()) {
        std::vector<qvPolynomial> map(n);
        // A preliminary map in the small basis, used just for its slopes. It must be fitted before
        // slope targets are appended, because x1 has sample rows only.
        if (!FitDCsPolynomials(map, v, weights, t1, x1)) return false;
        const std::vector<qvDeviceCoord> q = DCsCoefficientCoords(map);
        std::vector<DerivativeRecord> r1;
        BuildDerivativeTable(t1, r1);
        const size_t size1 = t1.size();
        std::vector<double> basis;
        std::vector<qvDeviceCoord> slopes(n * nodes.size(), qvDeviceCoord(n));
        for (uint32_t c = 0; c < n; ++c) {
            for (size_t p = 0; p < nodes.size(); ++p) {
                EvaluateBasis(nodes[p], t1, 2, basis);
                qvDeviceCoord& s = slopes[c * nodes.size() + p];
                for (size_t u = 0; u < size1; ++u) {
                    const DerivativeRecord& record = r1[c * size1 + u];
                    if (record.source == kPolyBuilderNoTuple) continue;
                    for (uint32_t ch = 0; ch < n; ++ch) {
                        // Adds up how output channel ch changes with input channel c at this node.
                        s[ch] += (record.factor * q[record.source][ch]) * basis[u];
                    }
                }
            }
        }
        FillConstraintRows(x2, static_cast<uint32_t>(samples.size()), nodes, t2,
                           m_MaxChannelExponent + 1, skip, nodeWeight);
        // Same order as the constraint rows, channel first and node second, so targets and matrix
        // rows line up.
        for (const qvDeviceCoord& s : slopes) {
            v.push_back(s);
            weights.push_back(nodeWeight);
        }
    }
    std::vector<qvPolynomial> dcs(n);
    if (!FitDCsPolynomials(dcs, v, weights, t2, x2)) return false;
    m_Model->SetDCsPolynomials(dcs);
    SetProgress(100.0);
    return true;
}

// Appends copies of the patches to the sample lists, so Build has to empty them beforehand. Lists
// longer than the patch count are cut to it; shorter ones throw.
void qvPolynomialModelBuilder::CollectSamples() {
    if (m_WorkingChart == nullptr) return;
    const auto& coords = m_WorkingChart->GetDeviceCoords();
    const auto& labs = m_WorkingChart->GetLabValues();
    const uint32_t count = m_WorkingChart->GetPatchCount();
    if (coords.size() < count || labs.size() < count) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    for (uint32_t p = 0; p < count; ++p) {
        m_SampleDeviceCoords.push_back(coords[p]);
        m_SampleLabs.push_back(labs[p]);
    }
}

// Resets what an earlier build left behind, prepares the samples, fits and wraps the result. An
// empty pointer means there was nothing to fit or the fit failed; inconsistent input throws
// instead.
qvCountedPointer<qvForwardModel> qvPolynomialModelBuilder::Build(const qvChartData& chart) {
    m_NumChannels = chart.GetDeviceSpace().GetNumChannels();
    m_SampleDeviceCoords.clear();
    m_SampleLabs.clear();
    m_PaperWhitePatches.clear();
    m_PaperWhiteLab = qvLabTriple();
    m_FitIllConditioned = false;
    m_FirstStagePolynomials.clear();
    m_Model = qvCountedPointer<qvPolynomialForwardModel>();

    qvCountedPointer<qvChartData> working;
    const qvChartData* source = &chart;
    const qvCountedPointer<qvDeviceCoordTransformation>& curves = m_DiscontinuityTransformation;
    if (!curves.IsEmpty()) {
        if (curves->outputDeviceSpace.GetNumChannels() != m_NumChannels) {
            throw qvArgumentInvalidException("Number of channels in chart does not match curve set",
                                             QV_HERE);
        }
        const uint32_t count = chart.GetPatchCount();
        const auto& coords = chart.GetDeviceCoords();
        const auto& labs = chart.GetLabValues();
        if (coords.size() < count || labs.size() < count) {
            throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
        }
        std::vector<qvDeviceCoord> keptCoords;
        std::vector<qvLabTriple> keptLabs;
        std::vector<std::string> keptIds;
        for (uint32_t p = 0; p < count; ++p) {
            qvDeviceCoord out(curves->outputDeviceSpace.GetNumChannels());
            curves->DeviceToDevice(coords[p], out);
            bool dropped = false;
            for (uint32_t c = 0; c < out.GetNumChannels() && c < coords[p].GetNumChannels(); ++c) {
                // A channel that carried ink but comes out of the curves as exactly 0 would pass
                // for unprinted while its Lab still shows the ink. A patch at 0.01 mapped to 0
                // could even count as paper and tint the average, so it is dropped.
                if (coords[p][c] > 0.0 && out[c] == 0.0) dropped = true;
            }
            if (dropped) continue;
            keptCoords.push_back(out);
            keptLabs.push_back(labs[p]);
            keptIds.push_back(chart.GetSampleId(p));
        }
        working = qvCountedPointer<qvChartData>(new qvChartData(chart.GetReferenceWhite()));
        // Kept coordinates are the curve outputs, so the polynomials are fitted in the space
        // behind the curves.
        if (!keptCoords.empty()) working->SetLabData(chart.GetDeviceSpace(), keptCoords, keptLabs);
        working->SetSampleIds(keptIds);
        source = working.Get();
    }
    // A borrowed pointer, to the caller's chart or to the local working copy; it is cleared once
    // the samples have been copied.
    m_WorkingChart = source;
    m_NumPatches = source->GetPatchCount();
    CollectSamples();
    m_WorkingChart = nullptr;

    qvCountedPointer<qvForwardModel> result;
    if (m_NumChannels == 0 || m_NumPatches == 0 || m_SampleDeviceCoords.empty()) return result;
    // The fit indexes every patch by the chart's channel count, and the distance scans read the
    // raw lists without checking, so a patch of another length must be stopped here.
    for (const qvDeviceCoord& x : m_SampleDeviceCoords) {
        if (x.GetNumChannels() != m_NumChannels) {
            throw qvArgumentInvalidException("Patch channel count differs from the chart's",
                                             QV_HERE);
        }
    }
    m_Model = qvCountedPointer<qvPolynomialForwardModel>(
        new qvPolynomialForwardModel(source->GetDeviceSpace()));
    if (!FitModel()) {
        m_Model = qvCountedPointer<qvPolynomialForwardModel>();
        return result;
    }
    // An ill-conditioned fit is still returned; the log entry is the only sign of it.
    if (m_FitIllConditioned) {
        qvLogger::Log(2, "Polynomial model fit is ill-conditioned: its basis is nearly dependent "
                         "on this chart");
    }
    // Has to follow the fit, which gives the model its polynomials and expansion factor.
    m_Model->SetMediaWhiteFromModel();
    if (curves.IsEmpty()) return m_Model;
    // The polynomials expect values that have passed the curves, so the curves go in front of the
    // model and callers can use the chart's original device values.
    return qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(curves, m_Model));
}
