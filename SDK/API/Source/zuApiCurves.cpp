// The exported curve calls: curves from knot points, fits and options,
// changed, cascaded and inverted curves, their evaluation and knot ranges,
// their discontinuity, and curve files. Every call works on copies of its
// input curves and hands out a new curve behind a new handle.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiCurveSupport.h"
#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "Curves/qvCurveCascade.h"
#include "Curves/qvCurveKnotPoints.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

void zuCopyKnotPoints(const zuDoubleList& list, std::vector<double>& x, std::vector<double>& y) {
    // A list head with 2 channels is built over the same data, so the check covers exactly 2 *
    // points values whatever list.channels says. The callers must have checked the channel count
    // before.
    zuCheckFiniteList("inKnotPoints", zuDoubleList{2, list.points, list.data});
    x.clear();
    y.clear();
    x.reserve(list.points);
    y.reserve(list.points);
    for (uint32_t i = 0; i < list.points; ++i) {
        // The values lie as X, Y, X, Y: the data 0, 0.1, 50, 60 gives x = 0, 50 and y = 0.1, 60.
        // The index is widened before it is doubled, since 2 * i in 32 bits would wrap from i =
        // 2147483648 on.
        const double kx = list.data[2 * static_cast<size_t>(i)];
        // Equal X values are refused too: 0, 50, 50 fails at the third point. The first point has
        // no predecessor, and x.back() on an empty vector would be undefined. After the throw x
        // and y hold the points taken so far.
        if (i > 0 && !(kx > x.back())) throw zuApiException(ZU_ERR_ARGUMENT, "XKnots must be monotonically increasing");
        x.push_back(kx);
        y.push_back(list.data[2 * static_cast<size_t>(i) + 1]);
    }
}

int32_t zuFailInside(zuCall& call, int32_t status, const std::string& message) {
    // The fault is thrown inside Run so that it takes the same way as one raised by the work. The
    // return type is spelled out because a body that only throws would be deduced as void. Callers
    // return the result at once, as this is the call's one Run.
    return call.Run([&]() -> int32_t { throw zuApiException(status, message); });
}

// Null means that no options were given and is no fault. The pointer is borrowed from the option
// object, so it must not be used after that object is gone.
const qvDictionary* zuOptionsOf(const zuDictionary* options) { return options != nullptr ? &options->Get() : nullptr; }

qvCountedPointer<qvCurve> zuCopyCurve(const zuCurve* curve) {
    // No lock is taken here, unlike in zuCopyModel: the caller must already hold the curve's lock,
    // as the calls below do through Use. The held pointer is read by reference and only the clone
    // leaves.
    const qvCountedPointer<qvCurve>& held = curve->GetObject();
    if (held.IsEmpty()) throw qvNullPointerException("", QV_HERE);
    return held->Clone();
}

qvCountedPointer<qvForwardModel> zuCopyModel(zuForwardModel* model) {
    // The lock comes before the held pointer is read and ends after the return value is built, so
    // the model cannot be exchanged or changed by another lock holder while it is cloned.
    zuScopedObjectLock lock(model);
    const qvCountedPointer<qvForwardModel>& held = model->GetObject();
    if (held.IsEmpty()) throw qvNullPointerException("", QV_HERE);
    return held->Clone();
}

void zuTakeCurve(zuHandle* handle, const char* message, std::vector<zuCurve*>& objects) {
    // A null handle and a valid handle without an object both give ZU_ERR_INVALID_HANDLE; any
    // other fault keeps the status of zuCheckHandle. All carry the caller's message, and objects
    // grows only when every test passes. The pointers in it are not owned.
    int32_t status = handle == nullptr ? ZU_ERR_INVALID_HANDLE : zuCheckHandle(zuTypeCurve, handle);
    zuCurve* curve = status == 0 ? zuHandleObject<zuCurve>(handle) : nullptr;
    if (status == 0 && curve == nullptr) status = ZU_ERR_INVALID_HANDLE;
    if (status != 0) throw zuApiException(status, message);
    objects.push_back(curve);
}

void zuLockCurves(std::vector<zuCurve*> objects, zuLockList& locks) {
    // std::less is used because it orders any two pointers, while the built-in < leaves unrelated
    // ones unspecified. The vector is a copy, so the caller keeps its own order.
    std::sort(objects.begin(), objects.end(), std::less<zuCurve*>());
    // Duplicates are adjacent after the sort, which std::unique needs. With a at the lower
    // address, the list b, a, b becomes a, b and takes two locks instead of trying b twice.
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    for (zuCurve* c : objects) locks.Lock(c);
}

