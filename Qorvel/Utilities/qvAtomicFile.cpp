#include "Utilities/qvAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/qvFileStream.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

[[noreturn]] void qvAtomicFileFail(const std::string& file, const std::string& what, int error) {
    throw qvIOException(file + ": " + what + std::strerror(error), QV_HERE);
}

// Creates the new, empty file (exclusively, so nothing already there is ever
// taken over) and returns its path.
std::string qvAtomicFileCreate(const std::string& target, const std::string& temporary) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat existing;
    const bool keepMode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporary;
        if (candidate.empty()) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(seed >> 32));
            candidate = folder + "." + name + suffix;
        }
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && temporary.empty()) continue;
            qvAtomicFileFail(target, "cannot create " + candidate + ": ", errno);
        }
        if (keepMode) (void)::fchmod(fd, existing.st_mode & 07777);
        ::close(fd);
        return candidate;
    }
    qvAtomicFileFail(target, "no free temporary name beside it: ", EEXIST);
}

// Syncs a file or folder to the disk; the error number of a failure, else 0.
int qvAtomicFileSync(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

int32_t qvWriteFileAtomically(const std::string& path, const std::function<int32_t(const qvStreamPtr&)>& write,
                              const std::string& temporary, std::string* renameError) {
    std::string target = path;
    struct stat info;
    if (temporary.empty() && ::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::string created = qvAtomicFileCreate(target, temporary);
    int32_t status = 0;
    try {
        const qvFileStreamPtr file = qvFileStream::Open(qvPath(created), 2, 0);
        status = write(qvStreamPtr(file));
        // Closing writes out what stdio still holds and reports what the
        // system refused; a stream the writer closed itself stays closed.
        file->Close();
    } catch (const qvIOException& e) {
        ::unlink(created.c_str());
        if (e.GetCode() != 35) throw;
        // The message names the file being replaced as well as the new one.
        throw qvIOException(target + ": " + e.GetMessage(), QV_HERE);
    } catch (...) {
        ::unlink(created.c_str());
        throw;
    }
    if (status != 0) {
        ::unlink(created.c_str());
        return status;
    }
    const int syncError = qvAtomicFileSync(created, O_RDONLY);
    if (syncError != 0) {
        ::unlink(created.c_str());
        qvAtomicFileFail(target, "cannot sync " + created + ": ", syncError);
    }
    if (::rename(created.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(created.c_str());
        if (renameError == nullptr) qvAtomicFileFail(target, "cannot rename " + created + " over it: ", error);
        *renameError = target + ": " + std::strerror(error);
        return kqvAtomicFileRenameFailed;
    }
    const size_t slash = target.rfind('/');
    (void)qvAtomicFileSync(slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1),
                           O_RDONLY | O_DIRECTORY);
    return 0;
}
