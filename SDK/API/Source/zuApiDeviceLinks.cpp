// Device links from two forward models and from two profiles: option
// checks, the choice of route, the dynamic CMYK link and the static link
// through the connection space. A CMYK-only link is built for the
// destination's first four channels and extended back to its channel count
// with constant-zero outputs.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCTag.h"
#include "ICC/qvICCTextTags.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "ProfileBuilders/qvCMYKDynamicDeviceLinkBuilder.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "ProfileBuilders/qvDeviceLinkBuilderfrom2DVLs.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "ProfileBuilders/qvProfileModifier.h"
#include "ProfileBuilders/qvRGBDisplayProfileBuilder.h"
#include "ProfileBuilders/qvSpotCMYKDynamicDeviceLinkBuilder.h"
#include "ProfileBuilders/qvStaticDeviceLinkBuilder.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// ICC colour space signatures are four ASCII bytes read as one big-endian number: 'G' 0x47, 'R'
// 0x52, 'A' 0x41, 'Y' 0x59 give 0x47524159. Three-letter names are filled up with a space, 0x20,
// which must be kept, since the spaces are compared as whole numbers.
constexpr uint32_t kZuLinkGRAY = 0x47524159u;  // 'GRAY'
constexpr uint32_t kZuLinkRGB = 0x52474220u;   // 'RGB '
constexpr uint32_t kZuLinkCMY = 0x434D5920u;   // 'CMY '
constexpr uint32_t kZuLinkCMYK = 0x434D594Bu;  // 'CMYK'
constexpr uint32_t kZuLink1CLR = 0x31434C52u;  // '1CLR'
constexpr uint32_t kZuLink3CLR = 0x33434C52u;  // '3CLR'
constexpr uint32_t kZuLink4CLR = 0x34434C52u;  // '4CLR'
constexpr uint32_t kZuLink5CLR = 0x35434C52u;
constexpr uint32_t kZuLink6CLR = 0x36434C52u;
constexpr uint32_t kZuLink7CLR = 0x37434C52u;
// This one is the type code of a curve handle, given to zuCheckHandle, and not a colour space.
constexpr uint32_t kZuLinkCurveType = zuFourCC("Curv");

// Two objects locked in one order, whatever the order of the parameters, so
// that two calls with crossed source and destination cannot wait on each
// other.
void ZuLinkLockPair(zuLockList& locks, zuObject* a, zuObject* b) {
    // std::less gives a total order even for pointers to unrelated objects, where the built-in <
    // promises none. Without a total order two threads could disagree about which object comes
    // first. If a and b are the same object nothing is swapped, and that object is passed to Lock
    // twice.
    if (std::less<zuObject*>()(b, a)) std::swap(a, b);
    locks.Lock(a);
    locks.Lock(b);
}

// [[noreturn]] tells the compiler that control ends here, so callers use it as a plain statement
// and the code after it may rely on the tested condition.
[[noreturn]] void ZuLinkRefuse(const std::string& message) { throw zuApiException(ZU_ERR_ARGUMENT, message); }

// There is no entry for a two-channel space and none above seven channels. The destination test
// below builds on this list, so a space added here is accepted on both sides unless it is excluded
// there.
bool ZuLinkSourceSpaceSupported(uint32_t s) {
    return s == kZuLinkGRAY || s == kZuLink1CLR || s == kZuLinkRGB || s == kZuLinkCMY || s == kZuLink3CLR ||
           s == kZuLinkCMYK || s == kZuLink4CLR || s == kZuLink5CLR || s == kZuLink6CLR || s == kZuLink7CLR;
}

// Gray is ruled out by its signature alone. A one-channel destination marked '1CLR' still passes,
// although both have one channel.
bool ZuLinkDestinationSpaceSupported(uint32_t s) { return s != kZuLinkGRAY && ZuLinkSourceSpaceSupported(s); }

// A profile of one model for the static route: the display profile of a
// matrix/TRC model, else a printer profile.
qvICCProfilePtr ZuLinkProfileOfModel(const qvForwardModelPtr& model, const qvDictionary& settings) {
    // The profiles made here are intermediate steps, so they get a progress function of their own
    // without a callback. The caller's callback goes to the final link build, which keeps its
    // percentage from running through the range once for each profile.
    const qvProgressFunctionPtr silent(new qvProgressFunction(0.0, 100.0));
    const qvForwardModel& object = *model;
    // typeid on a reference compares the dynamic type exactly: a class derived from
    // qvMatrixTRCForwardModel would not match and would take the printer branch. The model must
    // not be empty, since it is dereferenced just above.
    if (typeid(object) == typeid(qvMatrixTRCForwardModel)) {
        // The settings are not handed to this builder, so table choices such as AToBOnly or
        // BuildPerceptualB2A affect printer profiles and leave a display profile as it is.
        qvRGBDisplayProfileBuilder builder;
        builder.SetForwardModel(model);
        return qvRunProfileBuilder(&builder, silent);
    }
    return qvBuildPrinterProfile(model, settings, silent);
}

// The dynamic CMYK link of two models.
qvICCProfilePtr ZuLinkDynamic(const qvForwardModelPtr& source, const qvForwardModelPtr& destination,
                              const qvCurveList& curves, const qvDictionary& settings,
                              const qvProgressFunctionPtr& progress) {
    // This is the one place where output curves enter a link. An empty list stands for no curves,
    // which is what the profile-based call passes.
    const qvCMYKDynamicDeviceLinkBuilderPtr builder(new qvCMYKDynamicDeviceLinkBuilder());
    builder->SetSourceModel(source);
    builder->SetDestinationModel(destination);
    builder->SetCurves(curves);
    builder->SetParameters(settings);
    return qvRunProfileBuilder(builder.Get(), progress);
}

