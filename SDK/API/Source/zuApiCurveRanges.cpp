// The exported CMY range calls: the lightness range and the chroma radii
// that changes of the cyan, magenta and yellow curves at their operating
// points can reach through a forward model. On success they store nothing
// in the key.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiCurveSupport.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "Curves/qvCMYCurveRangeFinder.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"

namespace {

// The finder of one call, from copies of the curves and of the model.
struct ZuRangeInputs {
    // Copies, so the search works on a fixed state even if the caller's curves change after the
    // locks are released.
    std::vector<qvCountedPointer<qvCurve>> curves;
    std::vector<double> knots;
    // Not a copy but the object behind the caller's handle, or null. Both calls therefore hold its
    // lock while the finder uses it.
    zuDictionary* options = nullptr;
    qvCountedPointer<qvForwardModel> model;
};

// Steps 6 to 9 of both calls: the curve count, each curve (copied with all
// curves locked in the frame's order), the options (a bad handle counts as
// none) and the model (copied under its lock).
void ZuRangeTake(const zuHandleList& list, const zuDoubleList& knots, zuHandle* options, zuHandle* model,
                 ZuRangeInputs& in) {
    // Three is a minimum, not an exact count: a set of four is accepted and all four curves are
    // copied.
    if (list.channels < 3) throw zuApiException(ZU_ERR_ARGUMENT, "Curve set must contain at least 3 curves");
    if (list.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "invalid data pointer in curves object");
    std::vector<zuCurve*> objects;
    objects.reserve(list.channels);
    // Every handle is resolved before the first lock is taken, so an invalid curve fails the call
    // with nothing locked.
    for (uint32_t i = 0; i < list.channels; ++i) zuTakeCurve(list.data[i], "invalid existing transfer curve", objects);
    {
        // The block ends the locks as soon as the copies exist, before the options and the model
        // are handled.
        zuLockList locks;
        zuLockCurves(objects, locks);
        for (zuCurve* c : objects) in.curves.push_back(zuCopyCurve(c));
    }
    // Reads nine values without looking at the list's size. Callers must have checked for 1
    // channel by 9 points first.
    zuCheckFiniteList("inKnotXPoints", zuDoubleList{1, 9, knots.data});
    in.knots.assign(knots.data, knots.data + 9);
    if (options != nullptr && zuCheckHandle(zuTypeDictionary, options) == 0) {
        in.options = zuHandleObject<zuDictionary>(options);
        zuCheckOptionNumbers(in.options);
    }
    // A null model counts as an invalid handle, and so does a handle that passes the check but
    // yields no object. Unlike the options, the model is required.
    int32_t status = model == nullptr ? ZU_ERR_INVALID_HANDLE : zuCheckHandle(zuTypeForwardModel, model);
    zuForwardModel* m = status == 0 ? zuHandleObject<zuForwardModel>(model) : nullptr;
    if (status == 0 && m == nullptr) status = ZU_ERR_INVALID_HANDLE;
    if (status != 0) throw zuApiException(status, "invalid forward model");
    in.model = zuCopyModel(m);
}

}  // namespace

extern "C" {

zuStatus zuCurveCMYLRange(zuHandle* key, zuHandle* inForwardModel, const zuHandleList* inCurves,
                          const zuDoubleList* inKnotXPoints, zuHandle* options, double* outMinL, double* outMaxL) {
    zuCall call("zuCurveCMYLRange", key, zuCall::kNoStoreOnSuccess);
    return call.Run([&] {
        if (inForwardModel == nullptr || inCurves == nullptr || inKnotXPoints == nullptr || outMinL == nullptr ||
            outMaxL == nullptr)
            throw zuApiException(ZU_ERR_ARGUMENT, "Invalid NULL parameter");
        // Must precede ZuRangeTake, which relies on this shape when it copies the knots.
        zuCheckDoubleList("inKnotXPoints", *inKnotXPoints, 1, 9);
        ZuRangeInputs in;
        ZuRangeTake(*inCurves, *inKnotXPoints, options, inForwardModel, in);
        // Declared before the finder, so it is released only after the finder, which holds a
        // pointer into the dictionary, is destroyed.
        zuScopedObjectLock lock(in.options);
        qvCMYCurveRangeFinder finder(in.model, in.curves, in.knots, in.options != nullptr ? &in.options->Get() : nullptr);
        // Both searches finish before either output is written. If the second one throws, the
        // caller's numbers stay as they were.
        const double low = finder.FindMinLightness();
        const double high = finder.FindMaxLightness();
        *outMinL = low;
        *outMaxL = high;
        return 0;
    });
}

zuStatus zuCurveCMYRRange(zuHandle* key, zuHandle* inForwardModel, const zuHandleList* inCurves,
                          const zuDoubleList* inKnotXPoints, const zuDoubleList* inAnglesInRadians, zuHandle* options,
                          zuDoubleList** outMaxRadii) {
    zuCall call("zuCurveCMYRRange", key, zuCall::kNoStoreOnSuccess);
    return call.Run([&] {
        // The tests run left to right, so the outer pointer is known to be set before it is
        // dereferenced.
        if (inForwardModel == nullptr || inCurves == nullptr || inKnotXPoints == nullptr ||
            inAnglesInRadians == nullptr || outMaxRadii == nullptr || *outMaxRadii == nullptr)
            throw zuApiException(ZU_ERR_ARGUMENT, "Invalid NULL parameter");
        // The results go into the list the caller supplies. No list is allocated and the caller's
        // pointer is not replaced.
        zuDoubleList& radii = **outMaxRadii;
        zuCheckDoubleList("inKnotXPoints", *inKnotXPoints, 1, 9);
        zuCheckDoubleListMinPoints("inAnglesInRadians", *inAnglesInRadians, 1, 1);
        // One radius per angle: 12 angles need a list of 1 channel by 12 points.
        zuCheckDoubleList("*outMaxRadii", radii, 1, inAnglesInRadians->points);
        zuCheckFiniteList("inAnglesInRadians", zuDoubleList{1, inAnglesInRadians->points, inAnglesInRadians->data});
        ZuRangeInputs in;
        ZuRangeTake(*inCurves, *inKnotXPoints, options, inForwardModel, in);
        const std::vector<double> angles(inAnglesInRadians->data,
                                         inAnglesInRadians->data + inAnglesInRadians->points);
        zuScopedObjectLock lock(in.options);
        qvCMYCurveRangeFinder finder(in.model, in.curves, in.knots, in.options != nullptr ? &in.options->Get() : nullptr);
        const std::vector<double> found = finder.FindMaxRadii(angles);
        // Copies no more than the list can hold. If the finder returned fewer radii than angles,
        // the remaining entries would keep their old values.
        std::copy(found.begin(), found.begin() + std::min<size_t>(found.size(), radii.points), radii.data);
        return 0;
    });
}

}  // extern "C"
