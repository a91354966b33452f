/*
 * Rebuilds the three BToA tables of a CMYK profile so that near-neutral colours print with black.
 * Modify drives the work: it derives a forward model from the profile, makes input curves that
 * crowd grid nodes around a* = b* = 0, resamples each table behind those curves, then re-separates
 * the nodes that break the pure-black rule. The helpers at the top invert curves and measure and
 * enforce a table's ink limit; resampling and re-separation share them. Grid values are stored
 * ahead of the output curves, so ink amounts pass through those curves to be judged and back
 * through their inverses to be stored.
 */
#include "ProfileBuilders/qvModifyProfileNeutralToKOnly.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ColorantConstraints/qv1DCompositeSolutionRegion.h"
#include "ColorantConstraints/qv1DPureBlackLabConstraint.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "Minimization/qvParameterVector.h"
#include "PointInversion/qv1DContinuation.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"

// Symmetric about entry 25, which is exactly 50000, so the middle node falls on the neutral axis.
// On an a* or b* axis about 256 units long, the nodes beside it are 118 steps or about 0.3 units
// away, while the outermost interval of 7498 steps spans about 19.
const uint32_t qvModifyProfileNeutralToKOnly::kNodePositions[51] = {
    0,     7498,  13451, 18333, 22445, 25987, 29097, 31874, 34392, 36706, 38859, 40887, 42748,
    44300, 45573, 46602, 47417, 48053, 48541, 48894, 49183, 49413, 49607, 49765, 49882, 50000,
    50118, 50235, 50393, 50587, 50817, 51106, 51459, 51947, 52583, 53398, 54427, 55700, 57252,
    59113, 61141, 63294, 65608, 68126, 70903, 74013, 77555, 81667, 86549, 92502, 100000};

namespace {

typedef qvCountedPointer<const qvICCLookupTableTag> NeutralKConstTable;

constexpr uint32_t kNeutralKB2A[3] = {0x42324130u, 0x42324131u, 0x42324132u};  // 'B2A0', 'B2A1', 'B2A2'

// A curve tag as knots: a sampled 'curv' of two or more points as it is,
// anything else sampled at 256 positions.
void NeutralKCurveKnots(const qvICCCurveFunctionTag& curve, std::vector<double>& x, std::vector<double>& y) {
    // A 'curv' with no points is the identity and one with a single point is a gamma value, so
    // neither has samples to use as knots; both are evaluated like a parametric curve.
    const qvICCCurveTag* sampled = dynamic_cast<const qvICCCurveTag*>(&curve);
    if (sampled != nullptr && sampled->GetPointCount() >= 2) {
        y = sampled->GetPoints();
    } else {
        y.resize(256);
        for (uint32_t k = 0; k < 256; ++k) y[k] = curve.Evaluate(k / 255.0);
    }
    x.resize(y.size());
    for (size_t k = 0; k < y.size(); ++k) x[k] = k / (y.size() - 1.0);
}

// The inverse of a curve from value to position.
qv1DLinearInterpolator NeutralKInverse(const std::vector<double>& x, const std::vector<double>& y) {
    // Values become the knots and positions the results: a curve that takes 0.25 to 0.5 gives an
    // inverse that takes 0.5 to 0.25.
    qv1DLinearInterpolator inverse;
    inverse.SetKnots(y, x);
    return inverse;
}

// The inverse of an output curve from device value to table value over its
// rising part: a flat run of 0 at its start and of 1 at its end keeps only
// its inner end. No curve is the identity.
qv1DLinearInterpolator NeutralKOutputInverse(const qvICCConstCurveFunctionTagPtr& curve) {
    if (curve.IsEmpty()) {
        const std::vector<double> identity{0.0, 1.0};
        return NeutralKInverse(identity, identity);
    }
    std::vector<double> x, y;
    NeutralKCurveKnots(*curve, x, y);
    const size_t n = y.size();
    // Values 0, 0, 0.5, 1, 1 give first = 1 and last = 3, so the knots kept are 0, 0.5, 1 and
    // device value 0 has one table value instead of a whole run. A curve that never touches 0 or 1
    // keeps its full length at that end.
    size_t first = 0, last = n - 1;
    for (size_t k = 1; k < n; ++k)
        if (y[k - 1] == 0.0 && y[k] != 0.0) first = k - 1;
    for (size_t k = 1; k < n; ++k)
        if (y[k - 1] != 1.0 && y[k] == 1.0) last = k;
    // Happens when the curve reaches 1 for the last time before it leaves 0 for the last time, so
    // no rising stretch lies between the two.
    if (last <= first) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    return NeutralKInverse(std::vector<double>(x.begin() + first, x.begin() + last + 1),
                           std::vector<double>(y.begin() + first, y.begin() + last + 1));
}

// The largest ink sum over a table's nodes, through its output curves.
double NeutralKInkLimit(const qvICCLookupTableTag& tag) {
    std::vector<double> v;
    tag.GetCLUT()->GetValues(v);
    const uint32_t n = tag.GetNumOutputs();
    std::vector<qvICCConstCurveFunctionTagPtr> curves(n);
    if (tag.HasOutputCurves())
        for (uint32_t c = 0; c < n; ++c) curves[c] = tag.GetOutputCurve(static_cast<uint8_t>(c));
    double limit = 0.0;
    // Values lie node by node with n outputs each, so each step of o covers the inks of one node.
    for (size_t o = 0; o + n <= v.size(); o += n) {
        double sum = 0.0;
        for (uint32_t c = 0; c < n; ++c) sum += curves[c].IsEmpty() ? v[o + c] : curves[c]->Evaluate(v[o + c]);
        limit = std::max(limit, sum);
    }
    return limit;
}

// Device values over the ink limit give up cyan, magenta and yellow in
// proportion, black held (black alone over it is cut to it). The pure-black
// bounds only cap those three, so they still hold.
void NeutralKKeepInkLimit(double limit, qvDeviceCoord& d) {
    // With a limit of 3.0, inks 0.9, 0.9, 0.9 and black 0.6 sum to 3.3. The colours may keep 2.4
    // of their 2.7, a scale of 0.889, and each becomes 0.8.
    const double colour = d[0] + d[1] + d[2];
    if (colour + d[3] <= limit) return;
    if (d[3] >= limit) {
        d[0] = d[1] = d[2] = 0.0;
        d[3] = std::max(limit, 0.0);
        return;
    }
    // The division cannot meet a zero: the sum is over the limit here while black alone is under
    // it, so colour is positive.
    const double scale = (limit - d[3]) / colour;
    for (uint32_t c = 0; c < 3; ++c) d[c] *= scale;
}

}  // namespace

