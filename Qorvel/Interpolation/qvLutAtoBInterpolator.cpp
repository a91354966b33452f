/*
 * Carries colour values from up to 15 input channels to up to 16 outputs through a pipeline of
 * optional stages: A curves, a multidimensional table, M curves, a 3x3 matrix with offsets, then B
 * curves. The stages sit in a constant object that copies of an evaluator share; SetLutTag,
 * SetSubChannels and Load each build a new one, install it and call Prepare. Prepare derives
 * shortcuts that hold raw pointers into those stages, so it has to run again whenever they are
 * replaced. Evaluation outside the plain batch loop uses the evaluator's own work vectors, so one
 * object must not run two such calls at once.
 */
#include "Interpolation/qvLutAtoBInterpolator.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include <cstdio>
#include <string>

#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DFunctionFactory.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr const char* kLutAtoBMalformed = "qvLutAtoBInterpolator dictionary malformed";

// The dictionary calls report failure as a nonzero status. Turning it into an exception makes Save
// stop at the first entry that could not be stored.
void LutAtoBCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void LutAtoBMalformed(const char* suffix = "") {
    throw qvFileFormatException(std::string(kLutAtoBMalformed) + suffix, QV_HERE);
}

// Gives keys such as ACurve0 and ACurve1. The 32 bytes hold a six-letter prefix, the 20 digits of
// the largest 64-bit index and the terminator; with a much longer prefix snprintf would cut off
// the digits and different curves could end up under one key.
std::string LutAtoBCurveKey(const char* prefix, size_t i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%zu", prefix, i);
    return key;
}

// A curve of the pipeline as a curve tag: the knot values of a knot
// interpolator, otherwise 256 samples.
qvICCCurveFunctionTagPtr LutAtoBCurveTag(const qv1DFunction& curve) {
    if (const auto* knots = dynamic_cast<const qv1DInterpolator*>(&curve))
        return qvICCCurveTag::Create(knots->GetYArray());
    return qvICCCurveFactory::CreateTag(curve, 256);
}

// The knot count of a knot-interpolator curve; 0 for any other curve.
uint32_t LutAtoBKnotCount(const qvLutCurveList& curves) {
    // Looks at the first curve alone. A caller that needs one count for the whole list has to
    // follow up with LutAtoBAllTables, as CreateLutTag does.
    if (curves.empty() || curves[0].IsEmpty()) return 0;
    const auto* knots = dynamic_cast<const qv1DInterpolator*>(curves[0].Get());
    return knots == nullptr ? 0 : knots->GetNumKnots();
}

// One curve that is no knot interpolator, or that has another knot count, makes the result false.
// An empty list passes, so the list's size has to be tested separately.
bool LutAtoBAllTables(const qvLutCurveList& curves, uint32_t entries) {
    for (const auto& c : curves) {
        const auto* knots = dynamic_cast<const qv1DInterpolator*>(c.Get());
        if (knots == nullptr || knots->GetNumKnots() != entries) return false;
    }
    return true;
}

}  // namespace

// Stores each curve as a nested dictionary under the prefix and its index. The number of curves is
// not stored here, so the caller has to save it for qvLoadLutCurves. An empty entry throws, by
// which time the curves before it are already in the dictionary.
void qvSaveLutCurves(qvDictionary& dictionary, const char* prefix, const qvLutCurveList& curves) {
    for (size_t i = 0; i < curves.size(); ++i) {
        if (curves[i].IsEmpty()) throw qvNullPointerException(QV_HERE);
        qvDictionary nested;
        curves[i]->Save(nested);
        LutAtoBCheck(dictionary.AddDictionary(LutAtoBCurveKey(prefix, i), nested));
    }
}

// Reads back what qvSaveLutCurves wrote. Every key from 0 to count - 1 is required: with a count
// of 3 and two stored curves, the third lookup throws the caller's message followed by the text in
// which. After a throw the list holds the curves read up to then.
void qvLoadLutCurves(const qvDictionary& dictionary, const char* prefix, uint32_t count,
                     const char* malformed, const char* which, qvLutCurveList& curves) {
    curves.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const qvDictionary* nested = nullptr;
        if (dictionary.GetDictionary(LutAtoBCurveKey(prefix, i), nested) != 0 || nested == nullptr)
            throw qvFileFormatException(std::string(malformed) + which, QV_HERE);
        curves.push_back(qv1DFunctionFactory::CreateFromDictionary(*nested));
    }
}

// ---------------------------------------------------------------------------
// Helpers shared with the BToA evaluator.

qvLutCurveList qvLutPipeline::CloneCurves(const qvLutCurveList& curves) {
    // Each function is cloned, so the new list does not depend on the old one's curves. An empty
    // entry is kept as an empty entry, which leaves index i belonging to channel i.
    qvLutCurveList copies;
    copies.reserve(curves.size());
    for (const auto& c : curves) {
        if (c.IsEmpty())
            copies.push_back(c);
        else
            copies.push_back(qvICCCurveFactory::CloneFunction(*c));
    }
    return copies;
}

// Replaces clut with the tag's table, provided the table exists and its channel counts are the
// tag's own; otherwise the caller's message is thrown and clut is left as it was. The steps go
// from channel counts to grid to values, because the number of values follows from the first two.
void qvLutPipeline::BuildCLUT(const qvICCLookupTableTag& tag, qvMDSimplexInterpolator& clut,
                              const char* invalidMessage) {
    const qvICCConstLookupTablePtr table = tag.GetCLUT();
    if (table.IsEmpty() || table->GetNumInputs() != tag.GetNumInputs() ||
        table->GetNumOutputs() != tag.GetNumOutputs())
        throw qvFormatException(invalidMessage, QV_HERE);
    const qvGridIndices& grid = table->GetGridIndices();
    clut = qvMDSimplexInterpolator();
    clut.Initialize(tag.GetNumInputs(), tag.GetNumOutputs());
    for (uint32_t i = 0; i < tag.GetNumInputs(); ++i)
        clut.SetChannelGridSpec(i, grid.GetChannelGridSpec(i));
    // The table's node order is the grid's element order, as the interpolator's.
    std::vector<double> values;
    table->GetValues(values);
    clut.SetKnotValues(values);
    Warm(clut, tag.GetNumInputs());
}

// Evaluates the table once at the origin and drops the result, so that a table's first evaluation
// happens while it is being set up and not inside a caller's interpolation. A table without
// values, or with another number of inputs, is skipped.
void qvLutPipeline::Warm(qvMDSimplexInterpolator& clut, uint32_t numInputs) {
    if (clut.GetKnotValues().empty() || clut.GetGrid().GetNumChannels() != numInputs) return;
    std::vector<double> in(numInputs, 0.0), out(clut.GetNumOutChannels(), 0.0);
    clut.Interpolate(in, out);
}

// ---------------------------------------------------------------------------