// The four-channel model of a CMYK-only link: the destination's first four
// channels.
qvForwardModelPtr ZuLinkFirstFourChannels(const qvForwardModelPtr& model) {
    const uint32_t n = model->GetNumChannels();
    std::vector<bool> mask(n, false);
    // The mask has one entry per channel of the full model. For six channels it becomes true,
    // true, true, true, false, false; with fewer than four channels every entry is true and the
    // whole model is kept.
    for (uint32_t c = 0; c < n && c < 4; ++c) mask[c] = true;
    return qvForwardModelFactory::CreateSubChannelModel(*model, mask);
}

// A CMYK-only link extended back to the full destination's channels: one
// constant-zero output per further channel, the full model's colorant table
// under 'clot', and its chart text in place of the four-channel one.
qvICCProfilePtr ZuLinkExtend(qvICCProfilePtr link, const qvForwardModelPtr& full) {
    const uint32_t n = full->GetNumChannels();
    // Counting starts at 4 because the link already has four outputs: for a six-channel
    // destination, c runs over 4 and 5 and two colorants are added. The test for an empty link
    // ends the loop at the first failure, so AddColorant is not called on an empty result and the
    // check below reports it.
    for (uint32_t c = 4; c < n && !link.IsEmpty(); ++c) link = qvProfileModifier::AddColorant(link, 0.0);
    if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
    // This has to use the full model, as the link now has n outputs and a colorant table for four
    // channels would no longer describe them.
    qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clot"), link->GetHeader().GetVersion(), *full, link);
    // The removal does not depend on the new text. If the full model has no chart data, the link
    // ends up with no destination chart at all, rather than with one that describes four channels
    // of a wider output.
    link->RemoveTag(qvDeviceLinkBuilder::kDestinationChartTag);
    const qvCountedPointer<std::string> chart = full->GetChartData();
    if (!chart.IsEmpty())
        link->SetTag(qvDeviceLinkBuilder::kDestinationChartTag, qvICCTextTag::Create(chart->c_str()));
    return link;
}

// The static link of two profiles.
qvICCProfilePtr ZuLinkStatic(const qvICCProfilePtr& source, const qvICCProfilePtr& destination,
                             const qvDictionary& settings, const qvProgressFunctionPtr& progress) {
    // Both public roads end up here: two profiles joined directly with LinkType 1, and two models
    // for which ZuLinkFromModels has first built profiles. The profiles must not be empty; the
    // model route checks that before the call.
    qvStaticDeviceLinkBuilder builder;
    builder.SetProfiles(source, destination);
    builder.SetParameters(settings);
    return qvRunProfileBuilder(&builder, progress);
}

