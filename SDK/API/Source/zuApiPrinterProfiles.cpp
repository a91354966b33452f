// Printer profiles from forward models, and the black-only neutral rewrite of
// an existing printer profile's tables.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "ProfileBuilders/qvModifyProfileNeutralToKOnly.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Printer profiles are built from private copies: ZuPrinterProfile clones the model and the curves
// under short locks, filters the caller's options into a fresh settings dictionary, and hands
// these to the building factory. zuCreateInkSpaceProfile is the full entry point, and
// zuCreateProfile forwards to it without curves. zuModifyProfileTags works differently, as it
// changes the tables of the given profile in place and keeps that profile locked while doing so.
// In both paths an option outside its range raises an error before any profile data is built or
// changed.
constexpr uint32_t kZuPrinterCurveType = zuFourCC("Curv");

// Does the work for zuCreateInkSpaceProfile. It returns 0 or throws, and writes the output handle
// as its last step, so a failure leaves the caller's pointer as it was. The curves and the options
// may both be null.
int32_t ZuPrinterProfile(zuForwardModel* modelObject, const zuHandleList* curves, zuDictionary* optionsObject,
                         zuProgressCallback callback, void* userData, zuHandle** out) {
    qvDictionary settings;
    const qvProgressFunctionPtr progress(new zuProgressFunction(callback, userData));
    qvForwardModelPtr model;
    {
        // The lock lasts for this block only. The build works on the clone, so the caller's model
        // is not held while the progress callback runs.
        zuLockList locks;
        locks.Lock(modelObject);
        model = modelObject->GetObject()->Clone();
    }
    if (model.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to copy forward model");

    qvCurveList curveSet;
    // Without a list the curve set stays empty and goes to the factory like that. A list that is
    // given must match the model's channel count exactly.
    if (curves != nullptr) {
        if (curves->channels != model->GetNumChannels())
            throw zuApiException(ZU_ERR_ARGUMENT, "mismatch of number of curves to forward model channels");
        if (curves->data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "invalid data pointer in curves object");
        zuLockList locks;
        for (uint32_t i = 0; i < curves->channels; ++i) {
            // The handle is checked for its type before it is converted to a curve object, and the
            // status of that check is passed on to the caller.
            const int32_t status = zuCheckHandle(kZuPrinterCurveType, curves->data[i]);
            if (status != 0) throw zuApiException(status, "invalid curve");
            zuCurve* curve = zuHandleObject<zuCurve>(curves->data[i]);
            if (curve == nullptr) throw zuApiException(-102, "invalid curve");
            locks.Lock(curve);
            // Cloned while locked, so later changes to the caller's curve do not affect the build.
            curveSet.push_back(curve->GetObject()->Clone());
        }
    }

    if (optionsObject != nullptr) {
        zuScopedObjectLock lock(optionsObject);
        // The reader takes options from the caller's dictionary and puts the accepted ones into
        // settings, which is the only dictionary the factory sees. An option that is not read in
        // this block therefore has no effect on the profile.
        zuBuildOptions reader(&optionsObject->Get(), settings);
        // A set of values, not a range: 2 and 4 pass, 3 is refused.
        reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
        reader.Integer("Quality", 0, 1, "invalid quality setting (");
        reader.Integer("RestrictedGamutSurface", 0, 1, "invalid restricted gamut surface setting (");
        reader.FiniteReal("Brightness", -1.0, 3.0, "invalid brightness level (");
        reader.FiniteReal("Contrast", -1.0, 2.0, "invalid contrast level (");
        reader.FiniteReal("Saturation", -1.0, 1.0, "invalid saturation level (");
        reader.FiniteReal("YellowGreenBalance", -1.0, 1.0, "invalid yellow-green balance (");
        reader.FiniteReal("RedYellowBalance", -1.0, 1.0, "invalid red-yellow balance (");
        reader.FiniteReal("CyanMagentaBalance", -1.0, 1.0, "invalid cyan-magenta balance (");
        reader.FiniteReal("BlackStrength", 0.0, 1.0, "invalid black strength (");
        reader.FiniteReal("BlackMax", 0.6, 1.0, "invalid black max (");
        // A TAC above the channel count says so: a three-colour chart
        // under a CMYK header gives a three-channel model.
        double tac = 0.0;
        // The limit is the number of channels, so 3.4 passes for a four-channel model but is
        // refused here for a three-channel one. Infinite values and NaN are left to the reader
        // below.
        if (optionsObject->Get().GetDouble("TAC", tac) == 0 && std::isfinite(tac) &&
            tac > model->GetNumChannels()) {
            std::string colorants;
            // Joins the colorant names with commas, so the message shows which channels the model
            // really has.
            for (uint32_t c = 0; c < model->GetNumChannels(); ++c)
                colorants += (c == 0 ? "" : ", ") + model->m_DeviceSpace.GetColorantName(c);
            throw zuApiException(ZU_ERR_ARGUMENT, "invalid TAC (" + zuDoubleToString(tac, 6) + "): the model has " +
                                                      zuIntToString(static_cast<int32_t>(model->GetNumChannels())) +
                                                      " channels (" + colorants + ")");
        }
        // Still needed after the test above: it applies the lower limit of 0.5, refuses values
        // that are not finite, and carries an accepted one into the settings.
        reader.FiniteReal("TAC", 0.5, model->GetNumChannels(), "invalid TAC (");
        reader.FiniteReal("BlackStart", 0.0, 0.6, "invalid black start (");
        reader.FiniteReal("BlackWidth", 0.0, 1.0, "invalid black width (");
        reader.Integer("PureBlackNeutral", 0, 1, "invalid pure black neutral flag (");
        reader.FiniteReal("NeutralThreshold", 0.3, 5.0, "invalid neutral threshold (");
        double bend = 0.0;
        // NaN is refused here with its own message, before the reader deals with the bend
        // position.
        if (optionsObject->Get().GetDouble("BendPosition", bend) == 0 && std::isnan(bend))
            zuBuildOptions::RefuseReal("invalid bend position (", bend);
        reader.BendPosition();
        reader.Integer("GamutMapping", 0, 1, "invalid GamutMapping flag (");
        reader.Integer("AToBOnly", 0, 1, "invalid AToBOnly flag (");
        reader.ChannelLimits();
        reader.Integer("BuildPerceptualA2B", 0, 1, "invalid BuildPerceptualA2B flag (");
        reader.Integer("BuildSaturationA2B", 0, 1, "invalid BuildSaturationA2B flag (");
        reader.Integer("BuildPerceptualB2A", 0, 1, "invalid BuildPerceptualB2A flag (");
        reader.Integer("BuildColorimetricB2A", 0, 1, "invalid BuildColorimetricB2A flag (");
        reader.Integer("BuildSaturationB2A", 0, 1, "invalid BuildSaturationB2A flag (");
        reader.Integer("BuildGamutTag", 0, 1, "invalid BuildGamutTag flag (");
        // Comes after the named options, so a bad value in one of those is reported with its
        // specific message first.
        zuCheckOptionNumbers(optionsObject);
    }

    const qvICCProfilePtr profile = qvPrinterProfileBuildingFactory(model, curveSet, settings, progress);
    if (profile.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create profile");
    *out = zuNewHandle(std::make_unique<zuProfile>(profile), "zuCreateInkSpaceProfile");
    return 0;
}

}  // namespace

extern "C" {

// The curve list is passed through unchecked here; ZuPrinterProfile does the checks once it knows
// the channel count of the model. The model and the options are taken without locks because it
// locks them itself for short spans.
zuStatus zuCreateInkSpaceProfile(zuHandle* key, zuHandle* forwardModel, const zuHandleList* curves, zuHandle* options,
                                 zuProgressCallback progressCallback, void* userData, zuHandle** outProfile) {
    zuForwardModel* model = nullptr;
    zuDictionary* o = nullptr;
    return zuCall("zuCreateInkSpaceProfile", key)
        .Require(forwardModel, outProfile)
        .Use(forwardModel, model, zuUseNoLock)
        .Use(options, o, zuUseOptional | zuUseNoLock | zuUseOwnNumberChecks)
        .Run([&] { return ZuPrinterProfile(model, curves, o, progressCallback, userData, outProfile); });
}

zuStatus zuCreateProfile(zuHandle* key, zuHandle* forwardModel, zuHandle* options, zuProgressCallback progressCallback,
                         void* userData, zuHandle** outProfile) {
    // Null arguments are caught before forwarding, so that the error is raised under this
    // function's name and not under that of the inner call.
    if (forwardModel == nullptr || outProfile == nullptr)
        return zuCall("zuCreateProfile", key).Require(forwardModel, outProfile).Finish();
    const int32_t status =
        zuCreateInkSpaceProfile(key, forwardModel, nullptr, options, progressCallback, userData, outProfile);
    // The inner call's status and message stay in the key.
    return zuCall("zuCreateProfile", key, zuCall::kNoStore).Run([&] { return status; });
}

// Rewrites the neutrals of the given profile to black only when PureBlackNeutral is 1. With 0 or
// no such key the options are still checked, but the profile stays as it is and the call returns
// 0.
zuStatus zuModifyProfileTags(zuHandle* key, zuHandle* options, zuHandle* profile) {
    zuDictionary* o = nullptr;
    zuProfile* p = nullptr;
    return zuCall("zuModifyProfileTags", key)
        .Require(options, profile)
        .Use(options, o, zuUseNoLock | zuUseOwnNumberChecks)
        .Use(profile, p, zuUseNoLock)
        .Run([&] {
            // Declared outside the inner block, so the profile stays locked through Modify, while
            // the lock on the options ends once they are copied.
            zuLockList profileLock;
            profileLock.Lock(p);
            // This is the caller's profile object and not a clone, which is how the change reaches
            // the caller without an output handle.
            const qvICCProfilePtr target = p->GetObject();
            qvDictionary settings;
            {
                zuScopedObjectLock lock(o);
                zuBuildOptions reader(&o->Get(), settings);
                reader.Integer("PureBlackNeutral", 0, 1, "invalid pure black neutral flag (");
                reader.FiniteReal("NeutralThreshold", 0.3, 5.0, "invalid neutral threshold (");
                zuCheckOptionNumbers(o);
            }
            // The presets here and for the threshold stand in for missing keys, which is why the
            // returned statuses are not looked at. The default threshold of 1.0 lies within the
            // accepted range of 0.3 to 5.0.
            int32_t flag = 0;
            settings.GetSInt32("PureBlackNeutral", flag);
            if (flag == 1) {
                double threshold = 1.0;
                settings.GetDouble("NeutralThreshold", threshold);
                qvModifyProfileNeutralToKOnly().Modify(target, threshold);
            }
            return 0;
        });
}

}  // extern "C"
