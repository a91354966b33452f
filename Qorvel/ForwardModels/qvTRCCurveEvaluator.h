// Fast evaluation of the tone curves of the matrix/TRC and grey models and
// separators, with the same arithmetic as the curves' own Evaluate (the
// results are identical). The kind of each curve is noted once; parameters
// and knots are read from the curve at every call, so a curve that its owner
// changes afterwards is followed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "Interpolation/qv1DFunction.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"

// XYZ to Lab of a TRC model: the converter's own conversion (one cube root
// per component, within an ulp; a converter with a visual correction
// converts itself). Returned by value.
inline qvLabTriple qvTRCXYZtoLab(qvCIELabConvert& convert, const qvXYZ& xyz) {
    return convert.XYZtoLab(xyz);
}

class qvTRCCurveEvaluator {
public:
    qvTRCCurveEvaluator() = default;
    explicit qvTRCCurveEvaluator(const qv1DFunction* curve) { Attach(curve); }

    // indexed: the knots will not change while attached (the separators' own
    // inverse curves), so a start index per input band is kept. remember:
    // power curves keep their results at the inputs k / 255 (which a
    // separator's inverse curves seldom meet).
    void Attach(const qv1DFunction* curve, bool indexed = false, bool remember = true) {
        function = curve;
        remembers = remember;
        kind = kOther;
        starts.clear();
        Forget();
        if (curve == nullptr) return;
        this->type = &typeid(*curve);
        const std::type_info& type = *this->type;
        if (type == typeid(qv1DGammaCurve)) kind = kGamma;
        if (type == typeid(qv1DParametricCurve)) kind = kParametric;
        if (type == typeid(qv1DLinearInterpolator)) kind = kTable;
        if (kind == kTable && indexed) BuildIndex();
    }

    // Whether the evaluator serves this curve object (and its class).
    bool Serves(const qv1DFunction* curve) const {
        if (curve != function) return false;
        if (curve == nullptr) return true;
        // The same type_info object in nearly every case; else compared by name.
        const std::type_info& now = typeid(*curve);
        return &now == type || now == *type;
    }

    // Whether the attached curve rises or stays level from left to right in
    // its own arithmetic: a gamma curve with a positive gamma, a type-2
    // parametric curve with positive g and a, or a table whose knots and
    // values are both in order.
    bool IsNondecreasing() const {
        switch (kind) {
            case kGamma:
                return static_cast<const qv1DGammaCurve*>(function)->GetGamma() > 0.0;
            case kParametric: {
                const auto* p = static_cast<const qv1DParametricCurve*>(function);
                const std::vector<double>& v = p->GetParameters();
                return p->GetCurveID() == 2 && v.size() >= 4 && v[0] > 0.0 && v[1] > 0.0;
            }
            case kTable: {
                const auto* table = static_cast<const qv1DLinearInterpolator*>(function);
                if (table->GetNumKnots() < 2 || table->IsCyclic()) return false;
                const std::vector<double>& xs = table->GetXArray();
                const std::vector<double>& ys = table->GetYArray();
                return std::is_sorted(xs.begin(), xs.end()) && std::is_sorted(ys.begin(), ys.end());
            }
            default:
                return false;
        }
    }

    double Evaluate(double x) const {
        switch (kind) {
            case kGamma: {
                const double gamma = static_cast<const qv1DGammaCurve*>(function)->GetGamma();
                if (!remembers) return std::pow(x, gamma);
                Memo* m = Remembered(x, -1.0, 0.0, &gamma, 1);
                if (m != nullptr && m->x == x) return m->y;
                const double value = std::pow(x, gamma);
                if (m != nullptr) *m = Memo{x, value};
                return value;
            }
            case kParametric: {
                const auto* p = static_cast<const qv1DParametricCurve*>(function);
                const std::vector<double>& v = p->GetParameters();
                const double threshold = p->GetThreshold();
                Memo* m = remembers && v.size() <= kMemoParameters
                              ? Remembered(x, p->GetCurveID(), threshold, v.data(), static_cast<uint32_t>(v.size()))
                              : nullptr;
                if (m != nullptr && m->x == x) return m->y;
                double value;
                if (p->GetCurveID() != 2 || v.size() < 4) {
                    value = function->Evaluate(x);
                } else {
                    value = x >= threshold ? std::pow(v[1] * x + v[2], v[0]) + v[3] : v[3];
                    if (value < 0.0) value = 0.0;
                    if (value > 1.0) value = 1.0;
                }
                if (m != nullptr) *m = Memo{x, value};
                return value;
            }
            case kTable:
                return EvaluateTable(x);
            default:
                return function->Evaluate(x);
        }
    }

private:
    enum Kind { kOther, kGamma, kParametric, kTable };