// Each curve takes an encoded Lab value to a grid position. Below version 4 the L* curve ends
// early and the neutral point is encoded differently, so the major version in the top byte selects
// the numbers.
std::vector<qvICCCurveTagPtr> qvModifyProfileNeutralToKOnly::CreateInputCurves(const uint32_t& profileVersion) {
    const bool v2 = (profileVersion >> 24) < 4;
    // In the older 16-bit Lab encoding L* 100 is 65280 of 65535, which is 256/257. The curve
    // reaches 1 there, so paper white falls on the last lightness node and codes above it share
    // that node.
    const double edge = 256.0 / 257.0;
    qv1DLinearInterpolator lightness;
    lightness.SetKnots(std::vector<double>{0.0, edge, 1.0},
                       v2 ? std::vector<double>{0.0, 1.0, 1.0} : std::vector<double>{0.0, edge, 1.0});
    // The code of a* = b* = 0: 32768 of 65535 in the older encoding, 128 of 255 in the newer. The
    // interpolator below bends the node positions so that their middle, 0.5, lands on this code.
    const double c = v2 ? 32768.0 / 65535.0 : 128.0 / 255.0;
    qv1DHermiteInterpolator neutral;
    neutral.SetKnots(std::vector<double>{0.0, 0.5, 1.0}, std::vector<double>{0.0, c, 1.0});
    std::vector<double> x(51), y(51);
    // Node i sits at code x[i] and grid position i / 50, so interpolating y over x gives the input
    // curve. Entry 25 pairs the neutral code with 0.5, the centre node of a 51-point axis.
    for (uint32_t i = 0; i < 51; ++i) {
        x[i] = neutral.Evaluate(kNodePositions[i] / 100000.0);
        y[i] = i / 50.0;
    }
    qv1DHermiteInterpolator placement;
    placement.SetKnots(x, y);
    std::vector<double> L(515), ab(515);
    // 514 intervals are twice 257, so sample 512 falls exactly on 256/257 and the corner of the
    // older L* curve is kept without rounding it off. The chroma curve is clamped because the
    // smooth interpolation may stray past its ends.
    for (uint32_t u = 0; u < 515; ++u) {
        const double s = u / 514.0;
        L[u] = lightness.Evaluate(s);
        ab[u] = std::clamp(placement.Evaluate(s), 0.0, 1.0);
    }
    return {qvICCCurveTag::Create(L), qvICCCurveTag::Create(ab), qvICCCurveTag::Create(ab)};
}