void qvLutFastPath::PrepareCurves(const qvLutCurveList& curves, std::vector<Curve>& out) const {
    // Builds one record per curve, in channel order, that says which shortcut Evaluate may take. A
    // curve that fits none of the patterns below still gets a record with its function pointer, so
    // the record list is as long as the curve list.
    out.clear();
    for (const auto& c : curves) {
        Curve f;
        // The record does not own the function, and the same goes for the y pointer taken below.
        // Both stay valid only as long as the curve list they came from, which here is held by the
        // evaluator's stages.
        f.function = c.Get();
        // The cast alone would also accept a derived class, which may evaluate differently; the
        // typeid comparison limits the shortcut to exactly this class. The parametric tests
        // further down do the same.
        const auto* linear = dynamic_cast<const qv1DLinearInterpolator*>(c.Get());
        if (linear != nullptr && typeid(*linear) == typeid(qv1DLinearInterpolator) &&
            !linear->IsCyclic() && linear->GetNumKnots() >= 2) {
            const std::vector<double>& x = linear->GetXArray();
            const uint32_t last = linear->GetNumKnots() - 1;
            // With evenly spaced knots from 0 to 1 the segment follows from x * last and needs no
            // search. Five knots have to lie at 0, 0.25, 0.5, 0.75 and 1; the ends must match
            // exactly, the inner ones within 1e-12.
            bool even = x[0] == 0.0 && x[last] == 1.0;
            for (uint32_t i = 1; even && i < last; ++i)
                even = std::fabs(x[i] - double(i) / double(last)) < 1e-12;
            if (even) {
                f.y = linear->GetYArray().data();
                f.last = last;
                // Two knots running from (0, 0) to (1, 1) form the identity on the range 0 to 1.
                f.unit = last == 1 && f.y[0] == 0.0 && f.y[1] == 1.0;
            }
        }
        // Function 0 raises x to the power of its first parameter, so with an exponent of 1
        // nothing but the limiting to 0..1 remains. PlainInputs relies on this flag to replace
        // whole curve lists by a clamp.
        const auto* para = dynamic_cast<const qv1DParametricCurve*>(c.Get());
        if (para != nullptr && typeid(*para) == typeid(qv1DParametricCurve) &&
            para->GetCurveID() == 0 && para->GetParameters().size() >= 1 &&
            para->GetParameters()[0] == 1.0)
            f.clamp = true;
        // EvaluateParametric handles the functions 0 to 4. The parameter count has to be the one
        // that belongs to the function, since the formulas index the copied parameters directly.
        if (para != nullptr && typeid(*para) == typeid(qv1DParametricCurve) &&
            para->GetCurveID() <= 4 &&
            para->GetParameters().size() == qv1DParametricCurve::ParameterCount(para->GetCurveID())) {
            f.para = para->GetCurveID();
            std::copy(para->GetParameters().begin(), para->GetParameters().end(), f.p);
            f.threshold = para->GetThreshold();
        }
        out.push_back(f);
    }
}

// Decides whether the table can be walked with plain pointer steps and, if so, fills in the layout
// that the table functions read. A false result leaves the table flag off, and Prepare then falls
// back to the general interpolator.
bool qvLutFastPath::PrepareTable(const qvMDSimplexInterpolator& clut) {
    table = false;
    const qvGridIndices& grid = clut.GetGrid();
    numInputs = grid.GetNumChannels();
    numOutputs = clut.GetNumOutChannels();
    // The number of values has to equal nodes times outputs, because the evaluation loops index
    // the values without a bounds test.
    if (numInputs == 0 || numInputs > 16 || clut.GetKnotValues().empty() ||
        clut.GetKnotValues().size() != grid.GetNumElements() * numOutputs)
        return false;
    // Strides are counted in doubles and built from the last channel, which varies fastest. With
    // three inputs of 17 points and three outputs, channel 2 gets 3, channel 1 gets 17 * 3 = 51
    // and channel 0 gets 17 * 51 = 867.
    uint64_t stride = numOutputs;
    for (uint32_t c = numInputs; c-- > 0;) {
        const std::vector<double>& p = grid.GetChannelGridSpec(c);
        const uint32_t last = static_cast<uint32_t>(p.size() - 1);
        // An axis with a single point has no cell to interpolate in. The other axes must run
        // evenly from 0 to 1, since the cell is found by multiplying and not by searching the grid
        // positions.
        if (last == 0 || p[0] != 0.0 || p[last] != 1.0) return false;
        for (uint32_t i = 1; i < last; ++i)
            if (std::fabs(p[i] - double(i) / double(last)) > 1e-12) return false;
        strides[c] = stride;
        lastCell[c] = last;
        stride *= p.size();
    }
    // Points into the interpolator's own values, so that interpolator has to outlive this layout
    // and must not be given new values meanwhile.
    knots = clut.GetKnotValues().data();
    table = true;
    return true;
}

