// The command-line front on a real display: a monitor of /sys/class/drm
// (a faked tree, mounted over /sys/class in a private mount namespace) can
// be neither checked nor calibrated here, and the front says so before any
// work instead of failing at the end of a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

extern char** environ;

namespace {

struct RealDisplayRun {
    int status = -1;
    std::string output;
};

// Runs args with the faked tree over /sys/class in a mount namespace of its
// own; status -1 when the namespace or the mount cannot be made here.
RealDisplayRun RealDisplaySpawn(const std::string& root, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  "mount --bind \"$0\" /sys/class || exit 125; exec \"$@\"", root + "/class"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<std::string> env = {"HOME=" + root + "/home", "QORVEL_SYSTEM_ROOT=" + root + "/system",
                                    "QORVEL_SYSLOG_FILE=" + root + "/syslog.txt", "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0)
            env.push_back(*e);
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    RealDisplayRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) && WEXITSTATUS(status) != 125 ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(CalibratorRealDisplay, CheckAndCalibrateRefuseADisplayTheyCannotDrive) {
    std::string pattern = qvTestTempPattern("qvrealdisplay.XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    // One connected monitor with an EDID, as the kernel shows it.
    const std::string connector = root + "/class/drm/card0-DP-1";
    std::filesystem::create_directories(connector);
    std::filesystem::create_directories(root + "/home");
    std::ofstream(connector + "/status") << "connected\n";
    qvpSimPanelConfig config;
    config.name = "Proof 27";
    config.serial = "PR0027";
    const std::vector<uint8_t> edid = qvpSimPanelEDID(config);
    std::ofstream(connector + "/edid", std::ios::binary)
        .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));

    if (RealDisplaySpawn(root, {"true"}).status != 0) {
        std::filesystem::remove_all(root);
        GTEST_SKIP() << "a private mount over /sys/class cannot be made here (unshare --mount needs the right to "
                        "mount)";
    }
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"--yes", "check"}},
        {{"--yes", "--sim-instrument", "i1pro", "calibrate"}},
        {{"--yes", "--sim-instrument", "i1display3", "check", "--system"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {QV_CALIBRATE_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const RealDisplayRun run = RealDisplaySpawn(root, args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("qorvel-calibrate: display 1 cannot be driven here: the Linux display backend "
                                  "shows no patches and sets no video tables"),
                  std::string::npos)
            << run.output;
        // Refused before any work: no run started, nothing written.
        EXPECT_EQ(run.output.find("Checking display"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Calibrating display"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("could not be confirmed"), std::string::npos) << run.output;
        for (const char* folder : {"/home/.local/share/icc", "/home/.config/Solvane Zuvevur", "/home/Library"})
            EXPECT_FALSE(std::filesystem::exists(root + folder)) << folder;
    }
    std::filesystem::remove_all(root);
}
