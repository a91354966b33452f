// Transfer curves by colorimetry: the curves that bring a destination
// printing process onto a source process, computed on private copies of the
// caller's models, curves and options and handed out as curve handles.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvException.h"

namespace {

constexpr const char* kTcName = "zuCreateTransferCurveSetByColorimetry";

[[noreturn]] void TcRefuse(const char* message) { throw zuApiException(ZU_ERR_ARGUMENT, message); }

// The channel count of a model, read under its lock; 0 for an empty object.
uint32_t TcChannels(zuForwardModel* model) {
    zuScopedObjectLock lock(model);
    const qvForwardModelPtr& object = model->GetObject();
    return object.IsEmpty() ? 0 : object->GetNumChannels();
}

// Copies of the caller's existing curves, checked in order and read under
// their locks, taken in the frame's address order.
std::vector<qvCountedPointer<qvCurve>> TcExistingCurves(const zuHandleList& list) {
    std::vector<zuCurve*> objects;
    for (uint32_t i = 0; i < list.channels; ++i) {
        zuHandle* handle = list.data[i];
        int32_t status = handle == nullptr ? ZU_ERR_INVALID_HANDLE : zuCheckHandle(zuTypeCurve, handle);
        zuCurve* curve = status == 0 ? zuHandleObject<zuCurve>(handle) : nullptr;
        if (status == 0 && curve == nullptr) status = ZU_ERR_INVALID_HANDLE;
        if (status != 0) throw zuApiException(status, "invalid existing transfer curve");
        objects.push_back(curve);
    }
    std::vector<zuCurve*> ordered = objects;
    std::sort(ordered.begin(), ordered.end(), std::less<zuCurve*>());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    zuLockList locks;
    for (zuCurve* c : ordered) locks.Lock(c);
    std::vector<qvCountedPointer<qvCurve>> copies;
    for (zuCurve* c : objects) copies.push_back(c->GetObject()->Clone());
    return copies;
}

}  // namespace

extern "C" {

zuStatus zuCreateTransferCurveSetByColorimetry(zuHandle* key, zuHandle* sourceModel, zuHandle* destinationModel,
                                               const zuHandleList* existingCurves, zuHandle* options,
                                               zuHandleList* outCurves, zuProgressCallback progressCallback,
                                               void* userData) {
    zuForwardModel* source = nullptr;
    zuForwardModel* destination = nullptr;
    zuDictionary* dictionary = nullptr;
    return zuCall(kTcName, key)
        .Require(sourceModel, destinationModel, outCurves)
        .Use(sourceModel, source, zuUseNoLock)
        .Use(destinationModel, destination, zuUseNoLock)
        .Use(options, dictionary, zuUseOptional | zuUseNoLock)
        .Run([&] {
            if (TcChannels(source) == 0) TcRefuse("input forward model error");
            const uint32_t channels = TcChannels(destination);
            if (channels == 0) TcRefuse("input forward model error");
            if (dictionary != nullptr) {
                zuScopedObjectLock lock(dictionary);
                int32_t mode = 0;
                if (dictionary->Get().GetSInt32("CalibrationCurveGenMode", mode) == 0 && mode != 0 && mode != 1) {
                    zuBuildOptions::RefuseInteger("invalid CalibrationCurveGenMode (", mode);
                }
            }
            if (outCurves->channels != channels) {
                TcRefuse("mismatch of number of output transfer curves to destination model channels");
            }
            if (outCurves->data == nullptr) TcRefuse("invalid data pointer in output transfer curves object");
            std::vector<qvCountedPointer<qvCurve>> existing;
            if (existingCurves != nullptr) {
                if (existingCurves->channels != channels) {
                    TcRefuse("mismatch of number of input transfer curves to destination model channels");
                }
                if (existingCurves->data == nullptr) TcRefuse("invalid data pointer in input transfer curves object");
                existing = TcExistingCurves(*existingCurves);
            }
            const qvCountedPointer<qvProgressFunction> progress(new zuProgressFunction(progressCallback, userData));
            std::vector<qvCountedPointer<qvCurve>> curves;
            zuCurve::CreateTransferCurvesByColorimetry(*source, *destination, existing, dictionary, curves, progress);
            if (curves.size() != channels) {
                throw qvInvalidOperationException("transfer curves do not match the destination channels", QV_HERE);
            }
            // Handles only once every curve is made; all or none reach the caller.
            std::vector<zuHandle*> handles;
            try {
                for (const auto& curve : curves) handles.push_back(zuNewHandle(std::make_unique<zuCurve>(curve), kTcName));
            } catch (...) {
                for (zuHandle* h : handles) zuRelease(h);
                throw;
            }
            std::copy(handles.begin(), handles.end(), outCurves->data);
            return 0;
        });
}

}  // extern "C"
