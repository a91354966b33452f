// Reads arbitrary bytes as an ICC profile and makes of it what the
// lookup-table code makes of a profile: the forward model of every intent,
// the BToA evaluator and separator, and the device link with its stages and
// pixel paths; each evaluated and saved and restored. Any failure must be one of the
// engine's exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "Separators/qvLutBtoASeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

namespace {

qvMemoryStreamPtr LutFuzzStream(const uint8_t* data, size_t size) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
    // The stream stands behind the bytes just written, so it is rewound for the reader to start at
    // byte 0.
    stream->SetPosition(0);
    return stream;
}

// Neighbouring channels get opposite values, so one v makes an uneven coordinate: n = 4 and v =
// 0.37 give 0.37, 0.63, 0.37, 0.63. A v outside 0 to 1 leaves the range on both sides: -0.5 gives
// -0.5 and 1.5.
qvDeviceCoord LutFuzzCoord(uint32_t n, double v) {
    qvDeviceCoord c(n);
    for (uint32_t i = 0; i < n; ++i) c[i] = (i % 2 == 0) ? v : 1.0 - v;
    return c;
}

void LutFuzzModels(const qvICCProfile& profile) {
    for (uint32_t intent = 0; intent < 4; ++intent) {
        // The try stands inside the loop, so an intent that throws does not keep the later intents
        // from running.
        try {
            qvLutAtoBForwardModel model(profile, intent);
            qvLabTriple lab;
            for (double v : {0.0, 0.37, 1.0, -0.5, 2.0})
                model.Evaluate(LutFuzzCoord(model.GetNumChannels(), v), lab);
            qvDictionary d;
            model.Save(d);
            qvForwardModelPtr back = qvForwardModelFactory::CreateFromDictionary(d);
            // The coordinate is sized from the restored model's own channel count, not from the
            // count of the model that was saved.
            back->Evaluate(LutFuzzCoord(back->GetNumChannels(), 0.5), lab);
            std::vector<bool> mask(model.GetNumChannels(), true);
            // A model of no channels has an empty mask, which has no element 0 to clear.
            if (!mask.empty()) mask[0] = false;
            qvLutAtoBForwardModel sub(model, mask);
            sub.Evaluate(LutFuzzCoord(sub.GetNumChannels(), 0.25), lab);
        } catch (const qvException&) {
        }
    }
}

void LutFuzzBtoA(const qvICCProfile& profile) {
    for (const char* name : {"B2A0", "B2A1"}) {
        try {
            // The signature is made from an array of five chars, four letters and the closing
            // zero, but a const char* has lost that length. The cast gives it back, so each name
            // in the list must have exactly four letters.
            const uint32_t sig = qvICCSignature(*reinterpret_cast<const char(*)[5]>(name));
            if (!profile.HasTag(sig)) continue;
            // This pointer holds the tag that table points to, so it must stay in scope as long as
            // table is used.
            const qvICCConstTagPtr tag = profile.GetTag(sig);
            const auto* table = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
            if (table == nullptr) continue;
            qvLutBtoAInterpolator e(*table);
            std::vector<double> out(e.GetNumOutputChannels());
            for (double v : {0.0, 0.5, 1.0, 3.0})
                e.Interpolate(std::vector<double>(e.GetNumInputChannels(), v), out);
            qvDictionary d;
            e.Save(d);
            qvLutBtoAInterpolator back;
            back.Load(d);
        } catch (const qvException&) {
        }
    }
}

void LutFuzzSeparators(const qvICCProfile& profile) {
    for (uint32_t intent = 0; intent < 4; ++intent) {
        try {
            qvLutBtoASeparator separator(profile, intent);
            qvLutBtoASeparator copy(separator);
            qvDeviceCoord device(separator.deviceSpace.GetNumChannels());
            for (const qvLabTriple& lab : {qvLabTriple{100, 0, 0}, qvLabTriple{0, 0, 0},
                                          qvLabTriple{50, 127, -128}, qvLabTriple{120, -300, 300}}) {
                separator.Separate(lab, device);
                // The same coordinate is passed as the first argument and as the result, so
                // reading and writing one object is covered too.
                copy.Separate(device, lab, device);
            }
        } catch (const qvException&) {
        }
    }
}

void LutFuzzLink(const qvICCProfile& profile) {
    try {
        qvDeviceLinkTransformation link(profile);
        const uint32_t n = link.inputDeviceSpace.GetNumChannels();
        const uint32_t m = link.outputDeviceSpace.GetNumChannels();
        qvDeviceCoord out(m), stage(m);
        for (double v : {0.0, 0.6, 1.0}) {
            link.DeviceToDevice(LutFuzzCoord(n, v), out);
            link.ApplyInputCurves(LutFuzzCoord(n, v), stage);
            link.ApplyTable(LutFuzzCoord(n, v), stage);
            // The output stages start from values of the output space, so this coordinate has m
            // channels where the others have n.
            link.ApplyOutputStages(LutFuzzCoord(m, v), stage);
        }
        std::vector<uint8_t> in8(n * 4), out8(m * 4);
        std::vector<uint16_t> in16(n * 4), out16(m * 4);
        // Both input arrays hold four pixels of n channels, so one index serves them. The casts
        // wrap the products to spread the values: i = 4 gives 268, stored as 12, and 65644, stored
        // as 108.
        for (size_t i = 0; i < in8.size(); ++i) {
            in8[i] = static_cast<uint8_t>(i * 67);
            in16[i] = static_cast<uint16_t>(i * 16411);
        }
        link.TransformPixels8(in8.data(), out8.data(), n, m, 4);
        link.TransformPixels16(in16.data(), out16.data(), n, m, 4);
        // The 8-bit path runs again with the setting off, and the link is then saved in that
        // state.
        link.SetUseDiscontinuities(false);
        link.TransformPixels8(in8.data(), out8.data(), n, m, 4);
        qvDictionary d;
        link.Save(d);
        qvDeviceCoordTransformationPtr back = qvCoordinateTransformationFactory::CreateFromDictionary(d);
        back->DeviceToDevice(LutFuzzCoord(n, 0.3), out);
        // Leaving out the last channel of three or more keeps at least two. The reduced link then
        // takes coordinates of n - 1 channels.
        if (n >= 3) {
            std::vector<bool> mask(n, true);
            mask[n - 1] = false;
            qvCoordinateTransformationFactory::CreateSubChannelTransformation(link, mask)
                ->DeviceToDevice(LutFuzzCoord(n - 1, 0.4), out);
        }
    } catch (const qvException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The default factory is registered before the profile is made, so it is there by the time a
    // tag is read.
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    try {
        qvICCProfilePtr profile = qvICCProfile::Create(LutFuzzStream(data, size), true);
        const qvICCProfile& p = *profile;
        LutFuzzModels(p);
        LutFuzzBtoA(p);
        LutFuzzSeparators(p);
        LutFuzzLink(p);
    } catch (const qvException&) {
    }
    return 0;
}