// Works in a fixed order: clone the models, settle the destination in use, clone the curves, check
// the options, choose the route, build. Later steps lean on earlier ones, as the number of curves,
// the ink limit and the route all depend on the destination in use. Failures leave as exceptions;
// *out is written only once a link exists.
int32_t ZuLinkFromModels(zuCall& call, zuHandle* key, zuForwardModel* sourceObject, zuForwardModel* destinationObject,
                         const zuHandleList* curves, zuDictionary* optionsObject, zuProgressCallback callback,
                         void* userData, zuHandle** out) {
    (void)key;
    qvDictionary settings;
    const qvProgressFunctionPtr progress(new zuProgressFunction(callback, userData));

    // Clones, made while the caller's models are locked.
    qvForwardModelPtr source, destination;
    {
        // This scope is closed before the long build starts, so other threads can use the caller's
        // models meanwhile, and changes they make then do not reach this link.
        zuLockList locks;
        ZuLinkLockPair(locks, sourceObject, destinationObject);
        source = sourceObject->GetObject()->Clone();
        destination = destinationObject->GetObject()->Clone();
    }
    if (source.IsEmpty() || destination.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to copy forward model");
    if (source->GetNumChannels() == 2)
        ZuLinkRefuse("Device links from Forward Models currently does not support 2 channel source ");

    // Only the address is taken here; the entries are read in the two locked scopes below. The
    // dictionary's lock is dropped before the curves are locked, so this function does not hold
    // locks on options, curves and models at the same time.
    const qvDictionary* options = optionsObject == nullptr ? nullptr : &optionsObject->Get();
    zuBuildOptions reader(options, settings);
    qvForwardModelPtr inUse = destination;
    bool extend = false;
    if (options != nullptr) {
        zuScopedObjectLock lock(optionsObject);
        int32_t cmykOnly = 0;
        // CMYKOnly is read ahead of the other options because it decides which model is in use.
        // With a destination of four channels or fewer a value of 1 changes nothing: there is
        // nothing to cut off and nothing to extend later.
        reader.Integer("CMYKOnly", 0, 1, "invalid Setting for CMYKOnly parameter (", &cmykOnly, false);
        if (cmykOnly == 1 && destination->GetNumChannels() >= 5) {
            inUse = ZuLinkFirstFourChannels(destination);
            extend = true;
        }
    }

    qvCurveList curveSet;
    if (curves != nullptr) {
        // The count is compared with the model in use, not with the caller's destination. A
        // six-channel destination with CMYKOnly 1 therefore needs four curves, and six are
        // refused.
        if (curves->channels != inUse->GetNumChannels())
            ZuLinkRefuse("mismatch of number of curves to forward model channels");
        if (curves->data == nullptr) ZuLinkRefuse("invalid data pointer in curves object");
        zuLockList locks;
        for (uint32_t i = 0; i < curves->channels; ++i) {
            // Each handle is tested before its object is fetched, and the status of that test is
            // passed on unchanged, so the caller learns what was wrong with the handle.
            const int32_t status = zuCheckHandle(kZuLinkCurveType, curves->data[i]);
            if (status != 0) throw zuApiException(status, "invalid curve");
            zuCurve* curve = zuHandleObject<zuCurve>(curves->data[i]);
            if (curve == nullptr) throw zuApiException(-102, "invalid curve");
            locks.Lock(curve);
            // The builder works on clones in list order, one for each channel. The locks taken so
            // far are held until the loop is done, so the set is copied as a whole.
            curveSet.push_back(curve->GetObject()->Clone());
        }
    }

    const uint32_t sourceSpace = source->m_DeviceSpace.GetICCDeviceSpace();
    const uint32_t destinationSpace = inUse->m_DeviceSpace.GetICCDeviceSpace();
    // These values hold when there are no options or an entry is missing: intent 1, which is
    // media-relative colorimetric in ICC numbering, without black point compensation.
    int32_t intent = 1;
    int32_t bpc = 0;
    bool bpcGiven = false;
    int32_t pureBlackNeutral = 0;
    if (options != nullptr) {
        zuScopedObjectLock lock(optionsObject);
        reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
        reader.Integer("Quality", 0, 2, "invalid quality setting (");
        reader.Integer("RefineDVL", 0, 1, "invalid refine setting (");
        reader.Integer("RenderingIntent", 0, 3, "invalid rendering intent (", &intent);
        // Whether the flag was given is kept apart from its value, because the static route below
        // passes on an explicit 0 but adds nothing for a missing entry.
        bpcGiven = reader.Integer("BlackPointCompensation", 0, 1, "invalid black point compensation flag (", &bpc,
                                  false);
        if (!ZuLinkSourceSpaceSupported(sourceSpace))
            throw qvArgumentInvalidException("Unsupported source color space", QV_HERE);
        if (!ZuLinkDestinationSpaceSupported(destinationSpace))
            throw qvArgumentInvalidException("Unsupported destination color space", QV_HERE);
        reader.FiniteReal("BlackStart", 0.0, 0.6, "invalid black start (");
        reader.FiniteReal("BlackWidth", 0.0, 1.0, "invalid black width (");
        reader.Integer("RestrictedGamutSurface", 0, 1, "invalid restricted gamut surface setting (");
        reader.FiniteReal("Brightness", -1.0, 3.0, "invalid brightness level (");
        reader.FiniteReal("Contrast", -1.0, 2.0, "invalid contrast level (");
        reader.FiniteReal("Saturation", -1.0, 1.0, "invalid saturation level (");
        reader.FiniteReal("YellowGreenBalance", -1.0, 1.0, "invalid yellow-green balance (");
        reader.FiniteReal("RedYellowBalance", -1.0, 1.0, "invalid red-yellow balance (");
        reader.FiniteReal("CyanMagentaBalance", -1.0, 1.0, "invalid cyan-magenta balance (");
        reader.FiniteReal("BlackStrength", 0.0, 1.0, "invalid black strength (");
        reader.FiniteReal("BlackMax", 0.6, 1.0, "invalid black max (");
        // The upper limit is the number of channels in use, each at full coverage: 6 for a
        // six-channel destination, but 4 for the same destination with CMYKOnly 1.
        reader.FiniteReal("TAC", 0.5, inUse->GetNumChannels(), "invalid TAC (");
        double bend = 0.0;
        // NaN makes every ordered comparison false, so a range test of the form "below minimum or
        // above maximum" would let it through. It is therefore refused explicitly before
        // BendPosition reads the entry.
        if (options->GetDouble("BendPosition", bend) == 0 && std::isnan(bend))
            zuBuildOptions::RefuseReal("invalid bend position (", bend);
        // From here on constraints collects whether one of the black or purity options is in
        // effect. The variable v is shared by these reads; the && looks at it only after a read
        // that returned true, so a value left from an earlier option is not counted for a missing
        // one.
        bool constraints = reader.BendPosition();
        int32_t v = 0;
        constraints |= reader.Integer("BlackGenType", 0, 2, "invalid black gen type (", &v) && v != 0;
        if (reader.Integer("PureBlack", 0, 2, "invalid pure black flag (", &v)) {
            // The pair of spaces is tested as soon as the option is given, whatever its value.
            // PureBlack 0 from a CMYK source to a six-colour destination is refused just like
            // PureBlack 2.
            if (!((sourceSpace == kZuLinkCMYK || sourceSpace == kZuLinkRGB) && destinationSpace == kZuLinkCMYK))
                ZuLinkRefuse("pure black not supported for this transform");
            constraints |= v != 0;
        }
        constraints |= reader.Integer("PureChromatic", 0, 2, "invalid pure chromatic flag (", &v) && v != 0;
        constraints |= reader.Integer("PureRichChromatic", 0, 2, "invalid pure richchromatic flag (", &v) && v != 0;
        constraints |= reader.Integer("PureYellow", 0, 2, "invalid pure yellow flag (", &v) && v != 0;
        constraints |= reader.Integer("NoAddBlack", 0, 2, "invalid no add black flag (", &v) && v != 0;
        constraints |= reader.Integer("MaintainBlack100", 0, 1, "invalid maintain black 100 flag (", &v) && v != 0;
        reader.Integer("ForceWhitePoint", 0, 2, "invalid force white point setting (");
        reader.ChannelLimits();
        reader.Integer("Linear1Ds", 0, 1, "invalid linear 1D flag (");
        reader.Integer("PureBlackNeutral", 0, 1, "invalid pure black neutral flag (", &pureBlackNeutral);
        // The neutral flag cannot share a link with the options gathered above. PureBlackNeutral 1
        // with NoAddBlack 2 is refused, while PureBlackNeutral 1 with NoAddBlack 0 passes, because
        // a zero does not set constraints.
        if (pureBlackNeutral == 1 && constraints)
            ZuLinkRefuse("cannot combine pure black neutral flag with other constraints (1)");
        reader.FiniteReal("NeutralThreshold", 0.3, 5.0, "invalid neutral threshold (");
        zuCheckOptionNumbers(optionsObject);
    }

    // CMYK to CMYK with intent 0 and compensation 1 stays dynamic; the same with intent 1 is
    // static, as is any link from RGB with options. Without an options dictionary the first term
    // is false and the dynamic builder is used whatever the spaces are. The profile-based call
    // relies on the same conditions, so the two should be changed together.
    const bool staticRoute = options != nullptr &&
                             ((sourceSpace != kZuLinkCMYK && sourceSpace != kZuLinkGRAY) ||
                              destinationSpace != kZuLinkCMYK || (bpc == 1 && intent == 1) || pureBlackNeutral == 1);
    if (!staticRoute) {
        qvICCProfilePtr link = ZuLinkDynamic(source, inUse, curveSet, settings, progress);
        if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
        // The extension takes the uncut destination clone, since inUse no longer knows the
        // channels beyond the fourth.
        if (extend) link = ZuLinkExtend(link, destination);
        *out = zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateInkSpaceDeviceLinkProfile");
        (void)call;
        return 0;
    }
    // The static route joins two profiles and would drop the curves.
    if (curves != nullptr) ZuLinkRefuse("curves cannot be applied to a static device link");

    // Static route. A destination that would be inverted through the
    // placeholder tables of an AToB-only printer profile is refused.
    const qvForwardModel& inUseObject = *inUse;
    // The matrix/TRC model is exempt because its profile comes from the display builder, which is
    // not given the AToBOnly setting made below.
    if (typeid(inUseObject) != typeid(qvMatrixTRCForwardModel) &&
        (destinationSpace == kZuLinkRGB || destinationSpace == kZuLinkCMY || destinationSpace == kZuLink3CLR ||
         destinationSpace == kZuLink4CLR))
        ZuLinkRefuse("static link cannot invert a destination model without tables of its own");
    // The flag reaches the static builder only for intent 1. For other intents a given value has
    // been range-checked but is not added here.
    if (bpcGiven && intent == 1) settings.AddSInt32("BlackPointCompensation", bpc);

    // Two copies are needed because the source has to supply device-to-PCS tables and the
    // destination PCS-to-device tables, each for the chosen intent. The original stays free of
    // these entries, as it is used again for the link itself.
    std::unique_ptr<qvDictionary> sourceSettings(settings.Clone());
    std::unique_ptr<qvDictionary> destinationSettings(settings.Clone());
    if (!sourceSettings || !destinationSettings) throw zuApiException(ZU_ERR_INTERNAL, "Unable to copy build settings");
    for (qvDictionary* d : {sourceSettings.get(), destinationSettings.get()}) {
        d->RemoveItem("LinkType");
        d->AddSInt32("AToBOnly", 1);
    }
    // The intent picks matching tables on both sides: intent 2 asks for the saturation A2B table
    // of the source and the saturation B2A table of the destination. Intents 1 and 3 share the
    // colorimetric branch, where the source needs no extra entry.
    if (intent == 0) {
        sourceSettings->AddSInt32("BuildPerceptualA2B", 1);
        destinationSettings->AddSInt32("BuildPerceptualB2A", 1);
    } else if (intent == 2) {
        sourceSettings->AddSInt32("BuildSaturationA2B", 1);
        destinationSettings->AddSInt32("BuildSaturationB2A", 1);
    } else {
        destinationSettings->AddSInt32("BuildColorimetricB2A", 1);
    }
    const qvICCProfilePtr sourceProfile = ZuLinkProfileOfModel(source, *sourceSettings);
    if (sourceProfile.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
    const qvICCProfilePtr destinationProfile = ZuLinkProfileOfModel(inUse, *destinationSettings);
    if (destinationProfile.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
    // The link gets the plain settings and not one of the two copies, so the table switches for
    // the intermediate profiles do not reach this builder. It is also the first step that reports
    // to the caller's progress callback.
    qvICCProfilePtr link = ZuLinkStatic(sourceProfile, destinationProfile, settings, progress);
    if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
    if (extend) link = ZuLinkExtend(link, destination);
    *out = zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateInkSpaceDeviceLinkProfile");
    (void)call;
    return 0;
}

// A recipe of four destination values: a list of four channels that holds at
// least one point of values, each from 0 to 1.
qvCountedPointer<qvDeviceCoord> ZuSpotRecipe(const zuDoubleList& recipe, const char* which) {
    // The channel count is fixed at four because ZuSpotLink accepts only four-channel
    // destinations. Solid and substrate go through the same tests, and "which" puts the right name
    // into the message.
    if (recipe.channels != 4)
        ZuLinkRefuse(std::string("Spot ") + which + " recipe does not match number of channels in destination model");
    if (recipe.points == 0 || recipe.data == nullptr) ZuLinkRefuse(std::string("Spot ") + which + " recipe holds no values");
    qvCountedPointer<qvDeviceCoord> values(new qvDeviceCoord(4));
    for (uint32_t c = 0; c < 4; ++c) {
        // Only the first point is read, data[0] to data[3]; further points in the list have no
        // effect.
        const double v = recipe.data[c];
        // The condition is written as "not inside the range" so that NaN is refused too: both
        // comparisons are false for it, and the negation turns that into a refusal.
        if (!(v >= 0.0 && v <= 1.0)) ZuLinkRefuse(std::string("Spot ") + which + " recipe values must lie between 0 and 1");
        (*values)[c] = v;
    }
    return values;
}

// Follows the same pattern as ZuLinkFromModels with a single route: clone, check, collect
// settings, build. The recipes are examined after the models, so an unsuitable model is reported
// before a bad recipe.
int32_t ZuSpotLink(zuForwardModel* sourceObject, zuForwardModel* destinationObject, const zuDoubleList& solid,
                   const zuDoubleList* substrate, zuDictionary* optionsObject, zuProgressCallback callback,
                   void* userData, zuHandle** out) {
    qvDictionary settings;
    const qvProgressFunctionPtr progress(new zuProgressFunction(callback, userData));

    // Each clone is made while its own model is locked, one at a time.
    qvForwardModelPtr source, destination;
    {
        zuScopedObjectLock lock(sourceObject);
        source = sourceObject->GetObject()->Clone();
    }
    {
        zuScopedObjectLock lock(destinationObject);
        destination = destinationObject->GetObject()->Clone();
    }
    if (source.IsEmpty() || destination.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to copy forward model");
    const uint32_t sourceChannels = source->GetNumChannels();
    // The source may have one or four channels and the destination must have four. This comes
    // before the recipe checks, whose fixed count of four would otherwise be compared with a
    // destination of another size.
    if ((sourceChannels != 1 && sourceChannels != 4) || destination->GetNumChannels() != 4)
        ZuLinkRefuse("Dynamic linking with spot colorant currently only supports Gray->CMYK(W)");
    const qvCountedPointer<qvDeviceCoord> solidRecipe = ZuSpotRecipe(solid, "solid");
    qvCountedPointer<qvDeviceCoord> substrateRecipe;
    if (substrate != nullptr) substrateRecipe = ZuSpotRecipe(*substrate, "substrate");

    if (optionsObject != nullptr) {
        zuScopedObjectLock lock(optionsObject);
        const qvDictionary& options = optionsObject->Get();
        zuBuildOptions reader(&options, settings);
        reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
        // Narrower than for the other links: saturation, intent 2, is not accepted, and Quality
        // ends at 1 instead of 2.
        reader.IntegerOf("RenderingIntent", {0u, 1u, 3u}, "invalid rendering intent (");
        reader.Integer("Quality", 0, 1, "invalid quality setting (");
        const std::vector<double>* tints = nullptr;
        const std::vector<double>* opacities = nullptr;
        // The two lists belong together by position, so three tints with two opacities are
        // refused. If just one of them is present it is ignored without an error. Both pointers
        // are used only inside this locked scope, where the values are handed to settings.
        if (options.GetDoubleList("WhiteOpacityTints", tints) == 0 && tints != nullptr &&
            options.GetDoubleList("WhiteOpacities", opacities) == 0 && opacities != nullptr) {
            if (tints->size() != opacities->size()) ZuLinkRefuse("Mismatch of number of white opacity tints & values");
            settings.AddDoubleList("WhiteOpacityTints", *tints, false);
            settings.AddDoubleList("WhiteOpacities", *opacities, false);
        }
    }

    qvSpotCMYKDynamicDeviceLinkBuilder builder;
    builder.sourceModel = source;
    // The grid depends on the source channel count because a link table has one axis per source
    // channel, and its node count grows with that power: a grid of g points has g nodes for one
    // channel but g*g*g*g for four.
    builder.gridPoints = qvDeviceLinkBuilder::GridPointsFor(1, sourceChannels);
    builder.destinationModel = destination;
    builder.solidRecipe = solidRecipe;
    // Without a substrate recipe the builder's own initial value is left in place.
    if (!substrateRecipe.IsEmpty()) builder.substrateRecipe = substrateRecipe;
    builder.SetParameters(settings);
    const qvICCProfilePtr link = qvRunProfileBuilder(&builder, progress);
    if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
    *out = zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateSpotDeviceLinkProfile");
    return 0;
}

}  // namespace

extern "C" {

// The pointers s, d and o are filled by the Use steps before Run calls the lambda, which sees the
// values because it captures by reference. The handles are opened without locks since
// ZuLinkFromModels locks in its own order. Curves are not among the required arguments: null means
// that none are applied.
zuStatus zuCreateInkSpaceDeviceLinkProfile(zuHandle* key, zuHandle* sourceModel, zuHandle* destinationModel,
                                           const zuHandleList* curves, zuHandle* options,
                                           zuProgressCallback progressCallback, void* userData,
                                           zuHandle** outProfile) {
    zuForwardModel* s = nullptr;
    zuForwardModel* d = nullptr;
    zuDictionary* o = nullptr;
    zuCall call("zuCreateInkSpaceDeviceLinkProfile", key);
    return call.Require(sourceModel, destinationModel, outProfile)
        .Use(sourceModel, s, zuUseNoLock)
        .Use(destinationModel, d, zuUseNoLock)
        .Use(options, o, zuUseOptional | zuUseNoLock | zuUseOwnNumberChecks)
        .Run([&] { return ZuLinkFromModels(call, key, s, d, curves, o, progressCallback, userData, outProfile); });
}

zuStatus zuCreateDeviceLinkProfile(zuHandle* key, zuHandle* sourceModel, zuHandle* destinationModel,
                                   zuHandle* options, zuProgressCallback progressCallback, void* userData,
                                   zuHandle** outProfile) {
    // A missing argument is reported here so that the error carries this function's name; the
    // inner call would report it under its own.
    if (sourceModel == nullptr || destinationModel == nullptr || outProfile == nullptr)
        return zuCall("zuCreateDeviceLinkProfile", key).Require(sourceModel, destinationModel, outProfile).Finish();
    const int32_t status = zuCreateInkSpaceDeviceLinkProfile(key, sourceModel, destinationModel, nullptr, options,
                                                             progressCallback, userData, outProfile);
    // The inner call's status and message stay in the key.
    return zuCall("zuCreateDeviceLinkProfile", key, zuCall::kNoStore).Run([&] { return status; });
}

zuStatus zuCreateDeviceLinkProfileFromProfiles(zuHandle* key, zuHandle* sourceProfile,
                                               zuHandle* destinationProfile, zuHandle* options,
                                               zuProgressCallback progressCallback, void* userData,
                                               zuHandle** outProfile) {
    zuProfile* sp = nullptr;
    zuProfile* dp = nullptr;
    zuDictionary* o = nullptr;
    return zuCall("zuCreateDeviceLinkProfileFromProfiles", key)
        .Require(sourceProfile, destinationProfile, outProfile)
        .Use(sourceProfile, sp, zuUseNoLock)
        .Use(destinationProfile, dp, zuUseNoLock)
        .Use(options, o, zuUseOptional | zuUseNoLock | zuUseOwnNumberChecks)
        .Run([&] {
            // Both profiles stay locked until the call ends.
            zuLockList locks;
            // These locks cover everything below, including the nested call on the ink-space road.
            // The options are locked only in short scopes in between, so their lock is not held
            // when that nested call locks the same dictionary.
            ZuLinkLockPair(locks, sp, dp);
            qvDictionary settings;
            // Version 4 is the starting value on this road, whereas ZuLinkFromModels starts from
            // empty settings.
            settings.AddSInt32("ICCversion", 4);
            const qvProgressFunctionPtr progress(new zuProgressFunction(progressCallback, userData));
            const qvICCProfilePtr source = sp->GetObject();
            const qvICCProfilePtr destination = dp->GetObject();
            const uint32_t sourceSpace = source->GetHeader().GetColorSpace();
            const uint32_t destinationSpace = destination->GetHeader().GetColorSpace();
            const qvDictionary* opts = o == nullptr ? nullptr : &o->Get();
            zuBuildOptions reader(opts, settings);

            int32_t intent = 1, linkType = 0;
            if (opts != nullptr) {
                zuScopedObjectLock lock(o);
                // The intent is read into the local variable because the choice of route needs it;
                // the line after this block puts it into settings, so the builders get an explicit
                // intent, 1 by default, even when there are no options.
                reader.Integer("RenderingIntent", 0, 3, "invalid rendering intent (", &intent, false);
                reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
                reader.Integer("RefineDVL", 0, 1, "invalid refine setting (");
                reader.Integer("Quality", 0, 2, "invalid quality setting (");
                reader.Integer("LinkType", 0, 1, "invalid link type (", &linkType, false);
                int32_t v = 0;
                // This reads the dictionary directly, because the range check of PureBlackNeutral
                // belongs to the dynamic branch, which LinkType 1 does not enter.
                if (linkType == 1 && opts->GetSInt32("PureBlackNeutral", v) == 0 && v == 1)
                    ZuLinkRefuse("invalid pure black neutral flag (1) and link type (1) combination");
                if (reader.Integer("PureBlack", 0, 2, "invalid pure black flag (")) {
                    if (!((sourceSpace == kZuLinkCMYK || sourceSpace == kZuLinkRGB) && destinationSpace == kZuLinkCMYK))
                        ZuLinkRefuse("pure black not supported for this transform");
                }
                reader.Integer("ForceWhitePoint", 0, 2, "invalid force white point setting (");
            }
            settings.AddSInt32("RenderingIntent", intent);

            qvICCProfilePtr link;
            if (linkType == 1) {
                if (opts != nullptr) {
                    zuScopedObjectLock lock(o);
                    // With other intents the flag is not read at all on this road.
                    if (intent == 1)
                        reader.Integer("BlackPointCompensation", 0, 1, "invalid black point compensation flag (");
                    int32_t cmykOnly = 0;
                    // A static link joins the profiles as they are, so there is no model whose
                    // channels could be cut. The value 1 gets its own message, another nonzero
                    // value is refused as invalid, and an explicit 0 is accepted.
                    if (opts->GetSInt32("CMYKOnly", cmykOnly) == 0) {
                        if (cmykOnly == 1) ZuLinkRefuse("CMYKOnly flag cannot be equa to 1 for ZUKey_LinkType= 1");
                        if (cmykOnly != 0) zuBuildOptions::RefuseInteger("invalid CMYKOnly flag (", cmykOnly);
                    }
                }
                // The handle was opened with zuUseOwnNumberChecks, so this call does the check
                // itself. It comes after the named options, which gives a bad value among them its
                // specific message first.
                zuCheckOptionNumbers(o);
                link = ZuLinkStatic(source, destination, settings, progress);
            } else {
                const qvForwardModelPtr sourceModel = qvForwardModelFactory::CreateFromProfile(*source);
                const qvForwardModelPtr fullDestination = qvForwardModelFactory::CreateFromProfile(*destination);
                // Two pointers are kept on purpose: destinationModel may be replaced by a
                // four-channel model, while fullDestination still has all channels for the
                // colorant table and the chart when the link is extended.
                qvForwardModelPtr destinationModel = fullDestination;
                const uint32_t N = destinationModel->GetNumChannels();
                bool extend = false;
                if (opts != nullptr) {
                    zuScopedObjectLock lock(o);
                    int32_t cmykOnly = 0;
                    if (reader.Integer("CMYKOnly", 0, 1, "invalid CMYKOnly flag (", &cmykOnly, false)) {
                        extend = cmykOnly == 1 && N > 4;
                        destinationModel = ZuLinkFirstFourChannels(destinationModel);
                    }
                }
                // Tested after a possible cut to four channels. A six-colour profile is refused as
                // it stands, but passes with CMYKOnly 1 if its first four channels form a CMYK
                // space.
                const bool notCMYK = destinationModel->m_DeviceSpace.GetICCDeviceSpace() != kZuLinkCMYK;
                const bool twoChannels = sourceModel->GetNumChannels() == 2;
                if (notCMYK || twoChannels)
                    ZuLinkRefuse(std::string("Dynamic linking currently does not support ") +
                                 (twoChannels ? "2 channel source " : " ") +
                                 (notCMYK ? "non icSigCmykData destination" : ""));
                int32_t pureBlackNeutral = 0, bpc = 0;
                if (opts != nullptr) {
                    zuScopedObjectLock lock(o);
                    reader.Real("BlackStart", 0.0, 0.6, "invalid black start (");
                    reader.Real("BlackWidth", 0.0, 1.0, "invalid black width (");
                    reader.Integer("RestrictedGamutSurface", 0, 1, "invalid restricted gamut surface setting (");
                    reader.Real("Brightness", -1.0, 3.0, "invalid brightness level (");
                    reader.Real("Contrast", -1.0, 2.0, "invalid contrast level (");
                    reader.Real("Saturation", -1.0, 1.0, "invalid saturation level (");
                    reader.Real("YellowGreenBalance", -1.0, 1.0, "invalid yellow-green balance (");
                    reader.Real("RedYellowBalance", -1.0, 1.0, "invalid red-yellow balance (");
                    reader.Real("CyanMagentaBalance", -1.0, 1.0, "invalid cyan-magenta balance (");
                    reader.Real("BlackStrength", 0.0, 1.0, "invalid black strength (");
                    reader.Real("BlackMax", 0.6, 1.0, "invalid black max (");
                    // At this point the model is known to be CMYK, so the limit comes to 4 even
                    // when the destination profile has more colorants.
                    reader.Real("TAC", 0.5, destinationModel->GetNumChannels(), "invalid TAC (");
                    reader.BendPosition();
                    reader.Integer("BlackGenType", 0, 2, "invalid black gen type (");
                    reader.Integer("PureChromatic", 0, 2, "invalid pure chromatic flag (");
                    reader.Integer("PureRichChromatic", 0, 2, "invalid pure richchromatic flag (");
                    reader.Integer("PureYellow", 0, 2, "invalid pure yellow flag (");
                    reader.Integer("NoAddBlack", 0, 2, "invalid no add black flag (");
                    reader.Integer("MaintainBlack100", 0, 1, "invalid maintain black 100 flag (");
                    reader.ChannelLimits();
                    reader.Integer("Linear1Ds", 0, 1, "invalid linear 1D flag (");
                    // Conflicts between this flag and the purity options are not tested in this
                    // block. A value of 1 leads to the ink-space road, and ZuLinkFromModels then
                    // runs that test on the same options.
                    reader.Integer("PureBlackNeutral", 0, 1, "invalid pure black neutral flag (", &pureBlackNeutral);
                    reader.Real("NeutralThreshold", 0.3, 5.0, "invalid neutral threshold (");
                    reader.Integer("BlackPointCompensation", 0, 1, "invalid black point compensation flag (", &bpc,
                                   false);
                }
                zuCheckOptionNumbers(o);
                // These are the conditions of staticRoute in ZuLinkFromModels, except that options
                // need not be present. From an RGB profile without options this is true, yet the
                // nested call then finds no options and builds a dynamic link after all.
                const bool inkSpaceRoad = (sourceSpace != kZuLinkCMYK && sourceSpace != kZuLinkGRAY) ||
                                          pureBlackNeutral == 1 || (bpc == 1 && intent == 1);
                if (!inkSpaceRoad) {
                    link = ZuLinkDynamic(sourceModel, destinationModel, qvCurveList(), settings, progress);
                    if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
                    if (extend) link = ZuLinkExtend(link, fullDestination);
                    *outProfile =
                        zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateDeviceLinkProfileFromProfiles");
                    return 0;
                }
                // The ink-space road: the models' own call, on clones behind
                // handles of this call. Its status and message pass through.
                zuHandle* sourceHandle = zuNewHandle(std::make_unique<zuForwardModel>(sourceModel->Clone()),
                                                     "zuCreateDeviceLinkProfileFromProfiles");
                zuHandle* destinationHandle =
                    zuNewHandle(std::make_unique<zuForwardModel>(destinationModel->Clone()),
                                "zuCreateDeviceLinkProfileFromProfiles");
                zuHandle* linkHandle = nullptr;
                // The options handle is passed on with its CMYKOnly entry. The destination given
                // here has four channels, below the five that entry needs to take effect, so the
                // nested call does not extend the link and the extension further down happens
                // once.
                const int32_t status = zuCreateDeviceLinkProfile(key, sourceHandle, destinationHandle, options,
                                                                 progressCallback, userData, &linkHandle);
                // The text is copied into a string of this call before the handles are released,
                // because GetMessage returns a pointer into the key, whose message later calls may
                // replace.
                std::string message;
                if (status != 0) {
                    zuKey* k = zuHandleObject<zuKey>(key);
                    if (k != nullptr && k->GetMessage() != nullptr) message = k->GetMessage();
                } else if (zuCheckHandle(zuTypeProfile, linkHandle) == 0) {
                    zuProfile* p = zuHandleObject<zuProfile>(linkHandle);
                    // The counted pointer keeps the profile alive after linkHandle is released, so
                    // the link can still be extended and wrapped in a new handle.
                    if (p != nullptr) link = p->GetObject();
                }
                if (linkHandle != nullptr) zuRelease(linkHandle);
                zuRelease(sourceHandle);
                zuRelease(destinationHandle);
                // Thrown only after the temporary handles have been released, so a failed build
                // does not leave them behind. The status of the nested call is kept rather than
                // replaced by a general one.
                if (status != 0) throw zuApiException(status, message);
                if (extend && !link.IsEmpty()) link = ZuLinkExtend(link, fullDestination);
            }
            // Serves both roads that arrive here: an empty static link, and a nested call that
            // reported success but gave no usable profile.
            if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
            *outProfile = zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateDeviceLinkProfileFromProfiles");
            return 0;
        });
}

// ---------------------------------------------------------------------------
// Links joined from two links and links with changed colorants.

zuStatus zuCreateDeviceLinkProfileFrom2DVLs(zuHandle* key, zuHandle* firstLink, zuHandle* secondLink,
                                            zuHandle* options, zuProgressCallback progressCallback, void* userData,
                                            zuHandle** outProfile) {
    zuProfile* first = nullptr;
    zuProfile* second = nullptr;
    zuDictionary* o = nullptr;
    // The builder reads the caller's links themselves: both stay locked for
    // the call, taken in the frame's global order.
    return zuCall("zuCreateDeviceLinkProfileFrom2DVLs", key)
        .Require(firstLink, secondLink, outProfile)
        .Use(firstLink, first)
        .Use(secondLink, second)
        .Use(options, o, zuUseOptional | zuUseNoLock)
        .Run([&] {
            qvDictionary settings;
            settings.AddSInt32("ICCversion", 4);
            const qvProgressFunctionPtr progress(new zuProgressFunction(progressCallback, userData));
            const qvICCProfilePtr source = first->GetObject();
            const qvICCProfilePtr destination = second->GetObject();
            // The default is intent 0 here, unlike the 1 used by the other links in this document.
            int32_t intent = 0;
            if (o != nullptr) {
                zuScopedObjectLock lock(o);
                zuBuildOptions reader(&o->Get(), settings);
                reader.Integer("RenderingIntent", 0, 3, "invalid rendering intent (", &intent, false);
                reader.IntegerOf("ICCversion", {2u, 4u}, "invalid icc version (");
                reader.Integer("Quality", 0, 2, "invalid quality setting (");
                // A check and nothing more: the value goes to no variable, and a LinkType other
                // than 1 is refused because two links can be joined in one way only.
                reader.Integer("LinkType", 1, 1, "invalid link type (", nullptr, false);
            }
            // Set outside the block so that the builder receives an intent even when no options
            // are given.
            settings.AddSInt32("RenderingIntent", intent);
            qvDeviceLinkBuilderfrom2DVLs builder;
            builder.SetDeviceLinks(source, destination);
            builder.SetParameters(settings);
            const qvICCProfilePtr link = qvRunProfileBuilder(&builder, progress);
            if (link.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create device link");
            *outProfile = zuNewHandle(std::make_unique<zuProfile>(link), "zuCreateDeviceLinkProfileFrom2DVLs");
            return 0;
        });
}

zuStatus zuProfileAddColorant(zuHandle* key, zuHandle* profile, double amount, zuHandle** outProfile) {
    zuProfile* p = nullptr;
    // Any fault of the profile handle, like an amount outside 0..1 (or not
    // a number), is 13.
    return zuCall("zuProfileAddColorant", key)
        .Require(profile, outProfile)
        .Use(profile, p, zuUseIgnoreFault)
        .Run([&] {
            // With zuUseIgnoreFault a bad handle does not end the call early but leaves p null,
            // which is why it is tested here. The casts give both return statements the same type,
            // as the lambda's return type is deduced from them. On a refusal *outProfile is left
            // unwritten.
            if (p == nullptr || !(amount >= 0.0 && amount <= 1.0)) return int32_t(ZU_ERR_ARGUMENT);
            const qvICCProfilePtr added = qvProfileModifier::AddColorant(p->GetObject(), amount);
            *outProfile = zuNewHandle(std::make_unique<zuProfile>(added), "zuProfileAddColorant");
            return int32_t(0);
        });
}

zuStatus zuProfileRemoveWhite(zuHandle* key, zuHandle* profile, zuHandle** outProfile) {
    zuProfile* p = nullptr;
    return zuCall("zuProfileRemoveWhite", key)
        .Require(profile, outProfile)
        .Use(profile, p, zuUseIgnoreFault)
        .Run([&] {
            // The same arrangement as in zuProfileAddColorant: an unusable handle shows up as a
            // null p and is answered with the argument error before the modifier sees it.
            if (p == nullptr) return int32_t(ZU_ERR_ARGUMENT);
            const qvICCProfilePtr removed = qvProfileModifier::RemoveWhite(p->GetObject());
            *outProfile = zuNewHandle(std::make_unique<zuProfile>(removed), "zuProfileRemoveWhite");
            return int32_t(0);
        });
}

// Tests its arguments and handles, then answers 11: the iterated link is not
// built through this call. Nothing is locked, read or handed out.
zuStatus zuCreateIteratedDeviceLinkProfile(zuHandle* key, zuHandle* deviceLink, zuHandle* firstChart,
                                           zuHandle* secondChart, zuHandle* forwardModel, zuHandle* options,
                                           zuProgressCallback, void*, zuHandle** outProfile) {
    // These pointers are not read later. They give each Use step the object type to test its
    // handle against, so a handle of the wrong kind is reported before the fixed answer is
    // reached.
    zuProfile* link = nullptr;
    zuChartData* first = nullptr;
    zuChartData* second = nullptr;
    zuForwardModel* model = nullptr;
    zuDictionary* dictionary = nullptr;
    return zuCall("zuCreateIteratedDeviceLinkProfile", key)
        .Require(deviceLink, firstChart, secondChart, forwardModel, outProfile)
        .Use(deviceLink, link, zuUseNoLock)
        .Use(firstChart, first, zuUseNoLock)
        .Use(secondChart, second, zuUseNoLock)
        .Use(forwardModel, model, zuUseNoLock)
        .Use(options, dictionary, zuUseNoLock | zuUseOptional)
        .Run([] { return int32_t(11); });
}

zuStatus zuCreateSpotDeviceLinkProfile(zuHandle* key, zuHandle* sourceModel, zuHandle* destinationModel,
                                       const zuDoubleList* solidRecipe, const zuDoubleList* substrateRecipe,
                                       zuHandle* options, zuProgressCallback progressCallback, void* userData,
                                       zuHandle** outProfile) {
    zuForwardModel* s = nullptr;
    zuForwardModel* d = nullptr;
    zuDictionary* o = nullptr;
    // The solid recipe is among the required arguments because the lambda dereferences it. The
    // substrate recipe is left out of that list and passed on as a pointer, as null is a valid way
    // to say that there is none.
    return zuCall("zuCreateSpotDeviceLinkProfile", key)
        .Require(sourceModel, destinationModel, solidRecipe, outProfile)
        .Use(sourceModel, s, zuUseNoLock)
        .Use(destinationModel, d, zuUseNoLock)
        .Use(options, o, zuUseOptional | zuUseNoLock | zuUseOwnNumberChecks)
        .Run([&] {
            return ZuSpotLink(s, d, *solidRecipe, substrateRecipe, o, progressCallback, userData, outProfile);
        });
}

}  // extern "C"