    // The power curves' last result at each input k / 255 (the inputs of
    // 8-bit pixels), kept with the parameters it was computed with: a
    // remembered value is the value the curve gives, so results are the same
    // with or without it.
    struct Memo {
        double x;
        double y;
    };
    static constexpr uint32_t kMemoSize = 256;
    static constexpr uint32_t kMemoParameters = 8;

    // The slot of x (null for inputs outside 0..1 and NaN), after forgetting
    // every slot when the curve's form (its kind or parametric type, and
    // threshold) or its parameters differ from those remembered.
    Memo* Remembered(double x, double form, double threshold, const double* parameters, uint32_t count) const {
        bool same = memoUsable && form == memoForm && threshold == memoThreshold && count == memoCount;
        for (uint32_t i = 0; same && i < count; ++i) same = parameters[i] == memoKey[i];
        if (!same) {
            Forget();
            memoForm = form;
            memoThreshold = threshold;
            memoCount = count;
            for (uint32_t i = 0; i < count; ++i) memoKey[i] = parameters[i];
            memoUsable = true;
        }
        const double slot = x * 255.0;
        if (!(slot >= 0.0 && slot <= 255.0)) return nullptr;
        return &memo[static_cast<uint32_t>(slot + 0.5) % kMemoSize];
    }
    void Forget() const {
        for (Memo& m : memo) m = Memo{std::nan(""), 0.0};
        memoUsable = false;
    }

    // The first knot after x among knots 1 to n - 1, found from the knot an
    // even spacing predicts; then the interpolator's own segment arithmetic.
    double EvaluateTable(double x) const {
        const auto* table = static_cast<const qv1DLinearInterpolator*>(function);
        const uint32_t n = table->GetNumKnots();
        if (n < 2 || table->IsCyclic()) return function->Evaluate(x);
        if (std::isnan(x)) return x;
        const double* xs = table->GetXArray().data();
        const double* ys = table->GetYArray().data();
        if (x <= xs[0]) return ys[0];
        if (x >= xs[n - 1]) return ys[n - 1];
        const double span = xs[n - 1] - xs[0];
        uint32_t i1;
        if (!starts.empty()) {
            // Knots in order are found from any band (the steps below end at
            // the same knot), so theirs are finer and come from a product.
            const uint32_t bands = static_cast<uint32_t>(starts.size());
            double band = ordered ? (x - xs[0]) * bandScale : (x - xs[0]) / span * kBands;
            const uint32_t b = band >= bands ? bands - 1 : (band < 0.0 ? 0u : static_cast<uint32_t>(band));
            i1 = starts[b];
            // Knots in order: the band's knots are searched by halving (the
            // steps below then find the same knot a walk would).
            const uint32_t last = b + 1 < bands ? starts[b + 1] : n - 1;
            if (ordered && last > i1 + 4) i1 = static_cast<uint32_t>(std::upper_bound(xs + i1, xs + last, x) - xs);
        } else {
            const double guess = (x - xs[0]) / span * (n - 1) + 1.0;
            i1 = guess >= n - 1 ? n - 1 : (guess < 1.0 ? 1u : static_cast<uint32_t>(guess));
        }
        while (i1 > 1 && xs[i1 - 1] > x) --i1;
        while (i1 < n - 1 && xs[i1] <= x) ++i1;
        const uint32_t i0 = i1 - 1;
        const double h = xs[i1] - xs[i0];
        if (h == 0.0) return ys[i1];
        const double u = (x - xs[i0]) / h;
        if (!(u < 1.0)) return ys[i1];
        return ys[i0] + u * (ys[i1] - ys[i0]);
    }

    static constexpr uint32_t kBands = 1024;
    static constexpr uint32_t kOrderedBands = 8192;

    void BuildIndex() {
        const auto* table = static_cast<const qv1DLinearInterpolator*>(function);
        const uint32_t n = table->GetNumKnots();
        if (n < 2) return;
        const std::vector<double>& xs = table->GetXArray();
        const double span = xs[n - 1] - xs[0];
        if (!(span > 0.0) || !std::isfinite(span)) return;
        ordered = std::is_sorted(xs.begin(), xs.end());
        const uint32_t bands = ordered ? kOrderedBands : kBands;
        bandScale = bands / span;
        starts.resize(bands);
        uint32_t i1 = 1;
        for (uint32_t b = 0; b < bands; ++b) {
            const double edge = xs[0] + span * b / bands;
            while (i1 < n - 1 && xs[i1] <= edge) ++i1;
            starts[b] = i1;
        }
    }

