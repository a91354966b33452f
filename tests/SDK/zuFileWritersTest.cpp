// Every exported call that writes a file, on a process that may write only a
// few bytes (a file-size limit, as a quota gives) and on a full disk (a small
// memory-backed disk in the test's own mount namespace): the call fails, the
// old file stays byte for byte, nothing is left beside it, and the message
// names the file and the system's reason; with room the same call stores a
// whole file that loads back. Then what every save does alike: a link is
// followed to the file it names, two processes saving one path at once both
// succeed, a read-only file is replaced for an unprivileged user as for root,
// a long name is saved, and a path naming no file is refused before anything
// is written. What the new file grants: never more than the old file at any
// moment, and the old file's owner, group, mode and access list where the
// caller may give them. Pipes, devices, links into missing folders and
// folders below a closed one, for every save alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "AscfModel/qvAscfModel.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "Utilities/qvAtomicFile.h"
#include "qvTestSupport.h"
#include "qvFileSizeLimit.h"
#include "qvPermissionBits.h"
#include "qvTestSkip.h"
#include "zuTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ZuFwRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ZuFwWrite(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> ZuFwNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string ZuFwMessage(zuHandle* key) {
    int32_t code = 0;
    const char* message = nullptr;
    zuGetLastError(key, &code, &message);
    return message != nullptr ? message : "";
}

// One exported writer and the loader that reads its file back.
struct ZuFwWriter {
    const char* name;
    std::function<int32_t(zuHandle* key, const char* path)> save;
    std::function<int32_t(zuHandle* key, const char* path)> load;
    int32_t invalidPath = ZU_ERR_INVALID_PATH;  // the status of a path naming no file
};

// Loads through a loader that hands out a handle, and releases it. The
// handle is taken by reference, read once the loader beside it in the same
// argument list has run, whichever argument the compiler evaluates first.
int32_t ZuFwLoaded(int32_t status, zuHandle*& handle) {
    if (handle != nullptr) zuRelease(handle);
    return status;
}

// The faults of one writer in folder (empty when there are none): a save
// over an old file and one to a new name with the system refusing (between
// refuse() and allow()), then the same save with room. reason is the
// system's text the messages must hold.
std::string ZuFwFaults(const ZuFwWriter& w, zuHandle* key, const fs::path& folder, const std::string& reason,
                       const std::function<void()>& refuse, const std::function<void()>& allow) {
    std::string faults;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) faults += std::string(w.name) + ": " + what + "\n";
    };
    fs::create_directories(folder);
    const fs::path kept = folder / "kept.out", fresh = folder / "fresh.out";
    const std::string old = "the old file";
    ZuFwWrite(kept, old);

    refuse();
    const int32_t replaced = w.save(key, kept.c_str());
    const std::string replaceMessage = ZuFwMessage(key);
    const int32_t created = w.save(key, fresh.c_str());
    const std::string createMessage = ZuFwMessage(key);
    allow();

    check(replaced != 0, "a failed replacement reported success");
    check(ZuFwRead(kept) == old, "the old file changed");
    check(replaceMessage.find(kept.string()) != std::string::npos, "no file named in \"" + replaceMessage + "\"");
    check(replaceMessage.find(reason) != std::string::npos, "no reason in \"" + replaceMessage + "\"");
    check(created != 0, "a failed new file reported success");
    check(createMessage.find(fresh.string()) != std::string::npos, "no file named in \"" + createMessage + "\"");
    check(createMessage.find(reason) != std::string::npos, "no reason in \"" + createMessage + "\"");
    check(ZuFwNames(folder) == std::set<std::string>{"kept.out"}, "something was left beside the old file");

    // With room the same save replaces the file with a whole one.
    check(w.save(key, kept.c_str()) == 0, "a save with room failed: " + ZuFwMessage(key));
    check(ZuFwRead(kept) != old, "the file was not replaced");
    check(w.load(key, kept.c_str()) == 0, "the saved file does not load: " + ZuFwMessage(key));
    check(ZuFwNames(folder) == std::set<std::string>{"kept.out"}, "something was left beside the new file");
    return faults;
}