// The new input curves change where each node lies in Lab, so every node is looked up in the
// source at the colour it now stands for. The source is only read, and the curves are cloned into
// the result, so one set can serve several tables.
qvICCLookupTableTagPtr qvModifyProfileNeutralToKOnly::ResampleTable(const qvICCLookupTableTagPtr& source,
                                                                    const std::vector<qvICCCurveTagPtr>& inputCurves,
                                                                    const uint8_t& gridPoints) {
    if (source.IsEmpty()) throw qvArgumentNullException("BToA table not specified", QV_HERE);
    const uint8_t nIn = source->GetNumInputs();
    const uint8_t nOut = source->GetNumOutputs();
    // Only an odd count has a node at 0.5, where the chroma curves put neutral.
    if (gridPoints % 2 == 0) return qvICCLookupTableTagPtr();
    if (inputCurves.size() != nIn || nIn == 0 || nOut == 0)
        throw qvArgumentInvalidException("Input curves do not match the table", QV_HERE);
    for (const qvICCCurveTagPtr& curve : inputCurves)
        if (curve.IsEmpty() || curve->GetPointCount() < 2)
            throw qvArgumentInvalidException("At least two knot points required", QV_HERE);

    qvICCLookupTableTagPtr result;
    const uint32_t type = source->GetTypeSignature();
    if (type == qvICCLutBtoATag::kTypeSignature) {
        // Cloning keeps every other element of the tag; just the input curves and the grid are
        // replaced below.
        result = qvCountedPointerCast<qvICCLookupTableTag>(source->Clone());
    } else if (type == qvICCLut16Tag::kTypeSignature || type == qvICCLut8Tag::kTypeSignature) {
        // A lut8 output table has 256 entries by definition; a lut16 states its own count, read
        // here from its first output curve.
        uint32_t outputEntries = 256;
        if (type == qvICCLut16Tag::kTypeSignature) {
            const auto curve = qvCountedPointerCast<const qvICCCurveTag>(
                NeutralKConstTable(source)->GetOutputCurve(0));
            if (curve.IsEmpty()) throw qvFormatException("Output table of a lut16 tag is not sampled", QV_HERE);
            outputEntries = curve->GetPointCount();
        }
        if (outputEntries < 2 || outputEntries > 4096)
            throw qvFormatException("Unusable output table size", QV_HERE);
        // A lut8 source also becomes a lut16, because a lut8 input table is fixed at 256 entries
        // and could not hold the 515-point curves.
        result = qvICCLut16Tag::Create(nIn, nOut, gridPoints, static_cast<uint16_t>(inputCurves[0]->GetPointCount()),
                                       static_cast<uint16_t>(outputEntries));
        if (source->HasOutputCurves())
            for (uint8_t i = 0; i < nOut; ++i)
                result->SetOutputCurve(i, qvCountedPointerCast<qvICCCurveFunctionTag>(source->GetOutputCurve(i)->Clone()));
        if (source->HasMatrix()) result->SetMatrix(source->GetMatrix());
    } else {
        throw qvFormatException("BToA tag is not a lookup table", QV_HERE);
    }
    if (result.IsEmpty()) throw qvFormatException("BToA tag is not a lookup table", QV_HERE);
    for (uint8_t i = 0; i < nIn; ++i)
        result->SetInputCurve(i, qvCountedPointerCast<qvICCCurveFunctionTag>(inputCurves[i]->Clone()));

    std::vector<qv1DLinearInterpolator> inverses;
    std::vector<double> x, y;
    // The inverse tells which encoded Lab value the new curve sends to a given grid coordinate.
    for (uint8_t i = 0; i < nIn; ++i) {
        NeutralKCurveKnots(*inputCurves[i], x, y);
        inverses.push_back(NeutralKInverse(x, y));
    }
    qvICCLookupTablePtr table = qvICCLookupTable::Create(nIn, nOut, gridPoints, 2);
    qvLutBtoAInterpolator evaluator(*source);
    bool parametric = false;
    if (source->HasOutputCurves())
        for (uint8_t i = 0; i < nOut; ++i)
            parametric = parametric || qvCountedPointerCast<const qvICCCurveTag>(
                                           NeutralKConstTable(source)->GetOutputCurve(i)).IsEmpty();
    evaluator.doACurveEval = parametric;

    // A CMYK table keeps its own ink limit: between the source's nodes its
    // output curves can bend the sum above the largest at a node.
    const bool limitInk = nOut == 4 && !parametric;
    // Measured on the source grid before resampling, so the finer table is held to what the source
    // itself printed at its nodes.
    const double inkLimit = limitInk ? NeutralKInkLimit(*source) : 0.0;
    std::vector<qvICCConstCurveFunctionTagPtr> outputCurves(nOut);
    std::vector<qv1DLinearInterpolator> outputInverses;
    if (limitInk)
        for (uint8_t c = 0; c < nOut; ++c) {
            if (source->HasOutputCurves()) outputCurves[c] = NeutralKConstTable(source)->GetOutputCurve(c);
            outputInverses.push_back(NeutralKOutputInverse(outputCurves[c]));
        }
    qvDeviceCoord ink(4);

    qvGridIndices grid = table->GetGridIndices();
    const uint64_t nodes = grid.GetNumElements();
    std::vector<double> values(nodes * nOut), p(nIn), v(nOut);
    for (uint64_t e = 0; e < nodes; ++e) {
        const std::vector<double>& g = grid.GetNodeCoordinates(e);
        for (uint8_t i = 0; i < nIn; ++i) p[i] = inverses[i].Evaluate(g[i]);
        evaluator.Interpolate(p, v);
        if (limitInk) {
            // The interpolated values are still ahead of the output curves, so the ink sum is
            // taken after applying them. Nodes within the limit keep their interpolated values;
            // the others make the round trip through the inverse curves.
            double sum = 0.0;
            for (uint8_t c = 0; c < 4; ++c) {
                const double u = std::clamp(v[c], 0.0, 1.0);
                sum += ink[c] = outputCurves[c].IsEmpty() ? u : outputCurves[c]->Evaluate(u);
            }
            if (sum > inkLimit) {
                NeutralKKeepInkLimit(inkLimit, ink);
                for (uint8_t c = 0; c < 4; ++c) v[c] = outputInverses[c].Evaluate(ink[c]);
            }
        }
        for (uint8_t c = 0; c < nOut; ++c) values[e * nOut + c] = std::clamp(v[c], 0.0, 1.0);
    }
    table->SetValues(values);
    result->SetCLUT(table);
    return result;
}

