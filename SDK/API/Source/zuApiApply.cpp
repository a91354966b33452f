// Profiles and device links applied to lists of doubles, bytes and words.
#include "API/Source/zuApiApply.h"

#include <cstddef>
#include <memory>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "Separators/qvLutBtoASeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "Separators/qvMonochromaticSeparator.h"
#include "Utilities/qvException.h"

namespace {

// Compared with the header's connection-space field in zuProfileOutputChannels; both signatures
// name spaces of three channels.
constexpr uint32_t kZuApplyLab = 0x4C616220u;  // "Lab "
constexpr uint32_t kZuApplyXYZ = 0x58595A20u;  // "XYZ "

// Marked noreturn so that the two builders below can end in this call without returning a value.
[[noreturn]] void ZuApplyUnableProfile() {
    throw zuApiException(ZU_ERR_ARGUMENT, "Unable to initialize profile");
}

// The device-link transformation of a call; engine failures become 13.
// bytes: the call converts 8-bit pixels (which take the link's integer path).
std::unique_ptr<qvDeviceLinkTransformation> ZuApplyLink(const qvICCProfile& profile, bool bytes) {
    // Only qvException is translated; anything else, such as std::bad_alloc, passes through
    // unchanged.
    try {
        return std::make_unique<qvDeviceLinkTransformation>(profile, bytes);
    } catch (const qvException&) {
        throw zuApiException(ZU_ERR_ARGUMENT, "Unable to initialize device link");
    }
}

// The shared steps of the three device-link calls: the frame, the list
// checks in their order, the transformation; convert does the points.
template <class List, class Convert>
zuStatus ZuApplyDeviceLink(const char* name, zuHandle* key, const List* in, zuHandle* profile, List* out,
                           void (*checkMin)(const char*, const List&, uint32_t, uint32_t),
                           void (*checkMinChannels)(const char*, const List&, uint32_t, uint32_t),
                           void (*checkExact)(const char*, const List&, uint32_t, uint32_t), Convert convert) {
    // Use sets p before Run invokes the lambda, which captures it by reference and so sees the
    // profile, not this null.
    zuProfile* p = nullptr;
    return zuCall(name, key).Require(in, profile, out).Use(profile, p).Run([&] {
        const qvICCProfilePtr icc = p->GetObject();
        // These two checks need nothing from the profile, so a list that fails them is reported
        // before a colour space that the channel lookup refuses. The exact checks follow once the
        // header's counts are known, and both lists are held to the input's point count.
        checkMin("inDeviceCoordList", *in, 1, 1);
        checkMinChannels("outDeviceCoordList", *out, 1, in->points);
        const uint32_t inputs = zuProfileInputChannels(*icc);
        checkExact("inDeviceCoordList", *in, inputs, in->points);
        const uint32_t outputs = zuProfileOutputChannels(*icc);
        checkExact("outDeviceCoordList", *out, outputs, in->points);
        // Decided at compile time from the list's element type: doubles use the transformation
        // kept on the handle, while bytes and words go on to build their own below.
        if constexpr (sizeof(*in->data) == sizeof(double)) {
            // Lists of doubles come in many calls on one link (an image's
            // tiles): its transformation is kept on the handle while the
            // profile stays as it is.
            const uint64_t changes = icc->GetChangeCount();
            // Null means that nothing usable is kept for this change count, either on a first call
            // or after the profile has changed.
            qvDeviceLinkTransformation* kept = p->KeptDeviceLink(changes);
            if (kept == nullptr) {
                // ZuApplyLink runs before KeepDeviceLink is entered, so a link that fails to build
                // stores nothing. Ownership moves to the handle, which is why the pointer is
                // fetched again afterwards.
                p->KeepDeviceLink(ZuApplyLink(*icc, false), changes);
                kept = p->KeptDeviceLink(changes);
            }
            // The handle owns this transformation and later calls share it, so it has to be used
            // here, inside Run, while the handle is held.
            convert(*kept, inputs, outputs);
            return 0;
        }
        // Only an element size of 1 selects the integer path: bytes pass true, words (size 2) pass
        // false. The transformation is freed when the call ends.
        const std::unique_ptr<qvDeviceLinkTransformation> link = ZuApplyLink(*icc, sizeof(*in->data) == 1);
        convert(*link, inputs, outputs);
        return 0;
    });
}

}  // namespace

uint32_t zuProfileInputChannels(const qvICCProfile& profile) {
    return qvDeviceSpace::FromSignature(profile.GetHeader().GetColorSpace()).GetNumChannels();
}

