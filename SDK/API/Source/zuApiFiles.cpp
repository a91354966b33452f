#include "API/Source/zuApiFiles.h"

#include <string>

#include "System/qvMemoryHandle.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvPath.h"

int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t()>& noNameFault, const std::function<int32_t(const qvStreamPtr&)>& write) {
    qvPath output(path);
    std::string temporary;
    qvPathType type = output.GetType();
    if (type == eFile) {
        temporary = output.GetUnusedNumberedPath();
        if (temporary.empty()) return noNameFault();
    }
    if (type != eDoesNotExist && type != eFile) {
        call.SetMessage(invalidMessage);
        return ZU_ERR_INVALID_PATH;
    }
    // The whole file is made first: a failure of the system while it is
    // written then comes from the file alone, with its reason.
    const qvMemoryHandlePtr bytes = qvMemoryHandle::Create();
    const int32_t status = write(qvStreamPtr(qvMemoryStream::Create(bytes)));
    if (status != 0) return status;
    std::string renameError;
    const int32_t written = qvWriteFileAtomically(
        output.GetString(),
        [&](const qvStreamPtr& file) {
            if (bytes->GetSize() != 0) file->Write(bytes->GetData(), bytes->GetSize());
            return 0;
        },
        temporary, &renameError);
    if (!renameError.empty()) {
        call.SetMessage("failed to delete and rename temporary to output file path (" + renameError + ")");
        return ZU_ERR_INVALID_PATH;
    }
    return written;
}