double qvLutFastPath::EvaluateParametric(const Curve& c, double x) {
    const double* p = c.p;
    double value;
    if (c.para == 0) {
        value = std::pow(x, p[0]);
    } else if (x >= c.threshold) {
        value = std::pow(p[1] * x + p[2], p[0]);
        if (c.para == 2) value += p[3];
        if (c.para == 4) value += p[5];
    } else {
        // The default case is function 4: function 0 was dealt with above and PrepareCurves lets
        // through nothing higher than 4.
        switch (c.para) {
            case 1: value = 0.0; break;
            case 2: value = p[3]; break;
            case 3: value = p[3] * x; break;
            default: value = p[3] * x + p[6]; break;
        }
    }
    // NaN fails both comparisons and is returned as NaN, for instance when a negative base meets a
    // fractional exponent.
    if (value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

// Walks from the cell's lowest corner to its highest, one channel per step, adding each difference
// times that channel's fraction. The steps must already be sorted by falling fraction. Fractions
// 0.7, 0.5 and 0.2 weight the four visited corners by 0.3, 0.2, 0.3 and 0.2, which add up to 1;
// another order would pick a different simplex and give weights below zero.
template <uint32_t kOutputs>
void qvLutFastPath::AccumulateFixed(uint64_t base, double* out) const {
    double sum[kOutputs];
    const double* k = knots + base;
    for (uint32_t o = 0; o < kOutputs; ++o) sum[o] = k[o];
    for (uint32_t s = 0; s < numInputs; ++s) {
        const double* q = k + steps[s].first;
        const double f = steps[s].second;
        for (uint32_t o = 0; o < kOutputs; ++o) sum[o] = sum[o] + (q[o] - k[o]) * f;
        k = q;
    }
    for (uint32_t o = 0; o < kOutputs; ++o) out[o] = sum[o];
}

void qvLutFastPath::Accumulate(uint64_t base, double* out) const {
    if (numOutputs == 3) return AccumulateFixed<3>(base, out);
    if (numOutputs == 4) return AccumulateFixed<4>(base, out);
    // Summed in a local list, which the compiler keeps apart from the table.
    double sum[16];
    const double* k = knots + base;
    const uint32_t m = numOutputs;
    for (uint32_t o = 0; o < m; ++o) sum[o] = k[o];
    for (uint32_t s = 0; s < numInputs; ++s) {
        const double* q = k + steps[s].first;
        const double f = steps[s].second;
        for (uint32_t o = 0; o < m; ++o) sum[o] = sum[o] + (q[o] - k[o]) * f;
        k = q;
    }
    for (uint32_t o = 0; o < m; ++o) out[o] = sum[o];
}

// For a caller that has already located the cells. The offsets are index times stride, in doubles,
// and the fractions belong to the same channels; both are used unchecked. The steps list is
// overwritten, so the sorted order of an earlier call is lost.
void qvLutFastPath::TableFromCells(const uint64_t* offsets, const double* fractions, double* out) {
    uint64_t base = 0;
    for (uint32_t c = 0; c < numInputs; ++c) {
        base += offsets[c];
        const std::pair<uint64_t, double> entry(strides[c], fractions[c]);
        uint32_t j = c;
        // The strict comparison leaves equal fractions in channel order. Fractions 0.2, 0.7, 0.7
        // become channels 1, 2, 0: the third entry passes the 0.2 but stops behind the other 0.7.
        while (j > 0 && steps[j - 1].second < entry.second) {
            steps[j] = steps[j - 1];
            --j;
        }
        steps[j] = entry;
    }
    Accumulate(base, out);
}

// Three and four inputs go to versions that sort in local variables and leave the steps list
// alone. Other input counts locate the cells and sort in a single pass, then share the summing
// with TableFromCells.
void qvLutFastPath::Table(const double* in, double* out) {
    if (numInputs == 3) {
        Table3(in, out);
        return;
    }
    if (numInputs == 4) {
        Table4(in, out);
        return;
    }
    uint64_t base = 0;
    for (uint32_t c = 0; c < numInputs; ++c) {
        uint64_t offset;
        double fraction;
        Cell(c, in[c], offset, fraction);  // NaN gives the first cell
        base += offset;
        // Largest fraction first (insertion, stable).
        const std::pair<uint64_t, double> entry(strides[c], fraction);
        uint32_t j = c;
        while (j > 0 && steps[j - 1].second < entry.second) {
            steps[j] = steps[j - 1];
            --j;
        }
        steps[j] = entry;
    }
    Accumulate(base, out);
}

void qvLutFastPath::Table4(const double* in, double* out) const {
    uint64_t base = 0;
    double f[4];
    for (uint32_t c = 0; c < 4; ++c) {
        uint64_t offset;
        Cell(c, in[c], offset, f[c]);
        base += offset;
    }
    // The place of each channel in the general sort's order: after the
    // larger fractions and the equal ones of earlier channels.
    uint32_t order[4];
    // Each pair of channels is decided once, with >= towards earlier channels and > towards later
    // ones, so the ranks are a permutation even when fractions tie. Fractions 0.5, 0.5, 0.2, 0.9
    // get the ranks 1, 2, 3, 0, which makes the order 3, 0, 1, 2.
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t rank = 0;
        for (uint32_t j = 0; j < c; ++j) rank += f[j] >= f[c];
        for (uint32_t j = c + 1; j < 4; ++j) rank += f[j] > f[c];
        order[rank] = c;
    }
    // From here the walk is the one in AccumulateFixed, with the steps looked up through order.
    // The three-output branch keeps its sums in separate variables; the other branch uses a list
    // and gives the same formula for any output count up to 16.
    const double* k = knots + base;
    if (numOutputs == 3) {
        double s0 = k[0], s1 = k[1], s2 = k[2];
        for (uint32_t r = 0; r < 4; ++r) {
            const double* q = k + strides[order[r]];
            const double fr = f[order[r]];
            s0 = s0 + (q[0] - k[0]) * fr;
            s1 = s1 + (q[1] - k[1]) * fr;
            s2 = s2 + (q[2] - k[2]) * fr;
            k = q;
        }
        out[0] = s0;
        out[1] = s1;
        out[2] = s2;
        return;
    }
    double sum[16];
    for (uint32_t o = 0; o < numOutputs; ++o) sum[o] = k[o];
    for (uint32_t r = 0; r < 4; ++r) {
        const double* q = k + strides[order[r]];
        const double fr = f[order[r]];
        for (uint32_t o = 0; o < numOutputs; ++o) sum[o] = sum[o] + (q[o] - k[o]) * fr;
        k = q;
    }
    for (uint32_t o = 0; o < numOutputs; ++o) out[o] = sum[o];
}

void qvLutFastPath::Table3(const double* in, double* out) const {
    uint64_t base = 0;
    double f[3];
    for (uint32_t c = 0; c < 3; ++c) {
        uint64_t offset;
        Cell(c, in[c], offset, f[c]);
        base += offset;
    }
    // The order of the general sort: largest fraction first, ties in channel
    // order.
    uint32_t a, b, c;
    // Every branch names the channels from largest to smallest fraction. With 0.4, 0.6, 0.4 the
    // first test fails and the second holds, which gives 1, 0, 2: the tied channels 0 and 2 stay
    // in channel order.
    if (f[0] >= f[1]) {
        if (f[1] >= f[2]) a = 0, b = 1, c = 2;
        else if (f[0] >= f[2]) a = 0, b = 2, c = 1;
        else a = 2, b = 0, c = 1;
    } else if (f[0] >= f[2]) {
        a = 1, b = 0, c = 2;
    } else if (f[1] >= f[2]) {
        a = 1, b = 2, c = 0;
    } else {
        a = 2, b = 1, c = 0;
    }
    // The four corners of the simplex. k0 is the cell's lowest corner and k3 the one a step
    // further along all three channels. Cell and stride together have to keep k3 inside the table,
    // so a value on the upper edge must belong to the last cell and not start a new one.
    const double* k0 = knots + base;
    const double* k1 = k0 + strides[a];
    const double* k2 = k1 + strides[b];
    const double* k3 = k2 + strides[c];
    const double fa = f[a], fb = f[b], fc = f[c];
    for (uint32_t o = 0; o < numOutputs; ++o) {
        double sum = k0[o];
        sum = sum + (k1[o] - k0[o]) * fa;
        sum = sum + (k2[o] - k1[o]) * fb;
        sum = sum + (k3[o] - k2[o]) * fc;
        out[o] = sum;
    }
}

// ---------------------------------------------------------------------------

namespace {

// The stages of an evaluator without a pipeline, shared by all of them.
const std::shared_ptr<const qvLutAtoBStages>& LutAtoBNoStages() {
    // Gives an evaluator without a pipeline something to point at, so Prepare and Save can
    // dereference stages without a null test.
    static const std::shared_ptr<const qvLutAtoBStages> none = std::make_shared<const qvLutAtoBStages>();
    return none;
}

}  // namespace

qvLutAtoBInterpolator::qvLutAtoBInterpolator()
    : doACurveEval(true),
      doBCurveEval(true),
      numInputChannels(0),
      numOutputChannels(0),
      initialized(false),
      stages(LutAtoBNoStages()) {}

// The stages are shared and not cloned, which works because they are constant once installed. The
// shortcuts and the private interpolator are not taken over from the other object; Prepare makes
// them anew for this one.
qvLutAtoBInterpolator::qvLutAtoBInterpolator(const qvLutAtoBInterpolator& other)
    : doACurveEval(other.doACurveEval),
      doBCurveEval(other.doBCurveEval),
      numInputChannels(other.numInputChannels),
      numOutputChannels(other.numOutputChannels),
      initialized(other.initialized),
      stages(other.stages),
      lutAtoBTag(other.lutAtoBTag),
      inputWork(other.inputWork),
      outputWork(other.outputWork) {
    Prepare();
}

qvLutAtoBInterpolator& qvLutAtoBInterpolator::operator=(const qvLutAtoBInterpolator& other) {
    if (this == &other) return *this;
    // All copying happens before a member changes, so an exception during the copy leaves this
    // evaluator as it was. Prepare then has to run again, since the copy's shortcuts and private
    // interpolator are not handed over.
    qvLutAtoBInterpolator copy(other);
    doACurveEval = copy.doACurveEval;
    doBCurveEval = copy.doBCurveEval;
    numInputChannels = copy.numInputChannels;
    numOutputChannels = copy.numOutputChannels;
    initialized = copy.initialized;
    stages = copy.stages;
    lutAtoBTag = copy.lutAtoBTag;
    inputWork.swap(copy.inputWork);
    outputWork.swap(copy.outputWork);
    Prepare();
    return *this;
}

qvLutAtoBInterpolator::~qvLutAtoBInterpolator() = default;

// Derives the state that belongs to this evaluator alone from the current stages. It has to run
// after stages and numInputChannels are set, because the shortcuts point into the former and the
// warming of the private interpolator checks the latter.
void qvLutAtoBInterpolator::Prepare() {
    const qvLutAtoBStages& st = *stages;
    fast.PrepareCurves(st.aCurves, fast.a);
    fast.PrepareCurves(st.mCurves, fast.m);
    fast.PrepareCurves(st.bCurves, fast.b);
    if (st.hasCLUT) fast.PrepareTable(st.clut);
    else fast.table = false;
    ownCLUT.reset();
    // A table that does not fit the fast layout, such as one with uneven grid points, goes through
    // the general interpolator. The shared stages are constant, so each evaluator that needs it
    // works on a copy of its own.
    if (st.hasCLUT && !fast.table) {
        ownCLUT = std::make_unique<qvMDSimplexInterpolator>(st.clut);
        qvLutPipeline::Warm(*ownCLUT, numInputChannels);
    }
}

// Marks the evaluator unusable before letting go of the pipeline. Prepare follows so that no
// shortcut keeps pointing into stages that may just have been destroyed.
void qvLutAtoBInterpolator::Clear() {
    initialized = false;
    stages = LutAtoBNoStages();
    Prepare();
}

// Builds the pipeline from a lookup table tag. The old pipeline is dropped first, so after any
// exception the evaluator is uninitialized, and Interpolate then delivers zeros and returns false.
void qvLutAtoBInterpolator::SetLutTag(const qvICCLookupTableTag& tag) {
    Clear();
    const uint32_t nIn = tag.GetNumInputs();
    const uint32_t nOut = tag.GetNumOutputs();
    // The simplex interpolator takes up to 16 inputs and 36 outputs; ICC
    // tables have at most 15 and 16.
    if (nIn == 0 || nOut == 0 || nIn > 15 || nOut > 16)
        throw qvFormatException("Invalid A2B tag", QV_HERE);
    numInputChannels = nIn;
    numOutputChannels = nOut;
    inputWork.assign(nIn, 0.0);
    outputWork.assign(nOut, 0.0);

    const std::shared_ptr<qvLutAtoBStages> made = std::make_shared<qvLutAtoBStages>();
    qvLutAtoBStages& st = *made;
    if (tag.HasInputCurves()) {
        for (uint32_t i = 0; i < nIn; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetInputCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid A2B tag", QV_HERE);
            st.aCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    // Without a table the A curve results pass straight on as table results, which only works when
    // both channel counts agree.
    if (!tag.HasCLUT()) {
        if (nIn != nOut) throw qvFormatException("Invalid A2B tag", QV_HERE);
    } else {
        qvLutPipeline::BuildCLUT(tag, st.clut, "Invalid A2B tag");
        st.hasCLUT = true;
    }
    // M curves come after the table, so there is one per output channel and not one per input.
    if (tag.HasMCurves()) {
        for (uint32_t i = 0; i < nOut; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetMCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid A2B tag", QV_HERE);
            st.mCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    // An identity matrix is left out of the pipeline. That spares the stage and also keeps the tag
    // eligible for the plain loop, which requires an empty matrix list.
    if (tag.HasMatrix() && !tag.GetMatrix().IsIdentity()) {
        const bool legacy = tag.GetTypeSignature() == qvICCLut8Tag::kTypeSignature ||
                            tag.GetTypeSignature() == qvICCLut16Tag::kTypeSignature;
        if (legacy)
            throw qvNotSupportedException("Matrix not supported in V2 A2B tables", QV_HERE);
        // The matrix stage works on exactly three channels.
        if (nOut != 3) throw qvFormatException("Invalid A2B tag", QV_HERE);
        const qvICCMatrix& m = tag.GetMatrix();
        // The list holds nine elements row by row and then the three offsets. Element (1, 2) lands
        // at index 5 and the offset of row 1 at index 10, which is how ApplyOutputStages reads
        // them.
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) st.matrix.push_back(m.GetElement(r, c));
        for (uint32_t r = 0; r < 3; ++r) st.matrix.push_back(m.GetOffset(r));
    }
    if (tag.HasOutputCurves()) {
        for (uint32_t i = 0; i < nOut; ++i) {
            qvICCConstCurveFunctionTagPtr curve = tag.GetOutputCurve(static_cast<uint8_t>(i));
            if (curve.IsEmpty()) throw qvFormatException("Invalid A2B tag", QV_HERE);
            st.bCurves.push_back(qvICCCurveFactory::CreateFunction(*curve));
        }
    }
    // Save writes this clone in place of the derived stages, so saving an evaluator made from a
    // tag does not pass through the curve objects again.
    lutAtoBTag = qvCountedPointerCast<qvICCLookupTableTag>(tag.Clone());
    stages = made;
    Prepare();
    // Set last, so the evaluator counts as usable only after each step above has succeeded.
    initialized = true;
}

// The input size must match exactly, while the output may be longer and keeps its surplus elements
// unchanged. An uninitialized evaluator fills the whole output with zeros before returning false.
bool qvLutAtoBInterpolator::Interpolate(const std::vector<double>& in, std::vector<double>& out) {
    if (!initialized) {
        std::fill(out.begin(), out.end(), 0.0);
        return false;
    }
    const uint32_t nIn = numInputChannels;
    const uint32_t nOut = numOutputChannels;
    if (in.size() != nIn || out.size() < nOut)
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    InterpolatePoint(in.data(), out.data());
    return true;
}

namespace {

// One input of PlainMany: the A curve's x^1 (clampA), then Cell's clamp,
// cell and fraction; adds the cell's offset to base.
[[gnu::always_inline]] inline double LutPlainCell(double x, bool clampA, double last, uint32_t lastIndex,
                                                  uint32_t stride, uint32_t& base) {
    if (clampA) x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    // The negated comparison also catches NaN, which becomes 0 and so falls into the first cell; x
    // <= 0.0 would let it through to the integer conversion.
    if (!(x > 0.0)) x = 0.0;
    if (x > 1.0) x = 1.0;
    const double p = x * last;
    uint32_t i = static_cast<uint32_t>(p);
    // The upper edge belongs to the last cell with a fraction of 1. For x = 1 and last = 16, p is
    // 16, the index drops to 15 and the fraction is 16 - 15 = 1, so the step along this channel
    // still ends on an existing node.
    if (i >= lastIndex) i = lastIndex - 1;
    base += i * stride;
    return p - double(i);
}

// One step of the simplex sum: from node k along step, by fraction f.
[[gnu::always_inline]] inline const double* LutPlainStep(const double* k, uint32_t step, double f, double& s0,
                                                         double& s1, double& s2) {
    const double* q = k + step;
    s0 = s0 + (q[0] - k[0]) * f;
    s1 = s1 + (q[1] - k[1]) * f;
    s2 = s2 + (q[2] - k[2]) * f;
    return q;
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_LUT_PLAIN_WIDE 1

namespace {

// Neighbours a, b of the wide loop's order exchanged where b's fraction is
// strictly larger.
[[gnu::target("avx2")]] inline void LutWideExchange(__m256d& fa, __m256d& fb, __m256d& sa, __m256d& sb) {
    const __m256d later = _mm256_cmp_pd(fb, fa, _CMP_GT_OQ);
    const __m256d f0 = _mm256_blendv_pd(fa, fb, later), f1 = _mm256_blendv_pd(fb, fa, later);
    const __m256d s0 = _mm256_blendv_pd(sa, sb, later), s1 = _mm256_blendv_pd(sb, sa, later);
    fa = f0, fb = f1, sa = s0, sb = s1;
}

// Four points at a time with AVX2 (no FMA, so every product is rounded
// before its sum as in the scalar loop): the same operations, lane by lane,
// in the same order; comparisons that keep NaN where the scalar code does.
template <uint32_t kInputs>
[[gnu::target("avx2")]] uint32_t LutPlainWide(const double* table, const uint32_t* stride, const double* last,
                                               const uint32_t* lastIndex, const double* in, double* out,
                                               uint32_t count, bool clampA, bool clampB) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    uint32_t pt = 0;
    // Only whole groups of four are done here. For a count of 10 the loop handles 8 points and
    // returns 8, leaving two to the scalar loop.
    for (; pt + 4 <= count; pt += 4, in += 4 * kInputs, out += 12) {
        __m128i base = _mm_setzero_si128();
        __m256d f[4];
#pragma GCC unroll 4
        for (uint32_t c = 0; c < kInputs; ++c) {
            // Gathers channel c of four consecutive points. The intrinsic takes the highest lane
            // first, so point 0 ends up in lane 0, which the unpacking at the end relies on.
            __m256d x = _mm256_set_pd(in[3 * kInputs + c], in[2 * kInputs + c], in[kInputs + c], in[c]);
            if (clampA) {
                // The ordered comparison is false for NaN, so NaN stays NaN here, just as in the
                // scalar conditional.
                x = _mm256_blendv_pd(x, zero, _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
                x = _mm256_blendv_pd(x, one, _mm256_cmp_pd(x, one, _CMP_GT_OQ));
            }
            // The unordered "not greater" is true for NaN and turns it into 0, matching the scalar
            // !(x > 0.0).
            x = _mm256_blendv_pd(x, zero, _mm256_cmp_pd(x, zero, _CMP_NGT_UQ));
            x = _mm256_blendv_pd(x, one, _mm256_cmp_pd(x, one, _CMP_GT_OQ));
            const __m256d p = _mm256_mul_pd(x, _mm256_set1_pd(last[c]));
            __m128i i = _mm256_cvttpd_epi32(p);
            // Same rule as in LutPlainCell: a value of 1 goes to the last cell with a fraction of
            // 1.
            i = _mm_min_epi32(i, _mm_set1_epi32(static_cast<int32_t>(lastIndex[c] - 1)));
            base = _mm_add_epi32(base, _mm_mullo_epi32(i, _mm_set1_epi32(static_cast<int32_t>(stride[c]))));
            f[c] = _mm256_sub_pd(p, _mm256_cvtepi32_pd(i));
        }
        // The channels in the scalar order (largest fraction first, ties in
        // channel order) by exchanges of neighbours where the later one is
        // strictly larger, which keeps ties in place.
        __m256d step[4];
        // The strides travel through the exchanges as bit patterns in double registers, so one
        // kind of blend serves both fractions and strides. They are never used as floating-point
        // numbers and are cast back before being added to the offsets.
        for (uint32_t c = 0; c < kInputs; ++c)
            step[c] = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(stride[c])));
        const auto exchange = [&](uint32_t a, uint32_t b) { LutWideExchange(f[a], f[b], step[a], step[b]); };
        if (kInputs == 4) {
            // Six exchanges of neighbours are enough to sort any four values, and three are enough
            // for three. All lanes run the same sequence, although each point may end up with a
            // different channel order.
            exchange(0, 1), exchange(2, 3), exchange(1, 2), exchange(0, 1), exchange(2, 3), exchange(1, 2);
        } else {
            exchange(0, 1), exchange(1, 2), exchange(0, 1);
        }
        // Widened as unsigned, because offsets may use all 32 bits. The gathers' scale of 8 is the
        // size of a double, so offsets stay in the table's own units.
        __m256i offset = _mm256_cvtepu32_epi64(base);
        __m256d k0 = _mm256_i64gather_pd(table, offset, 8);
        __m256d k1 = _mm256_i64gather_pd(table + 1, offset, 8);
        __m256d k2 = _mm256_i64gather_pd(table + 2, offset, 8);
        __m256d s0 = k0, s1 = k1, s2 = k2;
#pragma GCC unroll 4
        for (uint32_t r = 0; r < kInputs; ++r) {
            // Each lane adds the stride of its own r-th channel, so the four points follow
            // separate paths through the table.
            offset = _mm256_add_epi64(offset, _mm256_castpd_si256(step[r]));
            const __m256d fr = f[r];
            const __m256d q0 = _mm256_i64gather_pd(table, offset, 8);
            const __m256d q1 = _mm256_i64gather_pd(table + 1, offset, 8);
            const __m256d q2 = _mm256_i64gather_pd(table + 2, offset, 8);
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_sub_pd(q0, k0), fr));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_sub_pd(q1, k1), fr));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_sub_pd(q2, k2), fr));
            k0 = q0;
            k1 = q1;
            k2 = q2;
        }
        if (clampB) {
            s0 = _mm256_blendv_pd(s0, zero, _mm256_cmp_pd(s0, zero, _CMP_LT_OQ));
            s0 = _mm256_blendv_pd(s0, one, _mm256_cmp_pd(s0, one, _CMP_GT_OQ));
            s1 = _mm256_blendv_pd(s1, zero, _mm256_cmp_pd(s1, zero, _CMP_LT_OQ));
            s1 = _mm256_blendv_pd(s1, one, _mm256_cmp_pd(s1, one, _CMP_GT_OQ));
            s2 = _mm256_blendv_pd(s2, zero, _mm256_cmp_pd(s2, zero, _CMP_LT_OQ));
            s2 = _mm256_blendv_pd(s2, one, _mm256_cmp_pd(s2, one, _CMP_GT_OQ));
        }
        // Back to points of three values.
        const __m256d a = _mm256_unpacklo_pd(s0, s1);  // p0: s0 s1, p2: s0 s1
        const __m256d b = _mm256_unpackhi_pd(s0, s1);  // p1, p3
        _mm_storeu_pd(out, _mm256_castpd256_pd128(a));
        _mm_store_sd(out + 2, _mm256_castpd256_pd128(s2));
        _mm_storeu_pd(out + 3, _mm256_castpd256_pd128(b));
        _mm_storeh_pd(out + 5, _mm256_castpd256_pd128(s2));
        const __m128d s2high = _mm256_extractf128_pd(s2, 1);
        _mm_storeu_pd(out + 6, _mm256_extractf128_pd(a, 1));
        _mm_store_sd(out + 8, s2high);
        _mm_storeu_pd(out + 9, _mm256_extractf128_pd(b, 1));
        _mm_storeh_pd(out + 11, s2high);
    }
    // The pointers were advanced on local copies only; the caller has to move its own by this
    // number of points.
    return pt;
}