namespace {

// Runs a list check before the handles are checked: its fault ends the call.
template <class Check>
bool ZuCurvesListFault(zuCall& call, Check&& check, int32_t& status) {
    // After an earlier fault the check must not run, because it dereferences lists that Require
    // may have found null. The result false then does not mean that the list is good; the call
    // goes on with the fault it has.
    if (call.Failed()) return false;
    try {
        // Only zuApiException and types derived from it are caught, so a check has to report
        // through that type. Code and message are passed on unchanged, and the caller must return
        // status when the result is true.
        check();
    } catch (const zuApiException& e) {
        status = zuFailInside(call, e.GetCode(), e.GetMessage());
        return true;
    }
    return false;
}

// The handle's object is built on the given counted pointer itself, so callers pass a curve made
// for this call, not the one held by an input object.
zuHandle* ZuCurvesHandOut(const qvCountedPointer<qvCurve>& curve, const char* caller) {
    return zuNewHandle(std::make_unique<zuCurve>(curve), caller);
}

// A curve made of two curves, copied with both locked in the frame's order
// (one lock when both are the same).
template <class Make>
zuStatus ZuCurvesPair(const char* name, zuHandle* key, zuHandle* inFirst, zuHandle* inSecond, zuHandle** outCurve,
                      Make&& make) {
    zuCurve* a = nullptr;
    zuCurve* b = nullptr;
    return zuCall(name, key).Require(inFirst, inSecond, outCurve).Use(inFirst, a).Use(inSecond, b).Run([&] {
        // Both clones are complete before make runs, so it works on private copies and may treat
        // them as two curves even when both handles name the same object. The order of the handles
        // is kept, since a cascade depends on it.
        const qvCountedPointer<qvCurve> first = zuCopyCurve(a);
        const qvCountedPointer<qvCurve> second = zuCopyCurve(b);
        *outCurve = ZuCurvesHandOut(make(*first, *second), name);
        return 0;
    });
}

}  // namespace

extern "C" {

zuStatus zuCreateCurveByKnotPoints(zuHandle* key, const zuDoubleList* inKnotPoints, zuHandle* options,
                                   zuHandle** outCurve, uint32_t* outIsIncreasing) {
    zuDictionary* d = nullptr;
    return zuCall("zuCreateCurveByKnotPoints", key)
        .Require(inKnotPoints, outCurve, outIsIncreasing)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            // The list is checked inside the work here, after the options handle. The changed and
            // fitted calls check their list first, so with both arguments bad they report the list
            // and this one the options.
            zuCheckDoubleListMinPoints("inKnotPoints", *inKnotPoints, 2, 1);
            std::vector<double> x, y;
            zuCopyKnotPoints(*inKnotPoints, x, y);
            const qvCountedPointer<qvCurve> curve = zuCurve::CreateFromKnots(x, y, zuOptionsOf(d));
            // A curve whose Y values do not rise is still handed out; the flag only tells the
            // caller. It is worked out before either output is written, so a fault here leaves
            // both untouched by the work.
            const uint32_t increasing = zuCurve::HasIncreasingYKnots(*curve) ? 1u : 0u;
            *outCurve = ZuCurvesHandOut(curve, "zuCreateCurveByKnotPoints");
            *outIsIncreasing = increasing;
            return 0;
        });
}

zuStatus zuCreateChangedCurveByKnotPoints(zuHandle* key, zuHandle* inCurve, const zuDoubleList* inKnotPoints,
                                          zuHandle** outCurve, uint32_t* outIsIncreasing) {
    zuCall call("zuCreateChangedCurveByKnotPoints", key);
    call.Require(inCurve, inKnotPoints, outCurve, outIsIncreasing);
    int32_t status = 0;
    // A bad list ends the call before the curve handle is looked at, so its fault outranks a bad
    // handle. One knot point is enough.
    if (ZuCurvesListFault(call, [&] { zuCheckDoubleListMinPoints("inKnotPoints", *inKnotPoints, 2, 1); }, status))
        return status;
    zuCurve* c = nullptr;
    call.Use(inCurve, c);
    return call.Run([&] {
        // The knots are applied to a clone, so the caller's curve stays as it was and other
        // holders of its handle see no change.
        const qvCountedPointer<qvCurve> copy = zuCopyCurve(c);
        std::vector<double> x, y;
        zuCopyKnotPoints(*inKnotPoints, x, y);
        bool increasing = true;
        const qvCountedPointer<qvCurve> changed = zuCurve::CreateChanged(*copy, x, y, increasing);
        *outCurve = ZuCurvesHandOut(changed, "zuCreateChangedCurveByKnotPoints");
        *outIsIncreasing = increasing ? 1u : 0u;
        return 0;
    });
}

