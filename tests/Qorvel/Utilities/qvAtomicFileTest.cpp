// The atomic writer: what it asks of the system and in which order, what each
// way of failing leaves in the folder, and what a replacement keeps of the
// file it replaces.
#include "Utilities/qvAtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Utilities/qvException.h"
#include "qvTestSkip.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;

// The system calls the writer makes, recorded one line each, with the
// failure a case asks for put in place of the system's answer. The calls
// really happen first, so a refused close still closes.
struct QvAfShim {
    std::vector<std::string> log;
    std::string failing;  // the call that answers error ("open", "write", ...)
    int error = 0;
    int times = 1 << 30;  // how many of its calls fail
    size_t writeLimit = 0;  // bytes each write takes at most (0: all)
    std::string tempName;   // the last file opened exclusively
    int tempFd = -1;

    bool Fails(const char* call) {
        if (failing != call || times <= 0) return false;
        --times;
        return true;
    }
};
QvAfShim shim;

int QvAfRefuse(int error) {
    errno = error;
    return -1;
}

const qvAtomicFileCalls kQvAfShimCalls = {
    [](const char* path, int flags, mode_t mode) {
        const bool exclusive = (flags & O_EXCL) != 0;
        char created[16];
        std::snprintf(created, sizeof created, " %o", mode);
        shim.log.push_back(std::string(exclusive ? "create " : "open ") + path + (exclusive ? created : ""));
        if (shim.Fails("open")) return QvAfRefuse(shim.error);
        const int fd = ::open(path, flags, mode);
        if (exclusive) {
            shim.tempName = path;
            shim.tempFd = fd;
        }
        return fd;
    },
    [](int fd, const void* bytes, size_t size) -> ssize_t {
        shim.log.push_back(fd == shim.tempFd ? "write temp" : "write other");
        if (shim.Fails("write")) return QvAfRefuse(shim.error);
        return ::write(fd, bytes, shim.writeLimit != 0 && size > shim.writeLimit ? shim.writeLimit : size);
    },
    [](int fd, uid_t owner, gid_t group) {
        shim.log.push_back(std::string(fd == shim.tempFd ? "fchown temp " : "fchown other ") +
                           std::to_string(static_cast<int>(owner)) + ":" + std::to_string(group));
        if (shim.Fails("fchown")) return QvAfRefuse(shim.error);
        return ::fchown(fd, owner, group);
    },
    [](int fd, const char* name, const void* value, size_t size, int flags) {
        shim.log.push_back(std::string(fd == shim.tempFd ? "fsetxattr temp " : "fsetxattr other ") + name);
        if (shim.Fails("fsetxattr")) return QvAfRefuse(shim.error);
        return ::fsetxattr(fd, name, value, size, flags);
    },
    [](int fd, mode_t mode) {
        char text[64];
        std::snprintf(text, sizeof text, "fchmod %s %o", fd == shim.tempFd ? "temp" : "other", mode);
        shim.log.push_back(text);
        if (shim.Fails("fchmod")) return QvAfRefuse(shim.error);
        return ::fchmod(fd, mode);
    },
    [](int fd) {
        shim.log.push_back(fd == shim.tempFd ? "fsync temp" : "fsync other");
        const int result = ::fsync(fd);
        return fd == shim.tempFd && shim.Fails("fsync") ? QvAfRefuse(shim.error) : result;
    },
    [](int fd) {
        shim.log.push_back(fd == shim.tempFd ? "close temp" : "close other");
        const int result = ::close(fd);
        if (fd == shim.tempFd) shim.tempFd = -1;
        return shim.Fails("close") ? QvAfRefuse(shim.error) : result;
    },
    [](const char* from, const char* to) {
        shim.log.push_back(std::string("rename ") + (from == shim.tempName ? "temp" : from) + " " + to);
        if (shim.Fails("rename")) return QvAfRefuse(shim.error);
        return ::rename(from, to);
    },
    [](const char* path) {
        shim.log.push_back(std::string("unlink ") + (path == shim.tempName ? "temp" : path));
        return ::unlink(path);
    },
};