uint32_t zuProfileOutputChannels(const qvICCProfile& profile) {
    const uint32_t pcs = profile.GetHeader().GetPCS();
    // Tested before the lookup because FromSignature refuses both signatures. A link whose field
    // names CMYK skips this line and gets 4 from the lookup.
    if (pcs == kZuApplyLab || pcs == kZuApplyXYZ) return 3;
    return qvDeviceSpace::FromSignature(pcs).GetNumChannels();
}

qvCountedPointer<qvForwardModel> zuBuildProfileModel(const qvICCProfile& profile, int32_t intent,
                                                     bool withOneChannel) {
    // The intent is not range-checked here; a negative value wraps, so -1 reaches the constructors
    // as 4294967295.
    const uint32_t renderingIntent = static_cast<uint32_t>(intent);
    try {
        // The constructor itself is the test of whether the profile suits this kind of model: a
        // qvException leads on to the next attempt, so the order of the blocks sets the
        // preference.
        return qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(profile, renderingIntent));
    } catch (const qvException&) {
    }
    try {
        return qvCountedPointer<qvForwardModel>(new qvMatrixTRCForwardModel(profile, renderingIntent));
    } catch (const qvException&) {
    }
    // This lookup stands outside the try blocks, so a refused colour space raises its own error
    // instead of 13. With withOneChannel false the lookup is skipped altogether.
    if (withOneChannel && zuProfileInputChannels(profile) == 1) {
        try {
            return qvCountedPointer<qvForwardModel>(new qvMonochromaticForwardModel(profile, renderingIntent));
        } catch (const qvException&) {
        }
    }
    ZuApplyUnableProfile();
}

qvCountedPointer<qvSeparator> zuBuildProfileSeparator(const qvICCProfile& profile, int32_t intent,
                                                      bool withOneChannel) {
    const uint32_t renderingIntent = static_cast<uint32_t>(intent);
    try {
        return qvCountedPointer<qvSeparator>(new qvLutBtoASeparator(profile, renderingIntent));
    } catch (const qvException&) {
    }
    try {
        return qvCountedPointer<qvSeparator>(new qvMatrixTRCSeparator(profile, renderingIntent));
    } catch (const qvException&) {
    }
    // The input count is right here too: the separator's output is the device side, which is the
    // header's data colour space.
    if (withOneChannel && zuProfileInputChannels(profile) == 1) {
        try {
            return qvCountedPointer<qvSeparator>(new qvMonochromaticSeparator(profile, renderingIntent));
        } catch (const qvException&) {
        }
    }
    ZuApplyUnableProfile();
}

extern "C" {

zuStatus zuGetProfileNumChannels(zuHandle* key, zuHandle* profile, uint32_t* outInputChannels,
                                 uint32_t* outOutputChannels) {
    zuProfile* p = nullptr;
    return zuCall("zuGetProfileNumChannels", key)
        .Require(profile, outInputChannels, outOutputChannels)
        .Use(profile, p)
        .Run([&] {
            // Both results are zeroed before the header is read, so a refused lookup leaves 0 and
            // not a stale count. If only the second lookup fails, the input count is already
            // filled in.
            const qvICCProfile& icc = *p->GetObject();
            *outInputChannels = 0;
            *outOutputChannels = 0;
            *outInputChannels = zuProfileInputChannels(icc);
            *outOutputChannels = zuProfileOutputChannels(icc);
            return 0;
        });
}

zuStatus zuApplyProfileABx(zuHandle* key, const zuDoubleList* inDeviceCoordList, zuHandle* profile,
                           int32_t renderingIntent, zuDoubleList* outLabList) {
    zuProfile* p = nullptr;
    return zuCall("zuApplyProfileABx", key)
        .Require(inDeviceCoordList, profile, outLabList)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr icc = p->GetObject();
            // Read before the list checks because they need n; a refused colour space is therefore
            // reported ahead of a bad list.
            const uint32_t n = zuProfileInputChannels(*icc);
            zuCheckDoubleListMinPoints("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            zuCheckDoubleList("outLabList", *outLabList, 3, points);
            // Runs before the model is built and before anything is written, so a refused input
            // leaves outLabList untouched.
            zuCheckFiniteList("inDeviceCoordList", zuDoubleList{n, points, inDeviceCoordList->data});
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*icc, renderingIntent, true);
            qvDeviceCoord device(n);
            for (uint32_t pt = 0; pt < points; ++pt) {
                // Points lie n doubles apart: with n = 4, point 2 starts at index 8. The cast
                // widens the product, which could overflow 32 bits in a long list.
                const double* source = inDeviceCoordList->data + static_cast<size_t>(pt) * n;
                for (uint32_t c = 0; c < n; ++c) device[c] = source[c];
                qvLabTriple lab;
                // Results are stored point by point, so if this raises midway, the earlier points
                // are already written.
                model->Evaluate(device, lab);
                double* target = outLabList->data + static_cast<size_t>(pt) * 3;
                target[0] = lab.L;
                target[1] = lab.a;
                target[2] = lab.b;
            }
            return 0;
        });
}