// The processor is asked once and the answer kept. The AVX2 function may run only when this is
// true, since its instructions are enabled for that function alone and do not exist on every
// x86-64 processor.
bool LutPlainHasWide() {
    static const bool wide = __builtin_cpu_supports("avx2") != 0;
    return wide;
}

}  // namespace
#endif

// Runs a whole batch when the pipeline is nothing but a table with three outputs and clamps in
// place of curves. PlainInputs has to have returned kInputs first, as none of its conditions is
// tested again here. Points are packed tightly, with kInputs values in and three out.
template <uint32_t kInputs>
void qvLutFastPath::PlainMany(const double* in, double* out, uint32_t count, bool clampA, bool clampB) const {
    static_assert(kInputs == 3 || kInputs == 4);
    uint32_t stride[4] = {}, lastIndex[4] = {};
    double last[4] = {};
    for (uint32_t c = 0; c < kInputs; ++c) {
        // The narrowing loses nothing because PlainInputs admits only tables of fewer than 2^32
        // values.
        stride[c] = static_cast<uint32_t>(strides[c]);
        lastIndex[c] = lastCell[c];
        last[c] = double(lastCell[c]);
    }
    const double* const table = knots;
    uint32_t pt = 0;
#ifdef QV_LUT_PLAIN_WIDE
    if (LutPlainHasWide()) {
        pt = LutPlainWide<kInputs>(table, stride, last, lastIndex, in, out, count, clampA, clampB);
        in += size_t(pt) * kInputs;
        out += size_t(pt) * 3;
    }
#endif
    // Takes the points the wide loop left over, or the whole batch where there is no wide loop.
    for (; pt < count; ++pt, in += kInputs, out += 3) {
        uint32_t base = 0;
        const double f0 = LutPlainCell(in[0], clampA, last[0], lastIndex[0], stride[0], base);
        const double f1 = LutPlainCell(in[1], clampA, last[1], lastIndex[1], stride[1], base);
        const double f2 = LutPlainCell(in[2], clampA, last[2], lastIndex[2], stride[2], base);
        // With three inputs this is a mere placeholder: each use of f3 below is guarded by kInputs
        // == 4.
        const double f3 = kInputs == 4 ? LutPlainCell(in[3], clampA, last[3], lastIndex[3], stride[3], base) : 0.0;
        // Table3's and Table4's order: largest fraction first, ties in
        // channel order; each channel's place is the count of channels
        // before it.
        uint32_t steps[4];
        double fractions[4];
        // Each comparison counts as 0 or 1, so the places come out without branching. For three
        // inputs with fractions 0.3, 0.3, 0.8 the places are 1, 2 and 0: the largest goes first
        // and the tied pair keeps its channel order.
        const uint32_t r0 = (f1 > f0) + (f2 > f0) + (kInputs == 4 && f3 > f0);
        const uint32_t r1 = (f0 >= f1) + (f2 > f1) + (kInputs == 4 && f3 > f1);
        const uint32_t r2 = (f0 >= f2) + (f1 >= f2) + (kInputs == 4 && f3 > f2);
        steps[r0] = stride[0], fractions[r0] = f0;
        steps[r1] = stride[1], fractions[r1] = f1;
        steps[r2] = stride[2], fractions[r2] = f2;
        if (kInputs == 4) {
            const uint32_t r3 = (f0 >= f3) + (f1 >= f3) + (f2 >= f3);
            steps[r3] = stride[3], fractions[r3] = f3;
        }
        const double* k = table + base;
        double s0 = k[0], s1 = k[1], s2 = k[2];
        k = LutPlainStep(k, steps[0], fractions[0], s0, s1, s2);
        k = LutPlainStep(k, steps[1], fractions[1], s0, s1, s2);
        k = LutPlainStep(k, steps[2], fractions[2], s0, s1, s2);
        if (kInputs == 4) LutPlainStep(k, steps[3], fractions[3], s0, s1, s2);
        // Stands in for B curves with an exponent of 1. Without B curves the results stay as the
        // table gave them, even outside 0 to 1.
        if (clampB) {
            s0 = s0 < 0.0 ? 0.0 : (s0 > 1.0 ? 1.0 : s0);
            s1 = s1 < 0.0 ? 0.0 : (s1 > 1.0 ? 1.0 : s1);
            s2 = s2 < 0.0 ? 0.0 : (s2 > 1.0 ? 1.0 : s2);
        }
        out[0] = s0;
        out[1] = s1;
        out[2] = s2;
    }
}