// Gives the file at path (made when missing) an access list whose named
// entry lets uid 1 read and write; false where the file system takes none.
bool QvAfListed(const std::string& path) {
    if (!std::filesystem::exists(path)) std::ofstream(path) << "x";
    // Version 2, then tag, permissions and id of each entry, little-endian:
    // owner rw, user 1 rw, group r, mask rw, others none.
    const unsigned char list[] = {2, 0, 0, 0,                                        //
                                  0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 6, 0, 1, 0, 0, 0,
                                  0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,
                                  0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    return ::setxattr(path.c_str(), "system.posix_acl_access", list, sizeof list, 0) == 0;
}

class qvAtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qv_atomic_file_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        shim = QvAfShim();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static mode_t Mode(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }
    // Writes text to path through the shim; the exception's message when
    // the writer raises one.
    static int32_t Writes(const std::string& text, const std::string& path, std::string* message = nullptr,
                          std::string* renameError = nullptr) {
        try {
            return qvWriteFileAtomically(
                path,
                [&](const qvStreamPtr& stream) {
                    stream->Write(text);
                    return 0;
                },
                renameError, kQvAfShimCalls);
        } catch (const qvIOException& e) {
            if (message == nullptr) throw;
            *message = e.GetMessage();
            return -1;
        }
    }
    fs::path dir_;
};

// A replacement asks the system for exactly this: one exclusive create in
// the target's folder that grants nobody else anything, the old mode, the
// bytes through that descriptor, a sync and a checked close, and only then
// the rename; the target itself is never opened.
TEST_F(qvAtomicFile, AReplacementWritesThroughTheDescriptorItCreatedAndSyncsAndClosesBeforeTheRename) {
    Put(At("real"), "old");
    ASSERT_EQ(chmod(At("real").c_str(), 0640), 0);
    shim.writeLimit = 2;  // the system takes two bytes at a time
    ASSERT_EQ(Writes("new bytes", At("real")), 0);
    EXPECT_EQ(Read(At("real")), "new bytes");
    EXPECT_EQ(Mode(At("real")), 0640u);
    EXPECT_EQ(Names(), std::set<std::string>{"real"});

    const std::string folder = dir_.string() + "/";
    ASSERT_EQ(shim.tempName.rfind(folder, 0), 0u) << shim.tempName;
    const std::vector<std::string> expected = {
        "create " + shim.tempName + " 600", "fchmod temp 640", "write temp", "write temp", "write temp",
        "write temp", "write temp", "fsync temp", "close temp", "rename temp " + At("real"), "open " + folder,
        "fsync other", "close other"};
    EXPECT_EQ(shim.log, expected);

    // A new name gets the mode the umask gives, set before its first byte.
    shim = QvAfShim();
    const mode_t mask = ::umask(027);
    ASSERT_EQ(Writes("fresh", At("fresh")), 0);
    ::umask(mask);
    EXPECT_EQ(Mode(At("fresh")), 0640u);
    ASSERT_GE(shim.log.size(), 3u);
    EXPECT_EQ(shim.log[0], "create " + shim.tempName + " 600");
    EXPECT_EQ(shim.log[1], "fchmod temp 640");
    EXPECT_EQ(shim.log[2], "write temp");
}

