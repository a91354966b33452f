// Profiles applied to lists of bytes: device bytes to Lab bytes through one
// profile, and device bytes of a source profile to device bytes of a
// destination profile with the Lab between them held in double precision.
//
// Each call builds its model (and separator) for itself and caches nothing,
// so any number of threads may convert through the same profile handles; a
// call's memory does not grow with its point count.
#include <cstddef>

#include "API/Source/zuApiApply.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ObjectClasses/zuProfile.h"


extern "C" {

zuStatus zuApplyProfilesABxByteBuffer(zuHandle* key, const zuByteList* inDeviceCoordList, zuHandle* profile,
                                      int32_t renderingIntent, zuByteList* outLabByteList) {
    zuProfile* p = nullptr;
    return zuCall("zuApplyProfilesABxByteBuffer", key)
        .Require(inDeviceCoordList, profile, outLabByteList)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr icc = p->GetObject();
            const uint32_t n = zuProfileInputChannels(*icc);
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            zuCheckByteList("outLabByteList", *outLabByteList, 3, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*icc, renderingIntent, false);
            const zuByteQuotients table;
            // The device coordinate has the list's channels; the model reads
            // its own from the first, so surplus channels take no part.
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(m);
            const uint8_t* source = inDeviceCoordList->data;
            uint8_t* target = outLabByteList->data;
            for (uint32_t pt = 0; pt < points; ++pt, source += m, target += 3) {
                for (uint32_t c = 0; c < m; ++c) device[c] = table.value[source[c]];
                qvLabTriple lab;
                model->Evaluate(device, lab);
                target[0] = zuLabLightnessByte(lab.L);
                target[1] = zuLabOpponentByte(lab.a);
                target[2] = zuLabOpponentByte(lab.b);
            }
            return 0;
        });
}

zuStatus zuApplyProfilesABxBAxByteBuffer(zuHandle* key, zuHandle* sourceProfile, int32_t sourceIntent,
                                         const zuByteList* inDeviceCoordList, zuHandle* destinationProfile,
                                         int32_t destinationIntent, zuByteList* outDeviceCoordList) {
    zuProfile* s = nullptr;
    zuProfile* d = nullptr;
    // The source is locked first; one handle may be both (the lock re-enters).
    return zuCall("zuApplyProfilesABxBAxByteBuffer", key)
        .Require(sourceProfile, inDeviceCoordList, destinationProfile, outDeviceCoordList)
        .Use(sourceProfile, s)
        .Use(destinationProfile, d)
        .Run([&] {
            const qvICCProfilePtr source = s->GetObject();
            const qvICCProfilePtr destination = d->GetObject();
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, zuProfileInputChannels(*source), 1);
            const uint32_t points = inDeviceCoordList->points;
            const uint32_t outputs = zuProfileInputChannels(*destination);
            zuCheckByteList("outDeviceCoordList", *outDeviceCoordList, outputs, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*source, sourceIntent, false);
            const qvCountedPointer<qvSeparator> separator =
                zuBuildProfileSeparator(*destination, destinationIntent, false);
            const zuByteQuotients table;
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(m), result(outputs);
            const uint8_t* in = inDeviceCoordList->data;
            uint8_t* out = outDeviceCoordList->data;
            for (uint32_t pt = 0; pt < points; ++pt, in += m, out += outputs) {
                for (uint32_t c = 0; c < m; ++c) device[c] = table.value[in[c]];
                qvLabTriple lab;
                model->Evaluate(device, lab);
                separator->Separate(lab, result);
                for (uint32_t c = 0; c < outputs; ++c) out[c] = zuDeviceByte(result[c]);
            }
            return 0;
        });
}

}  // extern "C"
