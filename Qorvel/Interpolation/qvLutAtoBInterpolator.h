// Double-precision evaluation of the device-to-PCS pipeline of an ICC AToB
// lookup-table tag ('mft1', 'mft2' or 'mAB '): A curves, colour lookup table
// (simplex interpolation), M curves, matrix with offsets, B curves. Every
// stage works on values in 0..1; decoding the PCS encodings is left to the
// evaluator's users:
//   Lab, version 4 encoding (lut8, lutAtoB): L* = 100 L', a* = 255 a' - 128;
//   Lab, 16-bit version 2 encoding (lut16): each factor times 65535/65280;
//   XYZ: each component u * 65535/32768 (u * 199.9969482421875 on 0..100).
//
// Evaluating writes work vectors held in the evaluator: one evaluator serves
// one thread at a time. Copies share the held tag and the stages (curves,
// table, matrix), which are made once and never changed after; each copy has
// its own work vectors, so copies for worker threads cost little memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ICC/qvICCLookupTableTag.h"
#include "Interpolation/qv1DFunction.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

typedef std::vector<qvCountedPointer<qv1DFunction>> qvLutCurveList;

// The dictionary form of a stage's curves, shared by the AToB and BToA
// evaluators: curve i under "<prefix><i>". A missing curve on loading raises
// qvFileFormatException with malformed + which as its message.
void qvSaveLutCurves(qvDictionary& dictionary, const char* prefix, const qvLutCurveList& curves);
void qvLoadLutCurves(const qvDictionary& dictionary, const char* prefix, uint32_t count,
                     const char* malformed, const char* which, qvLutCurveList& curves);

// The evaluation form of a pipeline's curves and table, prepared once from
// the curve objects and the table: curves sampled on evenly spaced knots from
// 0 to 1 (the curves of ICC tables) are indexed directly, the table's cell is
// found from its even grid. Points into the objects it was prepared from.
class qvLutFastPath {
public:
    struct Curve {
        const qv1DFunction* function = nullptr;
        const double* y = nullptr;  // knot values of an even curve, or null
        uint32_t last = 0;          // knot count - 1
        bool clamp = false;         // a parametric x^1: x limited to 0..1
        bool unit = false;          // the even table of the knots 0 and 1
        // A parametric curve evaluated here, as qv1DParametricCurve does:
        // its type (or -1), parameters g, a, b, c, d, e, f and threshold.
        int32_t para = -1;
        double p[7] = {};
        double threshold = 0.0;
    };
    void PrepareCurves(const qvLutCurveList& curves, std::vector<Curve>& out) const;
    // False when the table's grid is not even on 0..1 in every channel.
    bool PrepareTable(const qvMDSimplexInterpolator& clut);
    static double Evaluate(const Curve& c, double x) {
        if (c.clamp) return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
        if (c.unit) return Unit(x);
        if (c.y == nullptr) return c.para >= 0 ? EvaluateParametric(c, x) : c.function->Evaluate(x);
        if (!(x > 0.0)) return x != x ? x : c.y[0];
        if (x >= 1.0) return c.y[c.last];
        const double p = x * double(c.last);
        uint32_t i = static_cast<uint32_t>(p);
        if (i >= c.last) i = c.last - 1;
        const double u = p - double(i);
        return c.y[i] + u * (c.y[i + 1] - c.y[i]);
    }
    // The value of a unit curve (the even table of the knots 0 and 1): the
    // table's arithmetic gives x itself between the knots.
    static double Unit(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : (x != x ? x : 0.0); }
    // A parametric curve's value, as qv1DParametricCurve::Evaluate gives it.
    static double EvaluateParametric(const Curve& c, double x);
    // Simplex interpolation of in (numInputs values) into out (numOutputs).
    void Table(const double* in, double* out);
    // The cell offset and the fraction of one input value along a channel,
    // as Table finds them.
    void Cell(uint32_t channel, double x, uint64_t& offset, double& fraction) const {
        if (!(x > 0.0)) x = 0.0;
        if (x > 1.0) x = 1.0;
        const double p = x * double(lastCell[channel]);
        uint32_t i = static_cast<uint32_t>(p);
        if (i >= lastCell[channel]) i = lastCell[channel] - 1;
        offset = i * strides[channel];
        fraction = p - double(i);
    }
    // Table from the cells of every channel (Cell's results).
    void TableFromCells(const uint64_t* offsets, const double* fractions, double* out);
    // The whole pipeline of count points of a table of three or four inputs
    // and three outputs whose only other stages are x^1 parametric curves
    // (clampA, clampB: the A and B curves are applied), with Evaluate's and
    // Table's arithmetic in their order: the same values.
    template <uint32_t kInputs>
    void PlainMany(const double* in, double* out, uint32_t count, bool clampA, bool clampB) const;