// Returns the input count when PlainMany can replace the full pipeline, and 0 otherwise. It asks
// for three outputs, three or four inputs, the fast table layout, and neither M curves nor a
// matrix. A table of 17 points on four inputs has 83521 * 3 = 250563 values, far below the limit.
uint32_t qvLutAtoBInterpolator::PlainInputs() const {
    // Offsets in 32 bits.
    if (!initialized || !fast.table || numOutputChannels != 3 || (numInputChannels != 3 && numInputChannels != 4) ||
        !fast.m.empty() || !stages->matrix.empty() || stages->clut.GetKnotValues().size() >= (uint64_t(1) << 32))
        return 0;
    // Curves that are switched off do not matter, whatever their kind. Those switched on must all
    // be pure clamps, since PlainMany has one flag for the whole set.
    if (doACurveEval)
        for (const qvLutFastPath::Curve& c : fast.a)
            if (!c.clamp) return 0;
    if (doBCurveEval)
        for (const qvLutFastPath::Curve& c : fast.b)
            if (!c.clamp) return 0;
    // One flag stands for every channel, so a list that covers just some of them cannot be
    // expressed and has to take the general path.
    if ((doACurveEval && !fast.a.empty() && fast.a.size() != numInputChannels) ||
        (doBCurveEval && !fast.b.empty() && fast.b.size() != 3))
        return 0;
    return numInputChannels;
}

