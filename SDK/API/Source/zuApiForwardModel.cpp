// Forward models behind "FwdM" handles: made from profiles, copied,
// evaluated and queried, and the display model corrected for the viewing
// light.
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelChartType.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvSpotForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"

namespace {

// Holds an object's lock for one scope.
class zuApiForwardModelLock {
public:
    // The object must be non-null and outlive the guard, since the constructor and the destructor
    // both call through the pointer without a test.
    explicit zuApiForwardModelLock(zuObject* object) : object_(object) { object_->Lock(); }
    ~zuApiForwardModelLock() { object_->Unlock(); }
    zuApiForwardModelLock(const zuApiForwardModelLock&) = delete;
    zuApiForwardModelLock& operator=(const zuApiForwardModelLock&) = delete;

private:
    zuObject* object_;
};

// An independent copy of the model, taken under the object's lock.
qvCountedPointer<qvForwardModel> ZuApiForwardModelCopy(zuForwardModel* model) {
    // The guard is released once the clone is complete, so the caller can work on the copy for as
    // long as it likes without holding up other calls that use the same model.
    zuApiForwardModelLock lock(model);
    return model->GetObject()->Clone();
}

// Whether the handle is a live "FwdM" handle of a forward-model object.
bool ZuApiForwardModelValid(zuHandle* handle) {
    // The type check comes first, so the downcast is tried just on a handle that passed it. A
    // handle of the right type whose object is of another class still counts as invalid.
    return zuCheckHandle(zuTypeForwardModel, handle) == 0 && zuHandleObject<zuForwardModel>(handle) != nullptr;
}

// The two evaluation calls. A device-value list of another channel count
// than the model's, or a result list not of 3 channels, gives 13 at once:
// nothing is stored and nothing logged. The device-value list must hold at
// least as many points as the result list, and both their values (-104).
template <class Evaluate>
zuStatus ZuApiForwardModelEvaluate(const char* name, const char* outName, zuHandle* key,
                                   zuHandle* model, const zuDoubleList* in, zuDoubleList* out,
                                   Evaluate evaluate) {
    // The call is a named object and not one chained expression because the function can leave
    // between the handle checks and Run.
    zuCall call(name, key);
    zuForwardModel* m = nullptr;
    // The frame does not hold the model's lock here. This function takes it twice for a short
    // time, once to read the channel count and once to copy, and evaluates unlocked.
    call.Require(model, in, out).Use(model, m, zuUseNoLock);
    // This must stay ahead of the channel test: after a failed Require or Use, m, in or out may be
    // null, and the lines below dereference all three.
    if (call.Failed()) return call.Finish();
    uint32_t channels = 0;
    {
        zuApiForwardModelLock lock(m);
        // An object without a model counts as 0 channels, so a list with one or more channels is
        // refused below before the empty pointer is followed.
        channels = m->GetObject().IsEmpty() ? 0 : m->GetObject()->GetNumChannels();
    }
    // Returning without Run or Finish is what keeps the key's last error and the log untouched.
    // For example, a 4-channel model given a 3-channel device list ends here with 13.
    if (channels != in->channels || out->channels != 3) return ZU_ERR_ARGUMENT;
    return call.Run([&] {
        const qvCountedPointer<qvForwardModel> copy = ZuApiForwardModelCopy(m);
        // The result list decides how much is evaluated: with 10 device points and room for 4
        // results, the first 4 points are read and the other 6 are ignored.
        const uint32_t points = out->points;
        // With no result points the call succeeds before the list checks, so neither data pointer
        // is looked at.
        if (points == 0) return 0;
        zuCheckDoubleListMinPoints("inDeviceCoordList", *in, channels, points);
        zuCheckDoubleList(outName, *out, 3, points);
        // The temporary list header narrows the check to the points that will be read, so a
        // non-finite number in a surplus device point does not fail the call.
        zuCheckFiniteList("inDeviceCoordList", zuDoubleList{channels, points, in->data});
        qvDeviceCoord device(channels);
        for (uint32_t p = 0; p < points; ++p) {
            // Points lie one after another, so point 2 of a 4-channel list starts at value 8. The
            // cast widens the product before it can wrap at 32 bits.
            const double* source = in->data + static_cast<size_t>(p) * channels;
            for (uint32_t c = 0; c < channels; ++c) device[c] = source[c];
            // The evaluator writes to a local triple first. If it throws at some point, that
            // point's place in the result list is unchanged, while the points before it already
            // hold their results.
            double result[3] = {0.0, 0.0, 0.0};
            evaluate(*copy, device, result);
            double* target = out->data + static_cast<size_t>(p) * 3;
            target[0] = result[0];
            target[1] = result[1];
            target[2] = result[2];
        }
        return 0;
    });
}

}  // namespace

