// The profile every display has: the one made from its EDID (against
// LittleCMS's own profile of the same primaries), and where an assignment is
// kept: the simulated displays, a record file, colord on a private bus and
// the X root window of a private server.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "qvpDisplay.h"
#include "qvpDisplayProfiles.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

extern char** environ;

namespace {

std::string ProfilesScratch() {
    static const std::string* const dir = [] {
        std::string pattern = qvTestTempPattern("qvpprofiles.XXXXXX");
        const std::string* made = new std::string(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ProfilesScratch(), ignored);
        });
        return made;
    }();
    return *dir;
}

// A fake /sys/class/drm with one connected connector showing the EDID.
std::string ProfilesSysTree(const std::string& name, const std::vector<uint8_t>& edid) {
    const std::string sys = ProfilesScratch() + "/" + name;
    std::filesystem::create_directories(sys + "/card0-DP-1");
    std::ofstream(sys + "/card0-DP-1/status") << "connected\n";
    std::ofstream(sys + "/card0-DP-1/edid", std::ios::binary)
        .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
    return sys;
}

std::string ProfilesWrite(const std::string& name, const std::string& bytes) {
    const std::string path = ProfilesScratch() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A real profile file (the bytes of LittleCMS's sRGB) under a name.
std::string ProfilesSRGB(const std::string& name) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    const std::string path = ProfilesScratch() + "/" + name;
    cmsSaveProfileToFile(p, path.c_str());
    cmsCloseProfile(p);
    return path;
}

void ProfilesUseScratchCache() { ::setenv("XDG_CACHE_HOME", (ProfilesScratch() + "/cache").c_str(), 1); }

// A child process with an environment; its id, or -1.
pid_t ProfilesSpawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Without a pipe of the caller's, output goes to the log too: a helper
    // a daemon starts (colord's scanner helper) must not hold the test's
    // own output open after the test. Each program leads a process group of
    // its own, so that stopping it stops such helpers as well.
    const std::string log = ProfilesScratch() + "/daemons.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Stops a program and whatever it started in its process group.
void ProfilesStop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::kill(-pid, SIGKILL);
}

int ProfilesRun(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    const pid_t pid = ProfilesSpawn(args, extraEnv);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one line from a descriptor (the address a daemon prints).
std::string ProfilesReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

qvpSimPanelConfig ProfilesPanel() {
    qvpSimPanelConfig c;
    c.whiteX = 0.2950;
    c.whiteY = 0.3050;
    c.peak[1] = 530.0;
    c.name = "Proof 27";
    c.serial = "PR0027";
    return c;
}

}  // namespace