class zuFileWriters : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("zu_file_writers_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);

        zuHandle* dictionary = Keep(NewDictionary());
        std::vector<double> values(64, 0.25);
        ASSERT_EQ(zuAddDictionaryDoubles(key_, dictionary, "values", static_cast<uint32_t>(values.size()),
                                         values.data()),
                  0);

        qvCountedPointer<qvChartData> chartData(new qvChartData());
        std::vector<qvDeviceCoord> coords;
        std::vector<qvLabTriple> lab;
        for (uint32_t i = 0; i < 8; ++i) {
            qvDeviceCoord c(4);
            c[i % 4] = 0.1 * (i + 1);
            coords.push_back(c);
            lab.push_back(qvLabTriple{90.0 - i, 1.0 + i, -2.0 - i});
        }
        ASSERT_TRUE(chartData->SetLabData(qvDeviceSpace::CMYKSpace, coords, lab));
        chartData->SetChartText(qvChartTextPtr(new std::string()));
        zuHandle* chart = Keep(zuNewHandle(std::make_unique<zuChartData>(chartData), "test"));

        zuHandle* link = nullptr;
        ASSERT_EQ(zuLoadProfile(key_, (std::string(QV_TEST_DATA_DIR) + "/icc/collink_cmyk_to_cmyk_v2.icc").c_str(),
                                &link),
                  0)
            << ZuFwMessage(key_);
        Keep(link);
        // A profile small enough to lie whole in the stream's buffer: its
        // write fails only when the file is closed.
        zuHandle* display = nullptr;
        ASSERT_EQ(zuLoadProfile(key_, "/usr/share/color/icc/ghostscript/a98.icc", &display), 0) << ZuFwMessage(key_);
        Keep(display);

        std::vector<uint32_t> codes = {0, 1, 2, 3};
        zuUInt32List codeList{static_cast<uint32_t>(codes.size()), 0, codes.data()};
        zuHandle* model = nullptr;
        ASSERT_EQ(zuCreateTestForwardModel(key_, &codeList, &model), 0) << ZuFwMessage(key_);
        Keep(model);

        std::vector<qvStdSpectrum> solids;
        for (int k = 0; k < 4; ++k) solids.push_back(qvTestSpectrum(0.15 + 0.12 * k, 0.12, 1.3 * k));
        qvCountedPointer<qvSpectralKubelkaMunkForwardModel> km(
            new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
        km->SetPrimaries(qvTestSpectrum(0.86, 0.02, 0.0), solids);
        zuHandle* adjustable = Keep(zuNewHandle(
            std::make_unique<zuAdjustableForwardModel>(qvCountedPointer<qvSpectralForwardModel>(km)), "test"));

        qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
        srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), solids);
        qvCountedPointer<qvAscfModel> ascfModel(new qvAscfModel(4, qvDeviceSpace::CMYKSpace));
        ascfModel->SetSpectralReflectanceModel(srm);
        zuHandle* ascf =
            Keep(zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(ascfModel)), "test"));

        std::vector<double> knots;
        for (int i = 0; i <= 10; ++i) knots.insert(knots.end(), {i / 10.0, (i / 10.0) * (i / 10.0)});
        zuDoubleList knotList{2, 11, knots.data()};
        zuHandle* curve = nullptr;
        uint32_t flag = 0;
        ASSERT_EQ(zuCreateCurveByKnotPoints(key_, &knotList, nullptr, &curve, &flag), 0) << ZuFwMessage(key_);
        Keep(curve);
        zuHandle* set = nullptr;
        ASSERT_EQ(zuCreateTransferCurveSet(key_, nullptr, &set), 0) << ZuFwMessage(key_);
        Keep(set);
        zuHandle* meta = Keep(NewDictionary());
        ASSERT_EQ(zuAddDictionaryString(key_, meta, "Separation", "Cyan"), 0);
        ASSERT_EQ(zuAddTransferCurve(key_, set, meta, curve), 0) << ZuFwMessage(key_);

        writers_ = {
            {"zuSaveDictionary", [=](zuHandle* k, const char* p) { return zuSaveDictionary(k, dictionary, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadDictionary(k, p, &h), h);
             }},
            {"zuSaveChartData", [=](zuHandle* k, const char* p) { return zuSaveChartData(k, p, chart); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadChartData(k, p, &h), h);
             }},
            {"zuSaveProfile (a device link)", [=](zuHandle* k, const char* p) { return zuSaveProfile(k, link, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadProfile(k, p, &h), h);
             }},
            {"zuSaveProfile (a small display profile)",
             [=](zuHandle* k, const char* p) { return zuSaveProfile(k, display, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadProfile(k, p, &h), h);
             }},
            {"zuSaveForwardModel", [=](zuHandle* k, const char* p) { return zuSaveForwardModel(k, model, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadForwardModel(k, p, &h), h);
             }},
            {"zuSaveAdjustableForwardModel",
             [=](zuHandle* k, const char* p) { return zuSaveAdjustableForwardModel(k, adjustable, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadForwardModel(k, p, &h), h);
             },
             ZU_ERR_ARGUMENT},
            {"zuSaveCurve", [=](zuHandle* k, const char* p) { return zuSaveCurve(k, curve, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadCurve(k, p, &h), h);
             }},
            {"zuSaveTransferCurveSet", [=](zuHandle* k, const char* p) { return zuSaveTransferCurveSet(k, set, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadTransferCurveSet(k, p, &h), h);
             }},
            {"zuSaveAscf", [=](zuHandle* k, const char* p) { return zuSaveAscf(k, ascf, p); },
             [](zuHandle* k, const char* p) {
                 zuHandle* h = nullptr;
                 return ZuFwLoaded(zuLoadAscf(k, p, &h), h);
             }},
        };
    }
    void TearDown() override {
        for (zuHandle* h : kept_) zuRelease(h);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    zuHandle* NewDictionary() {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key_, &d), 0);
        return d;
    }
    zuHandle* Keep(zuHandle* h) {
        kept_.push_back(h);
        return h;
    }
    // A file of the old bytes under the writer's own folder.
    fs::path OldFile(const ZuFwWriter& w, const char* name) {
        const fs::path file = dir_ / w.name / name;
        fs::create_directories(file.parent_path());
        ZuFwWrite(file, "the old file");
        return file;
    }

    zuTestKey key_;
    fs::path dir_;
    std::vector<zuHandle*> kept_;
    std::vector<ZuFwWriter> writers_;
};