// The table and stage functions inlined into the loop.
[[gnu::flatten]] void qvLutAtoBInterpolator::InterpolateMany(const double* in, double* out, uint32_t count) {
    // Asked once per batch, because the answer depends on the pipeline and the two switches and
    // not on the points.
    const uint32_t plain = PlainInputs();
    if (plain != 0) {
        const bool clampA = doACurveEval && !fast.a.empty(), clampB = doBCurveEval && !fast.b.empty();
        if (plain == 4)
            fast.PlainMany<4>(in, out, count, clampA, clampB);
        else
            fast.PlainMany<3>(in, out, count, clampA, clampB);
        return;
    }
    for (uint32_t pt = 0; pt < count; ++pt, in += numInputChannels, out += numOutputChannels)
        InterpolatePoint(in, out);
}

// Continues from values that have already been through the A curves. Table results always go to
// outputWork, where ApplyOutputStages expects them. With neither kind of table the input is copied
// with the output count, which is valid because the two counts are then equal.
void qvLutAtoBInterpolator::InterpolateAfterACurves(const double* aResults, double* out) {
    if (fast.table)
        fast.Table(aResults, outputWork.data());
    else if (ownCLUT) {
        std::copy_n(aResults, numInputChannels, inputWork.data());
        ownCLUT->Interpolate(inputWork, outputWork);
    } else
        std::copy_n(aResults, numOutputChannels, outputWork.data());
    ApplyOutputStages(out, doBCurveEval);
}

// For a caller that has done the table step itself. The results may already lie in outputWork, in
// which case the copy is skipped.
void qvLutAtoBInterpolator::ApplyStagesAfterTable(double* tableResults, double* out) {
    double* w = outputWork.data();
    if (tableResults != w)
        for (uint32_t i = 0; i < numOutputChannels; ++i) w[i] = tableResults[i];
    ApplyOutputStages(out, doBCurveEval);
}

// Takes its input from outputWork, not from a parameter. M curves change it in place, the matrix
// or a plain copy moves it to out, and B curves then work in out. With a matrix, out must not be
// outputWork: writing row 0 would change w[0] before row 1 reads it.
void qvLutAtoBInterpolator::ApplyOutputStages(double* out, bool bCurvesOn) {
    const uint32_t nOut = numOutputChannels;
    double* w = outputWork.data();
    for (size_t i = 0; i < fast.m.size(); ++i) w[i] = qvLutFastPath::Evaluate(fast.m[i], w[i]);
    const std::vector<double>& matrix = stages->matrix;
    if (matrix.size() == 12) {
        const double* e = matrix.data();
        for (uint32_t r = 0; r < 3; ++r) {
            // Starts from the row's offset. With an offset of 0.1, a row of 1, 2, 0 and values
            // 0.5, 0.2, 0.1 the sum is 0.1 + 0.5 + 0.4 + 0 = 1.0.
            double sum = e[9 + r];
            for (uint32_t j = 0; j < 3; ++j) sum += w[j] * e[3 * r + j];
            out[r] = sum;
        }
    } else {
        for (uint32_t i = 0; i < nOut; ++i) out[i] = w[i];
    }
    if (bCurvesOn)
        for (size_t i = 0; i < fast.b.size(); ++i) out[i] = qvLutFastPath::Evaluate(fast.b[i], out[i]);
}

// Runs a single part of the pipeline. When several flags are set the first one wins, in the order
// A curves, table, output stages; a caller wanting more than one part has to call once for each,
// feeding the result back in. With no flag set it returns false and leaves out untouched.
bool qvLutAtoBInterpolator::InterpolateStage(const std::vector<double>& in,
                                             std::vector<double>& out, bool aStage,
                                             bool clutStage, bool outputStages) {
    if (!initialized) {
        std::fill(out.begin(), out.end(), 0.0);
        return false;
    }
    if (!aStage && !clutStage && !outputStages) return false;
    const uint32_t nIn = numInputChannels;
    const uint32_t nOut = numOutputChannels;
    // The A stage yields one value per input channel, so out is measured against the input count
    // here and against the output count in the other two stages.
    if (aStage) {
        if (in.size() != nIn || out.size() < nIn)
            throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
        if (doACurveEval && !fast.a.empty()) {
            for (uint32_t i = 0; i < nIn; ++i) inputWork[i] = qvLutFastPath::Evaluate(fast.a[i], in[i]);
        } else {
            std::copy_n(in.data(), nIn, inputWork.data());
        }
        std::copy_n(inputWork.data(), nIn, out.data());
        return true;
    }
    if (clutStage) {
        if (in.size() != nIn || out.size() < nOut)
            throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
        if (fast.table)
            fast.Table(in.data(), outputWork.data());
        else if (ownCLUT)
            ownCLUT->Interpolate(in, outputWork);
        else
            std::copy_n(in.data(), nOut, outputWork.data());
        std::copy_n(outputWork.data(), nOut, out.data());
        return true;
    }
    if (in.size() < nOut || out.size() < nOut)
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    std::copy_n(in.data(), nOut, outputWork.data());
    // The B curves run here whatever doBCurveEval says, unlike in the full pipeline.
    ApplyOutputStages(out.data(), true);
    return true;
}

