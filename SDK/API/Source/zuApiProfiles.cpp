// ICC profiles in and out of the engine: loading from files and bytes,
// copying, and saving without ever leaving a half-written file under the
// target's name.
#include <memory>
#include <string>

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
        const std::string text(path);
        qvPath target(text);
        qvPath write(text);
        // An existing file is replaced only once the new one is complete
        // under a numbered name beside it.
        const bool replace = target.GetType() == eFile;
        qvPathType type;
        if (replace) {
            const std::string numbered = target.GetUnusedNumberedPath();
            // Every numbered name taken: the same refusal as an existing path.
            if (numbered.empty())
                throw qvArgumentInvalidException("Path could not be written to. Path invalid, or file exists.",
                                                 "API/zuApiProfiles", __LINE__);
            type = write.SetPath(numbered);
        } else {
            type = target.GetType();
        }
        if (type != eFile && type != eDoesNotExist) {
            call.SetMessage("invalid file path");
            return static_cast<int32_t>(ZU_ERR_INVALID_PATH);
        }
        p->Save(write);
        if (replace) {
            const bool removed = target.RemoveFile();
            const bool renamed = write.Rename(text);
            if (!removed || !renamed) {
                call.SetMessage("failed to delete and rename temporary to output file path");
                return static_cast<int32_t>(ZU_ERR_INVALID_PATH);
            }
        }
        return 0;
    });
}

}  // extern "C"