zuStatus zuApplyProfileBAx(zuHandle* key, const zuDoubleList* inLabList, zuHandle* profile,
                           int32_t renderingIntent, zuDoubleList* outDeviceCoordList) {
    zuProfile* p = nullptr;
    return zuCall("zuApplyProfileBAx", key)
        .Require(inLabList, profile, outDeviceCoordList)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr icc = p->GetObject();
            // The Lab side has a fixed three channels, so this check can come before the header is
            // read.
            zuCheckDoubleListMinPoints("inLabList", *inLabList, 3, 1);
            const uint32_t n = zuProfileInputChannels(*icc);
            const uint32_t points = inLabList->points;
            zuCheckDoubleList("outDeviceCoordList", *outDeviceCoordList, n, points);
            zuCheckFiniteList("inLabList", zuDoubleList{3, points, inLabList->data});
            const qvCountedPointer<qvSeparator> separator = zuBuildProfileSeparator(*icc, renderingIntent, true);
            qvDeviceCoord device(n);
            for (uint32_t pt = 0; pt < points; ++pt) {
                const double* source = inLabList->data + static_cast<size_t>(pt) * 3;
                const qvLabTriple lab{source[0], source[1], source[2]};
                // The device buffer is shared by all points; clearing it gives each separation the
                // same starting values, independent of the previous result.
                for (uint32_t c = 0; c < n; ++c) device[c] = 0.0;
                separator->Separate(lab, device);
                double* target = outDeviceCoordList->data + static_cast<size_t>(pt) * n;
                for (uint32_t c = 0; c < n; ++c) target[c] = device[c];
            }
            return 0;
        });
}

zuStatus zuApplyDeviceLink(zuHandle* key, const zuDoubleList* inDeviceCoordList, zuHandle* deviceLink,
                           zuDoubleList* outDeviceCoordList) {
    return ZuApplyDeviceLink(
        "zuApplyDeviceLink", key, inDeviceCoordList, deviceLink, outDeviceCoordList, &zuCheckDoubleListMin,
        &zuCheckDoubleListMinChannels, &zuCheckDoubleList,
        [&](qvDeviceLinkTransformation& link, uint32_t inputs, uint32_t outputs) {
            // Called from convert, so a link that cannot be built is reported before a non-finite
            // value. The byte and word calls need no such check, since integers are always finite.
            zuCheckFiniteList("inDeviceCoordList", *inDeviceCoordList);
            link.DeviceToDeviceMany(inDeviceCoordList->data, inputs, outDeviceCoordList->data, outputs,
                                    inDeviceCoordList->points);
        });
}

zuStatus zuApplyDeviceLinkByte(zuHandle* key, const zuByteList* inDeviceCoordList, zuHandle* deviceLink,
                               zuByteList* outDeviceCoordList) {
    return ZuApplyDeviceLink("zuApplyDeviceLinkByte", key, inDeviceCoordList, deviceLink, outDeviceCoordList,
                             &zuCheckByteListMin, &zuCheckByteListMinChannels, &zuCheckByteList,
                             [&](qvDeviceLinkTransformation& link, uint32_t inputs, uint32_t outputs) {
                                 // The argument order differs from DeviceToDeviceMany: both data
                                 // pointers come first, then the counts. The counts share one
                                 // type, so the compiler would not notice a swap.
                                 link.TransformPixels8(inDeviceCoordList->data, outDeviceCoordList->data, inputs,
                                                       outputs, inDeviceCoordList->points);
                             });
}

zuStatus zuApplyDeviceLinkWord(zuHandle* key, const zuWordList* inDeviceCoordList, zuHandle* deviceLink,
                               zuWordList* outDeviceCoordList) {
    return ZuApplyDeviceLink("zuApplyDeviceLinkWord", key, inDeviceCoordList, deviceLink, outDeviceCoordList,
                             &zuCheckWordListMin, &zuCheckWordListMinChannels, &zuCheckWordList,
                             [&](qvDeviceLinkTransformation& link, uint32_t inputs, uint32_t outputs) {
                                 // Works on a transformation built for this call alone, without
                                 // the integer path that the byte call selects.
                                 link.TransformPixels16(inDeviceCoordList->data, outDeviceCoordList->data,
                                                        inputs, outputs, inDeviceCoordList->points);
                             });
}

}  // extern "C"