extern "C" {

// Although the options have no effect on the model, their handle is still checked and locked, and
// a non-finite number in them fails the call with 13 before the profile is used.
zuStatus zuCreateForwardModelFromProfile(zuHandle* key, zuHandle* profile, zuHandle* options,
                                         zuHandle** outForwardModel) {
    zuProfile* p = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateForwardModelFromProfile", key)
        .Require(profile, outForwardModel)
        .Use(profile, p)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            // The options are accepted and not read.
            const qvCountedPointer<qvForwardModel> model =
                qvForwardModelFactory::CreateFromProfile(*p->GetObject());
            *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(model),
                                           "zuCreateForwardModelFromProfile");
            return 0;
        });
}

zuStatus zuCreateForwardModelFromDeviceLinkAndForwardModel(zuHandle* key, zuHandle* deviceLink,
                                                            zuHandle* inForwardModel, zuHandle** outForwardModel) {
    zuProfile* p = nullptr;
    zuForwardModel* m = nullptr;
    return zuCall("zuCreateForwardModelFromDeviceLinkAndForwardModel", key)
        .Require(deviceLink, inForwardModel, outForwardModel)
        .Use(deviceLink, p)
        .Use(inForwardModel, m)
        .Run([&] {
            const qvDeviceCoordTransformationPtr link(new qvDeviceLinkTransformation(*p->GetObject()));
            // The new model is built on a clone, so it does not depend on the caller's handle
            // staying open or unchanged.
            const qvCountedPointer<qvForwardModel> copy = m->GetObject()->Clone();
            // The link's output space must be the model's ("Device space mismatch", 26).
            const qvCountedPointer<qvForwardModel> model(new qvTransformedForwardModel(link, copy));
            *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(model),
                                           "zuCreateForwardModelFromDeviceLinkAndForwardModel");
            return 0;
        });
}

zuStatus zuCreateForwardModelFromCollection(zuHandle* key, const zuHandleList* collection,
                                            zuHandle** outForwardModel) {
    return zuCall("zuCreateForwardModelFromCollection", key)
        .Require(collection, outForwardModel)
        .Run([&] {
            // An empty collection is accepted even with null data, as the loop below then reads
            // nothing. The list's channels field serves as the number of handles.
            if (collection->channels > 0 && collection->data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "");
            for (uint32_t i = 0; i < collection->channels; ++i) {
                const zuHandle* h = collection->data[i];
                // This repeats by hand the two tests zuCall::Use makes for a single parameter: the
                // handle's type, then the class of its object. The models are not locked, as
                // nothing is read from them.
                int32_t status = zuCheckHandle(zuForwardModel::kHandleType, h);
                if (status == 0 && zuHandleObject<zuForwardModel>(h) == nullptr)
                    status = ZU_ERR_INVALID_HANDLE;
                // The first bad entry ends the call with its own status and an empty message,
                // before any handle is made.
                if (status != 0) throw zuApiException(status, "");
            }
            // The models of the collection do not enter the result.
            const qvCountedPointer<qvForwardModel> model(
                new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
            *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(model), "zuCreateForwardModelFromCollection");
            return 0;
        });
}