zuStatus zuCreateFittedCurve(zuHandle* key, const zuDoubleList* inPoints, zuHandle* options, zuHandle** outCurve) {
    zuCall call("zuCreateFittedCurve", key);
    call.Require(inPoints, outCurve);
    int32_t status = 0;
    if (ZuCurvesListFault(call, [&] { zuCheckDoubleListMinPoints("inPoints", *inPoints, 2, 1); }, status))
        return status;
    zuDictionary* d = nullptr;
    call.Use(options, d, zuUseOptional);
    return call.Run([&] {
        // Only finiteness is checked before the fit, and over 2 * points values. Unlike knot
        // points, the X values need no order at this step: 50, 0, 50 is passed on to CreateFitted,
        // which is why zuCopyKnotPoints is not used.
        zuCheckFiniteList("inPoints", zuDoubleList{2, inPoints->points, inPoints->data});
        std::vector<double> x, y;
        x.reserve(inPoints->points);
        y.reserve(inPoints->points);
        for (uint32_t i = 0; i < inPoints->points; ++i) {
            x.push_back(inPoints->data[2 * static_cast<size_t>(i)]);
            y.push_back(inPoints->data[2 * static_cast<size_t>(i) + 1]);
        }
        *outCurve = ZuCurvesHandOut(zuCurve::CreateFitted(x, y, zuOptionsOf(d)), "zuCreateFittedCurve");
        return 0;
    });
}

zuStatus zuCreateIdentityCurve(zuHandle* key, zuHandle* options, zuHandle** outCurve) {
    zuDictionary* d = nullptr;
    return zuCall("zuCreateIdentityCurve", key).Require(outCurve).Use(options, d, zuUseOptional).Run([&] {
        *outCurve = ZuCurvesHandOut(zuCurve::CreateIdentity(zuOptionsOf(d)), "zuCreateIdentityCurve");
        return 0;
    });
}

zuStatus zuCreateDiscontinuousCurve(zuHandle* key, zuHandle* inCurve, zuHandle* options, zuHandle** outCurve) {
    zuDictionary* d = nullptr;
    zuCurve* c = nullptr;
    // The dictionary and the curve are locked together in the frame's order.
    return zuCall("zuCreateDiscontinuousCurve", key)
        .Require(inCurve, outCurve)
        .Use(options, d, zuUseOptional)
        .Use(inCurve, c)
        .Run([&] {
            const qvCountedPointer<qvCurve> copy = zuCopyCurve(c);
            // A curve object can exist without an interpolator; it then has no knots to build
            // from, and the next line would dereference an empty pointer.
            if (copy->interpolator.IsEmpty()) throw qvNullPointerException("", QV_HERE);
            // Only the knot arrays of the old curve are carried over. Its other values, such as y0
            // and x1, are not passed on, so the new curve takes its settings from the options
            // alone.
            const qvCountedPointer<qvCurve> curve = zuCurve::CreateFromKnots(
                copy->interpolator->GetXArray(), copy->interpolator->GetYArray(), zuOptionsOf(d));
            *outCurve = ZuCurvesHandOut(curve, "zuCreateDiscontinuousCurve");
            return 0;
        });
}

zuStatus zuCreateCascadeCurve(zuHandle* key, zuHandle* inFirst, zuHandle* inSecond, zuHandle** outCurve) {
    return ZuCurvesPair("zuCreateCascadeCurve", key, inFirst, inSecond, outCurve,
                        [](const qvCurve& first, const qvCurve& second) { return qvCreateCascadeCurve(first, second, 0); });
}

zuStatus zuCreateCascadeWithInverseCurve(zuHandle* key, zuHandle* inFirst, zuHandle* inSecond, zuHandle** outCurve) {
    return ZuCurvesPair("zuCreateCascadeWithInverseCurve", key, inFirst, inSecond, outCurve,
                        &zuCurve::CreateCascadeWithInverse);
}