// Makes this evaluator a version of source that takes just the inputs marked in mask, in their
// original order. The dropped channels are held at their first grid point, so the result agrees
// with feeding 0 to them in the table. The new stages are complete before any member changes,
// which is why an exception leaves the evaluator as it was.
void qvLutAtoBInterpolator::SetSubChannels(const qvLutAtoBInterpolator& source,
                                           const std::vector<bool>& mask) {
    if (mask.size() != source.numInputChannels)
        throw qvArgumentInvalidException("Invalid subchannel specification", QV_HERE);
    // The source's stages stay alive through this reference, also when the
    // source is this evaluator.
    const std::shared_ptr<const qvLutAtoBStages> from = source.stages;
    const qvLutAtoBStages& src = *from;
    const uint32_t outputs = source.numOutputChannels;
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < mask.size(); ++i)
        if (mask[i]) kept.push_back(i);
    const uint32_t nIn = static_cast<uint32_t>(kept.size());

    const std::shared_ptr<qvLutAtoBStages> made = std::make_shared<qvLutAtoBStages>();
    qvLutAtoBStages& st = *made;
    // A source without A curves has an empty list, and the result then has none either.
    for (uint32_t i = 0; i < src.aCurves.size() && i < mask.size(); ++i)
        if (mask[i]) st.aCurves.push_back(qvICCCurveFactory::CloneFunction(*src.aCurves[i]));
    const qvGridIndices& sourceGrid = src.clut.GetGrid();
    // A mask that keeps no channel goes to the other branch even if there is a table, and is
    // refused there as soon as the source has outputs.
    if (sourceGrid.GetNumChannels() != 0 && src.clut.GetNumOutChannels() != 0 && nIn != 0) {
        st.hasCLUT = true;
        st.clut.Initialize(nIn, outputs);
        for (uint32_t j = 0; j < nIn; ++j)
            st.clut.SetChannelGridSpec(j, sourceGrid.GetChannelGridSpec(kept[j]));
        qvMDSimplexInterpolator whole(src.clut);
        qvGridIndices grid = st.clut.GetGrid();
        // Holds node indices for all of the source's channels. Dropped ones keep the initial 0
        // throughout: with four channels and the last one masked out, node (2, 5, 1) of the new
        // grid reads node (2, 5, 1, 0) of the source.
        std::vector<uint32_t> full(sourceGrid.GetNumChannels(), 0);
        std::vector<double> values(outputs, 0.0);
        std::vector<double> all;
        all.reserve(static_cast<size_t>(grid.GetNumElements()) * outputs);
        // Nodes are visited in the new grid's element order, the order in which SetKnotValues
        // takes the values.
        for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
            const std::vector<uint32_t>& nodes = grid.GetNodeIndices(k);
            for (uint32_t j = 0; j < nIn; ++j) full[kept[j]] = nodes[j];
            whole.GetKnotValue(full, values);
            all.insert(all.end(), values.begin(), values.end());
        }
        st.clut.SetKnotValues(all);
        qvLutPipeline::Warm(st.clut, nIn);
    } else if (nIn != outputs) {
        // Without a table the stage passes values through: the counts must agree.
        throw qvArgumentInvalidException("Invalid subchannel specification", QV_HERE);
    }
    st.mCurves = qvLutPipeline::CloneCurves(src.mCurves);
    st.bCurves = qvLutPipeline::CloneCurves(src.bCurves);
    // The output stages are the source's, its matrix included.
    st.matrix = src.matrix;

    initialized = false;
    // The pipeline no longer comes from a tag. With the tag emptied, Save writes the stages
    // themselves instead of a table with the old inputs.
    lutAtoBTag = qvICCLookupTableTagPtr();
    numInputChannels = nIn;
    numOutputChannels = outputs;
    inputWork.assign(nIn, 0.0);
    outputWork.assign(numOutputChannels, 0.0);
    doACurveEval = source.doACurveEval;
    doBCurveEval = source.doBCurveEval;
    stages = made;
    Prepare();
    initialized = true;
}

// Packs the current stages into a new tag of the kind that fits the profile version. The on and
// off switches for the curves are ignored, so curves go into the tag even while they are switched
// off.
qvICCLookupTableTagPtr qvLutAtoBInterpolator::CreateLutTag(uint32_t profileVersion) const {
    const uint8_t nIn = static_cast<uint8_t>(numInputChannels);
    const uint8_t nOut = static_cast<uint8_t>(numOutputChannels);
    const qvLutAtoBStages& st = *stages;
    const qvLutCurveList& aCurves = st.aCurves;
    const qvLutCurveList& mCurves = st.mCurves;
    const qvLutCurveList& bCurves = st.bCurves;
    const std::vector<double>& matrix = st.matrix;
    const bool hasCLUT = st.hasCLUT;
    const qvMDSimplexInterpolator& clut = st.clut;
    const uint8_t gridPoints =
        hasCLUT ? static_cast<uint8_t>(clut.GetGrid().GetChannelGridSpec(0).size()) : 0;
    qvICCLookupTableTagPtr tag;
    // Versions from 0x04000000 up get the type that can hold every stage. Lower ones get a 16-bit
    // table, after the checks that follow.
    if (profileVersion > 0x03FFFFFFu) {
        tag = qvICCLutAtoBTag::Create(nIn, nOut);
    } else {
        // A version 2 table has input tables, a table and output tables, no
        // more: refuse what it cannot hold.
        if (!matrix.empty())
            throw qvNotSupportedException("Matrix not supported in V2 A2B tables", QV_HERE);
        if (!mCurves.empty())
            throw qvNotSupportedException("M curves not supported in V2 A2B tables", QV_HERE);
        if (!hasCLUT)
            throw qvNotSupportedException("V2 A2B tables need a colour lookup table", QV_HERE);
        // This kind of tag has one entry count for all input curves and one for all output curves.
        // A parametric curve or a missing list counts as 0 and is refused by the lower limit of 2,
        // as is a set whose curves differ in length.
        const uint32_t inEntries = LutAtoBKnotCount(aCurves);
        const uint32_t outEntries = LutAtoBKnotCount(bCurves);
        if (inEntries < 2 || outEntries < 2 || inEntries > 4096 || outEntries > 4096 ||
            aCurves.size() != numInputChannels || bCurves.size() != numOutputChannels ||
            !LutAtoBAllTables(aCurves, inEntries) || !LutAtoBAllTables(bCurves, outEntries))
            throw qvNotSupportedException("V2 A2B tables need curves of table entries", QV_HERE);
        tag = qvICCLut16Tag::Create(nIn, nOut, gridPoints, static_cast<uint16_t>(inEntries),
                                    static_cast<uint16_t>(outEntries));
    }
    for (size_t i = 0; i < aCurves.size(); ++i)
        tag->SetInputCurve(static_cast<uint32_t>(i), LutAtoBCurveTag(*aCurves[i]));
    if (hasCLUT) {
        qvICCLookupTablePtr table = qvICCLookupTable::Create(nIn, nOut, gridPoints, 2);
        table->SetValues(clut.GetKnotValues());
        tag->SetCLUT(table);
    }
    for (size_t i = 0; i < mCurves.size(); ++i)
        tag->SetMCurve(static_cast<uint32_t>(i), LutAtoBCurveTag(*mCurves[i]));
    // M curves without a matrix of their own are given the identity, so the tag carries the two
    // together. On the version 2 path both lists are empty by now and no matrix is set.
    if (matrix.size() == 12)
        tag->SetMatrix(qvICCMatrix(matrix));
    else if (!mCurves.empty())
        tag->SetMatrix(qvICCMatrix::GetIdentity());
    for (size_t i = 0; i < bCurves.size(); ++i)
        tag->SetOutputCurve(static_cast<uint32_t>(i), LutAtoBCurveTag(*bCurves[i]));
    return tag;
}

