// Forward models derived from other forward models: plain copies, G7 models,
// sub-gamut models, and models under changed transfer curves. The caller's
// model is copied under its lock; the new model is built on the copy.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiCurveSupport.h"
#include "API/Source/zuApiFrame.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvCreateG7ForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"

namespace {

// New forward models are derived here from an existing one. Each entry point first takes a private
// copy of the caller's model, then checks its options or curves, and builds the result from the
// copy, so the caller's model is not what gets modified. Dictionaries and curves are read under
// their own locks, while the model handle is taken with zuUseNoLock because zuCopyModel does the
// locking. Requests that cannot be met leave through ZuModelRefuse as argument errors.
[[noreturn]] void ZuModelRefuse(const char* message) { throw zuApiException(ZU_ERR_ARGUMENT, message); }

}  // namespace

extern "C" {

// Returns a plain copy, a G7 model or a sub-gamut model, depending on the options. With no options
// handle, or with neither key present, the result is the copy itself.
zuStatus zuModifyForwardModel(zuHandle* key, zuHandle* inForwardModel, zuHandle* options,
                              zuHandle** outForwardModel) {
    zuForwardModel* m = nullptr;
    zuDictionary* o = nullptr;
    return zuCall("zuModifyForwardModel", key)
        .Require(inForwardModel, outForwardModel)
        .Use(inForwardModel, m, zuUseNoLock)
        .Use(options, o, zuUseOptional | zuUseNoLock)
        .Run([&] {
            qvForwardModelPtr copy = zuCopyModel(m);
            bool g7 = false, subGamut = false;
            std::vector<bool> mask;
            if (o != nullptr) {
                // The lock covers the whole reading of the options. The list pointer refers to
                // data held by the dictionary, so the mask has to be filled before the lock goes;
                // the model is built after that.
                zuScopedObjectLock lock(o);
                const qvDictionary& d = o->Get();
                int32_t v = 0;
                const std::vector<int32_t>* list = nullptr;
                // The presence of this key decides, not its value: with G7ForwardModel set to 0
                // the sub-gamut list is not looked at and the result is a plain copy.
                if (d.GetSInt32("G7ForwardModel", v) == 0) {
                    // The unsigned cast folds both limits into one test: -1 becomes 4294967295 and
                    // is refused like 2, leaving 0 and 1.
                    if (static_cast<uint32_t>(v) >= 2) zuBuildOptions::RefuseInteger("invalid G7 forward model setting (", v);
                    g7 = v == 1;
                } else if (d.GetSInt32List("SubGamutForwardModel", list) == 0 && list != nullptr) {
                    subGamut = true;
                    // An entry counts as set when it is exactly 1. The list 1, 0, 1, 2 gives the
                    // mask true, false, true, false.
                    for (int32_t entry : *list) mask.push_back(entry == 1);
                }
            }
            qvForwardModelPtr result = copy;
            if (g7) {
                // Has to come before the device space test, which reads through the pointer.
                if (copy.IsEmpty()) ZuModelRefuse("input forward model error");
                if (!(copy->m_DeviceSpace == qvDeviceSpace::CMYKSpace))
                    ZuModelRefuse("must be CMYK to make G7 forward model");
                qvCreateG7ForwardModel creator;
                result = creator.Create(copy);
            } else if (subGamut) {
                result = qvForwardModelFactory::CreateSubChannelModel(*copy, mask);
            }
            *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(result), "zuModifyForwardModel");
            return 0;
        });
}