TEST(qvpDisplayProfiles, EDIDProfileHasTheEDIDsPrimariesAndIsMadeOnce) {
    ProfilesUseScratchCache();
    const std::vector<uint8_t> edid = qvpSimPanelEDID(ProfilesPanel());
    std::string path, error;
    ASSERT_TRUE(qvpEDIDProfile(edid, path, &error)) << error;
    EXPECT_EQ(path.rfind(ProfilesScratch() + "/cache/qorvel/icc/edid-", 0), 0u) << path;
    // LittleCMS's profile of the EDID's 10-bit chromaticities and gamma.
    auto at = [&](int i) {
        const int low[8] = {edid[25] >> 6, edid[25] >> 4, edid[25] >> 2, edid[25],
                            edid[26] >> 6, edid[26] >> 4, edid[26] >> 2, edid[26]};
        return ((edid[27 + i] << 2) | (low[i] & 3)) / 1024.0;
    };
    cmsCIExyY white{at(6), at(7), 1.0};
    cmsCIExyYTRIPLE primaries{{at(0), at(1), 1.0}, {at(2), at(3), 1.0}, {at(4), at(5), 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, (edid[23] + 100) / 100.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE oracle = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsHPROFILE made = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_TRUE(made && oracle);
    EXPECT_EQ(cmsGetDeviceClass(made), cmsSigDisplayClass);
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM a = cmsCreateTransform(made, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM b = cmsCreateTransform(oracle, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_TRUE(a && b);
    const double colours[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0.5}, {0.2, 0.7, 0.4}};
    for (const auto& rgb : colours) {
        double x[3], y[3];
        cmsDoTransform(a, rgb, x, 1);
        cmsDoTransform(b, rgb, y, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], y[k], 2e-3) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    cmsDeleteTransform(a);
    cmsDeleteTransform(b);
    cmsCloseProfile(xyz);
    cmsCloseProfile(made);
    cmsCloseProfile(oracle);
    // Made once: the file is kept, not written again.
    std::ofstream(path, std::ios::app) << "kept";
    const auto size = std::filesystem::file_size(path);
    std::string again;
    ASSERT_TRUE(qvpEDIDProfile(edid, again));
    EXPECT_EQ(again, path);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    // No EDID, or primaries that make no white: no profile.
    EXPECT_FALSE(qvpEDIDProfile(std::vector<uint8_t>(128, 0), again, &error));
    std::vector<uint8_t> flat = edid;
    for (int i = 25; i <= 34; ++i) flat[i] = 0;
    flat[127] = 0;
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = uint8_t(sum + flat[i]);
    flat[127] = uint8_t(0x100 - sum);
    EXPECT_FALSE(qvpEDIDProfile(flat, again, &error));
    EXPECT_EQ(error, "the EDID's chromaticities are not usable");
}

// A display without an assigned profile reports its EDID profile; assigning
// another and then the EDID profile again leaves it as it was found, on the
// simulated displays and on the Linux ones with a record file.
TEST(qvpDisplayProfiles, DisplaysWithoutAProfileReportTheirEDIDProfile) {
    ProfilesUseScratchCache();
    const qvpSimPanelConfig config = ProfilesPanel();
    std::string edidProfile;
    ASSERT_TRUE(qvpEDIDProfile(qvpSimPanelEDID(config), edidProfile));
    const std::string other = ProfilesWrite("other.icc", "calibrated");
    const std::string record = ProfilesScratch() + "/settings/DisplayProfiles.plist";
    const std::shared_ptr<qvpDisplayBackend> backends[] = {
        qvpMakeSimulatedDisplays({std::make_shared<qvpSimPanel>(config)}),
        qvpMakeLinuxDisplays(ProfilesSysTree("drm-record", qvpSimPanelEDID(config)), qvpRecordAssignments(record)),
    };
    for (const auto& backend : backends) {
        std::string path;
        ASSERT_TRUE(backend->ProfilePath(1, path));
        EXPECT_EQ(path, edidProfile);
        ASSERT_TRUE(backend->SetProfilePath(1, other));
        ASSERT_TRUE(backend->ProfilePath(1, path));
        EXPECT_EQ(path, other);
        ASSERT_TRUE(backend->SetProfilePath(1, edidProfile));
        ASSERT_TRUE(backend->ProfilePath(1, path));
        EXPECT_EQ(path, edidProfile);
        EXPECT_FALSE(backend->SetProfilePath(1, ""));
    }
    // The record keeps the assignment between processes, per display.
    auto store = qvpRecordAssignments(record);
    qvpEDIDIdentity identity;
    ASSERT_TRUE(qvpEDIDIdentityOf(qvpSimPanelEDID(config), identity));
    EXPECT_EQ(identity.maker + "/" + identity.name + "/" + identity.serial, "QVL/Proof 27/PR0027");
    std::string path;
    EXPECT_FALSE(store->Get(identity, 0, path));
    ASSERT_TRUE(store->Set(identity, 0, other));
    ASSERT_TRUE(store->Get(identity, 0, path));
    EXPECT_EQ(path, other);
    EXPECT_FALSE(store->Get(identity, 1, path));
    auto linux = qvpMakeLinuxDisplays(ProfilesSysTree("drm-record", qvpSimPanelEDID(config)), qvpRecordAssignments(record));
    ASSERT_TRUE(linux->ProfilePath(1, path));
    EXPECT_EQ(path, other);
}

// A private system bus with colord on it, its database in a scratch folder
// (colord keeps it in a fixed folder: a private mount puts the scratch one
// there for the daemon alone). Up() is false, with the reason in why, where
// the daemons cannot start here.
class ProfilesPrivateColord {
public:
    explicit ProfilesPrivateColord(const std::string& name) : dir_(ProfilesScratch() + "/" + name) {
        std::filesystem::create_directories(dir_ + "/db");
        std::ofstream(dir_ + "/bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << dir_
                                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                             "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) return;
        bus_ = ProfilesSpawn({"dbus-daemon", "--nofork", "--config-file=" + dir_ + "/bus.conf", "--print-address=1"},
                             {}, out[1]);
        ::close(out[1]);
        address_ = bus_ > 0 ? ProfilesReadLine(out[0]) : std::string();
        ::close(out[0]);
        if (address_.empty()) {
            why_ = "dbus-daemon cannot start here";
            return;
        }
        colord_ = ProfilesSpawn({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 "mount --bind '" + dir_ + "/db' /var/lib/colord && exec /usr/libexec/colord"},
                                Env());
        const bool answers = colord_ > 0 && ProfilesRun({"gdbus", "wait", "--system", "--timeout", "60",
                                                         "org.freedesktop.ColorManager"},
                                                        Env()) == 0;
        const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadAddress_ = before != nullptr;
        if (before) savedAddress_ = before;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        store_ = answers ? qvpColordAssignments() : nullptr;
        if (!store_) {
            std::ifstream log(ProfilesScratch() + "/daemons.log");
            why_ = "colord cannot start on a private bus here (it needs a private mount of /var/lib/colord): " +
                   std::string((std::istreambuf_iterator<char>(log)), {});
        }
    }
    ~ProfilesPrivateColord() {
        store_.reset();
        ProfilesStop(colord_);
        ProfilesStop(bus_);
        if (hadAddress_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), 1);
        else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    bool Up() const { return store_ != nullptr; }
    const std::string& Why() const { return why_; }
    std::shared_ptr<qvpProfileAssignments>& Store() { return store_; }
    std::vector<std::string> Env() const { return {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}; }
    // What a call to colord through gdbus, another client, answers
    // (GVariant text); empty on a failure.
    std::string Call(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> command = {"gdbus", "call", "--system", "--dest", "org.freedesktop.ColorManager",
                                            "--object-path", object, "--method", method};
        command.insert(command.end(), args.begin(), args.end());
        int out[2];
        if (::pipe(out) != 0) return std::string();
        const pid_t pid = ProfilesSpawn(command, Env(), out[1]);
        ::close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
    }

private:
    std::string dir_, address_, why_, savedAddress_;
    bool hadAddress_ = false;
    pid_t bus_ = -1, colord_ = -1;
    std::shared_ptr<qvpProfileAssignments> store_;
};

// colord on a private bus with its own database: a profile assigned to a
// display reads back through another connection, and the calibrator's
// restore after a cancel (the path it found, set again) leaves the device
// exactly as found: no profile, or the one it had.
TEST(qvpDisplayProfiles, ColordAssignReadBackAndRestoreOnAPrivateDaemon) {
    ProfilesUseScratchCache();
    ProfilesPrivateColord colord("colord");
    if (!colord.Up()) GTEST_SKIP() << colord.Why();
    std::shared_ptr<qvpProfileAssignments> store = colord.Store();
    EXPECT_EQ(store->Kind(), "colord");
    const qvpSimPanelConfig config = ProfilesPanel();
    const std::vector<uint8_t> edid = qvpSimPanelEDID(config);
    std::string edidProfile;
    ASSERT_TRUE(qvpEDIDProfile(edid, edidProfile));
    auto displays = qvpMakeLinuxDisplays(ProfilesSysTree("drm-colord", edid), store);
    const std::string temp = ProfilesSRGB("TempProfile.icc");
    const std::string users = ProfilesSRGB("users.icc");
    std::ofstream(users, std::ios::app) << "own";  // other bytes: another profile to colord
    qvpEDIDIdentity identity;
    ASSERT_TRUE(qvpEDIDIdentityOf(edid, identity));
    auto readBack = [&](std::string& path) { return qvpColordAssignments()->Get(identity, 0, path); };

    // No profile assigned: the display reports its EDID profile.
    std::string found, path;
    ASSERT_TRUE(displays->ProfilePath(1, found));
    EXPECT_EQ(found, edidProfile);
    EXPECT_FALSE(readBack(path));
    // A run assigns its temporary profile; a cancel puts the found one back.
    ASSERT_TRUE(displays->SetProfilePath(1, temp));
    ASSERT_TRUE(readBack(path));
    EXPECT_EQ(path, temp);
    ASSERT_TRUE(displays->SetProfilePath(1, found));
    EXPECT_FALSE(readBack(path));
    ASSERT_TRUE(displays->ProfilePath(1, path));
    EXPECT_EQ(path, edidProfile);
    // With the user's profile assigned, the same round trip ends on it.
    ASSERT_TRUE(displays->SetProfilePath(1, users));
    ASSERT_TRUE(displays->ProfilePath(1, found));
    EXPECT_EQ(found, users);
    ASSERT_TRUE(displays->SetProfilePath(1, temp));
    ASSERT_TRUE(readBack(path));
    EXPECT_EQ(path, temp);
    ASSERT_TRUE(displays->SetProfilePath(1, found));
    ASSERT_TRUE(readBack(path));
    EXPECT_EQ(path, users);
    std::printf("colord round trip: %s -> %s -> %s\n", users.c_str(), temp.c_str(), path.c_str());

    displays.reset();
}

// The devices a desktop's colour daemon made for its displays, named as it
// names them (the maker's name from the PNP id list, the EDID's name and
// serial, or the product code and serial number where the EDID has no such
// text): the first lookup finds each, the profile lands on it, and no
// device of another name is made beside it.
TEST(qvpDisplayProfiles, ColordFindsTheDeviceADesktopMadeForTheDisplay) {
    if (qvpPNPVendorName("DEL").empty())
        GTEST_SKIP() << "the PNP id list (/usr/share/hwdata/pnp.ids, package hwdata) is not installed";
    EXPECT_EQ(qvpPNPVendorName("DEL"), "Dell Inc.");
    ProfilesUseScratchCache();
    const struct {
        const char* name;
        const char* serial;
        uint16_t productCode;
        uint32_t serialNumber;
        const char* model;  // the desktop's texts
        const char* serialText;
        const char* desktopId;
    } cases[] = {
        {"Proof 27", "PR0027", 0x2701, 1, "Proof 27", "PR0027", "xrandr-Dell Inc.-Proof 27-PR0027"},
        {"Proof 24", "", 0x2401, 0x12345, "Proof 24", "0x00012345", "xrandr-Dell Inc.-Proof 24-0x00012345"},
        {"", "", 0xA0B1, 0xDEADBEEF, "0xa0b1", "0xdeadbeef", "xrandr-Dell Inc.-0xa0b1-0xdeadbeef"},
    };
    std::vector<qvpEDIDIdentity> identities;
    for (const auto& c : cases) {
        qvpSimPanelConfig config = ProfilesPanel();
        config.maker = "DEL";
        config.name = c.name;
        config.serial = c.serial;
        config.productCode = c.productCode;
        config.serialNumber = c.serialNumber;
        qvpEDIDIdentity identity;
        ASSERT_TRUE(qvpEDIDIdentityOf(qvpSimPanelEDID(config), identity));
        EXPECT_EQ(qvpColordDeviceId(identity), c.desktopId);
        identities.push_back(identity);
    }
    // A code the list does not name stays a code.
    qvpEDIDIdentity unnamed = identities.front();
    unnamed.maker = "QZZ";
    EXPECT_EQ(qvpColordDeviceId(unnamed), "xrandr-QZZ-Proof 27-PR0027");

    ProfilesPrivateColord colord("colord-desktop");
    if (!colord.Up()) GTEST_SKIP() << colord.Why();
    const std::string manager = "/org/freedesktop/ColorManager";
    const std::string profile = ProfilesSRGB("desktop.icc");
    for (size_t i = 0; i < identities.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.desktopId);
        // The desktop's device, as its colour daemon registers it.
        const std::string made = colord.Call(
            manager, "org.freedesktop.ColorManager.CreateDevice",
            {c.desktopId, "normal",
             std::string("{'Kind': 'display', 'Mode': 'physical', 'Colorspace': 'rgb', 'Vendor': 'Dell Inc.', "
                         "'Model': '") +
                 c.model + "', 'Serial': '" + c.serialText + "'}"});
        ASSERT_NE(made.find("objectpath '"), std::string::npos) << made;
        const size_t at = made.find("objectpath '") + std::strlen("objectpath '");
        const std::string device = made.substr(at, made.find('\'', at) - at);
        ASSERT_TRUE(colord.Store()->Set(identities[i], 0, profile));
        // The profile is the desktop device's default, and the displays are
        // still the desktop's alone.
        const std::string held = colord.Call(device, "org.freedesktop.DBus.Properties.Get",
                                             {"org.freedesktop.ColorManager.Device", "Profiles"});
        EXPECT_NE(held.find("objectpath '/org/freedesktop/ColorManager/profiles/"), std::string::npos) << held;
        const std::string displays = colord.Call(manager, "org.freedesktop.ColorManager.GetDevicesByKind", {"display"});
        size_t count = 0;
        const std::string item = "'/org/freedesktop/ColorManager/devices/";
        for (size_t p = displays.find(item); p != std::string::npos; p = displays.find(item, p + 1)) ++count;
        EXPECT_EQ(count, i + 1) << displays;
        std::string path;
        ASSERT_TRUE(qvpColordAssignments()->Get(identities[i], 0, path));
        EXPECT_EQ(path, profile);
    }
}

// The X root window of a private server: the second display's profile goes
// into _ICC_PROFILE_1 as the file's bytes; it reads back as the path set, or
// as a cached copy of the bytes where that path is unknown, and setting the
// found EDID profile again removes the atom.
TEST(qvpDisplayProfiles, XRootWindowAtomsOnAPrivateServer) {
    ProfilesUseScratchCache();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t server = ProfilesSpawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x200x24"},
                                       {}, out[1]);
    ::close(out[1]);
    const std::string number = server > 0 ? ProfilesReadLine(out[0]) : std::string();
    ::close(out[0]);
    if (number.empty()) {
        ProfilesStop(server);
        GTEST_SKIP() << "Xvfb cannot start here";
    }
    const char* oldDisplay = std::getenv("DISPLAY");
    const char* oldHome = std::getenv("HOME");
    const std::string savedDisplay = oldDisplay ? oldDisplay : "", savedHome = oldHome ? oldHome : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("HOME", (ProfilesScratch() + "/xhome").c_str(), 1);
    {
        std::shared_ptr<qvpProfileAssignments> store = qvpXAssignments();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Kind(), "X");
        qvpSimPanelConfig first = ProfilesPanel(), second = ProfilesPanel();
        second.serial = "PR0028";
        second.serialNumber = 28;
        const std::string sys = ProfilesSysTree("drm-x", qvpSimPanelEDID(first));
        std::filesystem::create_directories(sys + "/card0-DP-2");
        std::ofstream(sys + "/card0-DP-2/status") << "connected\n";
        const std::vector<uint8_t> edid = qvpSimPanelEDID(second);
        std::ofstream(sys + "/card0-DP-2/edid", std::ios::binary)
            .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
        auto displays = qvpMakeLinuxDisplays(sys, store);
        std::string edidProfile, found, path;
        ASSERT_TRUE(qvpEDIDProfile(edid, edidProfile));
        ASSERT_TRUE(displays->ProfilePath(2, found));
        EXPECT_EQ(found, edidProfile);
        const std::string temp = ProfilesSRGB("XTempProfile.icc");
        ASSERT_TRUE(displays->SetProfilePath(2, temp));
        qvpEDIDIdentity identity;
        ASSERT_TRUE(qvpEDIDIdentityOf(edid, identity));
        ASSERT_TRUE(qvpXAssignments()->Get(identity, 1, path));
        EXPECT_EQ(path, temp);
        EXPECT_FALSE(qvpXAssignments()->Get(identity, 0, path));  // the first display's atom is not set
        // Another user's record: the bytes come back as a file of their own.
        ::setenv("HOME", (ProfilesScratch() + "/otherhome").c_str(), 1);
        ASSERT_TRUE(qvpXAssignments()->Get(identity, 1, path));
        EXPECT_NE(path, temp);
        std::ifstream a(path, std::ios::binary), b(temp, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(a)), {}), std::string((std::istreambuf_iterator<char>(b)), {}));
        ::setenv("HOME", (ProfilesScratch() + "/xhome").c_str(), 1);
        ASSERT_TRUE(displays->SetProfilePath(2, found));
        EXPECT_FALSE(qvpXAssignments()->Get(identity, 1, path));
        ASSERT_TRUE(displays->ProfilePath(2, path));
        EXPECT_EQ(path, edidProfile);
    }
    ProfilesStop(server);
    if (oldDisplay) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    else ::unsetenv("DISPLAY");
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

// An atom's value is a profile only when it is all there: bytes, none left
// unread by the size-limited read, at least a profile header long.
TEST(qvpDisplayProfiles, XAtomValueIsAProfileOnlyWhenWhole) {
    std::vector<uint8_t> profile(200);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i);
    struct {
        const char* what;
        int format;
        unsigned long count, after;
        bool taken;
    } table[] = {{"whole", 8, 200, 0, true},           {"a header's size", 8, 128, 0, true},
                 {"shorter than a header", 8, 127, 0, false}, {"empty", 8, 0, 0, false},
                 {"32-bit items", 32, 50, 0, false},   {"cut short by the read", 8, 200, 4, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_EQ(qvpXAtomProfile(row.format, profile.data(), row.count, row.after, bytes), row.taken);
        if (row.taken)
            EXPECT_EQ(bytes, std::vector<uint8_t>(profile.begin(), profile.begin() + long(row.count)));
        else
            EXPECT_TRUE(bytes.empty());
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(qvpXAtomProfile(8, nullptr, 200, 0, bytes));
}