TEST_F(zuFileWriters, AProcessHeldToAFewBytesKeepsTheOldFile) {
    // Writes past 16 bytes fail with EFBIG (the signal ignored), as under a
    // quota.
    std::optional<qvFileSizeLimit> limit;
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(ZuFwFaults(
                      w, key_, dir_ / w.name, std::strerror(EFBIG),
                      [&] { ASSERT_TRUE(limit.emplace(16).Held()); }, [&] { limit.reset(); }),
                  "");
    }
}

// A forked child running work, and the end of the pipe that carries the text
// it reports (its faults, or "skip: <why>").
struct ZuFwChild {
    pid_t pid = -1;
    int report = -1;
    std::string failed;  // why no child runs
};

ZuFwChild ZuFwStartChild(const std::function<std::string()>& work) {
    ZuFwChild child;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        child.failed = std::string("no pipe: ") + std::strerror(errno) + "\n";
        return child;
    }
    child.pid = fork();
    if (child.pid < 0) {
        child.failed = std::string("no child: ") + std::strerror(errno) + "\n";
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return child;
    }
    if (child.pid == 0) {
        close(pipeEnds[0]);
        const std::string report = work();
        size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(pipeEnds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    child.report = pipeEnds[0];
    return child;
}

// What the child reported once it ended; a child that does not end normally
// is a fault itself.
std::string ZuFwChildReport(const ZuFwChild& child) {
    if (child.pid < 0) return child.failed;
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(child.report, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        report.append(buffer, static_cast<size_t>(n));
    }
    close(child.report);
    int status = 0;
    if (waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "the child ended with status " + std::to_string(status) + "\n";
    return report;
}

std::string ZuFwInChild(const std::function<std::string()>& work) { return ZuFwChildReport(ZuFwStartChild(work)); }

// work's report from a child process running as uid 65534 (no groups), in
// the folder theirs that it must reach; "skip: " and why when it cannot.
std::string ZuFwAsNobody(const fs::path& theirs, const std::function<std::string()>& work) {
    const uid_t nobody = 65534;
    return ZuFwInChild([&] {
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            return std::string("skip: no unprivileged user can be had: ") + std::strerror(errno);
        if (access(theirs.c_str(), W_OK | X_OK) != 0)
            return "skip: " + theirs.string() + " cannot be reached by uid 65534: " + std::strerror(errno);
        return work();
    });
}

// Makes this (single-threaded, forked) process the owner of a mount namespace
// of its own; an empty text, else why it cannot be.
std::string ZuFwOwnMountNamespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the user namespace's identity map cannot be written";
    } else if (unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    }
    // Nothing mounted here reaches the machine's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the namespace's mounts cannot be made private: ") + std::strerror(errno);
    return std::string();
}

TEST_F(zuFileWriters, AFullDiskKeepsTheOldFile) {
    // In a forked child, which alone sees the small disk; it sends back the
    // faults it found, or "skip: <why>" where no namespace can be had.
    const std::string report = ZuFwInChild([&] {
        std::string report;
        const std::string missing = ZuFwOwnMountNamespace();
        const fs::path disk = dir_ / "disk";
        fs::create_directories(disk);
        if (!missing.empty()) {
            report = "skip: " + missing;
        } else if (mount("qvtest", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            report = std::string("skip: no memory-backed disk can be mounted: ") + std::strerror(errno);
        } else {
            for (const ZuFwWriter& w : writers_) {
                const fs::path filler = disk / "filler";
                report += ZuFwFaults(
                    w, key_, disk / w.name, std::strerror(ENOSPC),
                    [&] {
                        // Everything the disk still holds goes to another folder.
                        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                        const std::vector<char> block(4096, 'x');
                        for (size_t size = block.size(); fd >= 0 && size > 0;) {
                            if (write(fd, block.data(), size) < 0) size /= 2;
                        }
                        if (fd >= 0) close(fd);
                    },
                    [&] { fs::remove(filler); });
                fs::remove_all(disk / w.name);
            }
            umount(disk.c_str());
        }
        return report;
    });
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

// The file a save of path left: its bytes are not old and it loads back
// (empty), else what is wrong with it.
std::string ZuFwStored(const ZuFwWriter& w, zuHandle* key, const fs::path& path, const std::string& old) {
    if (!fs::is_regular_file(path)) return path.string() + " is no file\n";
    if (ZuFwRead(path) == old) return path.string() + " still holds the old bytes\n";
    if (w.load(key, path.c_str()) != 0) return path.string() + " does not load: " + ZuFwMessage(key) + "\n";
    return "";
}

TEST_F(zuFileWriters, ALinkIsFollowedToTheFileItNamesAndAHardLinkKeepsTheOldFile) {
    const std::string old = "the old file";
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path folder = dir_ / w.name;
        fs::create_directories(folder / "real");
        ZuFwWrite(folder / "real" / "file.out", old);
        fs::create_symlink("real/file.out", folder / "link.out");
        // A second name of the same file is no link: it keeps the old file.
        fs::create_hard_link(folder / "real" / "file.out", folder / "real" / "second.out");
        ASSERT_EQ(w.save(key_, (folder / "link.out").c_str()), 0) << ZuFwMessage(key_);
        ASSERT_TRUE(fs::is_symlink(folder / "link.out"));
        EXPECT_EQ(fs::read_symlink(folder / "link.out"), "real/file.out");
        EXPECT_EQ(ZuFwStored(w, key_, folder / "real" / "file.out", old), "");
        EXPECT_EQ(ZuFwNames(folder), (std::set<std::string>{"link.out", "real"}));
        EXPECT_EQ(ZuFwRead(folder / "real" / "second.out"), old);
        EXPECT_EQ(ZuFwNames(folder / "real"), (std::set<std::string>{"file.out", "second.out"}));
    }
}

// One byte from fd within seconds; false when none came (the writer of the
// pipe ended, or took longer).
bool ZuFwAwait(int fd, int seconds) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, seconds * 1000) == 1 && read(fd, &byte, 1) == 1;
}

