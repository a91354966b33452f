#include "API/Source/zuApiFiles.h"

#include <string>

#include "Utilities/qvPath.h"

int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t()>& noNameFault, const std::function<int32_t(const qvPath&)>& write) {
    const qvPath output(path);
    qvPath target(output);
    qvPathType type = output.GetType();
    bool replace = false;
    if (type == eFile) {
        const std::string numbered = qvPath(output).GetUnusedNumberedPath();
        if (numbered.empty()) return noNameFault();
        type = target.SetPath(numbered);
        replace = true;
    }
    if (type != eDoesNotExist && type != eFile) {
        call.SetMessage(invalidMessage);
        return ZU_ERR_INVALID_PATH;
    }
    const int32_t status = write(target);
    if (status != 0 || !replace) return status;
    // One rename puts the new file in the old one's place: at no moment is
    // there no file under the output's name.
    const qvPath temporary(target);
    if (!target.Rename(output.GetString())) {
        temporary.RemoveFile();
        call.SetMessage("failed to delete and rename temporary to output file path");
        return ZU_ERR_INVALID_PATH;
    }
    return 0;
}