zuStatus zuCreateSpotForwardModel(zuHandle* key, const zuDoubleList* solidLab, const zuDoubleList* mediaWhiteLab,
                                  zuHandle* options, zuHandle** outForwardModel) {
    zuDictionary* d = nullptr;
    zuCall call("zuCreateSpotForwardModel", key);
    // Ignoring the fault leaves d null and lets the call go on, so the test below can replace the
    // handle's own status with 13. Null options also leave d null, which is why that test looks at
    // options too.
    call.Require(solidLab, mediaWhiteLab, outForwardModel).Use(options, d, zuUseOptional | zuUseIgnoreFault);
    // A null list must end the call here, because the shape test below reads through both list
    // pointers.
    if (call.Failed()) return call.Finish();
    // Every fault of the options handle reads as a missing argument.
    if (options != nullptr && d == nullptr) return call.Run([] { return ZU_ERR_ARGUMENT; });
    // A Lab list of another shape is refused at once: nothing stored, nothing logged.
    const auto usable = [](const zuDoubleList* lab) { return lab->channels == 3 && lab->points > 0 && lab->data != nullptr; };
    // This plain return comes after the options test, so a bad options handle is stored and logged
    // even when a list is unusable as well.
    if (!usable(solidLab) || !usable(mediaWhiteLab)) return ZU_ERR_ARGUMENT;
    return call.Run([&] {
        // Just the first point of each list is used, and so just that one is checked. A list of 5
        // points with a NaN in the second is accepted.
        zuCheckFiniteList("solidLab", zuDoubleList{3, 1, solidLab->data});
        zuCheckFiniteList("mediaWhiteLab", zuDoubleList{3, 1, mediaWhiteLab->data});
        const qvLabTriple solid{solidLab->data[0], solidLab->data[1], solidLab->data[2]};
        const qvLabTriple paper{mediaWhiteLab->data[0], mediaWhiteLab->data[1], mediaWhiteLab->data[2]};
        // Without options the model gets an empty dictionary pointer, so d must be tested before
        // it is followed.
        const qvCountedPointer<qvForwardModel> model(
            new qvSpotForwardModel(solid, paper, d != nullptr ? d->GetPointer() : qvCountedPointer<qvDictionary>()));
        *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(model), "zuCreateSpotForwardModel");
        return 0;
    });
}

zuStatus zuCloneForwardModel(zuHandle* key, zuHandle* forwardModel, zuHandle** outForwardModel) {
    zuForwardModel* m = nullptr;
    return zuCall("zuCloneForwardModel", key)
        .Require(forwardModel, outForwardModel)
        .Use(forwardModel, m)
        .Run([&] {
            // The frame holds the source model's lock while it is cloned, and the new handle owns
            // a separate object, so either handle can be closed first.
            const qvCountedPointer<qvForwardModel> copy = m->GetObject()->Clone();
            *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(copy), "zuCloneForwardModel");
            return 0;
        });
}

zuStatus zuEvalForwardModel(zuHandle* key, zuHandle* forwardModel, const zuDoubleList* inDeviceCoordList,
                            zuDoubleList* outLabList) {
    // The shared evaluator does the checks, the copying and the loop. The lambda adds the Lab
    // evaluation and fixes the order of the three results as L, a, b.
    return ZuApiForwardModelEvaluate("zuEvalForwardModel", "outLabList", key, forwardModel,
                                     inDeviceCoordList, outLabList,
                                     [](qvForwardModel& model, const qvDeviceCoord& device, double* result) {
                                         qvLabTriple lab;
                                         model.Evaluate(device, lab);
                                         result[0] = lab.L;
                                         result[1] = lab.a;
                                         result[2] = lab.b;
                                     });
}