// A save held between the create of its new file and its rename: at its
// first rename it sends a byte on held and waits for one on release (a
// release that never comes fails the rename).
struct ZuFwHold {
    int held = -1, release = -1;
    bool done = false;
};
ZuFwHold zuFwHold;

const qvAtomicFileCalls kZuFwHoldingCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write,
    ::fchown,
    ::fsetxattr,
    ::fchmod,
    ::fsync,
    ::close,
    [](const char* from, const char* to) {
        if (!zuFwHold.done) {
            zuFwHold.done = true;
            char byte = 1;
            if (::write(zuFwHold.held, &byte, 1) != 1 || !ZuFwAwait(zuFwHold.release, 60)) {
                errno = EIO;
                return -1;
            }
        }
        return ::rename(from, to);
    },
    ::unlink,
};

TEST_F(zuFileWriters, TwoProcessesSavingOnePathAtOnceBothSucceed) {
    // For each writer, the collision made certain: a process's save is held
    // with its new file made and whole beside the old one, another process
    // saves the same path meanwhile, and then the first goes on to its
    // rename. Both succeed, and neither touches the other's new file.
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path folder = dir_ / w.name, shared = folder / "shared.out";
        fs::create_directories(folder);
        ASSERT_EQ(w.save(key_, shared.c_str()), 0) << ZuFwMessage(key_);
        int held[2], release[2];
        ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
        const ZuFwChild first = ZuFwStartChild([&] {
            alarm(120);
            close(held[0]);
            close(release[1]);
            zuFwHold = {held[1], release[0], false};
            const qvAtomicFileCallsScope holding(kZuFwHoldingCalls);
            if (w.save(key_, shared.c_str()) != 0) return "the held save: " + ZuFwMessage(key_) + "\n";
            return std::string(zuFwHold.done ? "" : "the save made no rename to hold\n");
        });
        close(held[1]);
        close(release[0]);
        if (ZuFwAwait(held[0], 60)) {
            EXPECT_EQ(ZuFwNames(folder).size(), 2u) << "the held save's new file is not beside the old one";
            EXPECT_EQ(ZuFwInChild([&] {
                          alarm(60);
                          return w.save(key_, shared.c_str()) == 0 ? std::string()
                                                                   : "the second save: " + ZuFwMessage(key_) + "\n";
                      }),
                      "");
            EXPECT_EQ(ZuFwNames(folder).size(), 2u) << "the second save took the held save's new file";
            const char go = 1;
            EXPECT_EQ(write(release[1], &go, 1), 1);
        } else {
            ADD_FAILURE() << "the first save was never held at its rename";
        }
        close(release[1]);
        EXPECT_EQ(ZuFwChildReport(first), "");
        close(held[0]);
        EXPECT_EQ(ZuFwNames(folder), std::set<std::string>{"shared.out"});
    }

    // Then a few rounds of two free-running savers for each writer's own
    // file, all started together; each reports its failures.
    constexpr int kSaves = 10;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    std::vector<ZuFwChild> savers;
    for (const ZuFwWriter& w : writers_) {
        const fs::path shared = dir_ / w.name / "shared.out";
        for (int i = 0; i < 2; ++i) {
            savers.push_back(ZuFwStartChild([&] {
                alarm(120);
                char start = 0;
                if (read(go[0], &start, 1) != 1) return std::string("no start\n");
                std::string failures;
                for (int n = 0; n < kSaves; ++n) {
                    if (w.save(key_, shared.c_str()) != 0)
                        failures += std::string(w.name) + ": " + ZuFwMessage(key_) + "\n";
                }
                return failures;
            }));
        }
    }
    const std::vector<char> starts(savers.size(), 1);
    EXPECT_EQ(write(go[1], starts.data(), starts.size()), static_cast<ssize_t>(starts.size()));
    for (const ZuFwChild& saver : savers) EXPECT_EQ(ZuFwChildReport(saver), "");
    close(go[0]);
    close(go[1]);
    // Each file is whole: the same bytes as one save alone, and it loads.
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path folder = dir_ / w.name, shared = folder / "shared.out", alone = dir_ / "alone.out";
        EXPECT_EQ(ZuFwNames(folder), std::set<std::string>{"shared.out"});
        ASSERT_EQ(w.save(key_, alone.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwRead(shared), ZuFwRead(alone));
        EXPECT_EQ(w.load(key_, shared.c_str()), 0) << ZuFwMessage(key_);
    }
}