    // The table's knot values and the step between neighbouring nodes of
    // channel c, in values (after PrepareTable).
    const double* Knots() const { return knots; }
    uint64_t Stride(uint32_t c) const { return strides[c]; }

    std::vector<Curve> a, m, b;
    bool table = false;

private:
    void Accumulate(uint64_t base, double* out) const;
    template <uint32_t kOutputs>
    void AccumulateFixed(uint64_t base, double* out) const;
    // Table for three inputs, the same sums without the general sort.
    void Table3(const double* in, double* out) const;
    // Table for four inputs: the order of the general sort from ranks.
    void Table4(const double* in, double* out) const;

    const double* knots = nullptr;
    uint32_t numInputs = 0;
    uint32_t numOutputs = 0;
    uint64_t strides[16] = {};
    uint32_t lastCell[16] = {};
    std::pair<uint64_t, double> steps[16];
};

// The stages of an AToB pipeline. Made by SetLutTag, Load or SetSubChannels
// and read only after that, by every copy of the evaluator that made them.
struct qvLutAtoBStages {
    qvLutCurveList aCurves;
    bool hasCLUT = false;
    qvMDSimplexInterpolator clut;
    qvLutCurveList mCurves;
    std::vector<double> matrix;
    qvLutCurveList bCurves;
};

class qvLutAtoBInterpolator {
public:
    // "a2b "
    static constexpr uint32_t kClassCode = 0x61326220u;

    qvLutAtoBInterpolator();
    // The stages and the held tag shared, the work vectors the copy's own.
    qvLutAtoBInterpolator(const qvLutAtoBInterpolator& other);
    qvLutAtoBInterpolator& operator=(const qvLutAtoBInterpolator& other);
    virtual ~qvLutAtoBInterpolator();

    // Version 2 (the held tag's bytes) or, without a held tag, version 1.
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    // Builds the pipeline of the tag and keeps a clone of it. A tag whose
    // element counts do not fit together raises qvFormatException "Invalid A2B
    // tag"; a lut8/lut16 tag with a matrix other than the identity
    // qvNotSupportedException "Matrix not supported in V2 A2B tables".
    void SetLutTag(const qvICCLookupTableTag& tag);

    // The whole pipeline from in (numInputChannels values) into out (at least
    // numOutputChannels values, never resized). False, out zeroed, when not
    // initialised. Allocates nothing.
    bool Interpolate(const std::vector<double>& in, std::vector<double>& out);
    // One stage: the first of aCurves, clut, outputStages that is set (the
    // output stages always apply the B curves). False, out untouched, when
    // none is set; false, out zeroed, when not initialised.
    bool InterpolateStage(const std::vector<double>& in, std::vector<double>& out, bool aCurves,
                          bool clut, bool outputStages);

    // This evaluator becomes the source restricted to the input channels whose
    // flag is set; the other channels are held at their first grid node.
    void SetSubChannels(const qvLutAtoBInterpolator& source, const std::vector<bool>& mask);

    // A new tag holding the pipeline: 'mAB ' from version 4.0 on, else 'mft2'.
    qvICCLookupTableTagPtr CreateLutTag(uint32_t profileVersion) const;

