// Helpers of the monitor-framework tests: a scratch home folder and system
// root for the whole program (set before anything reads them), a pinned
// time zone, built EDIDs, simulated displays, profiles and records.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "qvpPlist.h"

// The program's scratch folder ($HOME and the system root lie inside it).
const std::string& SLXTestScratch();
std::string SLXTestStoreFolder();
// Removes every file of the store folder and of the system root's logs.
void SLXTestClearStores();

struct SLXTestEDIDSpec {
    uint8_t manufacturer[2] = {0x49, 0x32};  // "RIR"
    uint16_t productCode = 102;
    uint32_t serialNumber = 0;
    uint8_t version = 1;
    uint8_t revision = 3;
    std::string name;        // monitor-name descriptor, when not empty
    std::string serialText;  // serial descriptor, when not empty
};
// A 128-byte base block with its checksum; texts are ended by a line feed
// and padded with spaces as monitors do.
std::vector<uint8_t> SLXTestEDID(const SLXTestEDIDSpec& spec);

// A local time of the pinned zone.
time_t SLXTestLocalTime(int year, int month, int day, int hour, int minute, int second);

// Writes a display-profile file whose description is text.
std::string SLXTestWriteProfile(const std::string& fileName, const std::string& description);

// Simulated displays: one dictionary per display, installed as the backend.
qvpPlist SLXTestDisplay(uint32_t id, double x, double y, double width, double height,
                        const std::vector<uint8_t>& edid, const std::string& profilePath);
void SLXTestInstallDisplays(const std::vector<qvpPlist>& displays);

// A value as a table row writes it: "<integer>text" and "<real>text" a
// number element holding the text as written, "<true>" and "<false>" a
// boolean, "<dict>" a dictionary, "<array>" an array of the values after it
// written between "|" ("<array><integer>1|2"), anything else a <string>.
qvpPlist SLXTestValue(const std::string& text);
// A record as the calibrator first makes it, with the given fields changed
// (each an SLXTestValue).
qvpPlist SLXTestRecord(const std::string& identifier, const std::vector<std::pair<std::string, std::string>>& fields = {});
void SLXTestSaveRecord(const qvpPlist& record);
// Writes the monitor's settings file ("<identifier>.plist") holding only its
// calibration mark "IsCalibrated": a monitor counts as calibrated only where
// this file and its record both say so.
void SLXTestSetCalibratedMark(const std::string& identifier, const std::string& value = "1");
void SLXTestSetSystemSetting(const std::string& key, const std::string& value);
// The same with a value of any kind (a property-list number, a dictionary).
void SLXTestSetSystemSetting(const std::string& key, const qvpPlist& value);

// Runs the calling test again in its own user, network, mount and PID
// namespaces (unshare(1); no privileges needed where the kernel allows user
// namespaces), where it has the loopback ports to itself and sees no
// process it did not start. Returns true inside them, where the test goes
// on; false outside, where the run inside has become this test's result (or
// the test was skipped with the reason such namespaces cannot be had), and
// the test returns.
bool SLXTestInOwnNamespaces();

// Runs the calling test again in a child of this program under preload with
// QV_NFS_FLOCK=1, which gives flock() the rule of a home over NFS (an
// exclusive lock needs a descriptor open for writing, a shared one a
// descriptor open for reading: EBADF otherwise). Returns true in the child,
// where the rule is in force and the test goes on; false outside, where the
// child's run has become this test's result, and the test returns.
bool SLXTestOverNFS(const std::string& preload);
