// Restores one-dimensional functions from dictionaries whose keys, counts and
// values come from the fuzzer, then evaluates them: every outcome must be a
// restored object or an engine exception, never a crash or a read past a list.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Up to 12 doubles, possibly none. ConsumeFloatingPoint draws from the finite range, so these
// lists hold huge values but neither NaN nor infinity. Once the input has run out, the length is
// 0.
std::vector<double> List(FuzzedDataProvider& in) {
    std::vector<double> list(in.ConsumeIntegralInRange<size_t>(0, 12));
    for (double& v : list) v = in.ConsumeFloatingPoint<double>();
    return list;
}

// Half the draws keep the expected code, so that restores often get past a comparison with it. The
// other half take any 32-bit value.
uint32_t Code(FuzzedDataProvider& in, uint32_t expected) {
    return in.ConsumeBool() ? expected : in.ConsumeIntegral<uint32_t>();
}

// Each key is left out about once in 20 draws, independently of the other, so a dictionary may
// lack one or both.
void Header(FuzzedDataProvider& in, qvDictionary& d, uint32_t code) {
    if (in.ConsumeProbability<float>() < 0.95f) d.AddUInt32("id", Code(in, code));
    if (in.ConsumeProbability<float>() < 0.95f) d.AddUInt32("version", in.ConsumeBool() ? 1 : 2);
}

qvDictionary FunctionBase(FuzzedDataProvider& in) {
    qvDictionary d;
    Header(in, d, qv1DFunction::kClassCode);
    return d;
}

// The middle layer of an interpolator's dictionary, with the function's layer nested under "base".
// Each layer draws its own header: over three layers with even draws, all ids are present and as
// expected about one time in nine (0.475 cubed).
qvDictionary InterpolatorBase(FuzzedDataProvider& in) {
    qvDictionary d;
    Header(in, d, qv1DInterpolator::kClassCode);
    d.AddDictionary("base", FunctionBase(in));
    const std::vector<double> x = List(in);
    d.AddDoubleList("xArray", x, true);
    // Either a list of its own length or one 0.5 for each x. With 5 x values, yArray may hold 3
    // entries while numKnots below claims 4 billion, so the three sizes can all disagree.
    d.AddDoubleList("yArray", in.ConsumeBool() ? List(in) : std::vector<double>(x.size(), 0.5), true);
    d.AddUInt32("numKnots", in.ConsumeBool() ? static_cast<uint32_t>(x.size())
                                             : in.ConsumeIntegral<uint32_t>());
    d.AddSInt32("isCyclic", in.ConsumeIntegral<int32_t>());
    d.AddDouble("cycleLength", in.ConsumeFloatingPoint<double>(), in.ConsumeBool());
    return d;
}

// A refused load doesn't end the run: the object is evaluated in whatever state Load left it.
void Exercise(qv1DFunction& f, const qvDictionary& d, FuzzedDataProvider& in) {
    try {
        f.Load(d);
    } catch (const qvException&) {
    }
    for (int i = 0; i < 4; ++i) {
        // Caught inside the loop, so one refused x still leaves the remaining evaluations to run.
        try {
            // The volatile store keeps the result in use.
            volatile double y = f.Evaluate(in.ConsumeFloatingPoint<double>());
            (void)y;
        } catch (const qvException&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            qvDictionary d;
            Header(in, d, qv1DLinearInterpolator::kClassCode);
            d.AddDictionary("base", InterpolatorBase(in));
            qv1DLinearInterpolator f;
            Exercise(f, d, in);
            break;
        }
        case 1: {
            qvDictionary d;
            Header(in, d, qv1DHermiteInterpolator::kClassCode);
            d.AddDictionary("base", InterpolatorBase(in));
            d.AddDoubleList("slopes", List(in), true);
            d.AddSInt32("noOvershoot", in.ConsumeIntegral<int32_t>());
            qv1DHermiteInterpolator f;
            Exercise(f, d, in);
            // Outside Exercise, so this needs a handler of its own. It runs whether or not the
            // load succeeded.
            try {
                f.SetNoOvershoot(true);  // prepares from the restored knots
                volatile double y = f.Evaluate(in.ConsumeFloatingPoint<double>());
                (void)y;
            } catch (const qvException&) {
            }
            break;
        }
        case 2: {
            qvDictionary d;
            Header(in, d, qv1DGammaCurve::kClassCode);
            d.AddDictionary("base", FunctionBase(in));
            d.AddDouble("gamma", in.ConsumeFloatingPoint<double>(), true);
            // The constructor's gamma is only a starting state, still there to be evaluated if
            // Load throws before changing it.
            qv1DGammaCurve f(2.0);
            Exercise(f, d, in);
            break;
        }
        case 3: {
            qvDictionary d;
            Header(in, d, qv1DParametricCurve::kClassCode);
            d.AddDictionary("base", FunctionBase(in));
            d.AddDoubleList("vdParameters", List(in), true);
            // The id stays within 0 to 6, but vdParameters is drawn separately with 0 to 12
            // entries, so its length need not suit the curve picked.
            d.AddUInt16("curveID", in.ConsumeIntegralInRange<uint16_t>(0, 6));
            d.AddDouble("threshold", in.ConsumeFloatingPoint<double>(), true);
            qv1DParametricCurve f(0, std::vector<double>{1.0});
            Exercise(f, d, in);
            break;
        }
        default: {
            qvDictionary d;
            Header(in, d, qv1DTR015Curve::kClassCode);
            d.AddDictionary("base", FunctionBase(in));
            d.AddDoubleList("params", List(in), true);
            qv1DTR015Curve f;
            Exercise(f, d, in);
            break;
        }
    }
    return 0;
}