zuStatus zuCreateInverseCurve(zuHandle* key, zuHandle* inCurve, zuHandle** outCurve) {
    zuCurve* c = nullptr;
    return zuCall("zuCreateInverseCurve", key).Require(inCurve, outCurve).Use(inCurve, c).Run([&] {
        const qvCountedPointer<qvCurve> copy = zuCopyCurve(c);
        *outCurve = ZuCurvesHandOut(copy->CreateInverseCurve(false, 0), "zuCreateInverseCurve");
        return 0;
    });
}

zuStatus zuEvalCurve(zuHandle* key, zuHandle* inCurve, const zuDoubleList* inKnotPoints, const zuDoubleList* inXPoints,
                     zuHandle* options, zuDoubleList* outYPoints, uint32_t* outIsIncreasing) {
    zuCall call("zuEvalCurve", key);
    // inKnotPoints and options are missing from this test because both may be null: the curve is
    // then evaluated without changed knots or without options.
    if (!call.Failed() && (inCurve == nullptr || inXPoints == nullptr || outYPoints == nullptr ||
                           outIsIncreasing == nullptr))
        return zuFailInside(call, ZU_ERR_ARGUMENT, "Invalid NULL parameter");
    int32_t status = 0;
    if (ZuCurvesListFault(
            call,
            [&] {
                // outYPoints->points is a capacity on entry and is not changed by the call. Ten X
                // points with room for eight are refused here, before anything is evaluated. The
                // knot list has no minimum, so an empty one acts like none.
                zuCheckDoubleListMinPoints("inXPoints", *inXPoints, 1, 1);
                zuCheckDoubleListChannels("outYPoints", *outYPoints, 1);
                if (inXPoints->points > outYPoints->points) throw zuDoubleListException("outYPoints: too few points");
                if (inKnotPoints != nullptr) zuCheckDoubleListChannels("inKnotPoints", *inKnotPoints, 2);
            },
            status))
        return status;
    zuCurve* c = nullptr;
    zuDictionary* d = nullptr;
    call.Use(inCurve, c).Use(options, d, zuUseOptional);
    return call.Run([&] {
        const qvCountedPointer<qvCurve> copy = zuCopyCurve(c);
        std::vector<double> kx, ky;
        // Without a knot list kx and ky stay empty, and EvaluateChanged gets empty vectors.
        if (inKnotPoints != nullptr) zuCopyKnotPoints(*inKnotPoints, kx, ky);
        zuCheckFiniteList("inXPoints", zuDoubleList{1, inXPoints->points, inXPoints->data});
        // The X values are copied and the results gathered in y before anything is written, so the
        // input and output lists may share memory.
        const std::vector<double> x(inXPoints->data, inXPoints->data + inXPoints->points);
        std::vector<double> y;
        bool increasing = true;
        zuCurve::EvaluateChanged(*copy, kx, ky, x, zuOptionsOf(d), y, increasing);
        // The first room test counted the X points; this one counts the values really produced and
        // protects the copy below. Room beyond them is left as it was.
        if (y.size() > outYPoints->points) throw zuDoubleListException("outYPoints: too few points");
        std::copy(y.begin(), y.end(), outYPoints->data);
        *outIsIncreasing = increasing ? 1u : 0u;
        return 0;
    });
}

zuStatus zuEvalKnotPointRange(zuHandle* key, zuHandle* inCurve, const zuDoubleList* inKnotPoints, uint32_t inIndex,
                              zuHandle* options, double* outLower, double* outUpper, uint32_t* outFound) {
    zuCall call("zuEvalKnotPointRange", key);
    if (!call.Failed() && (inCurve == nullptr || inKnotPoints == nullptr || outLower == nullptr ||
                           outUpper == nullptr || outFound == nullptr))
        return zuFailInside(call, ZU_ERR_ARGUMENT, "Invalid NULL parameter");
    int32_t status = 0;
    // At least three knot points are needed here, where the curve-making calls accept one.
    if (ZuCurvesListFault(call, [&] { zuCheckDoubleListMinPoints("inKnotPoints", *inKnotPoints, 2, 3); }, status))
        return status;
    zuCurve* c = nullptr;
    zuDictionary* d = nullptr;
    call.Use(inCurve, c).Use(options, d, zuUseOptional);
    return call.Run([&] {
        const qvCountedPointer<qvCurve> copy = zuCopyCurve(c);
        std::vector<double> kx, ky;
        zuCopyKnotPoints(*inKnotPoints, kx, ky);
        double low = 0.0, high = 0.0;
        bool found = false;
        // The results go to locals first, so an exception leaves the outputs unwritten. Finding no
        // range is not a fault: the call returns 0 with outFound 0, and the caller must test
        // outFound before using the limits.
        qvCurveKNotPointRange(*copy, kx, ky, inIndex, zuOptionsOf(d), low, high, found);
        *outLower = low;
        *outUpper = high;
        *outFound = found ? 1u : 0u;
        return 0;
    });
}

