// ASCF models fitted to a chart, and the printer profiles and device links
// made from them. Every call works on its own copies: the model behind an
// "ASCF" handle is never changed.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiAscf.h"
#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiEngine.h"
#include "API/Source/zuApiFrame.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"

namespace {

// The fit's options: the laydown order (entry 0 the paper, then a
// permutation of the channels 1 to n), and n + 1 screen angles (or none)
// with their misregistration. A refused value ends the call with 13 naming
// the option; a missing companion with 12 "Dictionary error ".
void ZuAscfFitOptions(const qvDictionary& options, uint32_t n, qvAscfModelBuilder& builder) {
    int32_t code = -1;
    if (options.GetSInt32("ParameterCode", code) == 0 && code == 0) {
        const std::vector<int32_t>* order = nullptr;
        if (options.GetSInt32List("Parameters", order) != 0 || order == nullptr) {
            throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
        }
        bool valid = order->size() == size_t{n} + 1 && (*order)[0] == 0;
        std::vector<bool> seen(size_t{n} + 1, false);
        for (size_t k = 1; valid && k < order->size(); ++k) {
            const int32_t channel = (*order)[k];
            valid = channel >= 1 && static_cast<uint32_t>(channel) <= n && !seen[static_cast<size_t>(channel)];
            if (valid) seen[static_cast<size_t>(channel)] = true;
        }
        if (!valid) {
            throw zuApiException(ZU_ERR_ARGUMENT, "invalid Parameters: the laydown order takes 0, then each of the " +
                                                      zuIntToString(static_cast<int32_t>(n)) + " channels once");
        }
        builder.m_LaydownOrder.assign(order->begin(), order->end());
    }
    const std::vector<double>* angles = nullptr;
    if (options.GetDoubleList("ScreenAngles", angles) != 0 || angles == nullptr) return;
    double misregistration = 0.0;
    if (options.GetDouble("Misregistration", misregistration) != 0) {
        throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
    }
    if (!angles->empty() && angles->size() != size_t{n} + 1) {
        throw zuApiException(ZU_ERR_ARGUMENT, "invalid ScreenAngles: " + zuIntToString(static_cast<int32_t>(n) + 1) +
                                                  " values required");
    }
    for (double a : *angles) {
        if (!std::isfinite(a)) throw zuApiException(ZU_ERR_ARGUMENT, "invalid ScreenAngles (" + zuDoubleToString(a, 6) + ")");
    }
    if (!std::isfinite(misregistration)) {
        zuBuildOptions::RefuseReal("invalid Misregistration (", misregistration);
    }
    // The builder takes one angle per channel; entry 0 stands for the paper.
    if (!angles->empty()) builder.m_ScreenAngles.assign(angles->begin() + 1, angles->end());
    builder.m_Misregistration = misregistration;
}

// The reports of a fit, only with testing on and into the test folder: the
// parameter report "params.txt" and, for a spectral chart, the training-set
// report "results.txt", each with its reflectance report. They are never
// written through a link and nothing here fails the call: a report that
// cannot be written is logged.
void ZuAscfFitReports(const qvChartData& chart, const qvCountedPointer<qvForwardModel>& model) {
    const std::string folder = zuGetTestDirectory();
    if (!zuIsTestingOn() || folder.empty()) return;
    const auto report = [&](const char* name, auto&& write) {
        qvPath path(folder);
        if (path.Append(std::string(name)) == eInvalidPath) return;
        try {
            qvAscfModelBuilder builder;
            write(builder, path.GetString());
        } catch (const qvException& e) {
            qvLogger::Log(1, std::string("zuCreateAscfFromChart: no ") + name + ": " + e.GetDescription());
        } catch (const std::exception& e) {
            qvLogger::Log(1, std::string("zuCreateAscfFromChart: no ") + name + ": " + e.what());
        }
    };
    const qvCountedPointer<qvForwardModel> copy = model->Clone();
    report("params.txt", [&](qvAscfModelBuilder& b, const std::string& path) { b.WriteParameterReport(path, copy); });
    report("results.txt", [&](qvAscfModelBuilder& b, const std::string& path) {
        b.WriteTrainingSetReport(path, chart, copy, qvCountedPointer<qvICCProfile>());
    });
}

// The model behind an "ASCF" object, copied under its lock; 12 when the
// object holds none.
qvCountedPointer<qvForwardModel> ZuAscfProfileCopy(zuAscf* ascf) {
    qvCountedPointer<qvForwardModel> copy = ZuApiAscfCopy(ascf);
    if (copy.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "invalid inAscf: no model");
    return copy;
}

// The viewing-light correction asked for by the options, converting in its
// inverse direction, or none. Index 3 takes the 36 parameters; an index
// above 3 or a shorter list gives 12.
qvCountedPointer<qvConnector> ZuAscfLightCorrection(const qvDictionary& options) {
    int32_t index = 0;
    if (options.GetSInt32("SLLightCorrectionIndex", index) != 0) return qvCountedPointer<qvConnector>();
    const std::vector<double>* parameters = nullptr;
    const bool withParameters = options.GetDoubleList("SLLightCorrectionParameters", parameters) == 0 &&
                                parameters != nullptr;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    if (index <= 2) {
        if (withParameters) throw zuApiException(ZU_ERR_INTERNAL, "There should be no SLLightCorrection parameters");
        connector = qvCountedPointer<qvSLLightCorrectionConnector>(new qvSLLightCorrectionConnector(index));
    } else if (index == 3) {
        if (!withParameters) throw zuApiException(ZU_ERR_INTERNAL, "No SLLightCorrection parameters");
        if (parameters->size() < 36) {
            throw zuApiException(ZU_ERR_INTERNAL, "SLLightCorrectionParameters: 36 values required");
        }
        const std::vector<double> first(parameters->begin(), parameters->begin() + 36);
        connector = qvCountedPointer<qvSLLightCorrectionConnector>(new qvSLLightCorrectionConnector(first));
    } else {
        throw zuApiException(ZU_ERR_INTERNAL, "invalid SLLightCorrectionIndex (" + zuIntToString(index) + ")");
    }
    connector->m_DirectionIsForward = false;
    return connector->CloneReference();
}

}  // namespace