// Works on a clone, so nodes that already meet the rule keep their stored values, and an exception
// part-way leaves the given tag as it was.
qvICCLookupTableTagPtr qvModifyProfileNeutralToKOnly::ReseparateNeutralNodes(const qvICCLookupTableTagPtr& tag,
                                                                             const qvForwardModelPtr& model,
                                                                             const double& neutralThreshold) {
    if (tag.IsEmpty()) throw qvArgumentNullException("BToA table not specified", QV_HERE);
    if (model.IsEmpty()) throw qvArgumentNullException("Forward model not specified", QV_HERE);
    if (tag->GetNumInputs() != 3 || tag->GetNumOutputs() != 4 || !tag->HasCLUT())
        throw qvArgumentInvalidException("Black-only neutrals need a Lab to CMYK table", QV_HERE);
    if (model->GetNumChannels() != 4) throw qvArgumentInvalidException("Must be a 4-channel forward model", QV_HERE);
    const qvICCLookupTableTagPtr copy = qvCountedPointerCast<qvICCLookupTableTag>(tag->Clone());
    if (copy.IsEmpty()) throw qvFormatException("BToA tag is not a lookup table", QV_HERE);

    qv1DPureBlackLabConstraint constraint(qvDeviceSpace::FromSignature(qvICCSignature("CMYK")));
    constraint.neutralThreshold = std::min(std::max(neutralThreshold, 0.3), 10.0);
    // Lookup tables of the older types encode Lab with the factor 257/256. Code 256/257 then gives
    // L* 100, and 32768/65535 gives 128 - 128 = 0 for a*; for the newer type 128/255 gives the
    // same 0.
    const double f = tag->GetTypeSignature() == qvICCLutBtoATag::kTypeSignature ? 1.0 : 1.00390625;
    const double sL = 100.0 * f, sa = 255.0 * f, sb = 255.0 * f;
    qvLutBtoAInterpolator evaluator(*tag);
    // Node coordinates already lie behind the input curves; applying these again would look up a
    // different place in the grid.
    evaluator.doBCurveEval = false;

    std::vector<qv1DLinearInterpolator> inB, inA;
    std::vector<double> x, y;
    for (uint8_t i = 0; i < 3; ++i) {
        const qvICCConstCurveFunctionTagPtr curve = NeutralKConstTable(tag)->GetInputCurve(i);
        if (curve.IsEmpty()) throw qvFormatException("BToA table without input curves", QV_HERE);
        NeutralKCurveKnots(*curve, x, y);
        inB.push_back(NeutralKInverse(x, y));
    }
    // Inverts the output curves, because the separation below yields ink amounts while the grid
    // holds the values ahead of those curves.
    for (uint8_t j = 0; j < 4; ++j) inA.push_back(NeutralKOutputInverse(NeutralKConstTable(tag)->GetOutputCurve(j)));

    const qvICCLookupTablePtr table = copy->GetCLUT();
    qvGridIndices grid = table->GetGridIndices();
    const uint64_t nodes = grid.GetNumElements();
    // The table's own ink limit: its largest ink sum over the nodes, which
    // no rewritten node may pass.
    const double inkLimit = NeutralKInkLimit(*tag);
    qv1DContinuation continuation;
    continuation.SetForwardModel(model);
    qvSearchBasedSeparator search(model, false);
    qvDeviceCoord d0(4), d(4), lower(4), upper(4);
    std::vector<double> g3(3), out(4), values(4);
    qvParameterVector parameters(4);
    for (uint64_t e = 0; e < nodes; ++e) {
        const std::vector<uint32_t> indices = grid.GetNodeIndices(e);
        const std::vector<double>& g = grid.GetNodeCoordinates(indices);
        for (uint32_t i = 0; i < 3; ++i) g3[i] = g[i];
        evaluator.Interpolate(g3, out);
        for (uint32_t c = 0; c < 4; ++c) d0[c] = out[c];
        // The node's nominal colour: grid coordinates go back through the input curves to encoded
        // values, then are scaled to Lab.
        const qvLabTriple lab{sL * inB[0].Evaluate(g3[0]), sa * inB[1].Evaluate(g3[1]) - 128.0,
                              sb * inB[2].Evaluate(g3[2]) - 128.0};
        const qvLabTriple compressed = constraint.CompressNeutralChroma(lab);
        if (constraint.IsSatisfied(compressed, d0, d0)) continue;

        qvLabTriple printed;
        model->Evaluate(d0, printed);
        // The path may only trade colour for black: cyan, magenta and yellow can fall from their
        // present amounts to 0, and black can rise from its present amount to 1. The colour
        // followed is the one the node prints now, not its nominal colour. The bounds are set
        // afresh for each node because the fallback search overwrites them.
        lower[0] = lower[1] = lower[2] = 0.0;
        lower[3] = d0[3];
        upper[0] = d0[0], upper[1] = d0[1], upper[2] = d0[2];
        upper[3] = 1.0;
        continuation.SolveFrom(d0, printed, lower, upper, true);
        qvCountedPointer<qvSolutionManifold>& manifold = continuation.GetSolutionManifold();
        if (manifold.IsEmpty()) throw qvNullPointerException("Continuation gave no solution path", QV_HERE);
        // The pure-black rule is judged against the compressed nominal colour, even though the
        // path itself follows the printed colour.
        manifold->targetColor = compressed;
        double kMin = 0.0, kMax = 0.0;
        manifold->colorantRanges.GetRange(3, kMin, kMax);
        // Black runs from what the node has now up to the most the path reaches.
        qv1DCompositeSolutionRegion region(qvInterval(d0[3], kMax));
        d = d0;
        constraint.RestrictSolutionRegion(*manifold, d, d, region);
        // No point taken from the path meets the rule, so the inks are pulled inside the rule's
        // own bounds and a bounded search starts there, aiming at the printed colour.
        if (!constraint.IsSatisfied(compressed, d, d)) {
            constraint.ComputeBounds(compressed, lower, upper);
            std::vector<double> lo(4), hi(4), v(4);
            for (uint32_t c = 0; c < 4; ++c) {
                lo[c] = lower[c];
                hi[c] = upper[c];
                v[c] = d[c] < lo[c] ? lo[c] : std::min(d[c], hi[c]);
                d[c] = v[c];
            }
            parameters.SetStatus(std::vector<qvParameterStatus>(4, qvParameterBounded));
            parameters.SetBounds(lo, hi);
            parameters.SetValues(v);
            search.SetParameterVector(parameters);
            search.Separate(printed, d);
        }
        // Checked before the clamp further down, which passes a NaN through unchanged and would
        // let it into the table.
        for (uint32_t j = 0; j < 4; ++j)
            if (!std::isfinite(d[j])) throw qvArgumentOutOfRangeException("Separation is not a number", QV_HERE);
        // Replacing colour with black can still leave a sum above the table's limit, so the cut
        // comes last, just before the values are stored.
        NeutralKKeepInkLimit(inkLimit, d);
        for (uint32_t j = 0; j < 4; ++j) values[j] = std::clamp(inA[j].Evaluate(d[j]), 0.0, 1.0);
        table->SetGridPointValues(indices, values);
    }

    // Paper white and its ring print no ink.
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    // Runs after the loop so that it overrides whatever the separation chose there. Three nodes
    // per chroma axis are the least that give the centre a neighbour on both sides.
    if (sizes.size() == 3 && sizes[0] >= 1 && sizes[1] >= 3 && sizes[2] >= 3) {
        for (uint32_t j = 0; j < 4; ++j) values[j] = std::clamp(inA[j].Evaluate(0.0), 0.0, 1.0);
        // On a 51-point grid the centre is 25, so the nine nodes written are those with L* index
        // 50 and chroma indices 24 to 26.
        const uint32_t ca = (sizes[1] - 1) / 2, cb = (sizes[2] - 1) / 2;
        static const int kWhiteRing[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        for (const auto& step : kWhiteRing)
            table->SetGridPointValues({sizes[0] - 1, uint32_t(int(ca) + step[0]), uint32_t(int(cb) + step[1])}, values);
    }
    copy->SetCLUT(table);
    return copy;
}

void qvModifyProfileNeutralToKOnly::RecordSettings(const qvICCProfilePtr& profile, const double& threshold) {
    qvDictionary record;
    // The existing record is loaded first and written back whole, so entries from the original
    // build survive.
    qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, record);
    record.AddSInt32("PureBlackNeutral", 1);
    record.AddDouble("NeutralThreshold", threshold, false);
    qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, record);
}

