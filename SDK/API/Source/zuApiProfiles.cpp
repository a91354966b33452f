// ICC profiles in and out of the engine: loading from files and bytes,
// copying, and saving without ever leaving a half-written file under the
// target's name.
#include <memory>
#include <string>

#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

extern "C" {

zuStatus zuLoadProfile(zuHandle* key, const char* path, zuHandle** outProfile) {
    return zuCall("zuLoadProfile", key).Require(path, outProfile).Run([&] {
        const qvPath file{std::string(path)};
        if (file.GetType() != eFile) return static_cast<int32_t>(ZU_ERR_FILE_NOT_FOUND);
        std::unique_ptr<zuProfile> profile(zuProfile::LoadFromFile(file));
        *outProfile = zuNewHandle(std::move(profile), "zuLoadProfile");
        return 0;
    });
}

zuStatus zuLoadProfileFromBuffer(zuHandle* key, const zuByteList* buffer, zuHandle** outProfile) {
    return zuCall("zuLoadProfileFromBuffer", key).Require(buffer, outProfile).Run([&] {
        // The byte count is the list's first field; its point count is not read.
        std::unique_ptr<zuProfile> profile(zuProfile::LoadFromBuffer(buffer->data, buffer->channels));
        *outProfile = zuNewHandle(std::move(profile), "zuLoadProfileFromBuffer");
        return 0;
    });
}

zuStatus zuCopyProfile(zuHandle* key, zuHandle* profile, zuHandle** outProfile) {
    zuProfile* source = nullptr;
    return zuCall("zuCopyProfile", key).Require(profile, outProfile).Use(profile, source).Run([&] {
        // Written out and parsed again: the copy shares no tag with the source.
        const qvStreamPtr memory(qvMemoryStream::Create());
        source->GetObject()->Save(memory);
        memory->SetPosition(0);
        const qvICCProfilePtr copy = qvICCProfile::Create();
        copy->Load(memory);
        *outProfile = zuNewHandle(std::make_unique<zuProfile>(copy), "zuCopyProfile");
        return 0;
    });
}

zuStatus zuSaveProfile(zuHandle* key, zuHandle* profile, const char* path) {
    zuCall call("zuSaveProfile", key);
    zuProfile* p = nullptr;
    call.Require(profile, path).Use(profile, p, 0, "invalid profile object");
    return call.Run([&] {
        // An existing file is replaced only once the new one is complete.
        return zuSaveBeside(
            call, path, "invalid file path", [&](const qvStreamPtr& stream) {
                p->Save(stream);
                return 0;
            });
    });
}

}  // extern "C"
