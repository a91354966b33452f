// The review agent's outside inputs other than its frames and images. The
// first byte picks one, the rest is it:
//   0 a "Host" value: a well-formed host gives a lower-case name that is
//     itself well formed and gives itself; a loopback name is one;
//   1 a request target resolved under a document root: the file found is a
//     regular file inside the root, never the file beside it;
//   2 a "Settings.plist": every value read lies in its range;
//   3 a PKCS#12 identity (a length byte and that many bytes of pass phrase,
//     then the file): one that does not open is reported and left unchanged;
//   4 a 696-byte monitor record of the framework: its texts end at their
//     fields and hold no NUL;
//   5 an image converted through its embedded profile (or the SMPTE one) to
//     a PNG with the display's profile: the PNG decodes to the image's size
//     and carries the display's profile.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ssl/context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ColorConverterController.h"
#include "SLReviewSettings.h"
#include "SLTLSIdentity.h"
#include "SLWebServer.h"
#include "SLXAccess.h"
#include "qvFuzzScratch.h"
#include "qvpPlistSlipNotes.h"

namespace {

struct ReviewFuzzFolder {
    qvFuzzScratch scratch{"qv_review_fuzz"};
    std::string path = scratch.path, root;
    ReviewFuzzFolder() {
        root = path + "/Web";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/sub").c_str(), 0755);
        Write(root + "/index.html", "<html></html>");
        Write(root + "/sub/a.js", "a");
        Write(path + "/secret", "outside");
        if (::symlink("../secret", (root + "/link").c_str()) != 0) std::abort();
    }
    static void Write(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

const ReviewFuzzFolder& Folder() {
    static ReviewFuzzFolder folder;
    return folder;
}

void Host(const std::string& text) {
    std::string name, again;
    if (!SLHostIsWellFormed(text, &name)) return;
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) std::abort();
    if (!SLHostIsWellFormed(name, &again) || again != name) std::abort();
    if (SLHostIsLoopback(name) && name != "localhost" && name != "[::1]" && name.compare(0, 4, "127.") != 0)
        std::abort();
}

void Path(const std::string& target) {
    const ReviewFuzzFolder& folder = Folder();
    std::optional<std::string> file = SLResolveWebPath(folder.root, target);
    if (!file) return;
    char real[PATH_MAX];
    if (!::realpath(folder.root.c_str(), real)) std::abort();
    const std::string root = std::string(real) + "/";
    struct stat st;
    if (file->compare(0, root.size(), root) != 0 || ::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        std::abort();
}

void Settings(const uint8_t* data, size_t size) {
    const std::string path = Folder().path + "/in";
    ReviewFuzzFolder::Write(path, std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> problems;
    const SLReviewSettings s = SLReadReviewSettingsFile(path, &problems);
    const bool inRange =
        s.firstPort >= 1 && s.lastPort <= 65535 && s.firstPort <= s.lastPort && s.statusPeriod >= 0.01 &&
        s.resendDelay >= 0.01 && s.handshakeTimeout >= 0.05 && s.idleTimeout >= 0.05 && s.maxFrameBytes >= 1024 &&
        s.maxChunksPerImage >= 1 && s.maxImageBytes >= 1024 && s.maxPendingImages >= 1 && s.maxConnections >= 1 &&
        s.maxBufferedBytes >= 1024 && s.maxPixels >= 1 && s.maxOutgoingBytes >= 1024 && s.conversionThreads >= 1 &&
        s.conversionThreads <= 64 && s.networkThreads >= 1 && s.networkThreads <= 64 && s.maxLogLines >= 1 &&
        s.pollInterval >= 0.01 && s.launchGrace >= 0;
    if (!inRange) std::abort();
    for (const std::vector<std::string>* texts : {&s.bindAddresses, &s.allowedOrigins})
        for (const std::string& t : *texts)
            if (t.empty()) std::abort();
}

void Identity(const uint8_t* data, size_t size) {
    if (size < 1 || size_t(data[0]) + 1 > size) return;
    const std::string passphrase(reinterpret_cast<const char*>(data + 1), data[0]);
    const std::string file(reinterpret_cast<const char*>(data + 1 + data[0]), size - 1 - data[0]);
    const std::string path = Folder().path + "/in";
    ReviewFuzzFolder::Write(path, file);
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
    std::string error;
    if (!SLLoadOrCreateIdentity(path, passphrase, tls, error) && (error.empty() || ReviewFuzzFolder::Read(path) != file))
        std::abort();
}

void Record(const uint8_t* data, size_t size) {
    if (size < 696) return;
    std::vector<uint8_t> record(data, data + 696);  // exactly the record, so a read past it is seen
    const SLXMonitorInfo m = SLXMonitorInfo::FromRecord(record.data());
    const std::pair<const std::string*, size_t> texts[] = {
        {&m.mon_identifier, 32}, {&m.profile_name, 64}, {&m.profile_path, 512}};
    for (const auto& [text, field] : texts)
        if (text->find('\0') != std::string::npos || text->size() > field)
            std::abort();
}

void Convert(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> smpte = SLMakeSMPTEProfile();
    static const std::shared_ptr<SLColorConversion> conversion = SLMakeEngineConversion();
    SLImageReader reader;
    std::string error;
    if (!reader.Open(data, size, 1u << 18, error)) return;
    const SLRasterImage layout = reader.Layout();
    const std::vector<uint8_t>& source = layout.iccProfile.empty() ? smpte : layout.iccProfile;
    std::vector<uint8_t> png;
    // Small bands, so that an image goes through several.
    if (!SLConvertImageToPNG(reader, *conversion, source, smpte, png, error, 4096)) {
        if (!png.empty() || error.empty()) std::abort();
        return;
    }
    SLRasterImage back;
    if (!SLDecodeImage(png.data(), png.size(), 1u << 18, back, error) || back.width != layout.width ||
        back.height != layout.height || back.alpha != layout.alpha || back.iccProfile != smpte)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned which = 0;
    if (!qvFuzzSelect(data, size, 6, which)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (which) {
    case 0: Host(text); break;
    case 1: Path(text); break;
    case 2: Settings(data, size); break;
    case 3: Identity(data, size); break;
    case 4: Record(data, size); break;
    default: Convert(data, size); break;
    }
    // The slips an input's settings file held are let go with it.
    qvpForgetFileSlips();
    return 0;
}
