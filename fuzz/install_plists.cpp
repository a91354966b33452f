// The property lists the programs read from their installation: the
// installer's "InstallVer.plist" (its "CFBundleVersion" read by the review
// agent, then the number in it) and the calibrator's "ResourceString.plist"
// (the texts of its keys). The first byte picks the file; the rest is the
// file, written where the programs look for it (a scratch system root and
// resources folder) and read through the programs' own calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SLXAccess.h"
#include "SLXLogs.h"
#include "qvFuzzScratch.h"
#include "qvpPaths.h"
#include "qvpSystemLog.h"

namespace {

const qvFuzzScratch& InstallPlistsScratch() {
    static const qvFuzzScratch scratch("install_plists");
    static const bool folders = [] {
        std::error_code error;
        std::filesystem::create_directories(
            scratch.path + "/root/Library/Application Support/Tarvo HNL/Solvane Zuvevur", error);
        std::filesystem::create_directories(scratch.path + "/Resources", error);
        qvpSetSystemRoot(scratch.path + "/root");
        qvpSetApplicationResources(scratch.path + "/Resources");
        qvpSetSystemLogSink([](const std::string&) {});  // the version read is logged
        return !error;
    }();
    if (!folders) std::abort();
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qvFuzzScratch& scratch = InstallPlistsScratch();
    unsigned which = 0;
    if (!qvFuzzSelect(data, size, 2, which)) return 0;
    if (which == 0) {
        scratch.Write("root/Library/Application Support/Tarvo HNL/Solvane Zuvevur/InstallVer.plist", data, size);
        if (const auto version = SLXAccess::GetSLVersionString()) {
            const int number = SLVersionNumber(*version);
            if (number < 0 || number > 10000000) std::abort();
        }
        return 0;
    }
    scratch.Write("Resources/ResourceString.plist", data, size);
    for (const char* key : {"Tiff Template Path", "Quessa Server Login", "Quessa Server API", "Online Help Link"})
        CocoaCommonUtilities::getResourceStringForKey(key);
    return 0;
}