// Builds a model for changed transfer curves from two lists, the curves the model was made with
// and the new ones. Both need one curve per model channel, in channel order.
zuStatus zuCreateForwardModelFromCurveChange(zuHandle* key, zuHandle* inForwardModel,
                                             const zuHandleList* originalCurves, const zuHandleList* newCurves,
                                             zuHandle** outForwardModel) {
    zuForwardModel* m = nullptr;
    return zuCall("zuCreateForwardModelFromCurveChange", key, zuCall::kNoStoreOnSuccess)
        .Require(inForwardModel, originalCurves, newCurves, outForwardModel)
        .Use(inForwardModel, m, zuUseNoLock, "invalid inForwardModel")
        .Run([&] {
            const qvForwardModelPtr copy = zuCopyModel(m);
            const uint32_t n = copy->GetNumChannels();
            // The counts and data pointers are settled before a handle is read, so the loop below
            // can index both lists up to n.
            if (originalCurves->channels != n) ZuModelRefuse("mismatch of number of curves to input forward model");
            if (originalCurves->data == nullptr) ZuModelRefuse("invalid data pointer in original curves object");
            if (newCurves->channels != originalCurves->channels)
                ZuModelRefuse("mismatch of number of curves to input forward model");
            if (newCurves->data == nullptr) ZuModelRefuse("invalid data pointer in new curves object");
            std::vector<zuCurve*> objects;
            for (uint32_t i = 0; i < n; ++i) {
                // The two lists are interleaved in one vector so that the curves can be locked in
                // a single call: channel i has its original at 2 * i and its new curve at 2 * i +
                // 1. For channel 1 these are entries 2 and 3, and the loop after the locking
                // relies on that order.
                zuTakeCurve(originalCurves->data[i], "invalid original transfer curve", objects);
                zuTakeCurve(newCurves->data[i], "invalid new transfer curve", objects);
            }
            // Stays in scope until the lambda returns. The curves are passed on as counted
            // pointers and not as clones, so they must remain locked while the new model is
            // computed from them.
            zuLockList locks;
            zuLockCurves(objects, locks);
            std::vector<qvCountedPointer<qvCurve>> originals, changed;
            for (uint32_t i = 0; i < n; ++i) {
                originals.push_back(objects[2 * i]->GetObject());
                changed.push_back(objects[2 * i + 1]->GetObject());
            }
            const qvForwardModelPtr result = CreateForwardModelFromCurveChange(copy, originals, changed);
            *outForwardModel =
                zuNewHandle(std::make_unique<zuForwardModel>(result), "zuCreateForwardModelFromCurveChange");
            return 0;
        });
}

// Puts a set of curves in front of a copy of the model. Unlike zuCreateForwardModelFromCurveChange
// it needs no original curves, as the result is a wrapper that combines the curve transformation
// with the copy.
zuStatus zuCreateForwardModelWithCurveSet(zuHandle* key, const zuHandleList* curves, zuHandle* inForwardModel,
                                          zuHandle** outForwardModel) {
    zuForwardModel* m = nullptr;
    return zuCall("zuCreateForwardModelWithCurveSet", key, zuCall::kNoStoreOnSuccess)
        .Require(curves, inForwardModel, outForwardModel)
        .Use(inForwardModel, m, zuUseNoLock, "invalid inForwardModel")
        .Run([&] {
            const qvForwardModelPtr copy = zuCopyModel(m);
            const uint32_t n = copy->GetNumChannels();
            if (curves->channels != n) ZuModelRefuse("mismatch of number of curves to input forward model");
            if (curves->data == nullptr) ZuModelRefuse("invalid data pointer in original curves object");
            std::vector<zuCurve*> objects;
            // One curve per channel is taken in channel order, and the shared list below keeps
            // that order for the transformation.
            for (uint32_t i = 0; i < n; ++i) zuTakeCurve(curves->data[i], "invalid transfer curve", objects);
            zuLockList locks;
            zuLockCurves(objects, locks);
            std::vector<qvCountedPointer<qvCurve>> shared;
            for (zuCurve* c : objects) shared.push_back(c->GetObject());
            // The transformation works in the device space of the copy, so the curves and the
            // wrapped model agree on the channels.
            const qvDeviceCoordTransformationPtr transformation(
                new qvCurveDeviceCoordTransformation(qvDeviceSpace(copy->m_DeviceSpace), shared));
            const qvForwardModelPtr result(new qvTransformedForwardModel(transformation, copy));
            *outForwardModel =
                zuNewHandle(std::make_unique<zuForwardModel>(result), "zuCreateForwardModelWithCurveSet");
            return 0;
        });
}

}  // extern "C"