// Saves over a read-only file and (with shut) into a folder this user cannot
// write, for each writer in a folder of its own under folder; the faults.
std::string ZuFwReadOnlyFaults(const std::vector<ZuFwWriter>& writers, zuHandle* key, const fs::path& folder,
                               bool shut) {
    std::string faults;
    const std::string old = "the old file";
    for (const ZuFwWriter& w : writers) {
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) faults += std::string(w.name) + ": " + what + "\n";
        };
        const fs::path own = folder / w.name, locked = own / "locked.out";
        fs::create_directories(own);
        ZuFwWrite(locked, old);
        chmod(locked.c_str(), 0444);
        check(w.save(key, locked.c_str()) == 0, "a read-only file is not replaced: " + ZuFwMessage(key));
        const std::string stored = ZuFwStored(w, key, locked, old);
        check(stored.empty(), stored);
        struct stat info {};
        check(stat(locked.c_str(), &info) == 0 && (info.st_mode & 07777) == 0444, "the mode was not kept");
        check(ZuFwNames(own) == std::set<std::string>{"locked.out"}, "something was left beside it");
        if (!shut) continue;

        const fs::path closed = own / "closed", open = closed / "open.out";
        fs::create_directories(closed);
        ZuFwWrite(open, old);
        chmod(open.c_str(), 0666);
        chmod(closed.c_str(), 0555);
        check(w.save(key, open.c_str()) != 0, "a file in a folder that cannot be written was replaced");
        const std::string message = ZuFwMessage(key);
        check(message.find(open.string()) != std::string::npos, "no file named in \"" + message + "\"");
        check(message.find(std::strerror(EACCES)) != std::string::npos, "no reason in \"" + message + "\"");
        check(ZuFwRead(open) == old, "the old file changed");
        check(ZuFwNames(closed) == std::set<std::string>{"open.out"}, "something was left beside it");
        chmod(closed.c_str(), 0755);
    }
    return faults;
}

TEST_F(zuFileWriters, AReadOnlyFileIsReplacedAlikeForEveryUser) {
    // As this process's user.
    EXPECT_EQ(ZuFwReadOnlyFaults(writers_, key_, dir_ / "own", false), "");
    // The same user with the permission bits counting for it (root's
    // overrides dropped), and a folder it cannot write.
    {
        const fs::path shut = dir_ / "shut";
        fs::create_directories(shut);
        ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
        const qvPermissionBitsCount bitsCount;
        if (qvPermissionBitsCount::StillWritable(shut))
            qvTestSkipRow("a folder that cannot be written: a folder at mode 555 takes new files here");
        else
            EXPECT_EQ(ZuFwReadOnlyFaults(writers_, key_, dir_ / "counted", true), "");
    }
    // Another, unprivileged user: only root can become one, and an ordinary
    // user's process was one above.
    if (geteuid() != 0) return;

    // As an unprivileged user, in a folder of its own that it reaches
    // through this test's scratch.
    const uid_t nobody = 65534;
    const fs::path theirs = dir_ / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    const std::string report =
        ZuFwAsNobody(theirs, [&] { return ZuFwReadOnlyFaults(writers_, key_, theirs, true); });
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

TEST_F(zuFileWriters, ALongNameIsSaved) {
    const std::string name(250, 'n');
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path folder = dir_ / w.name, path = folder / name;
        fs::create_directories(folder);
        ASSERT_EQ(w.save(key_, path.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwStored(w, key_, path, ""), "");
        ZuFwWrite(path, "the old file");
        ASSERT_EQ(w.save(key_, path.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwStored(w, key_, path, "the old file"), "");
        EXPECT_EQ(ZuFwNames(folder), std::set<std::string>{name});
    }
}

TEST_F(zuFileWriters, APathNamingNoFileIsRefusedBeforeAnythingIsWritten) {
    // The current folder is where an empty path would put a file.
    const fs::path here = dir_ / "here";
    fs::create_directories(here);
    const fs::path previous = fs::current_path();
    fs::current_path(here);
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        for (const std::string& path : {std::string(), (dir_ / "newdir").string() + "/",
                                        (dir_ / "newdir" / "file.out").string()}) {
            SCOPED_TRACE("\"" + path + "\"");
            EXPECT_EQ(w.save(key_, path.c_str()), w.invalidPath) << ZuFwMessage(key_);
        }
    }
    fs::current_path(previous);
    EXPECT_EQ(ZuFwNames(here), std::set<std::string>{});
    EXPECT_EQ(ZuFwNames(dir_), std::set<std::string>{"here"});
}

// A link into a folder that does not exist is a path in a missing folder.
TEST_F(zuFileWriters, ALinkIntoAMissingFolderIsRefusedAsThePathItself) {
    const fs::path links = dir_ / "links", link = links / "dangling.out";
    fs::create_directories(links);
    fs::create_symlink("../newdir/file.out", link);
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.save(key_, link.c_str()), w.invalidPath) << ZuFwMessage(key_);
    }
    EXPECT_EQ(ZuFwNames(links), std::set<std::string>{"dangling.out"});
    EXPECT_EQ(ZuFwNames(dir_), std::set<std::string>{"links"});
}

// The first write to the new file and the mode the file had then.
struct ZuFwWatch {
    int tempFd = -1;
    bool written = false;
    mode_t modeAtFirstWrite = 0;
};
ZuFwWatch zuFwWatch;

const qvAtomicFileCalls kZuFwWatchCalls = {
    [](const char* path, int flags, mode_t mode) {
        const int fd = ::open(path, flags, mode);
        if ((flags & O_EXCL) != 0) zuFwWatch.tempFd = fd;
        return fd;
    },
    [](int fd, const void* bytes, size_t size) {
        struct stat info {};
        if (fd == zuFwWatch.tempFd && !zuFwWatch.written && ::fstat(fd, &info) == 0) {
            zuFwWatch.written = true;
            zuFwWatch.modeAtFirstWrite = info.st_mode & 07777;
        }
        return ::write(fd, bytes, size);
    },
    ::fchown,
    ::fsetxattr,
    ::fchmod,
    ::fsync,
    ::close,
    ::rename,
    ::unlink,
};