zuStatus zuReadCurveDiscontinuity(zuHandle* key, zuHandle* inCurve, double* outY0, double* outX1, double* outY1) {
    zuCurve* c = nullptr;
    return zuCall("zuReadCurveDiscontinuity", key)
        .Require(inCurve, outY0, outX1, outY1)
        .Use(inCurve, c)
        .Run([&] {
            // The curve is read in place under the lock taken by Use, without a clone, since the
            // call keeps nothing of it afterwards.
            const qvCountedPointer<qvCurve>& curve = c->GetObject();
            if (curve.IsEmpty() || curve->interpolator.IsEmpty()) throw qvNullPointerException("", QV_HERE);
            // Y1 is not stored but evaluated at x1. This comes before the three outputs are
            // written, so a throw leaves none of them half done.
            const double y1 = curve->Evaluate(curve->x1, true);
            *outY0 = curve->y0;
            *outX1 = curve->x1;
            *outY1 = y1;
            return 0;
        });
}

zuStatus zuLoadCurve(zuHandle* key, const char* inPath, zuHandle** outCurve) {
    zuCall call("zuLoadCurve", key);
    call.Require(inPath, outCurve);
    return call.Run([&] {
        const qvPath path(inPath);
        // A folder or a missing file is refused by its path type, before a curve is made or the
        // loader runs.
        if (path.GetType() != eFile) {
            call.SetMessage("invalid input file path");
            return ZU_ERR_FILE_NOT_FOUND;
        }
        qvCountedPointer<qvCurve> curve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        // The new curve is only a shell until this fills it. A load that throws drops it, and
        // outCurve is not written by the work.
        curve->LoadCurveDataFile(path);
        *outCurve = ZuCurvesHandOut(curve, "zuLoadCurve");
        return 0;
    });
}

zuStatus zuSaveCurve(zuHandle* key, zuHandle* inCurve, const char* inPath) {
    zuCall call("zuSaveCurve", key);
    zuCurve* c = nullptr;
    call.Require(inCurve, inPath).Use(inCurve, c, 0, "invalid curve object");
    return call.Run([&] {
        const qvCountedPointer<qvCurve>& curve = c->GetObject();
        if (curve.IsEmpty()) throw qvNullPointerException("", QV_HERE);
        // A file that cannot be written is the curve's own failure, with the
        // file and the system's reason as its inner exception.
        try {
            return zuSaveBeside(
                call, inPath, "invalid output file path", [&](const qvStreamPtr& stream) {
                    qvDictionary dictionary;
                    // The curve is first written to a dictionary in memory, so that its numbers
                    // can be examined before any of them goes to the stream.
                    curve->Save(dictionary);
                    // The loader refuses a number that is not finite (knots
                    // past the range of a double, a fit that failed): such
                    // a curve is refused as the set's save refuses it, and
                    // the new file is removed.
                    const std::string nonFinite = dictionary.FindNonFinite();
                    if (!nonFinite.empty()) {
                        call.SetMessage("the curve cannot be stored (\"" + nonFinite +
                                        "\" holds a number that is not finite)");
                        return 27;
                    }
                    const int32_t status = dictionary.Save(stream);
                    // This is thrown as a plain qvException, so the handler below, which takes
                    // only qvIOException, lets it pass with the status of the dictionary.
                    if (status != 0) throw qvException(status, "Unable to save curve data file.", QV_HERE);
                    return 0;
                });
        } catch (const qvIOException& e) {
            // Whatever code the I/O fault carried, the caller sees ZU_ERR_INVALID_PATH, and the
            // fault itself goes along as the inner exception.
            throw qvException(ZU_ERR_INVALID_PATH, "Unable to save curve data file.", e, QV_HERE);
        }
    });
}

}  // extern "C"