// Every system call that can fail is refused in turn: the writer must have
// made it (a writer that skips its sync or its close does not notice) and
// then fail, naming the file and the reason, keeping the old file and
// leaving nothing beside it.
TEST_F(qvAtomicFile, EveryFailureKeepsTheOldFileAndNothingBesideIt) {
    struct Case {
        const char* name;
        const char* failing;  // the call the shim refuses, "" none
        int error;
        // The save made; none: "new" over the target.
        std::function<int32_t(const std::string& target, std::string* message, std::string* renameError)> write;
        int32_t status;          // -1: raises qvIOException
        const char* inMessage;   // text the failure's message or rename error holds
        std::set<std::string> left;
    };
    std::vector<Case> cases = {
        {"the writer's own status", "", 0,
         [](const std::string& target, std::string*, std::string*) {
             return qvWriteFileAtomically(
                 target,
                 [](const qvStreamPtr& s) {
                     s->Write(std::string("part"));
                     return 12;
                 },
                 nullptr, kQvAfShimCalls);
         },
         12, "", {"kept"}},
        {"the exclusive create", "open", EACCES, nullptr, -1, "Permission denied", {"kept"}},
        {"a write", "write", ENOSPC, nullptr, -1, "No space left on device", {"kept"}},
        {"the mode", "fchmod", EPERM, nullptr, -1, "Operation not permitted", {"kept"}},
        {"the sync", "fsync", EIO, nullptr, -1, "Input/output error", {"kept"}},
        {"the close", "close", EDQUOT, nullptr, -1, "Disk quota exceeded", {"kept"}},
        {"the rename, raised", "rename", EXDEV,
         [](const std::string& t, std::string* m, std::string*) { return Writes("new", t, m, nullptr); }, -1,
         "Invalid cross-device link", {"kept"}},
        {"the rename, returned", "rename", EXDEV, nullptr, 17, "Invalid cross-device link", {"kept"}},
        {"a folder that cannot hold the new file", "", 0,
         [&](const std::string&, std::string* m, std::string* r) { return Writes("new", At("missing/kept"), m, r); },
         -1, "No such file or directory", {"kept"}},
        {"a rename over a folder", "", 0,
         [&](const std::string&, std::string* m, std::string* r) { return Writes("new", At("folder"), m, r); }, 17,
         "Is a directory", {"kept", "folder"}},
    };
    // What the new file keeps of another user's file, or of one with an
    // access list, where this process and its file system can make one.
    if (::geteuid() == 0)
        cases.push_back({"the owner", "fchown", EIO,
                         [](const std::string& t, std::string* m, std::string* r) {
                             if (::chown(t.c_str(), 65534, 65534) != 0) return 0;
                             return Writes("new", t, m, r);
                         },
                         -1, "Input/output error", {"kept"}});
    else
        qvTestSkipRow("the owner's row: only root gives a file to another user");
    if (QvAfListed(At("probe")))
        cases.push_back({"the access list", "fsetxattr", EIO,
                         [](const std::string& t, std::string* m, std::string* r) {
                             if (!QvAfListed(t)) return 0;
                             return Writes("new", t, m, r);
                         },
                         -1, "Input/output error", {"kept"}});
    else
        qvTestSkipRow("the access list's row: " + dir_.string() + " takes none");
    fs::remove(At("probe"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(At("kept"), "the old file");
        if (c.left.count("folder") != 0) {
            fs::create_directory(At("folder"));
            Put(At("folder/inside"), "x");
        }
        shim = QvAfShim();
        shim.failing = c.failing;
        shim.error = c.error;
        std::string message, renameError;
        const int32_t status =
            c.write ? c.write(At("kept"), &message, &renameError) : Writes("new", At("kept"), &message, &renameError);
        EXPECT_EQ(status, c.status) << message;
        const std::string said = message + renameError;
        EXPECT_NE(said.find(c.inMessage), std::string::npos) << said;
        if (status != 12) { EXPECT_NE(said.find(dir_.string()), std::string::npos) << said; }
        EXPECT_EQ(Read(At("kept")), "the old file");
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(shim.tempFd, -1) << "the new file was left open";
        fs::remove_all(At("folder"));
        fs::remove(At("kept"));
    }
}

// A taken name is passed over for another, never written into.
TEST_F(qvAtomicFile, ATakenTemporaryNameIsPassedOver) {
    shim.failing = "open";
    shim.error = EEXIST;
    shim.times = 3;
    ASSERT_EQ(Writes("new", At("target")), 0);
    EXPECT_EQ(Read(At("target")), "new");
    std::set<std::string> tried;
    for (const std::string& line : shim.log)
        if (line.rfind("create ", 0) == 0) tried.insert(line);
    EXPECT_EQ(tried.size(), 4u);
    EXPECT_EQ(Names(), std::set<std::string>{"target"});

    // Always taken: a refusal that names the reason, and nothing made.
    shim = QvAfShim();
    shim.failing = "open";
    shim.error = EEXIST;
    std::string message;
    EXPECT_EQ(Writes("new", At("other"), &message), -1);
    EXPECT_NE(message.find("File exists"), std::string::npos) << message;
    EXPECT_EQ(Names(), std::set<std::string>{"target"});
}

// Links, modes, long names and paths that name no file, through the
// system's own calls.
TEST_F(qvAtomicFile, ALinkIsFollowedToTheFileItNames) {
    Put(At("real"), "old");
    ASSERT_EQ(chmod(At("real").c_str(), 0444), 0);
    fs::create_directory(At("sub"));
    fs::create_symlink("../real", At("sub/relative"));   // a relative link
    fs::create_symlink(At("sub/relative"), At("link"));  // to a link
    ASSERT_EQ(qvWriteFileAtomically(At("link"), [](const qvStreamPtr& s) {
                  s->Write(std::string("new"));
                  return 0;
              }),
              0);
    EXPECT_TRUE(fs::is_symlink(At("link")));
    EXPECT_TRUE(fs::is_symlink(At("sub/relative")));
    EXPECT_EQ(Read(At("real")), "new");
    EXPECT_EQ(Mode(At("real")), 0444u);
    EXPECT_EQ(Names(), (std::set<std::string>{"real", "sub", "link"}));

    // A link to nothing yet: the file it names is made.
    fs::create_symlink("made", At("dangling"));
    ASSERT_EQ(Writes("made", At("dangling")), 0);
    EXPECT_TRUE(fs::is_symlink(At("dangling")));
    EXPECT_EQ(Read(At("made")), "made");

    // A loop of links names no file.
    fs::create_symlink("loop2", At("loop1"));
    fs::create_symlink("loop1", At("loop2"));
    std::string message;
    EXPECT_EQ(Writes("x", At("loop1"), &message), -1);
    EXPECT_NE(message.find(std::strerror(ELOOP)), std::string::npos) << message;
}

TEST_F(qvAtomicFile, AnyNameTheSystemTakesIsSavedAndNoNameIsRefused) {
    const std::string longest(255, 'n');
    ASSERT_EQ(Writes("first", At(longest)), 0);
    ASSERT_EQ(Writes("second", At(longest)), 0);
    EXPECT_EQ(Read(At(longest)), "second");
    EXPECT_EQ(Names(), std::set<std::string>{longest});

    const struct {
        std::string path;
        const char* reason;
    } refused[] = {{"", "No such file or directory"}, {At("newdir/"), "Is a directory"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        shim = QvAfShim();
        std::string message;
        EXPECT_EQ(Writes("x", c.path, &message), -1);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(shim.log, std::vector<std::string>{});
        EXPECT_EQ(Names(), std::set<std::string>{longest});
    }
}

// A new name gets what a plain create with the caller's mode gives, under a
// umask that lets the group write (002): the umask, or the folder's default
// access list, each limited to that mode. The engine's own default is 0666.
TEST_F(qvAtomicFile, ANewFileGetsNoMoreThanItsCreateMode) {
    struct Umask {
        const mode_t previous = ::umask(002);
        ~Umask() { ::umask(previous); }
    } const umask;
    const auto save = [](const std::string& path, const mode_t* createMode) {
        const auto write = [](const qvStreamPtr& s) {
            s->Write(std::string("new"));
            return 0;
        };
        return createMode ? qvWriteFileAtomically(path, write, nullptr, qvAtomicFileSystemCalls(), *createMode)
                          : qvWriteFileAtomically(path, write);
    };
    const auto bytes = [](const std::string& path, const mode_t* createMode) {
        const bool stored = createMode ? qvWriteBytesAtomically(path, "new", *createMode)
                                       : qvWriteBytesAtomically(path, "new");
        return stored ? 0 : -1;
    };
    // Owner rw, user 1 rw, group rw, mask rw, others rw.
    const unsigned char list[] = {2,    0, 0, 0,    0x01, 0,    6,    0,    0xff, 0xff, 0xff, 0xff, 0x02, 0, 6,
                                  0,    1, 0, 0,    0,    0x04, 0,    6,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
                                  6,    0, 0xff, 0xff, 0xff, 0xff, 0x20, 0, 6, 0,    0xff, 0xff, 0xff, 0xff};
    fs::create_directory(At("listed"));
    const bool listed =
        ::setxattr(At("listed").c_str(), "system.posix_acl_default", list, sizeof list, 0) == 0;
    const mode_t m644 = 0644, m600 = 0600;
    const struct {
        const char* writer;
        std::function<int32_t(const std::string&, const mode_t*)> save;
        const mode_t* createMode;
        const char* folder;
        mode_t expected;
    } rows[] = {
        {"qvWriteFileAtomically", save, &m644, "", 0644},
        {"qvWriteFileAtomically", save, &m600, "", 0600},
        {"qvWriteFileAtomically", save, nullptr, "", 0664},
        {"qvWriteBytesAtomically", bytes, &m644, "", 0644},
        {"qvWriteBytesAtomically", bytes, nullptr, "", 0664},
        {"qvWriteFileAtomically", save, &m644, "listed/", 0644},
        {"qvWriteBytesAtomically", bytes, &m600, "listed/", 0600},
        {"qvWriteBytesAtomically", bytes, nullptr, "listed/", 0666},
    };
    int row = 0;
    for (const auto& r : rows) {
        const std::string path = At(std::string(r.folder) + "new" + std::to_string(row++));
        char asked[32] = "its default";
        if (r.createMode) std::snprintf(asked, sizeof asked, "%o", *r.createMode);
        SCOPED_TRACE(std::string(r.writer) + " " + path + " asking " + asked);
        if (*r.folder != '\0' && !listed) continue;
        ASSERT_EQ(r.save(path, r.createMode), 0);
        EXPECT_EQ(Read(path), "new");
        char got[16], want[16];
        std::snprintf(got, sizeof got, "%04o", Mode(path));
        std::snprintf(want, sizeof want, "%04o", r.expected);
        EXPECT_STREQ(got, want);
    }
    if (!listed) GTEST_SKIP() << dir_ << " takes no default access list: only the umask's rows ran";
}

}  // namespace
