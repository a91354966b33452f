#include "Utilities/qvAtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "System/qvMemoryHandle.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

[[noreturn]] void qvAtomicFileFail(const std::string& file, const std::string& what, int error) {
    throw qvIOException(file + ": " + what + std::strerror(error), QV_HERE);
}

std::string qvAtomicFileFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that path names once every link on the way is followed (path
// itself when it is no link); the file need not exist.
std::string qvAtomicFileFinalTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::vector<char> named(PATH_MAX);
        const ssize_t length = ::readlink(at.c_str(), named.data(), named.size());
        if (length < 0) qvAtomicFileFail(path, "cannot read the link " + at + ": ", errno);
        if (static_cast<size_t>(length) >= named.size() || length == 0)
            qvAtomicFileFail(path, "cannot read the link " + at + ": ", ENAMETOOLONG);
        const std::string next(named.data(), static_cast<size_t>(length));
        at = next[0] == '/' ? next : qvAtomicFileFolder(at) + next;
    }
    qvAtomicFileFail(path, "", ELOOP);
}

// A name for the new file that no other save in this or another process is
// likely to pick at the same moment; a taken one is tried again.
std::string qvAtomicFileTemporaryName() {
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
    // splitmix64's finish spreads every bit of the seed over the name.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    char name[32];
    std::snprintf(name, sizeof name, ".qv%08x.tmp", static_cast<unsigned>(x));
    return name;
}

}  // namespace

const qvAtomicFileCalls& qvAtomicFileSystemCalls() {
    static const qvAtomicFileCalls calls = {
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        ::write,
        ::fchmod,
        ::fsync,
        ::close,
        ::rename,
        ::unlink,
    };
    return calls;
}

int32_t qvWriteFileAtomically(const std::string& path, const std::function<int32_t(const qvStreamPtr&)>& write,
                              std::string* renameError, const qvAtomicFileCalls& calls) {
    if (path.empty()) qvAtomicFileFail("(no file name)", "", ENOENT);
    if (path.back() == '/') qvAtomicFileFail(path, "", EISDIR);

    // The whole file is made first: a failure of the system while it is
    // written then comes from the file alone.
    const qvMemoryHandlePtr bytes = qvMemoryHandle::Create();
    const int32_t status = write(qvStreamPtr(qvMemoryStream::Create(bytes)));
    if (status != 0) return status;

    const std::string target = qvAtomicFileFinalTarget(path);
    if (target.back() == '/') qvAtomicFileFail(path, "the link names a folder: ", EISDIR);
    const std::string folder = qvAtomicFileFolder(target);
    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string created;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        created = folder + qvAtomicFileTemporaryName();
        fd = calls.open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            qvAtomicFileFail(target, "cannot create " + created + ": ", errno);
    }

    // Every failure from here on removes the new file.
    auto fail = [&](const std::string& what, int error) {
        if (fd >= 0) calls.close(fd);
        calls.unlink(created.c_str());
        qvAtomicFileFail(target, what + created + ": ", error);
    };
    const uint8_t* data = bytes->GetSize() != 0 ? bytes->GetData() : nullptr;
    for (size_t done = 0, size = bytes->GetSize(); done < size;) {
        const ssize_t n = calls.write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write ", n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (replacing && calls.fchmod(fd, existing.st_mode & 0777) != 0) fail("cannot set the mode of ", errno);
    if (calls.fsync(fd) != 0) fail("cannot sync ", errno);
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0) fail("cannot close ", errno);

    if (calls.rename(created.c_str(), target.c_str()) != 0) {
        const int error = errno;
        calls.unlink(created.c_str());
        if (renameError == nullptr) qvAtomicFileFail(target, "cannot rename " + created + " over it: ", error);
        *renameError = target + ": " + std::strerror(error);
        return kqvAtomicFileRenameFailed;
    }
    // The rename itself reaches the disk with the folder; a folder that
    // cannot be synced leaves the file stored all the same.
    const int folderFd = calls.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd >= 0) {
        (void)calls.fsync(folderFd);
        calls.close(folderFd);
    }
    return 0;
}
