// The support of the command-line front's tests: the front driven as a
// process in a scratch home, with a simulated display set described by a
// file, a simulated instrument and a scripted operator; the exit status and
// the output of each run, and the checks of the files it leaves.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SLXSettingsStores.h"
#include "qvpDisplay.h"
#include "qvpPlist.h"
#include "qvpSimPanel.h"
#include "qvPermissionBits.h"
#include "qvTestSkip.h"
#include "qvTestTempFolder.h"

extern char** environ;

// One step of the user at a terminal (DriveAtATerminal): once one of the
// texts in after shows (none: at once), typed is typed, or signal sent to
// the program, or (a fault) the output marked with fault and the program
// killed.
struct CliTerminalStep {
    std::vector<std::string> after;
    std::string typed;
    int signal = 0;
    std::string fault;

    static CliTerminalStep Typing(std::vector<std::string> after, std::string typed) {
        CliTerminalStep step;
        step.after = std::move(after);
        step.typed = std::move(typed);
        return step;
    }
    static CliTerminalStep Signalling(std::vector<std::string> after, int signal) {
        CliTerminalStep step;
        step.after = std::move(after);
        step.signal = signal;
        return step;
    }
    static CliTerminalStep Failing(std::vector<std::string> after, std::string fault) {
        CliTerminalStep step;
        step.after = std::move(after);
        step.fault = std::move(fault);
        return step;
    }
};

struct CliTestRun {
    int status = -1;  // the exit status; 128 + n for a signal
    std::string output;
    std::string errors;  // standard error, where the run keeps it apart (else in output)
};

