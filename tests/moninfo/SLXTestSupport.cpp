/*
 * Gives the test process a private scratch tree and builds the inputs that tests hand to the code
 * they exercise: EDID blocks, ICC profiles, simulated displays, monitor records and settings
 * files. The tree is made during static initialization, when the home, XDG, system root and time
 * zone variables are also set, so paths derived from them later fall inside it. Strings that stand
 * for plist values go through SLXTestValue, whose tag prefixes choose the type. Two gate functions
 * run the current test again in a child process under special conditions, and return true just in
 * the process where the test body should go on.
 */
#include "SLXTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTextTags.h"
#include "SLXMonitorIdentity.h"
#include "SLXOwnNamespaces.h"
#include "SLXSettingsStores.h"
#include "System/qvFileStream.h"
#include "Utilities/qvException.h"
#include "qvpDisplay.h"
#include "qvpPaths.h"
#include "qvTestTempFolder.h"

namespace {

std::string SLXTestMakeScratch() {
    // In the temporary folder the test is given (TMPDIR), else memory-backed
    // when possible: the stores flush every write to disk.
    const char* given = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place and returns the same buffer, so both strings have to
    // outlive the use of dir.
    std::string shm = "/dev/shm/slxtest.XXXXXX", tmp = qvTestTempPattern("slxtest.XXXXXX");
    // TMPDIR counts only as an absolute path. If it is unset or relative and /dev/shm is writable,
    // the folder goes there; a failure leaves dir null and the next line tries the temporary
    // folder.
    const char* dir = !(given && *given == '/') && ::access("/dev/shm", W_OK) == 0 ? ::mkdtemp(shm.data()) : nullptr;
    if (!dir) dir = ::mkdtemp(tmp.data());
    // This runs before main, when no test exists to carry a failure, so the process stops here.
    if (!dir) std::abort();
    // Every run that made it removes it as it ends, the ones that run no test
    // (--gtest_list_tests) included; a forked child that exits leaves its
    // parent's scratch alone.
    static std::string made;
    // Both values are static because atexit takes a plain function, and a lambda converts to one
    // only without captures.
    static pid_t maker;
    made = dir;
    maker = ::getpid();
    std::atexit([] {
        if (::getpid() != maker) return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    std::string root = dir;
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/root");
    ::setenv("HOME", (root + "/home").c_str(), 1);
    // The user's folders lie in the home folder, whatever the environment.
    ::setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/home/.local/state").c_str(), 1);
    ::setenv("QORVEL_SYSTEM_ROOT", (root + "/root").c_str(), 1);
    // Central European time, with its summer time, without tzdata files.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return root;
}

// Initialization order between source files is not fixed, so a static object in another file must
// not count on this folder or on the environment set with it.
const std::string kSLXTestScratchFolder = SLXTestMakeScratch();

}  // namespace

const std::string& SLXTestScratch() { return kSLXTestScratchFolder; }

std::string SLXTestStoreFolder() { return SLXTestScratch() + "/home/.config/Solvane Zuvevur"; }

void SLXTestClearStores() {
    // Errors are dropped on purpose: with ec given, a missing store folder yields an empty
    // iteration instead of an exception, so this can be called before anything was stored.
    std::error_code ec;
    // The folder stays: the process's record store was made in it.
    for (const auto& entry : std::filesystem::directory_iterator(SLXTestStoreFolder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
    std::filesystem::remove_all(SLXTestScratch() + "/root/Library", ec);
    std::filesystem::remove_all(SLXTestScratch() + "/root/Applications", ec);
    std::filesystem::remove_all(SLXTestScratch() + "/home/.local/state", ec);
}

// Builds one 128-byte EDID base block from the spec. Bytes that are not set here stay zero,
// including the extension count at 126.
std::vector<uint8_t> SLXTestEDID(const SLXTestEDIDSpec& spec) {
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy(header, header + 8, e.begin());
    e[8] = spec.manufacturer[0];
    e[9] = spec.manufacturer[1];
    // Multi-byte numbers are stored low byte first: product code 0x1234 becomes 34 12.
    e[10] = spec.productCode & 0xFF;
    e[11] = spec.productCode >> 8;
    for (int i = 0; i < 4; ++i) e[12 + i] = (spec.serialNumber >> (8 * i)) & 0xFF;
    e[18] = spec.version;
    e[19] = spec.revision;
    // Four 18-byte descriptor slots start at 54, 72, 90 and 108. The text lambda and the filler
    // loop advance the same offset, so texts take the first slots and fillers the rest.
    size_t offset = 54;
    auto text = [&](uint8_t tag, const std::string& s) {
        uint8_t* d = e.data() + offset;
        d[3] = tag;
        size_t n = std::min<size_t>(s.size(), 13);
        // The text field is 13 bytes. A shorter text ends with a line feed and is padded with
        // spaces: "AB" gives 41 42 0A and ten 20s. A text of 13 characters or more fills the field
        // without a terminator, and the excess is cut.
        for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? static_cast<uint8_t>(s[i]) : (i == n ? 0x0A : 0x20);
        offset += 18;
    };
    if (!spec.name.empty()) text(0xFC, spec.name);
    if (!spec.serialText.empty()) text(0xFF, spec.serialText);
    while (offset <= 108) {
        e[offset + 3] = 0x10;  // dummy descriptor
        offset += 18;
    }
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += e[i];
    // Makes all 128 bytes add up to a multiple of 256: a sum of 1000 leaves 232, so the checksum
    // is 24. The outer modulo turns 256 into 0 when the sum is already a multiple. It must come
    // after every other byte is set.
    e[127] = static_cast<uint8_t>((256 - sum % 256) % 256);
    return e;
}

time_t SLXTestLocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime decide about summer time from TZ: noon on 1 July becomes 10:00 UTC, noon on 1
    // January 11:00 UTC.
    t.tm_isdst = -1;
    return ::mktime(&t);
}

std::string SLXTestWriteProfile(const std::string& fileName, const std::string& description) {
    std::string folder = SLXTestScratch() + "/profiles";
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + fileName;
    // An earlier profile of the same name goes first, so a failed write cannot leave it to be
    // taken for the new one.
    std::filesystem::remove(path);
    try {
        qvICCProfilePtr profile = qvICCProfile::Create();
        qvICCProfileHeader& header = profile->GetHeader();
        header.SetMagicNumber(qvICCSignature("acsp"));
        header.SetVersion(0x02100000);
        header.SetDeviceClass(qvICCSignature("mntr"));
        header.SetColorSpace(qvICCSignature("RGB "));
        header.SetPCS(qvICCSignature("XYZ "));
        qvICCTextDescriptionTagPtr desc = qvICCTextDescriptionTag::Create();
        desc->SetString(description);
        profile->SetTag(qvICCSignature("desc"), desc);
        profile->Save(qvFileStream::Open(qvPath(path), 2));
    } catch (const qvException& e) {
        // The failure is not fatal: the path is still returned, and the test goes on marked as
        // failed.
        ADD_FAILURE() << "cannot write " << path << ": " << e.GetDescription();
    }
    return path;
}

qvpPlist SLXTestDisplay(uint32_t id, double x, double y, double width, double height,
                        const std::vector<uint8_t>& edid, const std::string& profilePath) {
    qvpPlist d = qvpPlist::MakeDictionary();
    d.Set("ID", qvpPlist::Integer(id));
    d.Set("X", qvpPlist::Real(x));
    d.Set("Y", qvpPlist::Real(y));
    d.Set("Width", qvpPlist::Real(width));
    d.Set("Height", qvpPlist::Real(height));
    // The display at the origin is the main one, so a layout needs exactly one display at 0, 0 to
    // have a single main display.
    d.Set("Main", qvpPlist::Boolean(x == 0 && y == 0));
    qvpPlist mode = qvpPlist::MakeDictionary();
    mode.Set("Width", qvpPlist::Integer(static_cast<int64_t>(width)));
    mode.Set("Height", qvpPlist::Integer(static_cast<int64_t>(height)));
    mode.Set("BitsPerPixel", qvpPlist::Integer(32));
    d.Set("Mode", mode);
    qvpPlist info = qvpPlist::MakeDictionary();
    // An empty EDID leaves the key out altogether rather than storing empty data; the profile path
    // below is treated the same way.
    if (!edid.empty()) info.Set("IODisplayEDID", qvpPlist::Data(edid));
    info.Set("DisplayHorizontalImageSize", qvpPlist::Integer(600));
    info.Set("DisplayVerticalImageSize", qvpPlist::Integer(340));
    d.Set("Info", info);
    if (!profilePath.empty()) d.Set("Profile", qvpPlist::String(profilePath));
    return d;
}

// Writes the displays to a file and loads them back through the simulated display loader. A failed
// assertion returns from this helper alone, with the previous backend still set; the calling test
// continues unless it checks for fatal failures.
void SLXTestInstallDisplays(const std::vector<qvpPlist>& displays) {
    qvpPlist root = qvpPlist::MakeDictionary();
    qvpPlist list = qvpPlist::MakeArray();
    for (const qvpPlist& d : displays) list.GetArray().push_back(d);
    root.Set("Displays", list);
    std::string path = SLXTestScratch() + "/displays.plist";
    ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(root)));
    std::string error;
    auto backend = qvpLoadSimulatedDisplays(path, &error);
    ASSERT_TRUE(backend) << error;
    qvpSetDisplayBackend(backend);
}

// Text that matches none of the tagged forms becomes a plain string, so "1" is a string and
// "<integer>1" a number.
qvpPlist SLXTestValue(const std::string& text) {
    // A number element as a plist editor or a hand edit writes it: its text
    // goes to the file as it is.
    if (text.rfind("<integer>", 0) == 0) return qvpPlist::NumberElement(text.substr(9), false);
    if (text.rfind("<real>", 0) == 0) return qvpPlist::NumberElement(text.substr(6), true);
    if (text == "<true>" || text == "<false>") return qvpPlist::Boolean(text == "<true>");
    // An array of the values written between "|": "<array><integer>1|2".
    if (text.rfind("<array>", 0) == 0) {
        qvpPlist a = qvpPlist::MakeArray();
        for (size_t from = 7;;) {
            // For "<array><integer>1|2" the bar is at 17, giving "<integer>1" and then "2", a
            // number and a string. On the last value bar is npos, and substr clamps the huge
            // length to the end. Each bar splits the outermost array, so a nested one can hold
            // just one value, and "<array>" alone gives one empty string.
            const size_t bar = text.find('|', from);
            a.GetArray().push_back(SLXTestValue(text.substr(from, bar - from)));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        return a;
    }
    if (text == "<dict>") {
        qvpPlist d = qvpPlist::MakeDictionary();
        d.Set("value", qvpPlist::String("2"));
        return d;
    }
    return qvpPlist::String(text);
}

// Fields are applied after the identifier and the defaults, in order, so they can replace either,
// and the last of two equal keys wins.
qvpPlist SLXTestRecord(const std::string& identifier, const std::vector<std::pair<std::string, std::string>>& fields) {
    qvpPlist r = qvpPlist::MakeDictionary();
    const std::pair<const char*, const char*> defaults[] = {
        {"Dsig", "1"},      {"Cali", "0"},    {"Chng", "20241230103000"}, {"LstC", "20241230103000"},
        {"Life", "86400"},  {"Type", "type"}, {"Prof", "profile"},        {"X_mm", "100"},
        {"Y_mm", "100"},    {"Shrp", "100"},  {"Temp", "0.000000"}};
    r.Set("MonI", qvpPlist::String(identifier));
    for (const auto& [k, v] : defaults) r.Set(k, qvpPlist::String(v));
    for (const auto& [k, v] : fields) {
        // Handled before SLXTestValue, which would store this marker as an ordinary string.
        if (v == "<none>")
            r.GetDictionary().erase(k);
        else
            r.Set(k, SLXTestValue(v));
    }
    return r;
}

void SLXTestSaveRecord(const qvpPlist& record) {
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->saveMonitorData(record));
}

void SLXTestSetCalibratedMark(const std::string& identifier, const std::string& value) {
    qvpPlist settings = qvpPlist::MakeDictionary();
    settings.Set("IsCalibrated", SLXTestValue(value));
    std::string why;
    ASSERT_TRUE(SLXStoreWrite(SLXSettingsFolder() + "/" + SLXMonitorFileName(identifier) + ".plist", settings, &why))
        << why;
}

// The text is stored as it stands, without SLXTestValue: "<integer>1" stays a string here.
void SLXTestSetSystemSetting(const std::string& key, const std::string& value) {
    SLXTestSetSystemSetting(key, qvpPlist::String(value));
}

void SLXTestSetSystemSetting(const std::string& key, const qvpPlist& value) {
    // As a hand edit writes it: a value that is no setting among them,
    // which the stores' own writer refuses.
    const std::string path = SLXSettingsStorePath(1);
    // Creating the preference object is expected to make the missing file; the read below checks
    // that. Reading and then changing one key keeps the other settings.
    if (!std::filesystem::exists(path)) {
        ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
    }
    qvpPlist settings;
    ASSERT_TRUE(qvpPlistReadFile(path, settings) && settings.IsDictionary()) << path;
    settings.Set(key, value);
    std::string why;
    ASSERT_TRUE(SLXStoreWrite(path, settings, &why)) << why;
}

namespace {

// Runs the calling test again, alone and unsharded, with the command that
// command makes of this program and its arguments, within a time limit: its
// result becomes this test's, said as run where.
void SLXTestRunAgain(const std::function<std::string(const std::string&, const std::vector<std::string>&)>& command,
                     const std::string& where) {
    // This is null outside a running test, so the gates may only be called from a test.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Inherited sharding could assign the one selected test to another shard, so that nothing
    // would run. Past 600 seconds timeout ends the run with a nonzero status, which counts as a
    // failure.
    const std::string line = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX timeout 600 " +
                             command(self, {"--gtest_filter=" + name, "--gtest_color=no"}) + " < /dev/null 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << line;
        return;
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    std::fputs(output.c_str(), stdout);
    const bool passed = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Exit status 0 is not enough: a skipped test also gives it, as does a filter that matches
    // nothing. A pass therefore needs the OK line for this very name.
    if (passed && output.find("[  SKIPPED ] " + name) != std::string::npos) {
        [&] { GTEST_SKIP() << "skipped " << where; }();
    } else if (!passed || output.find("[       OK ] " + name) == std::string::npos) {
        ADD_FAILURE() << name << " failed " << where << " (status " << status << "), as above";
    }
}

}  // namespace

// The test must return at once on false: it was then skipped, has failed, or has already run in
// the child. In the child the namespace check holds, so it does not start another.
bool SLXTestInOwnNamespaces() {
    if (SLXInOwnNamespaces()) {
        // Tried once per process; a failure is remembered and reported on every later call.
        static const bool up = SLXLoopbackUp();
        if (!up) ADD_FAILURE() << "the loopback interface of the test's namespace cannot be brought up";
        return up;
    }
    if (const std::string missing = SLXOwnNamespacesMissing(); !missing.empty()) {
        // GTEST_SKIP returns void from the function around it, which this bool function cannot do,
        // hence the lambda.
        [&] { GTEST_SKIP() << missing; }();
        return false;
    }
    SLXTestRunAgain(SLXOwnNamespacesCommand, "in its own namespaces");
    return false;
}

// Works like the namespace gate, with QV_NFS_FLOCK=1 marking the child. The child first proves
// that the lock rule is in force, since otherwise the test would pass without testing it.
bool SLXTestOverNFS(const std::string& preload) {
    const char* rule = std::getenv("QV_NFS_FLOCK");
    if (rule && std::string(rule) == "1") {
        // The rule holds here: an exclusive lock on a descriptor open only
        // for reading is refused.
        const std::string probe = SLXTestScratch() + "/flock-rule";
        std::ofstream(probe).put('\n');
        const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        // A local file system normally grants this lock, so EBADF shows the preload at work.
        // LOCK_NB keeps the probe from waiting, and errno is read before close can change it.
        const bool holds = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EBADF;
        if (fd >= 0) ::close(fd);
        if (!holds) ADD_FAILURE() << "the lock rule of a home over NFS is not in force (preload " << preload << ")";
        return holds;
    }
    SLXTestRunAgain(
        [&preload](const std::string& self, const std::vector<std::string>& args) {
            // The inner env sets the preload for the test program itself, not for the shell or the
            // timeout command that start it.
            std::string command =
                "env LD_PRELOAD=" + SLXShellQuoted(preload) + " QV_NFS_FLOCK=1 " + SLXShellQuoted(self);
            for (const std::string& a : args) command += " " + SLXShellQuoted(a);
            return command;
        },
        "on a home over NFS");
    return false;
}