// Writes one of two layouts. An evaluator that still holds its tag stores just that tag, as
// version 2; one made by SetSubChannels or loaded from version 1 has none and stores its stages
// item by item. Load tells them apart by the version number.
void qvLutAtoBInterpolator::Save(qvDictionary& dictionary) const {
    if (!lutAtoBTag.IsEmpty()) {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        lutAtoBTag->Write(qvICCWriterPtr(new qvICCWriter(stream)));
        qvMemoryHandlePtr handle = stream->GetHandle();
        LutAtoBCheck(dictionary.AddUInt32("id", kClassCode));
        LutAtoBCheck(dictionary.AddUInt32("version", 2));
        LutAtoBCheck(dictionary.AddRawData("lutAtoBTag", handle->GetSize(), handle->GetData()));
        return;
    }
    const qvLutAtoBStages& st = *stages;
    qvDictionary clutDictionary;
    st.clut.Save(clutDictionary);
    LutAtoBCheck(dictionary.AddUInt32("id", kClassCode));
    LutAtoBCheck(dictionary.AddUInt32("version", 1));
    LutAtoBCheck(dictionary.AddDictionary("clut", clutDictionary));
    LutAtoBCheck(dictionary.AddUInt32("numInputChannels", numInputChannels));
    LutAtoBCheck(dictionary.AddUInt32("numOutputChannels", numOutputChannels));
    LutAtoBCheck(dictionary.AddSInt32("initialized", initialized ? 1 : 0));
    LutAtoBCheck(dictionary.AddSInt32("doACurveEval", doACurveEval ? 1 : 0));
    LutAtoBCheck(dictionary.AddSInt32("hasCLUT", st.hasCLUT ? 1 : 0));
    // The counts are what qvLoadLutCurves needs to know how many keys to read; a count of 0 marks
    // a stage that is absent.
    LutAtoBCheck(dictionary.AddUInt32("ACurveCount", static_cast<uint32_t>(st.aCurves.size())));
    LutAtoBCheck(dictionary.AddUInt32("MCurveCount", static_cast<uint32_t>(st.mCurves.size())));
    LutAtoBCheck(dictionary.AddUInt32("BCurveCount", static_cast<uint32_t>(st.bCurves.size())));
    LutAtoBCheck(dictionary.AddDoubleList("matrix", st.matrix, true));
    qvSaveLutCurves(dictionary, "ACurve", st.aCurves);
    qvSaveLutCurves(dictionary, "MCurve", st.mCurves);
    qvSaveLutCurves(dictionary, "BCurve", st.bCurves);
}

// Restores what Save wrote, in either layout. A missing id or version is read as 0, which matches
// neither and ends in the version error.
void qvLutAtoBInterpolator::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id == kClassCode && version == 2) {
        uint32_t size = 0;
        const uint8_t* data = nullptr;
        // The signature read below needs four bytes, so a shorter item is refused first.
        if (dictionary.GetRawData("lutAtoBTag", size, data) != 0 || data == nullptr || size < 4)
            LutAtoBMalformed();
        // Read only: the stream wraps the item's bytes without owning them.
        qvMemoryStreamPtr stream =
            qvMemoryStream::Create(const_cast<uint8_t*>(data), size, true, false);
        qvICCReaderPtr reader(new qvICCReader(stream));
        uint32_t signature = 0;
        reader->ReadUInt32(signature);
        // Steps back over the four bytes just read, because the tag's own Read is to start at the
        // signature again.
        stream->Seek(-4, 1);
        qvICCTagPtr tag = qvICCDefaultTagFactory::GetInstance()->Create(signature);
        // A signature may belong to a tag that is no lookup table. The cast then gives an empty
        // pointer, which is reported as a malformed dictionary.
        qvICCLookupTableTagPtr table = qvCountedPointerCast<qvICCLookupTableTag>(tag);
        if (table.IsEmpty()) LutAtoBMalformed();
        table->Read(reader, size);
        SetLutTag(*table);
        // The B curve switch is in neither layout, so loading turns it on in both.
        doBCurveEval = true;
        return;
    }
    if (id != kClassCode || version != 1)
        throw qvFileFormatException("Invalid qvLutAtoBInterpolator dictionary version", QV_HERE);

    qvLogger::Log(2, "Loading LUT object which was saved in an obsolete format");
    const qvDictionary* clutDictionary = nullptr;
    uint32_t nIn = 0, nOut = 0, aCount = 0, mCount = 0, bCount = 0;
    int32_t init = 0, doA = 0, table = 0;
    const std::vector<double>* storedMatrix = nullptr;
    // Each of these items is required. The tests stop at the first one missing, and nothing in the
    // evaluator has been changed by then.
    if (dictionary.GetDictionary("clut", clutDictionary) != 0 || clutDictionary == nullptr ||
        dictionary.GetUInt32("numInputChannels", nIn) != 0 ||
        dictionary.GetUInt32("numOutputChannels", nOut) != 0 ||
        dictionary.GetSInt32("initialized", init) != 0 ||
        dictionary.GetSInt32("doACurveEval", doA) != 0 ||
        dictionary.GetSInt32("hasCLUT", table) != 0 ||
        dictionary.GetUInt32("ACurveCount", aCount) != 0 ||
        dictionary.GetUInt32("MCurveCount", mCount) != 0 ||
        dictionary.GetUInt32("BCurveCount", bCount) != 0 ||
        dictionary.GetDoubleList("matrix", storedMatrix) != 0 || storedMatrix == nullptr)
        LutAtoBMalformed();
    // What is restored must hang together, or evaluation would step outside
    // the curve lists, the table or the work vectors.
    if (nIn == 0 || nOut == 0 || nIn > 15 || nOut > 16 || (aCount != 0 && aCount != nIn) ||
        (mCount != 0 && mCount != nOut) || (bCount != 0 && bCount != nOut) ||
        (storedMatrix->size() != 0 && (storedMatrix->size() != 12 || nOut != 3)))
        LutAtoBMalformed();
    qvMDSimplexInterpolator restored;
    restored.Load(*clutDictionary);
    // Grid and values come from the dictionary separately, so their sizes are compared: 17 points
    // on three inputs with three outputs need 4913 * 3 = 14739 values.
    if (table != 0 &&
        (restored.GetGrid().GetNumChannels() != nIn || restored.GetNumOutChannels() != nOut ||
         restored.GetKnotValues().size() !=
             static_cast<size_t>(restored.GetGrid().GetNumElements()) * nOut))
        LutAtoBMalformed();
    if (table == 0 && nIn != nOut) LutAtoBMalformed();

    // The new stages are filled completely before they replace the old ones. A curve that is
    // missing or cannot be created throws below, and the evaluator still has its earlier pipeline.
    const std::shared_ptr<qvLutAtoBStages> made = std::make_shared<qvLutAtoBStages>();
    qvLutAtoBStages& st = *made;
    st.clut = restored;
    st.hasCLUT = table != 0;
    st.matrix = *storedMatrix;
    qvLoadLutCurves(dictionary, "ACurve", aCount, kLutAtoBMalformed, " (A curve)", st.aCurves);
    qvLoadLutCurves(dictionary, "MCurve", mCount, kLutAtoBMalformed, " (M curve)", st.mCurves);
    qvLoadLutCurves(dictionary, "BCurve", bCount, kLutAtoBMalformed, " (B curve)", st.bCurves);
    if (st.hasCLUT) qvLutPipeline::Warm(st.clut, nIn);

    initialized = false;
    // The restored pipeline is not the held tag's any more.
    lutAtoBTag = qvICCLookupTableTagPtr();
    numInputChannels = nIn;
    numOutputChannels = nOut;
    doACurveEval = doA != 0;
    doBCurveEval = true;
    inputWork.assign(nIn, 0.0);
    outputWork.assign(nOut, 0.0);
    stages = made;
    Prepare();
    // Takes over the stored state and does not assume success: an evaluator saved while
    // uninitialized comes back that way and goes on delivering zeros.
    initialized = init != 0;
}