// The room the write-th write of file asked for its save, as the write-cut
// hook's log (QV_CUT_LOG) of a run that refused none tells it: the last room
// logged before that write, counted among the rooms of its length (the
// saves another thread makes meanwhile ask rooms of other lengths), and the
// length (QV_CUT_AT and QV_CUT_ROOM_LENGTH of a run that refuses it). at is 0
// where the run wrote file fewer times, or asked no room before.
struct CliRoomOfWrite {
    int at = 0;
    std::string length;
};
inline CliRoomOfWrite CliRoomOfWriteIn(const std::string& log, const std::string& file, int write = 1) {
    std::map<std::string, int> rooms;
    CliRoomOfWrite last;
    int writes = 0;
    std::ifstream counted(log);
    for (std::string line; std::getline(counted, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        if (line.compare(0, space, "room") == 0) {
            last.length = line.substr(line.rfind(' ') + 1);
            last.at = ++rooms[last.length];
        } else if (line.compare(space + 1, std::string::npos, file) == 0 && ++writes == write) {
            return last;
        }
    }
    return {};
}

class CalibratorCommandLineTest : public ::testing::Test {
protected:
    // Each case's scratch is made anew at one path for the whole process
    // (see ProcessFolder), private to the user running the tests as a
    // folder of its own in /tmp would be.
    void SetUp() override {
        ASSERT_FALSE(ProcessFolder().empty()) << "no folder of the process could be made in /tmp";
        root = ProcessFolder() + "/scratch";
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        // A scratch a case could not remove is moved aside, out of the way.
        if (std::filesystem::exists(root, ignored)) {
            static int setAside = 0;
            std::filesystem::rename(root, ProcessFolder() + "/left." + std::to_string(++setAside), ignored);
        }
        ASSERT_TRUE(std::filesystem::create_directory(root)) << root;
        ASSERT_EQ(::chmod(root.c_str(), 0700), 0) << root;
        std::filesystem::create_directories(root + "/home");
        displaysFile = root + "/displays.plist";
        WriteDisplay(1.0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The folder of the process's scratches, made in /tmp on first use and
    // removed when the process ends: each case's scratch at one path in it
    // (so a calibrated home copied from one case to another names the
    // files the calibration made, as it was made there) and the calibrated
    // homes kept aside. Any user may pass through it to a scratch made
    // theirs (AsAnOrdinaryUser).
    static const std::string& ProcessFolder() {
        static const std::string* const folder = [] {
            std::string pattern = qvTestTempPattern("qvclitest.XXXXXX");
            auto* made = new std::string(::mkdtemp(pattern.data()) ? pattern : "");
            if (!made->empty()) {
                ::chmod(made->c_str(), 0711);
                std::atexit([] {
                    std::error_code ignored;
                    std::filesystem::remove_all(ProcessFolder(), ignored);
                });
            }
            return made;
        }();
        return *folder;
    }

    // The least room of address space, in steps of 8 MB, that the
    // calibrator and its libraries are loaded in, its help or its words of
    // memory refused (0 where none up to 512 MB is): below it no run reaches
    // the program (the loader names a library it cannot map, or ends by a
    // signal), however it is built (an unoptimised calibrator takes half as
    // much again). Found once for the process: it is the program's.
    int LoadedInMegabytes() {
        static int loaded = -1;
        for (int megabytes = 8; loaded < 0 && megabytes <= 512; megabytes += 8) {
            const std::string said =
                Run({"--help"}, {}, nullptr, {"/usr/bin/prlimit", "--as=" + std::to_string(uint64_t(megabytes) << 20)})
                    .output;
            if (Has(said, "usage: qorvel-calibrate") || Has(said, "qorvel-calibrate: not enough memory to go on"))
                loaded = megabytes;
        }
        return loaded < 0 ? (loaded = 0) : loaded;
    }

    // A first calibration of the scratch as the case has set it up, made
    // once per process for each starting point (the scratch's files, the
    // run's arguments and environment) and kept aside: a later case that
    // starts from the same point gets a copy of the calibrated scratch in
    // place of the run. The answer is the calibration's run (its status and
    // output name the same scratch path). A calibration that fails is not
    // kept, so each case that starts there runs it and sees it fail.
    CliTestRun CalibratedOnce(const std::vector<std::string>& args) {
        struct Calibrated {
            std::string folder;
            CliTestRun run;
        };
        static std::map<std::string, Calibrated>* const kept = new std::map<std::string, Calibrated>;
        const std::string point = StartingPoint(args);
        if (const auto it = kept->find(point); it != kept->end()) {
            std::error_code failed;
            for (std::filesystem::directory_iterator entry(root, failed), end; !failed && entry != end;
                 entry.increment(failed))
                if (std::filesystem::remove_all(entry->path(), failed) == static_cast<std::uintmax_t>(-1)) break;
            if (!failed)
                std::filesystem::copy(it->second.folder, root,
                                      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                                      failed);
            if (failed) {
                ADD_FAILURE() << "the calibrated scratch " << it->second.folder << " could not be copied to " << root
                              << ": " << failed.message();
                return CliTestRun{};
            }
            return it->second.run;
        }
        const CliTestRun run = Run(args);
        if (run.status != 0) return run;
        const std::string folder = ProcessFolder() + "/calibrated." + std::to_string(kept->size() + 1);
        std::error_code failed;
        std::filesystem::copy(root, folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              failed);
        if (!failed) kept->emplace(point, Calibrated{folder, run});
        return run;
    }

    // What a run starts from: its arguments and environment, the mode mask
    // it makes files with, and every file and folder of the scratch,
    // profiles without the date they were made and their ID (a case's own
    // display profile is made anew, the same to the second or not).
    std::string StartingPoint(const std::vector<std::string>& args) const {
        std::string point;
        auto add = [&point](const std::string& part) { point += std::to_string(part.size()) + ":" + part; };
        for (const auto& a : args) add(a);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        add(std::to_string(mask));
        add(withSystemRoot ? "system root" : "no system root");
        for (const auto& e : extraEnvironment) add(e);
        add(calibrateProgram);
        add(separateErrors ? "separate errors" : "");
        for (auto [name, bytes] : TreeContents(root)) {
            if (bytes.size() >= 128 && bytes.compare(36, 4, "acsp") == 0) {
                bytes.replace(24, 12, 12, '\0');
                bytes.replace(84, 16, 16, '\0');
            }
            add(name);
            add(bytes);
        }
        return point;
    }

    // A panel with a D50 native white, pure power-law channels and no flare,
    // and a matrix/TRC profile that describes it exactly, made its profile;
    // blueGain below 1 drifts the panel away from that profile; panelKeys
    // are more settings of the panel.
    void WriteDisplay(double blueGain, const std::string& panelKeys = "") {
        qvpSimPanelConfig c;
        c.whiteX = 0.3457;
        c.whiteY = 0.3585;
        for (int i = 0; i < 3; ++i) c.blackOffset[i] = 0.0;
        c.flare = 0.0;
        qvpSimPanel panel(c);
        cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
        cmsCIExyYTRIPLE primaries;
        cmsCIExyY* p[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
        for (int k = 0; k < 3; ++k) {
            double rgb[3] = {0, 0, 0}, xyz[3];
            rgb[k] = 1.0;
            panel.XYZ(rgb, xyz);
            const double sum = xyz[0] + xyz[1] + xyz[2];
            *p[k] = {xyz[0] / sum, xyz[1] / sum, 1.0};
        }
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        ASSERT_TRUE(profile && cmsSaveProfileToFile(profile, (root + "/display.icc").c_str()));
        cmsCloseProfile(profile);
        cmsFreeToneCurve(gamma);
        std::ofstream plist(root + "/displays.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Displays</key><array>"
              << "<dict><key>ID</key><integer>1</integer><key>Main</key><true/>"
              << "<key>Profile</key><string>" << root << "/display.icc</string><key>Panel</key><dict>"
              << "<key>WhiteX</key><real>0.3457</real><key>WhiteY</key><real>0.3585</real>"
              << "<key>BlackOffset</key><array><real>0</real><real>0</real><real>0</real></array>"
              << "<key>Flare</key><real>0</real><key>PixelsWide</key><integer>320</integer>"
              << "<key>PixelsHigh</key><integer>200</integer><key>StateFile</key><string>state.plist</string>"
              << panelKeys << "</dict></dict></array></dict></plist>\n";
        if (blueGain != 1.0) {
            // The panel's kept state: the blue channel's gain lowered.
            std::ofstream state(root + "/state.plist");
            state << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  << "<key>Gains</key><array><real>1</real><real>1</real><real>" << blueGain << "</real></array>"
                  << "</dict></plist>\n";
        }
    }

    // The user's folders of the runs, all in the scratch home.
    std::vector<std::pair<std::string, std::string>> UserFolders() const {
        return {{"HOME", root + "/home"},
                {"XDG_DATA_HOME", root + "/home/xdg"},
                {"XDG_CONFIG_HOME", root + (doubledSeparator ? "/home//.config" : "/home/.config")},
                {"XDG_STATE_HOME", root + "/home/.local/state"}};
    }

    // The settings folder the program uses: the path helper's answer for
    // the runs' environment.
    std::string SettingsFolder() const {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const auto& [name, value] : UserFolders()) {
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        const std::string folder = SLXSettingsFolder();
        for (const auto& [name, old] : saved) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        return folder;
    }
    std::string ProfileFolder() const { return root + "/home/xdg/icc"; }

    // Runs the program with the scratch environment; onLine sees each line
    // of its output as it comes, with the child's id. wrapper, when given,
    // is the command that runs the program (its arguments follow). A run
    // that has not ended within runTimeLimit (a lock never released, a wait
    // without end) is killed, with its process group, and fails the test.
    CliTestRun Run(std::vector<std::string> args, const std::vector<std::string>& operatorLines = {},
                   const std::function<void(const std::string&, pid_t)>& onLine = nullptr,
                   std::vector<std::string> wrapper = {}) {
        if (!operatorLines.empty()) {
            std::ofstream script(root + "/operator.txt");
            for (const auto& line : operatorLines) script << line << "\n";
            args.insert(args.begin(), {"--operator", root + "/operator.txt"});
        }
        std::vector<std::string> env = {"QORVEL_DISPLAYS=" + displaysFile,
                                        "QORVEL_SYSLOG_FILE=" + root + "/syslog.txt", "PATH=/usr/bin:/bin"};
        if (withSystemRoot) env.push_back("QORVEL_SYSTEM_ROOT=" + root + "/system");
        for (const auto& [name, value] : UserFolders()) env.push_back(name + "=" + value);
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0 ||
                std::string(*e).rfind("TSAN_OPTIONS=", 0) == 0)
                env.push_back(*e);
        std::string program = calibrateProgram;
        if (!wrapper.empty()) {
            args.insert(args.begin(), program);
            args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
            program = wrapper.front();
        }
        std::vector<char*> argv{program.data()}, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        CliTestRun run;
        if (::pipe(out) != 0) return run;
        // A small pipe holds the program at its next line while onLine runs.
        if (smallPipe || signalWhileWriting != 0) ::fcntl(out[0], F_SETPIPE_SZ, 4096);
        // A paused reader: the pipe is full before the program starts (its
        // first write of the output waits), marked lines that are taken off
        // the output again.
        size_t filled = 0;
        if (signalWhileWriting != 0) {
            const int flags = ::fcntl(out[1], F_GETFL);
            ::fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
            const std::string filler = std::string(63, '#') + "\n";
            for (ssize_t n; (n = ::write(out[1], filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
            ::fcntl(out[1], F_SETFL, flags);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string errorFile = root + "/stderr.txt";
        if (separateErrors) posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child starts with no signal blocked and the cancelling ones at
        // their defaults.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, interrupt;
        sigemptyset(&none);
        sigemptyset(&interrupt);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupt, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &interrupt);
        // A process group of its own, so a run past its time is killed whole.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            return run;
        }
        std::string pending;
        char buffer[4096];
        ssize_t n = 0;
        const auto deadline = std::chrono::steady_clock::now() + runTimeLimit;
        bool late = false;
        if (signalWhileWriting != 0) {
            if (WaitUntilWritingTo(pid, out[0], deadline)) {
                ::kill(pid, signalWhileWriting);
                // Read only once the signal is taken: the write it woke
                // meets the pipe still full, as a paused reader leaves it
                // (a reader that took the lines at once could let the
                // write end before the signal is taken).
                WaitUntilTaken(pid, signalWhileWriting, deadline);
            } else {
                ADD_FAILURE() << "the run never waited to write its output to the paused reader";
            }
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd ready = {out[0], POLLIN, 0};
            const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) : 0;
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                if (left.count() > 0) continue;
                late = true;
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                break;
            }
            if ((n = ::read(out[0], buffer, sizeof(buffer))) <= 0) break;
            run.output.append(buffer, static_cast<size_t>(n));
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (onLine) onLine(pending.substr(0, end), pid);
        }
        ::close(out[0]);
        run.output.erase(0, std::min(filled, run.output.size()));
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        if (late) {
            std::string line;
            for (const auto& a : argv)
                if (a) line += std::string(" ") + a;
            ADD_FAILURE() << "the run" << line << " had not ended after "
                          << std::chrono::duration_cast<std::chrono::seconds>(runTimeLimit).count()
                          << " s and was killed; its output:\n"
                          << run.output;
        }
        if (separateErrors) {
            run.errors = FileBytes(errorFile);
        }
        return run;
    }

    // Whether one of the process's threads is in a write to the pipe whose
    // read end is given (the pipe full, so it waits there), as the kernel
    // tells it (/proc/<pid>/task/<tid>/syscall); looked at until the deadline
    // or the process's end.
    static bool WaitUntilWritingTo(pid_t pid, int pipeReadEnd, std::chrono::steady_clock::time_point deadline) {
        struct stat pipeInfo;
        if (::fstat(pipeReadEnd, &pipeInfo) != 0) return false;
        const std::string pipeName = "pipe:[" + std::to_string(pipeInfo.st_ino) + "]";
        const std::string process = "/proc/" + std::to_string(pid);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code gone;
            for (std::filesystem::directory_iterator task(process + "/task", gone), end; !gone && task != end;
                 task.increment(gone)) {
                std::istringstream call(FileBytes(task->path() / "syscall"));
                long number = -1;
                std::string fd;
                if (!(call >> number >> fd) || number != SYS_write) continue;
                char target[64] = {};
                const std::string link = process + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
                if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0 && pipeName == target) return true;
            }
            // Ended (or never started): it waits for nothing.
            const std::string state = FileBytes(process + "/stat");
            const size_t after = state.rfind(')');
            if (state.empty() || (after != std::string::npos && state.compare(after, 3, ") Z") == 0)) return false;
            ::usleep(2000);
        }
        return false;
    }
    // Waits until a signal sent to the process is no longer pending for it
    // (ShdPnd of /proc/<pid>/status), its handler called, or the deadline.
    static void WaitUntilTaken(pid_t pid, int signal, std::chrono::steady_clock::time_point deadline) {
        const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string status = FileBytes(statusFile);
            const size_t at = status.find("\nShdPnd:");
            if (at == std::string::npos) return;
            const unsigned long long pending = std::strtoull(status.c_str() + at + 8, nullptr, 16);
            if ((pending & (1ull << (signal - 1))) == 0) return;
            ::usleep(1000);
        }
    }
    // Whether a thread's system call can be seen here (/proc/<pid>/syscall).
    static bool SystemCallsSeen() {
        std::istringstream call(FileBytes("/proc/self/syscall"));
        long number = -1;
        return static_cast<bool>(call >> number);
    }

    // Runs the program on a pseudo-terminal (Python's pty, the output passed
    // on once the program ends) and acts as the user there, step by step:
    // each step waits until one of its texts shows in the output after what
    // the step before waited for (no text: at once), then types its text,
    // sends its signal to the program, or (fault) marks the output with its
    // fault and kills the program. A run that has not ended two minutes on
    // is killed, and its output says so.
    CliTestRun DriveAtATerminal(const std::vector<std::string>& args, const std::vector<CliTerminalStep>& steps) {
        static const char* const kTerminal =
            "import os, pty, select, signal, sys, time\n"
            "args, steps = sys.argv[1:], []\n"
            "while args[0] != '--':\n"
            "    n = int(args[0])\n"
            "    steps.append(([t.encode() for t in args[1:1 + n]], args[1 + n], args[2 + n]))\n"
            "    args = args[3 + n:]\n"
            "pid, fd = pty.fork()\n"
            "if pid == 0:\n"
            "    os.execv(args[1], args[1:])\n"
            "out, seen, deadline = b'', 0, time.time() + 120\n"
            "def kill(sig):\n"
            "    try:\n"
            "        os.kill(pid, sig)\n"
            "    except ProcessLookupError:\n"
            "        pass\n"
            "def act():\n"
            "    global out, seen\n"
            "    while steps:\n"
            "        texts, kind, value = steps[0]\n"
            "        if texts:\n"
            "            found = [(out.find(t, seen), len(t)) for t in texts if out.find(t, seen) >= 0]\n"
            "            if not found:\n"
            "                return\n"
            "            at, length = min(found)\n"
            "            seen = at + length\n"
            "        steps.pop(0)\n"
            "        if kind == 'type':\n"
            "            os.write(fd, value.encode())\n"
            "        elif kind == 'signal':\n"
            "            kill(int(value))\n"
            "        else:\n"
            "            out += b'\\n' + value.encode() + b'\\n'\n"
            "            kill(signal.SIGKILL)\n"
            "act()\n"
            "while True:\n"
            "    left = deadline - time.time()\n"
            "    if left <= 0 or not select.select([fd], [], [], left)[0]:\n"
            "        out += b'\\n(the run had not ended within two minutes and was killed)\\n'\n"
            "        kill(signal.SIGKILL)\n"
            "        break\n"
            "    try:\n"
            "        data = os.read(fd, 4096)\n"
            "    except OSError:\n"
            "        break\n"
            "    if not data:\n"
            "        break\n"
            "    out += data\n"
            "    act()\n"
            "sys.stdout.buffer.write(out)\n"
            "_, status = os.waitpid(pid, 0)\n"
            "sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))\n";
        std::vector<std::string> wrapper = {"/usr/bin/python3", "-c", kTerminal};
        for (const auto& step : steps) {
            wrapper.push_back(std::to_string(step.after.size()));
            wrapper.insert(wrapper.end(), step.after.begin(), step.after.end());
            if (!step.fault.empty()) wrapper.insert(wrapper.end(), {"fault", step.fault});
            else if (step.signal != 0) wrapper.insert(wrapper.end(), {"signal", std::to_string(step.signal)});
            else wrapper.insert(wrapper.end(), {"type", step.typed});
        }
        wrapper.push_back("--");
        return Run(args, {}, nullptr, wrapper);
    }
    // The user's typing in turn at a terminal: each the text to wait for in
    // the output (empty: typed ahead) and what is typed once it shows.
    CliTestRun RunAtATerminal(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& answers) {
        std::vector<CliTerminalStep> steps;
        for (const auto& [after, typed] : answers)
            steps.push_back(CliTerminalStep::Typing(after.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{after},
                                                    typed));
        return DriveAtATerminal(args, steps);
    }

    // The folder of the shipped simulated display sets.
    static std::string ShippedFolder() {
        // Built in place: gcc takes a short checkout path's string for a
        // bounded buffer and warns of the append.
        std::string folder = QV_CALIBRATOR_RESOURCES;
        folder.append("/../cli");
        return folder;
    }
    // A shipped simulated display set (calibrator/cli) copied as it is to be
    // the display set of the runs, its factory profile beside it.
    void UseShippedDisplay(const std::string& name) {
        const std::string cli = ShippedFolder() + "/";
        std::filesystem::copy_file(cli + name, root + "/displays.plist", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(cli + "SimulatedDisplayFactory.icc", root + "/SimulatedDisplayFactory.icc",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Where the runs keep the state of a panel whose set-up file names no
    // state file: in the scratch home's state folder, under the name of the
    // panel's identity ("QVL_Qorvel Proof_QP0001.plist").
    std::string DefaultStateFile(const std::string& stateName) const {
        return root + "/home/.local/state/Qorvel/Displays/" + stateName;
    }

    // The installed profile against the panel's own physics after the run
    // (its kept state: settings and video table): the white's a*b* distance
    // from D50 and the mean CIEDE2000 over a 5 x 5 x 5 grid, both relative to
    // the white as the profile's relative colorimetry is.
    struct ProfileFigures {
        double whiteError = -1, meanDeltaE00 = -1;
    };
    ProfileFigures JudgeProfile(const std::string& profilePath) {
        ProfileFigures figures;
        qvpPlist displays;
        const std::string text = FileBytes(displaysFile);
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        if (!qvpPlistParse(bytes.data(), bytes.size(), displays)) return figures;
        const qvpPlist* list = displays.Find("Displays");
        if (!list || list->GetArray().empty()) return figures;
        const qvpPlist* panelDict = list->GetArray()[0].Find("Panel");
        qvpSimPanelConfig config;
        if (!panelDict || !qvpSimPanelConfigFromPlist(*panelDict, config)) return figures;
        const std::filesystem::path setup(displaysFile);
        config.stateFile = config.stateFile.empty() ? DefaultStateFile(qvpPanelStateName(config))
                                                    : setup.parent_path().string() + "/" + config.stateFile;
        const qvpSimPanel panel(config);

        cmsHPROFILE profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
        if (!profile) return figures;
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM toLab =
            cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        const double one[3] = {1, 1, 1};
        double whiteXYZ[3];
        panel.XYZ(one, whiteXYZ);
        const cmsCIEXYZ white{whiteXYZ[0] / whiteXYZ[1], 1.0, whiteXYZ[2] / whiteXYZ[1]};
        cmsCIELab whiteLab;
        cmsXYZ2Lab(cmsD50_XYZ(), &whiteLab, &white);
        figures.whiteError = std::hypot(whiteLab.a, whiteLab.b);
        double sum = 0;
        int n = 0;
        for (int r = 0; r <= 4 && toLab; ++r)
            for (int g = 0; g <= 4; ++g)
                for (int b = 0; b <= 4; ++b) {
                    const double rgb[3] = {r / 4.0, g / 4.0, b / 4.0};
                    double xyz[3];
                    panel.XYZ(rgb, xyz);
                    // The panel's light relative to its white, adapted to D50.
                    cmsCIEXYZ relative{xyz[0] / whiteXYZ[1], xyz[1] / whiteXYZ[1], xyz[2] / whiteXYZ[1]}, adapted;
                    cmsCIELab truth, predicted;
                    cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &relative);
                    cmsXYZ2Lab(cmsD50_XYZ(), &truth, &adapted);
                    cmsDoTransform(toLab, rgb, &predicted, 1);
                    sum += cmsCIE2000DeltaE(&truth, &predicted, 1, 1, 1);
                    ++n;
                }
        if (n) figures.meanDeltaE00 = sum / n;
        if (toLab) cmsDeleteTransform(toLab);
        cmsCloseProfile(lab);
        cmsCloseProfile(profile);
        return figures;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // A path as the report prints one that holds blanks.
    static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    // The number after a label in a text (NaN without one).
    static double NumberAfter(const std::string& text, const std::string& label) {
        const size_t at = text.find(label);
        if (at == std::string::npos) return std::nan("");
        std::istringstream in(text.substr(at + label.size()));
        in.imbue(std::locale::classic());
        double value = std::nan("");
        in >> value;
        return value;
    }

    // The command that runs the program in a mount namespace of its own,
    // empty where none can be made here.
    static std::vector<std::string> OwnMountNamespace() {
        std::vector<std::string> unshare = {"/usr/bin/unshare", "-m", "--propagation", "private"};
        if (::geteuid() != 0) unshare.insert(unshare.begin() + 1, "-r");
        std::string probe;
        for (const auto& part : unshare) probe += part + " ";
        if (std::system((probe + "/bin/true >/dev/null 2>&1").c_str()) != 0) return {};
        return unshare;
    }

    // The program the tests are built with and its resources where any user
    // reaches them, in the process's folder (empty where they cannot be put
    // there): the program linked, or copied where a link cannot be had or
    // would not let others run it, and the resources copied, each readable
    // by all.
    static const std::pair<std::string, std::string>& ReachableProgram() {
        static const std::pair<std::string, std::string>* const reachable = [] {
            namespace fs = std::filesystem;
            auto* made = new std::pair<std::string, std::string>;
            const std::string folder = ProcessFolder() + "/reachable";
            const std::string program = folder + "/qorvel-calibrate", resources = folder + "/Resources";
            std::error_code failed;
            if (!fs::create_directory(folder, failed) || ::chmod(folder.c_str(), 0755) != 0) return made;
            struct stat info;
            fs::create_hard_link(QV_CALIBRATE_PROGRAM, program, failed);
            if (failed || ::stat(program.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
                fs::remove(program, failed);
                if (!fs::copy_file(QV_CALIBRATE_PROGRAM, program, failed) || ::chmod(program.c_str(), 0755) != 0)
                    return made;
            }
            fs::copy(QV_CALIBRATOR_RESOURCES, resources, fs::copy_options::recursive, failed);
            if (failed || ::chmod(resources.c_str(), 0755) != 0) return made;
            for (const auto& entry : fs::recursive_directory_iterator(resources))
                if (::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644) != 0) return made;
            *made = {program, resources};
            return made;
        }();
        return *reachable;
    }

    // The command that runs the program where permission bits count, even
    // as root (qvPermissionBitsCommand), wherever the build lies: empty
    // where it runs as it is; empty with whyNot set, the reason, where it
    // cannot be had.
    static std::vector<std::string> WherePermissionsCount(std::string& whyNot) {
        const qvPermissionBitsWay& way = qvPermissionBitsCommand();
        whyNot = way.whyNot;
        return way.command;
    }

    // The command that runs the program as an ordinary user of the number
    // uid (one that no one else uses lets a test tell its files from all
    // others), the scratch made theirs: from root, setpriv to that user with
    // no capability, so that the user meets every file by its permission
    // bits. Where a folder on the way to the program or its resources is
    // closed to the user (a build below root's own 0700 home), the user runs
    // them from the process's folder, which any user may pass through
    // (ReachableProgram). Empty where the tests run as an ordinary user
    // already (the program runs as it is), and with whyNot set where the
    // switch cannot be had; a switch that cannot be had leaves the scratch as
    // it was.
    std::vector<std::string> AsAnOrdinaryUser(uid_t uid, std::string& whyNot) {
        whyNot.clear();
        if (::geteuid() != 0) return {};
        const std::string id = std::to_string(uid);
        std::vector<std::string> setpriv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                            "--"};
        // The user starts the program and reads its resources.
        const auto reaches = [](std::vector<std::string> command, const std::string& program,
                                const std::string& resources) {
            command.insert(command.end(), {"/bin/sh", "-c", "\"$1\" --version && /bin/cat \"$2\"", "sh", program,
                                           resources + "/RGBCGATS11withCMY.txt"});
            return qvPermissionBitsStatus(command) == 0;
        };
        if (!reaches(setpriv, calibrateProgram, QV_CALIBRATOR_RESOURCES)) {
            const std::pair<std::string, std::string>& reachable = ReachableProgram();
            if (reachable.first.empty() || !reaches(setpriv, reachable.first, reachable.second)) {
                whyNot = "no switch to an ordinary user who can reach the program here (setpriv, user " + id +
                         "), nor its copy in " + ProcessFolder();
                return {};
            }
            // The copy in place of the program Run names, which is passed over.
            setpriv.insert(setpriv.end(), {"/usr/bin/env", "QORVEL_RESOURCES=" + reachable.second, "/bin/sh", "-c",
                                           "program=$1; shift 2; exec \"$program\" \"$@\"", "sh", reachable.first});
        }
        // The scratch made the user's; each entry's owner is kept, to be put
        // back should one of them not change hands.
        struct Owner {
            std::string path;
            uid_t uid;
            gid_t gid;
        };
        std::vector<Owner> owners;
        std::vector<std::string> paths = {root};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.push_back(entry.path());
        for (const std::string& path : paths) {
            struct stat info;
            if (::lstat(path.c_str(), &info) != 0 || ::lchown(path.c_str(), uid, uid) != 0) {
                whyNot = "the scratch cannot be given to user " + id + ": " + path;
                break;
            }
            owners.push_back({path, info.st_uid, info.st_gid});
        }
        if (whyNot.empty()) return setpriv;
        for (const Owner& o : owners) (void)::lchown(o.path.c_str(), o.uid, o.gid);
        return {};
    }

    // The report's line that starts with the label, without it.
    static std::string ReportLine(const std::string& output, const std::string& label) {
        const size_t at = output.rfind("\n" + label);
        if (at == std::string::npos) return "";
        const size_t start = at + 1 + label.size();
        return output.substr(start, output.find('\n', start) - start);
    }

    // A file's bytes (none where it cannot be read), read in blocks: the
    // snapshots below read every file of a home many times a case, and a
    // character at a time that is most of the tests' own time.
    static std::string FileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        if (in) bytes << in.rdbuf();
        return std::move(bytes).str();
    }

    // Every file of a folder with its bytes.
    static std::map<std::string, std::string> FolderContents(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // A folder (where a file may stand) by its name, holding nothing;
            // a link that names nothing it can reach reads empty.
            std::error_code unreachable;
            if (entry.is_directory(unreachable)) {
                files[entry.path().filename().string() + "/"] = "";
                continue;
            }
            // A pipe by its name too: a read of it would wait for a writer.
            if (entry.is_fifo(unreachable)) {
                files[entry.path().filename().string() + "|"] = "";
                continue;
            }
            files[entry.path().filename().string()] = FileBytes(entry.path());
        }
        return files;
    }

    // Every file of the settings folder but the locks (a display's lock holds the
    // number of the process that took it last).
    std::map<std::string, std::string> SettingsFiles() const {
        auto files = FolderContents(SettingsFolder());
        for (auto it = files.begin(); it != files.end();)
            it = it->first.size() > 5 && it->first.compare(it->first.size() - 5, 5, ".lock") == 0 ? files.erase(it)
                                                                                                 : std::next(it);
        return files;
    }

    // Every file and folder below a folder, by its path there, with a
    // file's bytes (a folder's entry ends in "/" and holds nothing): two
    // snapshots are equal only when nothing below was made, removed or
    // changed.
    static std::map<std::string, std::string> TreeContents(const std::string& folder) {
        std::map<std::string, std::string> entries;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
            const std::string name = entry.path().lexically_relative(folder).string();
            if (entry.is_directory()) {
                entries[name + "/"] = "";
                continue;
            }
            if (entry.is_fifo()) {  // as FolderContents has it
                entries[name + "|"] = "";
                continue;
            }
            entries[name] = FileBytes(entry.path());
        }
        return entries;
    }

    std::string root;
    std::string displaysFile;                   // the runs' QORVEL_DISPLAYS
    bool withSystemRoot = true;                 // QORVEL_SYSTEM_ROOT in the scratch, else unset
    std::vector<std::string> extraEnvironment;  // more variables of the runs
    bool smallPipe = false;                      // the runs' output through a pipe of one page
    // The runs' output through a pipe of one page, full as the program
    // starts and read only once the program waits to write there and this
    // signal has been sent to it (a terminal paused with Ctrl-S, a reader
    // that lags); 0: read as it comes.
    int signalWhileWriting = 0;
    bool separateErrors = false;                 // standard error into CliTestRun::errors
    bool doubledSeparator = false;               // the settings folder spelled with "//" ($HOME//.config)
    std::string calibrateProgram = QV_CALIBRATE_PROGRAM;  // the program the runs start
    std::chrono::seconds runTimeLimit{300};      // a run not ended by then is killed and fails the test

    // Every reading line of a task's output is numbered from 1 without a
    // gap, names its patch, and the report counts as many. The numbers of
    // the lines.
    static void ExpectEveryReadingNumbered(const std::string& output) {
        std::istringstream lines(output);
        std::string line;
        int expected = 1;
        for (; std::getline(lines, line);) {
            if (line.rfind("Reading ", 0) != 0) continue;
            EXPECT_EQ(line.rfind("Reading " + std::to_string(expected) + " (", 0), 0u) << line;
            EXPECT_TRUE(Has(line, "patch") && Has(line, "RGB ")) << line;
            ++expected;
        }
        EXPECT_EQ(ReportLine(output, "Readings: ").rfind(std::to_string(expected - 1) + " (", 0), 0u) << output;
    }
};