extern "C" {

zuStatus zuCreateAscfFromChart(zuHandle* key, zuHandle* chart, zuHandle* options, zuProgressCallback progressCallback,
                               void* progressUserData, zuHandle** outAscf) {
    zuChartData* c = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateAscfFromChart", key)
        .Require(chart, outAscf)
        .Use(chart, c)
        .Use(options, d, zuUseOptional | zuUseOwnNumberChecks)
        .Run([&] {
            const qvChartData& data = *c->GetObject();
            qvAscfModelBuilder builder;
            if (d != nullptr) {
                ZuAscfFitOptions(d->Get(), data.GetDeviceSpace().GetNumChannels(), builder);
                zuCheckOptionNumbers(d);
            }
            zuProgressFunction progress(progressCallback, progressUserData);
            qvCountedPointer<qvForwardModel> model;
            try {
                model = builder.BuildForwardModel(data, progress);
            } catch (const qvCancelledException&) {
                throw qvCancelledException("operation cancelled", QV_HERE);
            }
            if (model.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to build ASCF model");
            auto object = std::make_unique<zuAscf>(model);
            object->SetSourceChart(chart);
            *outAscf = zuNewHandle(std::move(object), "zuCreateAscfFromChart");
            ZuAscfFitReports(data, model);
            return 0;
        });
}

zuStatus zuCreateProfileFromAscf(zuHandle* key, zuHandle* ascf, zuHandle* options, zuProgressCallback progressCallback,
                                 void* progressUserData, zuHandle** outProfile) {
    zuAscf* a = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateProfileFromAscf", key)
        .Require(ascf, outProfile)
        .Use(ascf, a, zuUseNoLock)
        .Use(options, d, zuUseOptional | zuUseNoLock)
        .Run([&] {
            qvDictionary settings;
            const qvProgressFunctionPtr progress(new zuProgressFunction(progressCallback, progressUserData));
            const qvCountedPointer<qvForwardModel> copy = ZuAscfProfileCopy(a);
            if (d != nullptr) {
                zuScopedObjectLock lock(d);
                zuBuildOptions reader(&d->Get(), settings);
                reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
                settings.AddSInt32("AToBOnly", 1);
            }
            const qvICCProfilePtr profile = qvBuildPrinterProfile(copy, settings, progress);
            if (profile.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create profile");
            *outProfile = zuNewHandle(std::make_unique<zuProfile>(profile), "zuCreateProfileFromAscf");
            return 0;
        });
}

zuStatus zuCreateAscfDeviceLinkProfile(zuHandle* key, zuHandle* ascf, zuHandle* destinationModel, zuHandle* options,
                                       zuProgressCallback progressCallback, void* progressUserData,
                                       zuHandle** outProfile) {
    zuCall call("zuCreateAscfDeviceLinkProfile", key);
    zuAscf* a = nullptr;
    zuDictionary* d = nullptr;
    call.Require(ascf, destinationModel, outProfile)
        .Use(ascf, a, zuUseNoLock | zuUseRaise, "invalid inAscf")
        .Use(options, d, zuUseOptional | zuUseNoLock | zuUseRaise, "invalid inExtraParams");
    return call.Run([&] {
        qvCountedPointer<qvForwardModel> source = ZuAscfProfileCopy(a);
        if (d != nullptr) {
            // Read under the options' lock, released before the link call
            // takes it again.
            qvCountedPointer<qvConnector> light;
            {
                zuScopedObjectLock lock(d);
                light = ZuAscfLightCorrection(d->Get());
            }
            if (!light.IsEmpty()) source = qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(source, light));
        }
        zuHandle* temporary = zuNewHandle(std::make_unique<zuForwardModel>(source), "zuCreateAscfDeviceLinkProfile");
        int32_t status = ZU_ERR_INTERNAL;
        try {
            status = zuCreateInkSpaceDeviceLinkProfile(key, temporary, destinationModel, nullptr, options,
                                                       progressCallback, progressUserData, outProfile);
        } catch (...) {
            zuRelease(temporary);
            throw;
        }
        zuRelease(temporary);
        // The key keeps what the device-link call stored.
        if (call.Key() != nullptr) call.SetMessage(call.Key()->GetMessage());
        return status;
    });
}

}  // extern "C"