zuStatus zuEvalForwardModelToXYZ(zuHandle* key, zuHandle* forwardModel,
                                 const zuDoubleList* inDeviceCoordList, zuDoubleList* outXYZList) {
    // Same path as zuEvalForwardModel, with the model's XYZ evaluation in place of the Lab one.
    // The list name passed here is the one used when the result list is checked.
    return ZuApiForwardModelEvaluate("zuEvalForwardModelToXYZ", "outXYZList", key, forwardModel,
                                     inDeviceCoordList, outXYZList,
                                     [](qvForwardModel& model, const qvDeviceCoord& device, double* result) {
                                         qvXYZ xyz;
                                         model.EvaluateXYZ(device, xyz);
                                         result[0] = xyz.x;
                                         result[1] = xyz.y;
                                         result[2] = xyz.z;
                                     });
}

zuStatus zuGetForwardModelNumChannels(zuHandle* key, zuHandle* forwardModel, uint32_t* outNumChannels) {
    zuForwardModel* m = nullptr;
    return zuCall("zuGetForwardModelNumChannels", key)
        .Require(forwardModel, outNumChannels)
        .Use(forwardModel, m)
        .Run([&] {
            *outNumChannels = m->GetObject()->m_DeviceSpace.GetNumChannels();
            return 0;
        });
}

zuStatus zuGetForwardModelColorantNamesList(zuHandle* key, zuHandle* forwardModel,
                                            zuHandle** outStringList, uint32_t* ioSize, char* buffer) {
    zuCall call("zuGetForwardModelColorantNamesList", key);
    // Every fault of the model handle counts as a missing argument (13).
    zuHandle* const model = ZuApiForwardModelValid(forwardModel) ? forwardModel : nullptr;
    // A rejected handle has become null above, so Require reports it as 13 before Use could store
    // the handle's own status. For a good handle, Use checks again and takes the lock.
    zuForwardModel* m = nullptr;
    return call.Require(model, outStringList, ioSize).Use(model, m).Run([&] {
        // The list handle is made before the text is copied, so it is handed out even when buffer
        // is null or too small. A caller who first asks for the size and then for the text
        // receives two lists.
        const qvDeviceSpace space = m->GetObject()->m_DeviceSpace;
        *outStringList = zuNewHandle(std::make_unique<zuStringList>(space.GetColorantNames()),
                                     "zuGetForwardModelColorantNamesList");
        return zuCopyText(space.GetDeviceSpaceID(), ioSize, buffer);
    });
}

// The extra parameters do not reach the identification, which gets an empty dictionary. A faulty
// handle is ignored, but a valid dictionary holding a non-finite number still fails the call with
// 13.
zuStatus zuGetForwardModelChartType(zuHandle* key, zuHandle* forwardModel, uint32_t* outChartType,
                                    zuHandle* inExtraParams) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetForwardModelChartType", key)
        .Require(forwardModel, outChartType)
        .Use(forwardModel, m)
        .Use(inExtraParams, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock)
        .Run([&] {
            *outChartType = qvIdentifyForwardModelChartType(m->GetObject(), qvCountedPointer<qvDictionary>());
            return 0;
        });
}

// The dictionary is an output here, so the numbers it already holds are not checked as options
// would be.
zuStatus zuGetForwardModelDiscontinuity(zuHandle* key, zuHandle* forwardModel, zuHandle* outDictionary) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    // The model is locked before the dictionary.
    return zuCall("zuGetForwardModelDiscontinuity", key)
        .Require(forwardModel, outDictionary)
        .Use(forwardModel, m)
        .Use(outDictionary, d, zuUseAnyNumbers)
        .Run([&] {
            const qvForwardModel& model = *m->GetObject();
            const uint32_t channels = model.GetNumChannels();
            // The positions start at zero and stay so when the model's discontinuities have
            // another channel count than the model. The stored list thus has one value for each
            // channel in both cases: 4 for a 4-channel model.
            std::vector<double> positions(channels, 0.0);
            const qvDeviceCoord& x = model.m_XDiscontinuities;
            if (x.GetNumChannels() == channels)
                for (uint32_t c = 0; c < channels; ++c) positions[c] = x[c];
            // An item of that name and another type is left alone: its status.
            return d->Get().AddDoubleList("XDiscontinuities", positions, false);
        });
}

