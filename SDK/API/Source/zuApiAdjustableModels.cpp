// Adjustable forward models: spectral Neugebauer models (or such a model
// behind a device transformation) fitted to a chart, reported and re-aimed
// through the adjustable model builder, and their files, plain copies and
// clones. A modification re-aims a copy; the source model never changes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "SpectralModels/qvAdjustableModelBuilder.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// A discontinuity list of the options: empty when absent or of another type.
std::vector<double> ZuAdjustableDiscontinuities(const qvDictionary& options, const char* key, uint32_t channels) {
    const std::vector<double>* list = nullptr;
    if (options.GetDoubleList(key, list) != 0 || list == nullptr) return {};
    if (list->size() != channels) {
        throw zuApiException(ZU_ERR_ARGUMENT, "Mismatch of number of discontinuities and number of channels in chart");
    }
    return *list;
}

// The built model as a spectral model: the chart-based builders put their
// discontinuity transformation in front of the model as a plain transformed
// model, which becomes a transformed spectral model of the same parts.
qvCountedPointer<qvSpectralForwardModel> ZuAdjustableSpectral(const qvCountedPointer<qvForwardModel>& built) {
    const auto* transformed = dynamic_cast<const qvTransformedForwardModel*>(built.Get());
    if (transformed == nullptr || dynamic_cast<const qvSpectralForwardModel*>(built.Get()) != nullptr) {
        return qvCountedPointerCast<qvSpectralForwardModel>(built);
    }
    const auto inner = qvCountedPointerCast<qvSpectralForwardModel>(transformed->GetForwardModel());
    if (inner.IsEmpty() || transformed->GetTransform().IsEmpty()) return {};
    return qvCountedPointer<qvSpectralForwardModel>(
        new qvTransformedSpectralForwardModel(transformed->GetTransform(), inner));
}

// The model of the handle's object, copied.
qvCountedPointer<qvSpectralForwardModel> ZuAdjustableCopy(const zuAdjustableForwardModel& object) {
    return qvCountedPointerCast<qvSpectralForwardModel>(object.GetObject()->Clone());
}

}  // namespace

extern "C" {

zuStatus zuCreateAdjustableForwardModelFromChart(zuHandle* key, zuHandle* chart, zuHandle* options,
                                                 zuProgressCallback progressCallback, void* userData,
                                                 zuHandle** outModel) {
    zuChartData* c = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateAdjustableForwardModelFromChart", key, zuCall::kHandleFaultsUnstored)
        .Require(chart, outModel)
        .Use(chart, c)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            zuProgressFunction progress(progressCallback, userData);
            qvAdjustableModelBuilder builder;
            const qvChartData& data = *c->GetObject();
            if (d != nullptr) {
                const qvDictionary& o = d->Get();
                const uint32_t channels = data.GetDeviceSpace().GetNumChannels();
                const std::vector<double> x = ZuAdjustableDiscontinuities(o, "XDiscontinuities", channels);
                std::vector<double> y = ZuAdjustableDiscontinuities(o, "YDiscontinuities", channels);
                if (!x.empty() || !y.empty()) {
                    if (x.size() != y.size()) y.clear();
                    builder.SetDiscontinuities(data.GetDeviceSpace(), true, x, y);
                }
                int32_t detect = 0;
                if (o.GetSInt32("DiscontinuityAutoDetect", detect) == 0) {
                    if (static_cast<uint32_t>(detect) >= 2) {
                        throw zuApiException(ZU_ERR_ARGUMENT, "invalid discontinuity auto-detect setting (" +
                                                                  zuIntToString(detect) + ")");
                    }
                    builder.m_DiscontinuityAutoDetect = detect == 1;
                }
            }
            const qvCountedPointer<qvSpectralForwardModel> model =
                ZuAdjustableSpectral(builder.BuildForwardModel(data, progress));
            if (model.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to build adjustable model from chart data");
            auto object = std::make_unique<zuAdjustableForwardModel>(model);
            object->SetSourceChart(chart);
            *outModel = zuNewHandle(std::move(object), "zuCreateAdjustableForwardModelFromChart");
            return 0;
        });
}