// Over a private file, the new file lets nobody else in while its bytes are
// written, whatever the umask.
TEST_F(zuFileWriters, ThePrivateFilesNewBytesAreNeverReadableByOthers) {
    struct Umask {
        const mode_t previous = ::umask(022);
        ~Umask() { ::umask(previous); }
    } const umask;
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path file = OldFile(w, "private.out");
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        zuFwWatch = ZuFwWatch();
        {
            const qvAtomicFileCallsScope watched(kZuFwWatchCalls);
            ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
        }
        ASSERT_TRUE(zuFwWatch.written) << "no write to a new file was seen";
        EXPECT_EQ(zuFwWatch.modeAtFirstWrite & ~0600u, 0u) << std::oct << zuFwWatch.modeAtFirstWrite;
        EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

// A pipe without a reader and a device are refused before they are opened,
// within seconds, and stay what they were. Each save runs in a child that
// an alarm ends, so a save that blocks fails its row.
TEST_F(zuFileWriters, APipeAndADeviceAreRefusedAndLeftAsTheyWere) {
    const bool device = geteuid() == 0;
    for (const ZuFwWriter& w : writers_) {
        const fs::path folder = dir_ / w.name, pipe = folder / "pipe.out", node = folder / "device.out";
        fs::create_directories(folder);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        std::vector<fs::path> nodes = {pipe};
        // A node for the device that discards what is written to it.
        if (device) {
            ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
            nodes.push_back(node);
        }
        for (const fs::path& path : nodes) {
            SCOPED_TRACE(std::string(w.name) + " " + path.filename().string());
            struct stat before {}, after {};
            ASSERT_EQ(lstat(path.c_str(), &before), 0);
            EXPECT_EQ(ZuFwInChild([&] {
                          alarm(10);
                          const int32_t status = w.save(key_, path.c_str());
                          return status == w.invalidPath
                                     ? std::string()
                                     : "status " + std::to_string(status) + ": " + ZuFwMessage(key_) + "\n";
                      }),
                      "");
            ASSERT_EQ(lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(ZuFwNames(folder).size(), nodes.size()) << "something was left beside the nodes";
    }
    if (!device) GTEST_SKIP() << "the pipes were refused; only root makes a device node to save over";
}

// Root saving over another user's file keeps its owner, group and mode.
TEST_F(zuFileWriters, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root saves over another user's file";
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path file = OldFile(w, "theirs.out");
        ASSERT_EQ(chown(file.c_str(), 65534, 50), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(file.c_str(), 0660), 0);
        ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 50u);
        EXPECT_EQ(info.st_mode & 07777, 0660u);
    }
}

// An access list as its attribute holds it: version 2, then tag,
// permissions and id of each entry, little-endian: owner rw, user 1 rw,
// group r, mask rw, others none.
const unsigned char kZuFwAccessList[] = {2,    0,    0,    0, 0x01, 0,    6,    0,    0xff, 0xff, 0xff, 0xff, 0x02, 0, 6,
                                         0,    1,    0,    0, 0,    0x04, 0,    4,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
                                         6,    0,    0xff, 0xff, 0xff, 0xff, 0x20, 0,    0,    0,    0xff, 0xff, 0xff, 0xff};

// A file's access list (here a named entry letting uid 1 read and write)
// stays with the file.
TEST_F(zuFileWriters, AnAccessListIsKept) {
    const char* const name = "system.posix_acl_access";
    const auto& list = kZuFwAccessList;
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path file = OldFile(w, "listed.out");
        if (setxattr(file.c_str(), name, list, sizeof list, 0) != 0)
            GTEST_SKIP() << dir_ << " takes no access list: " << std::strerror(errno);
        std::vector<char> before(256), after(256);
        const ssize_t listed = getxattr(file.c_str(), name, before.data(), before.size());
        ASSERT_GT(listed, 0);
        before.resize(static_cast<size_t>(listed));
        ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
        const ssize_t kept = getxattr(file.c_str(), name, after.data(), after.size());
        after.resize(kept > 0 ? static_cast<size_t>(kept) : 0);
        EXPECT_EQ(after, before) << "the access list was not kept";
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0660u);
    }
}

// A file with no access list of its own, in a folder whose default list
// names uid 1: the replacement grants uid 1 nothing, as the old file did.
TEST_F(zuFileWriters, AFolderDefaultListGivesTheReplacementNothingTheOldFileDidNotGrant) {
    const auto& list = kZuFwAccessList;
    for (const ZuFwWriter& w : writers_) {
        SCOPED_TRACE(w.name);
        const fs::path file = OldFile(w, "unlisted.out");
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        if (setxattr(file.parent_path().c_str(), "system.posix_acl_default", list, sizeof list, 0) != 0)
            GTEST_SKIP() << dir_ << " takes no default access list: " << std::strerror(errno);
        ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
        EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
        EXPECT_LT(getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), 0)
            << "the replacement took the folder's default list";
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

// The system's calls with one of them refused with error, for the saves
// that take the default table.
struct ZuFwRefusal {
    const char* call = "";
    int error = 0;
};
ZuFwRefusal zuFwRefusal;

int ZuFwRefused(const char* call) {
    if (std::strcmp(zuFwRefusal.call, call) != 0) return 0;
    errno = zuFwRefusal.error;
    return -1;
}

const qvAtomicFileCalls kZuFwRefusingCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write,
    [](int fd, uid_t owner, gid_t group) { return ZuFwRefused("fchown") ? -1 : ::fchown(fd, owner, group); },
    [](int fd, const char* name, const void* value, size_t size, int flags) {
        return ZuFwRefused("fsetxattr") ? -1 : ::fsetxattr(fd, name, value, size, flags);
    },
    ::fchmod,
    ::fsync,
    ::close,
    ::rename,
    ::unlink,
};