void qvModifyProfileNeutralToKOnly::Modify(const qvICCProfilePtr& profile, const double& neutralThreshold) {
    if (profile.IsEmpty()) throw qvArgumentNullException("Profile not specified", QV_HERE);
    if (!std::isfinite(neutralThreshold)) throw qvArgumentInvalidException("Neutral threshold is not a number", QV_HERE);
    const uint32_t version = profile->GetHeader().GetVersion();
    // Tighter at the top than the 10.0 that ReseparateNeutralNodes accepts. This limited value is
    // the one used and recorded. The finiteness test above must come first, since a NaN fails both
    // comparisons and would pass through.
    const double t = neutralThreshold < 0.3 ? 0.3 : neutralThreshold > 5.0 ? 5.0 : neutralThreshold;
    if (profile->GetHeader().GetPCS() != qvICCSignature("Lab "))
        throw qvNotSupportedException("Black-only neutrals need a Lab connection space", QV_HERE);
    if (profile->GetHeader().GetColorSpace() != qvICCSignature("CMYK"))
        throw qvNotSupportedException("Black-only neutrals need a CMYK profile", QV_HERE);
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const qvForwardModelPtr model(new qvLutAtoBForwardModel(*profile, 1));
    const std::vector<qvICCCurveTagPtr> curves = CreateInputCurves(version);

    // Every table is read, then made, before any is stored.
    qvICCLookupTableTagPtr tables[3];
    // A tag of the wrong type among the three is found here, before the slow work on the first
    // table begins.
    for (uint32_t i = 0; i < 3; ++i) {
        tables[i] = qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(kNeutralKB2A[i]));
        if (tables[i].IsEmpty()) throw qvFormatException("BToA tag is not a lookup table", QV_HERE);
    }
    for (uint32_t i = 0; i < 3; ++i) tables[i] = ReseparateNeutralNodes(ResampleTable(tables[i], curves, kGridPoints), model, t);
    for (uint32_t i = 0; i < 3; ++i) profile->SetTag(kNeutralKB2A[i], tables[i]);
    RecordSettings(profile, t);
}