zuStatus zuCreateForwardModelFromSLLightCorrection(zuHandle* key, zuHandle* inForwardModel,
                                                   zuHandle* inDictionary, zuHandle** outForwardModel) {
    zuCall call("zuCreateForwardModelFromSLLightCorrection", key);
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    // This is worked out before the handles are taken because it decides how a dictionary fault is
    // treated. With a bad model the dictionary's fault is ignored, so that the model's fault is
    // the one reported.
    const bool modelValid = ZuApiForwardModelValid(inForwardModel);
    // A bad model handle is raised inside the boundary with its message; the
    // dictionary is checked only after the model. Neither is locked by the
    // frame: the model only while it is copied, the dictionary afterwards.
    call.Require(inForwardModel, outForwardModel)
        .Use(inForwardModel, m, zuUseNoLock | zuUseRaise, "invalid inForwardModel")
        .Use(inDictionary, d, zuUseNoLock | (modelValid ? 0u : static_cast<uint32_t>(zuUseIgnoreFault)));
    // Inside the work m and d are both set: a raised model fault is thrown before the work starts,
    // and a dictionary fault beside a valid model has already failed the call.
    return call.Run([&] {
        // The model's lock is released before the dictionary's is taken. As the two are not held
        // together, this call needs no lock order between them.
        const qvCountedPointer<qvForwardModel> copy = ZuApiForwardModelCopy(m);
        zuApiForwardModelLock lock(d);
        const qvDictionary& options = d->Get();
        int32_t index = 0;
        if (options.GetSInt32("SLLightCorrectionIndex", index) != 0)
            throw zuApiException(ZU_ERR_INTERNAL, "No SLLightCorrection index");
        // The list is reached through a pointer, so the dictionary stays locked until the work
        // ends and the values cannot change between the size check and the copy.
        const std::vector<double>* parameters = nullptr;
        const bool withParameters = options.GetDoubleList("SLLightCorrectionParameters", parameters) == 0;
        qvCountedPointer<qvSLLightCorrectionConnector> connector;
        // An index up to 2 stands alone and refuses parameters, index 3 requires them, and a
        // higher one is refused: 4 gives 13 with "invalid SLLightCorrectionIndex (4)".
        if (index <= 2) {
            if (withParameters)
                throw zuApiException(ZU_ERR_INTERNAL, "There should be no SLLightCorrection parameters");
            connector = qvCountedPointer<qvSLLightCorrectionConnector>(new qvSLLightCorrectionConnector(index));
        } else if (index == 3) {
            if (!withParameters) throw zuApiException(ZU_ERR_INTERNAL, "No SLLightCorrection parameters");
            if (parameters->size() < 36)
                throw zuApiException(ZU_ERR_ARGUMENT, "SLLightCorrectionParameters: at least 36 values required");
            // The size check above must come first, as begin() + 36 is valid just when that many
            // values exist. Longer lists are cut: of 40 values the last 4 are ignored.
            const std::vector<double> first(parameters->begin(), parameters->begin() + 36);
            connector = qvCountedPointer<qvSLLightCorrectionConnector>(new qvSLLightCorrectionConnector(first));
        } else {
            throw zuApiException(ZU_ERR_ARGUMENT, "invalid SLLightCorrectionIndex (" + zuIntToString(index) + ")");
        }
        // The direction has to be set before the clone below is taken, because the corrected model
        // receives the clone and not this object.
        connector->m_DirectionIsForward = false;
        const qvCountedPointer<qvConnector> connectorCopy(
            qvCountedPointerCast<qvSLLightCorrectionConnector>(connector->CloneReference()));
        const qvCountedPointer<qvForwardModel> inner = copy->Clone();
        const qvCountedPointer<qvForwardModel> corrected(new qvConnectedForwardModel(inner, connectorCopy));
        *outForwardModel = zuNewHandle(std::make_unique<zuForwardModel>(corrected),
                                       "zuCreateForwardModelFromSLLightCorrection");
        return 0;
    });
}

}  // extern "C"