// What a save cannot keep it gives up on the side of less: an access list
// the file system will not set leaves the owning group what the list granted
// it (here nothing), not the list's mask; root's change of the owner refused
// fails the save and keeps the old file.
TEST_F(zuFileWriters, WhatCannotBeKeptIsGivenUpOnTheSideOfLess) {
    // Owner rw, user 1 rw, group none, mask rw, others none.
    const unsigned char list[] = {2,    0, 0, 0,    0x01, 0, 6,    0, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 6,
                                  0,    1, 0, 0,    0,    0x04, 0, 0, 0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
                                  6,    0, 0xff, 0xff, 0xff, 0xff, 0x20, 0, 0, 0,    0xff, 0xff, 0xff, 0xff};
    const bool root = geteuid() == 0;
    for (const ZuFwWriter& w : writers_) {
        for (const int error : {EPERM, ENOTSUP}) {
            SCOPED_TRACE(std::string(w.name) + ", the access list refused with " + std::strerror(error));
            const fs::path file = OldFile(w, "listed.out");
            if (root) { ASSERT_EQ(chown(file.c_str(), 0, 50), 0) << std::strerror(errno); }
            if (setxattr(file.c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0)
                GTEST_SKIP() << dir_ << " takes no access list: " << std::strerror(errno);
            struct stat before {}, after {};
            ASSERT_EQ(stat(file.c_str(), &before), 0);
            ASSERT_EQ(before.st_mode & 07777, 0660u);
            zuFwRefusal = {"fsetxattr", error};
            {
                const qvAtomicFileCallsScope refusing(kZuFwRefusingCalls);
                ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
            }
            EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
            ASSERT_EQ(stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, 0600u) << std::oct << (after.st_mode & 07777);
            EXPECT_LT(getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), 0);
            EXPECT_EQ(ZuFwNames(file.parent_path()), std::set<std::string>{"listed.out"});
        }
        if (!root) continue;
        SCOPED_TRACE(std::string(w.name) + ", root's change of the owner refused");
        const fs::path file = OldFile(w, "theirs.out");
        ASSERT_EQ(chown(file.c_str(), 1, 50), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        zuFwRefusal = {"fchown", EPERM};
        int32_t status = 0;
        {
            const qvAtomicFileCallsScope refusing(kZuFwRefusingCalls);
            status = w.save(key_, file.c_str());
        }
        const std::string message = ZuFwMessage(key_);
        EXPECT_NE(status, 0) << "a save that could not keep the owner reported success";
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(EPERM)), std::string::npos) << message;
        EXPECT_EQ(ZuFwRead(file), "the old file");
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1u);
        EXPECT_EQ(info.st_gid, 50u);
        EXPECT_EQ(ZuFwNames(file.parent_path()), (std::set<std::string>{"listed.out", "theirs.out"}));
    }
    zuFwRefusal = {};
    if (!root) GTEST_SKIP() << "the owner's row needs root, who may give a file to another user";
}

// The set-user-ID, set-group-ID and sticky bits never pass to the new file.
// A user who replaces another user's file in a folder of its own, outside
// that file's group, gives the new file's group nothing, and the others,
// among whom the old group's members now fall, only what the old file gave
// both its group and its others.
TEST_F(zuFileWriters, SpecialBitsAreDroppedAndAGroupThatCannotBeKeptGetsNothing) {
    for (const ZuFwWriter& w : writers_) {
        for (const auto& [before, after] : {std::pair<mode_t, mode_t>{04755, 0755}, {02775, 0775}, {01644, 0644}}) {
            SCOPED_TRACE(std::string(w.name) + " " + std::to_string(before));
            const fs::path file = OldFile(w, "special.out");
            ASSERT_EQ(chmod(file.c_str(), before), 0);
            ASSERT_EQ(w.save(key_, file.c_str()), 0) << ZuFwMessage(key_);
            EXPECT_EQ(ZuFwStored(w, key_, file, "the old file"), "");
            struct stat info {};
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, after) << std::oct << (info.st_mode & 07777);
        }
    }
    if (geteuid() != 0) GTEST_SKIP() << "the rows of another user's file need root to make it";

    const uid_t nobody = 65534;
    const fs::path theirs = dir_ / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    struct Row {
        uid_t owner;
        mode_t mode;
    };
    const Row rows[] = {{1, 0604}, {0, 0660}};
    std::vector<fs::path> files;
    for (const ZuFwWriter& w : writers_) {
        for (const Row& row : rows) {
            const fs::path file = theirs / (std::string(w.name) + " " + std::to_string(row.owner) + ".out");
            ZuFwWrite(file, "the old file");
            ASSERT_EQ(chown(file.c_str(), row.owner, 50), 0) << std::strerror(errno);
            ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
            files.push_back(file);
        }
    }
    const std::string report = ZuFwAsNobody(theirs, [&] {
        std::string faults;
        size_t at = 0;
        for (const ZuFwWriter& w : writers_)
            for (size_t row = 0; row < std::size(rows); ++row, ++at)
                if (w.save(key_, files[at].c_str()) != 0)
                    faults += files[at].string() + ": " + ZuFwMessage(key_) + "\n";
        return faults;
    });
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_NE(ZuFwRead(file), "the old file");
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << (info.st_mode & 07777);
    }
}