    const qv1DFunction* function = nullptr;
    bool remembers = true;
    const std::type_info* type = nullptr;
    Kind kind = kOther;
    std::vector<uint32_t> starts;
    double bandScale = 0.0;
    bool ordered = false;
    // Written by the const Evaluate: an evaluator, like the model or
    // separator holding it, serves one thread at a time.
    mutable Memo memo[kMemoSize] = {};
    mutable double memoKey[kMemoParameters] = {};
    mutable double memoForm = 0.0;
    mutable double memoThreshold = 0.0;
    mutable uint32_t memoCount = 0;
    mutable bool memoUsable = false;
};

// The device byte of a nondecreasing function of one variable, the integer
// part of v x 255 + 0.5 of its value v limited to 0..1, looked up among the
// 255 inputs at which the byte steps up instead of evaluating the function.
// The steps are found once, by halving between doubles, from the function
// itself, so a looked-up byte is the byte the function gives at every input
// where its arithmetic does not fall back by rounding.
class qvTRCByteSteps {
public:
    // byteOf(x): the byte at a finite x, nondecreasing in x; guess(k): an
    // estimate of the least input whose byte is k (any double; one that is
    // not finite is ignored).
    template <class ByteOf, class Guess>
    void Build(const ByteOf& byteOf, const Guess& guess) {
        const int64_t lowest = Key(-std::numeric_limits<double>::max());
        const int64_t highest = Key(std::numeric_limits<double>::max());
        const uint32_t first = byteOf(-std::numeric_limits<double>::max());
        const uint32_t last = byteOf(std::numeric_limits<double>::max());
        steps[0] = -std::numeric_limits<double>::infinity();
        int64_t previous = lowest;  // the byte there is below the next step
        for (uint32_t k = 1; k < 256; ++k) {
            if (k <= first) {
                steps[k] = -std::numeric_limits<double>::infinity();
                continue;
            }
            if (k > last) {
                steps[k] = std::numeric_limits<double>::infinity();
                continue;
            }
            // byteOf >= k is false at lo and true at hi.
            int64_t lo = previous, hi = highest;
            const auto reaches = [&](int64_t key) { return byteOf(Value(key)) >= k; };
            const double estimate = guess(k);
            if (std::isfinite(estimate)) {
                const int64_t g = std::clamp(Key(estimate), lo + 1, hi);
                if (reaches(g)) {
                    hi = g;
                    for (uint64_t step = 1; uint64_t(hi) - uint64_t(lo) > 1; step *= 2) {
                        const int64_t t = uint64_t(hi) - uint64_t(lo) > step ? hi - static_cast<int64_t>(step) : lo;
                        if (t <= lo) break;
                        if (!reaches(t)) {
                            lo = t;
                            break;
                        }
                        hi = t;
                    }
                } else {
                    lo = g;
                    for (uint64_t step = 1; uint64_t(hi) - uint64_t(lo) > 1; step *= 2) {
                        const int64_t t = uint64_t(hi) - uint64_t(lo) > step ? lo + static_cast<int64_t>(step) : hi;
                        if (t >= hi) break;
                        if (reaches(t)) {
                            hi = t;
                            break;
                        }
                        lo = t;
                    }
                }
            }
            while (uint64_t(hi) - uint64_t(lo) > 1) {
                const int64_t mid = lo + static_cast<int64_t>((uint64_t(hi) - uint64_t(lo)) / 2);
                if (reaches(mid)) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            steps[k] = Value(hi);
            previous = hi - 1;
        }
        for (uint32_t b = 0; b < kBuckets; ++b) bucketByte[b] = Search(double(b) / kBuckets);
    }

    // The least finite input whose byte is k or more (1 <= k <= 255);
    // -infinity when every input's is, +infinity when none is.
    double Step(uint32_t k) const { return steps[k]; }

    // The byte at a finite x.
    uint8_t Byte(double x) const {
        if (x >= 0.0 && x < 1.0) {
            uint32_t b = bucketByte[static_cast<uint32_t>(x * kBuckets)];
            while (b < 255 && x >= steps[b + 1]) ++b;
            return static_cast<uint8_t>(b);
        }
        return Search(x);
    }

private:
    static constexpr uint32_t kBuckets = 4096;

    // Doubles in order as signed integers (both zeros give 0).
    static int64_t Key(double x) {
        int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits >= 0 ? bits : std::numeric_limits<int64_t>::min() - bits;
    }
    static double Value(int64_t key) {
        const int64_t bits = key >= 0 ? key : std::numeric_limits<int64_t>::min() - key;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    uint8_t Search(double x) const {
        return static_cast<uint8_t>(std::upper_bound(steps + 1, steps + 256, x) - (steps + 1));
    }

    // steps[k]: the least finite input whose byte is k or more; -infinity
    // when every input's is, +infinity when none is.
    double steps[256] = {};
    // The byte at b / kBuckets.
    uint8_t bucketByte[kBuckets] = {};
};