zuStatus zuModifyAdjustableForwardModel(zuHandle* key, zuHandle* model, zuHandle* options, zuHandle** outModel) {
    zuAdjustableForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    zuCall call("zuModifyAdjustableForwardModel", key);
    call.Require(model, outModel);
    if (!call.Failed()) *outModel = nullptr;
    return call.Use(model, m).Use(options, d).Run([&] {
        qvAdjustableModelBuilder builder;
        qvCountedPointer<qvSpectralForwardModel> copy = ZuAdjustableCopy(*m);
        if (copy.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to modify forward model.");
        if (!qvAdjustableModelBuilder::IsAdjustableModel(copy)) {
            throw zuApiException(ZU_ERR_ARGUMENT, "Model is not an adjustable forward model.");
        }
        const qvDictionary& specification = d->Get();
        const uint32_t channels = copy->GetNumChannels();
        qvAdjustableModelBuilder::ValidateSpecification(channels, specification);
        builder.ModifyModel(specification, copy);
        *outModel = zuNewHandle(std::make_unique<zuAdjustableForwardModel>(copy), "zuModifyAdjustableForwardModel");
        return 0;
    });
}

zuStatus zuGetAdjustableForwardModelParameters(zuHandle* key, zuHandle* model, zuHandle* options,
                                               zuHandle** outParameters) {
    zuAdjustableForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    zuCall call("zuGetAdjustableForwardModelParameters", key);
    call.Require(model, outParameters);
    if (!call.Failed()) *outParameters = nullptr;
    return call.Use(model, m).Use(options, d, zuUseOptional | zuUseOwnNumberChecks).Run([&] {
        const qvCountedPointer<qvSpectralForwardModel> copy = ZuAdjustableCopy(*m);
        if (copy.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to get forward model parameters");
        qvAdjustableModelBuilder builder;
        std::vector<double> tintX;
        if (d != nullptr) {
            const qvDictionary& o = d->Get();
            const uint32_t channels = copy->GetNumChannels();
            qvAdjustableModelBuilder::ValidateSpecification(channels, o);
            tintX.assign(channels, 0.5);
            const std::vector<double>* given = nullptr;
            if (o.GetDoubleList("AdjustTintX", given) == 0 && given != nullptr) {
                for (double x : *given) {
                    if (!(x >= qvAdjustableModelBuilder::kMinTintX && x <= qvAdjustableModelBuilder::kMaxTintX)) {
                        throw qvArgumentOutOfRangeException("Specified tint inking out of allowed range", QV_HERE);
                    }
                }
                tintX = *given;
            }
            zuCheckOptionNumbers(d);
        }
        int32_t densityType = qvDensityStatusT;
        const qvCountedPointer<qvDictionary> parameters = builder.GetModelParameters(copy, tintX, densityType);
        if (parameters.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to get forward model parameters");
        *outParameters = zuNewHandle(std::make_unique<zuDictionary>(parameters), "zuGetAdjustableForwardModelParameters");
        return 0;
    });
}

zuStatus zuLoadAdjustableForwardModel(zuHandle* key, const char* path, zuHandle** outModel) {
    zuCall call("zuLoadAdjustableForwardModel", key);
    call.Require(path, outModel);
    if (!call.Failed()) *outModel = nullptr;
    return call.Run([&]() -> int32_t {
        zuHandle* loaded = nullptr;
        if (zuLoadForwardModel(key, path, &loaded) != 0) {
            throw zuApiException(ZU_ERR_ARGUMENT, "Unable to load forward model.");
        }
        int32_t status = zuCheckHandle(zuTypeForwardModel, loaded);
        zuForwardModel* object = status == 0 ? zuHandleObject<zuForwardModel>(loaded) : nullptr;
        if (status == 0 && object == nullptr) status = ZU_ERR_INVALID_HANDLE;
        if (status != 0) {
            zuRelease(loaded);
            return status;
        }
        // The file's model goes with the temporary handle; the new handle
        // keeps a copy.
        struct Temporary {
            zuHandle* handle;
            zuForwardModel* object;
            ~Temporary() {
                object->Unlock();
                zuRelease(handle);
            }
        };
        object->Lock();
        const Temporary temporary{loaded, object};
        const qvCountedPointer<qvSpectralForwardModel> copy =
            qvCountedPointerCast<qvSpectralForwardModel>(object->GetObject()->Clone());
        if (!qvAdjustableModelBuilder::IsAdjustableModel(copy)) {
            throw zuApiException(ZU_ERR_ARGUMENT, "Model is not an adjustable forward model.");
        }
        *outModel = zuNewHandle(std::make_unique<zuAdjustableForwardModel>(copy), "zuLoadAdjustableForwardModel");
        return 0;
    });
}

zuStatus zuSaveAdjustableForwardModel(zuHandle* key, zuHandle* model, const char* path) {
    return zuCall("zuSaveAdjustableForwardModel", key).Require(model, path).Run([&] {
        zuHandle* plain = nullptr;
        if (zuConvertAdjustableForwardModelToForwardModel(key, model, &plain) != 0) {
            throw zuApiException(ZU_ERR_ARGUMENT, "Unable to save forward model.");
        }
        const int32_t status = zuSaveForwardModel(key, plain, path);
        zuRelease(plain);
        if (status != 0) {
            // The inner call's message names the file and the system's reason.
            int32_t code = 0;
            const char* inner = nullptr;
            zuGetLastError(key, &code, &inner);
            const std::string why = inner != nullptr ? inner : "";
            throw zuApiException(ZU_ERR_ARGUMENT,
                                 why.empty() ? std::string("Unable to save forward model.")
                                             : "Unable to save forward model. " + why);
        }
        return 0;
    });
}

zuStatus zuConvertAdjustableForwardModelToForwardModel(zuHandle* key, zuHandle* model, zuHandle** outModel) {
    zuAdjustableForwardModel* m = nullptr;
    return zuCall("zuConvertAdjustableForwardModelToForwardModel", key)
        .Require(model, outModel)
        .Use(model, m)
        .Run([&] {
            const qvCountedPointer<qvForwardModel> copy = m->GetObject()->Clone();
            *outModel = zuNewHandle(std::make_unique<zuForwardModel>(copy),
                                    "zuConvertAdjustableForwardModelToForwardModel");
            return 0;
        });
}

zuStatus zuCloneAdjustableForwardModel(zuHandle* key, zuHandle* model, zuHandle** outModel) {
    zuAdjustableForwardModel* m = nullptr;
    return zuCall("zuCloneAdjustableForwardModel", key).Require(model, outModel).Use(model, m).Run([&] {
        const qvCountedPointer<qvSpectralForwardModel> copy = ZuAdjustableCopy(*m);
        if (copy.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to clone forward model.");
        *outModel = zuNewHandle(std::make_unique<zuAdjustableForwardModel>(copy), "zuCloneAdjustableForwardModel");
        return 0;
    });
}

}  // extern "C"