// A user outside the group of another user's file that has an access list
// (its owning group rw) keeps the list, but the list's entry for the owning
// group, now the caller's own group, grants nothing: the old group's access
// does not pass to the caller's group.
TEST_F(zuFileWriters, AnAccessListsGroupEntryDoesNotPassToAGroupThatCannotBeKept) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's file";
    const uid_t nobody = 65534;
    const fs::path theirs = dir_ / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    // Owner rw, user 2 r, group rw, mask rw, others r.
    const unsigned char before[] = {2,    0, 0, 0,    0x01, 0,    6,    0,    0xff, 0xff, 0xff, 0xff, 0x02, 0, 4,
                                    0,    2, 0, 0,    0,    0x04, 0,    6,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
                                    6,    0, 0xff, 0xff, 0xff, 0xff, 0x20, 0, 4, 0,    0xff, 0xff, 0xff, 0xff};
    // The same with the group's entry emptied.
    std::vector<char> after(std::begin(before), std::end(before));
    after[22] = 0;
    std::vector<fs::path> files;
    for (const ZuFwWriter& w : writers_) {
        const fs::path file = theirs / (std::string(w.name) + " listed.out");
        ZuFwWrite(file, "the old file");
        ASSERT_EQ(chown(file.c_str(), 1, 50), 0) << std::strerror(errno);
        if (setxattr(file.c_str(), "system.posix_acl_access", before, sizeof before, 0) != 0)
            GTEST_SKIP() << dir_ << " takes no access list: " << std::strerror(errno);
        files.push_back(file);
    }
    const std::string report = ZuFwAsNobody(theirs, [&] {
        std::string faults;
        for (size_t at = 0; at < files.size(); ++at)
            if (writers_[at].save(key_, files[at].c_str()) != 0)
                faults += files[at].string() + ": " + ZuFwMessage(key_) + "\n";
        return faults;
    });
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
    for (size_t at = 0; at < files.size(); ++at) {
        SCOPED_TRACE(writers_[at].name);
        EXPECT_EQ(ZuFwStored(writers_[at], key_, files[at], "the old file"), "");
        struct stat info {};
        ASSERT_EQ(stat(files[at].c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
        EXPECT_EQ(info.st_mode & 07777, 0664u) << std::oct << (info.st_mode & 07777);
        std::vector<char> list(256);
        const ssize_t size = getxattr(files[at].c_str(), "system.posix_acl_access", list.data(), list.size());
        list.resize(size > 0 ? static_cast<size_t>(size) : 0);
        EXPECT_EQ(list, after) << "the access list does not keep the old group out";
    }
}

// A path below a folder the caller cannot enter is refused with the
// system's reason, as a closed folder itself is: for this process's user
// with the permission bits counting for it (root's overrides dropped), and,
// where root can become one, for the unprivileged user 65534.
TEST_F(zuFileWriters, APathBelowAClosedFolderIsRefusedWithTheSystemsReason) {
    const uid_t nobody = 65534;
    const fs::path closed = dir_ / "closed", below = closed / "below", file = below / "file.out";
    fs::create_directories(below);
    ASSERT_EQ(chmod(below.c_str(), 0777), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    const auto refusals = [&] {
        std::string faults;
        for (const ZuFwWriter& w : writers_) {
            const int32_t status = w.save(key_, file.c_str());
            const std::string message = ZuFwMessage(key_);
            if (status == 0) faults += std::string(w.name) + ": a file below a closed folder was saved\n";
            if (message.find(file.string()) == std::string::npos ||
                message.find(std::strerror(EACCES)) == std::string::npos)
                faults += std::string(w.name) + ": no file or reason in \"" + message + "\"\n";
        }
        return faults;
    };
    {
        const qvPermissionBitsCount bitsCount;
        struct stat info {};
        if (stat(below.c_str(), &info) == 0)
            qvTestSkipRow("this user's row: a folder at mode 000 can be entered here");
        else
            EXPECT_EQ(refusals(), "");
    }
    if (geteuid() == 0) {
        const std::string report = ZuFwInChild([&] {
            alarm(60);
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0)
                return std::string("skip: no unprivileged user can be had: ") + std::strerror(errno);
            if (access(dir_.c_str(), X_OK) != 0)
                return "skip: " + dir_.string() + " cannot be reached by uid 65534: " + std::strerror(errno);
            return refusals();
        });
        if (report.rfind("skip: ", 0) == 0) qvTestSkipRow("uid 65534's row: " + report.substr(6));
        else EXPECT_EQ(report, "");
    }
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    EXPECT_EQ(ZuFwNames(below), std::set<std::string>{});
}

}  // namespace