    uint32_t GetNumInputChannels() const { return numInputChannels; }
    uint32_t GetNumOutputChannels() const { return numOutputChannels; }
    bool IsInitialized() const { return initialized; }
    bool HasCLUT() const { return stages->hasCLUT; }
    const qvMDSimplexInterpolator& GetCLUT() const { return stages->clut; }
    const qvLutCurveList& GetACurves() const { return stages->aCurves; }
    const qvLutCurveList& GetMCurves() const { return stages->mCurves; }
    const qvLutCurveList& GetBCurves() const { return stages->bCurves; }
    const std::vector<double>& GetMatrix() const { return stages->matrix; }
    // The stages this evaluator reads; its copies hold the same object.
    const std::shared_ptr<const qvLutAtoBStages>& GetStages() const { return stages; }
    const qvICCLookupTableTagPtr& GetLutTag() const { return lutAtoBTag; }

    // Interpolate from and into plain arrays (numInputChannels values in,
    // numOutputChannels out), the same results; no checks, initialised only.
    void InterpolatePoint(const double* in, double* out) {
        double* work = inputWork.data();
        if (doACurveEval && !fast.a.empty()) {
            for (uint32_t i = 0; i < numInputChannels; ++i) work[i] = qvLutFastPath::Evaluate(fast.a[i], in[i]);
        } else {
            for (uint32_t i = 0; i < numInputChannels; ++i) work[i] = in[i];
        }
        InterpolateAfterACurves(work, out);
    }
    // InterpolatePoint of count points, numInputChannels values apart in
    // in and numOutputChannels apart in out.
    void InterpolateMany(const double* in, double* out, uint32_t count);
    // The inputs (3 or 4, else 0) of a pipeline InterpolateMany runs through
    // qvLutFastPath::PlainMany: an even table of three outputs, no M curves
    // or matrix, A and B curves absent or parametric x^1.
    uint32_t PlainInputs() const;
    // The pipeline after the A curves, from their results (numInputChannels
    // values) into out (numOutputChannels values): for callers that keep the
    // A curves' results in tables of their own. No checks; initialised only.
    void InterpolateAfterACurves(const double* aResults, double* out);
    // The output stages from the table's results (numOutputChannels values,
    // changed in place into out).
    void ApplyStagesAfterTable(double* tableResults, double* out);
    qvLutFastPath& GetFastPath() { return fast; }
    const qvLutFastPath& GetFastPath() const { return fast; }
    // An A curve's value, as Interpolate computes it.
    double EvaluateACurve(uint32_t channel, double x) const {
        return qvLutFastPath::Evaluate(fast.a[channel], x);
    }

    bool doACurveEval;
    bool doBCurveEval;

private:
    void Clear();
    void ApplyOutputStages(double* out, bool bCurvesOn);
    // Points the fast path at the stages; a table off an even grid gets its
    // own copy in ownCLUT, since its interpolator writes work fields.
    void Prepare();

    uint32_t numInputChannels;
    uint32_t numOutputChannels;
    bool initialized;
    std::shared_ptr<const qvLutAtoBStages> stages;
    std::unique_ptr<qvMDSimplexInterpolator> ownCLUT;
    qvICCLookupTableTagPtr lutAtoBTag;
    std::vector<double> inputWork;
    std::vector<double> outputWork;
    qvLutFastPath fast;
};

// Helpers the two pipeline evaluators share.
namespace qvLutPipeline {
// Deep copies of the curves.
qvLutCurveList CloneCurves(const qvLutCurveList& curves);
// The tag's CLUT as a simplex interpolator over the table's grid, its values
// normalised; raises invalidMessage when its counts differ from the tag's.
void BuildCLUT(const qvICCLookupTableTag& tag, qvMDSimplexInterpolator& clut,
               const char* invalidMessage);
// Runs the interpolator once, so that it builds its caches before evaluation.
void Warm(qvMDSimplexInterpolator& clut, uint32_t numInputs);
}  // namespace qvLutPipeline
