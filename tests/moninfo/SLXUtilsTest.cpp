// The monitor-utilities handle interface on simulated displays.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <thread>

#include "SLXDate.h"
#include "SLXTestSupport.h"
#include "SLXUtils.h"
#include "Utilities/qvException.h"

namespace {

// The blocks differ only in their serial text, and the identifiers looked up below end in it:
// "A1B2C3" gives "RIR_PA272W_A1B2C3".
std::vector<uint8_t> Edid(const std::string& serial) {
    SLXTestEDIDSpec s;
    s.name = "PA272W";
    s.serialText = serial;
    return SLXTestEDID(s);
}

// Gives each test the same three displays with one record apiece: 1 is calibrated, 2 is not
// designated and 3 mirrors 1. The tests' expected numbers derive from these values, so a change
// here must be carried into them.
class SLXUtilsHandles : public ::testing::Test {
protected:
    void SetUp() override {
        SLXTestClearStores();
        time_t now = SLXTestLocalTime(2025, 1, 1, 12, 0, 0);
        // The clock stands one hour after the "LstC" of display 1's record, which makes the
        // remaining calibration time an exact number.
        SLXSetClock([now] { return now; });
        // The description differs from the file name, so a match made through the description
        // would not find display 1 calibrated.
        profile_ = SLXTestWriteProfile("PA272W D65.icc", "A description unlike the file name");
        // Display 3 mirrors display 1 (same bounds).
        qvpPlist mirror = SLXTestDisplay(3, 0, 0, 1920, 1080, Edid("S3"), profile_);
        mirror.Set("MirrorOf", qvpPlist::Integer(1));
        // Display 2 lies left of the others and 100 higher, so it covers -100 to 980 vertically
        // and -1920 to 0 horizontally, and shares no inner point with them. It has no profile
        // path.
        SLXTestInstallDisplays({SLXTestDisplay(1, 0, 0, 1920, 1080, Edid("A1B2C3"), profile_),
                                SLXTestDisplay(2, -1920, -100, 1920, 1080, Edid("S2"), ""), mirror});
        SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_A1B2C3", {{"Cali", "1"}, {"Prof", "PA272W D65"},
                                                              {"LstC", "20250101110000"}, {"X_mm", "336"},
                                                              {"Y_mm", "597"}, {"Shrp", "40"}}));
        SLXTestSetCalibratedMark("RIR_PA272W_A1B2C3");
        // "Dsig" 0 is what makes display 2 come back with designated 0 and drop out of the count
        // of designated monitors.
        SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_S2", {{"Dsig", "0"}}));
        SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_S3"));
    }
    // The clock is shared by the whole program, so the pinned one must not outlast the test.
    void TearDown() override { SLXSetClock(nullptr); }
    std::string profile_;
};

TEST_F(SLXUtilsHandles, CreateByPointIdentifierAndAll) {
    void* handle = nullptr;
    int designated = -1;
    // In {-50, -10} the -50 is vertical, inside -100 to 980, and the -10 horizontal, inside -1920
    // to 0; displays 1 and 3 begin at 0 and miss it. A point must fall on exactly one display, so
    // two hits fail with the same status as none.
    const std::pair<Point, int> points[] = {
        {{-50, -10}, 0},                  // display 2 only (vertical first)
        {{10, 10}, kSLXNotOneDisplay},    // two mirrored displays
        {{5000, 5000}, kSLXNotOneDisplay} // off-screen
    };
    for (const auto& [pt, status] : points) {
        EXPECT_EQ(slxCreateMonitorWithPt(pt, &handle, &designated), status) << pt.v << "," << pt.h;
        // The outputs are read, and the handle released, only where the call succeeded.
        if (status == 0) {
            EXPECT_EQ(designated, 0);
            int top, left, bottom, right;
            ASSERT_EQ(slxMonitorGetBounds(handle, &top, &left, &bottom, &right), 0);
            EXPECT_EQ(top, -100);
            EXPECT_EQ(left, -1920);
            EXPECT_EQ(bottom, 980);
            EXPECT_EQ(right, 0);
            EXPECT_EQ(slxRelease(handle), 0);
        }
    }
    EXPECT_EQ(slxCreateMonitorWithPt({0, 0}, nullptr, nullptr), kSLXInvalidArgument);

    ASSERT_EQ(slxCreateMonitor("RIR_PA272W_S3", &handle, &designated), 0);
    EXPECT_EQ(designated, 1);
    slxRelease(handle);
    EXPECT_EQ(slxCreateMonitor("RIR_PA272W_NONE", &handle, nullptr), kSLXNoSuchMonitor);
    EXPECT_EQ(slxCreateMonitor(nullptr, &handle, nullptr), kSLXInvalidArgument);

    int count = 0;
    // With a null array the call just counts. The last argument 1 limits it to designated
    // monitors, here displays 1 and 3; 0 takes all three.
    ASSERT_EQ(slxCreateAllMonitors(nullptr, &count, 1), 0);
    EXPECT_EQ(count, 2);  // designated only
    ASSERT_EQ(slxCreateAllMonitors(nullptr, &count, 0), 0);
    EXPECT_EQ(count, 3);
    void* handles[3] = {nullptr, nullptr, nullptr};
    // On entry count is the room in the array: with 1, one handle is written although three
    // displays exist, and the other slots stay untouched.
    count = 1;
    ASSERT_EQ(slxCreateAllMonitors(handles, &count, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_NE(handles[0], nullptr);
    EXPECT_EQ(handles[1], nullptr);
    slxRelease(handles[0]);
    EXPECT_EQ(slxCreateAllMonitors(handles, nullptr, 0), kSLXInvalidArgument);

    // An empty display list is a failure of its own: the identifier found above now gives
    // kSLXDisplayListFailed, not kSLXNoSuchMonitor.
    SLXTestInstallDisplays({});
    EXPECT_EQ(slxCreateMonitor("RIR_PA272W_S3", &handle, nullptr), kSLXDisplayListFailed);
    EXPECT_EQ(slxCreateAllMonitors(nullptr, &count, 0), kSLXDisplayListFailed);
}

TEST_F(SLXUtilsHandles, GettersAndCalibration) {
    void* handle = nullptr;
    ASSERT_EQ(slxCreateMonitor("RIR_PA272W_A1B2C3", &handle, nullptr), 0);
    int size = 0;
    // A null buffer asks for the size needed, terminator included: 17 characters and one more make
    // 18. That size then serves as the capacity of the next call.
    ASSERT_EQ(slxMonitorGetIdentifier(handle, nullptr, &size), 0);
    EXPECT_EQ(size, 18);
    char buffer[32];
    // Filled with a letter so that the end of the text must come from the call and not from bytes
    // that happened to be zero.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(slxMonitorGetIdentifier(handle, buffer, &size), 0);
    EXPECT_STREQ(buffer, "RIR_PA272W_A1B2C3");
    // Room for 5 holds four characters and the terminator. The size stays 5 and does not report
    // the 18 needed.
    size = 5;
    EXPECT_EQ(slxMonitorGetIdentifier(handle, buffer, &size), kSLXTextTruncated);
    EXPECT_STREQ(buffer, "RIR_");
    EXPECT_EQ(size, 5);

    // Calibrated with its own profile: "Prof" is the file name without
    // its extension.
    int value = -1;
    unsigned long long left = 0;
    EXPECT_EQ(slxMonitorGetInfoInt(handle, 11, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(slxMonitorGetInfoUll(handle, 12, &left), 0);
    // A life of 86400 seconds less the hour from 11:00 to the pinned 12:00 leaves 82800.
    EXPECT_EQ(left, 86400u - 3600u);
    // The size is read as the capacity, so the 5 left by the truncated call has to be replaced or
    // the file name would be cut short.
    size = sizeof buffer;
    EXPECT_EQ(slxMonitorGetInfoStr(handle, 2, 0, buffer, &size), 0);
    EXPECT_STREQ(buffer, "PA272W D65.icc");
    EXPECT_EQ(slxMonitorGetInfoStr(handle, 1, 0, buffer, &size), 0);
    EXPECT_STREQ(buffer, "RIR_PA272W");
    EXPECT_EQ(slxMonitorGetInfoStr(handle, 3, 0, nullptr, &size), 0);
    EXPECT_EQ(size, static_cast<int>(profile_.size() + 1));

    // Keys 6 and 7 give the record's "Y_mm" (597) and "X_mm" (336), in that order.
    const std::pair<int, int> ints[] = {{4, 1920}, {5, 1080}, {6, 597}, {7, 336}, {8, 600},
                                        {9, 340},  {10, 40},  {13, 1},   {14, 1},  {15, 32}};
    for (const auto& [key, expected] : ints) {
        EXPECT_EQ(slxMonitorGetInfoInt(handle, key, &value), 0) << key;
        EXPECT_EQ(value, expected) << key;
    }
    // Each getter accepts only keys of its own kind: 1 is a text key and 12 an unsigned long long
    // key, while 0 and 16 lie just outside the keys used here.
    for (int key : {0, 1, 12, 16})
        EXPECT_EQ(slxMonitorGetInfoInt(handle, key, &value), kSLXInvalidArgument) << key;
    EXPECT_EQ(slxMonitorGetInfoUll(handle, 11, &left), kSLXInvalidArgument);
    EXPECT_EQ(slxMonitorGetInfoStr(handle, 4, 0, buffer, &size), kSLXInvalidArgument);
    double d;
    EXPECT_EQ(slxMonitorGetInfoDbl(handle, 4, &d), kSLXInvalidArgument);
    EXPECT_EQ(slxMonitorGetInfoInt(handle, 4, nullptr), kSLXInvalidArgument);
    slxRelease(handle);
}

TEST_F(SLXUtilsHandles, ReferenceCountsAndHandleTests) {
    void* handle = nullptr;
    ASSERT_EQ(slxCreateMonitor("RIR_PA272W_S3", &handle, nullptr), 0);
    unsigned count = 0;
    ASSERT_EQ(slxGetRetainCount(handle, &count), 0);
    EXPECT_EQ(count, 1u);
    std::vector<std::thread> threads;
    // Each thread retains before it releases, so the count never drops below the test's own
    // reference and the object outlives the loop. A lost update among the 20,000 pairs would leave
    // a count other than 1 or free the object early.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([handle] {
            for (int i = 0; i < 5000; ++i) {
                slxRetain(handle);
                slxRelease(handle);
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(slxGetRetainCount(handle, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(slxRetain(handle), 0);
    EXPECT_EQ(slxRelease(handle), 0);
    EXPECT_EQ(slxRelease(handle), 0);  // frees the object and the handle (the sanitizers watch)

    EXPECT_EQ(slxRetain(nullptr), kSLXInvalidArgument);
    EXPECT_EQ(slxGetRetainCount(nullptr, &count), kSLXInvalidArgument);
    // Readable memory without a wrapper tag, so the check can look at it and refuse it by its
    // content.
    uint32_t notAHandle[4] = {0, 0, 0, 0};
    EXPECT_EQ(slxRetain(notAHandle), kSLXNotAHandle);
    // Starts at 7 to show that the failing call itself writes 0.
    count = 7;
    EXPECT_EQ(slxGetRetainCount(notAHandle, &count), kSLXNotAHandle);
    EXPECT_EQ(count, 0u);

    slx_Object* object = new slx_Object();
    // The handle and the raw pointer now lead to the same object: errors are recorded below
    // through the pointer and read back through the handle, so the handle must be released last.
    void* other = objwr_create(SLXTag("Othr"), object);
    EXPECT_EQ(objwr_check_type(kSLXMonitorTag, other), kSLXWrongHandleType);
    EXPECT_EQ(objwr_check_type(kSLXAnyTag, other), 0);
    int size = 0;
    // A live handle of another type is reported by the monitor getters as an invalid argument, not
    // as kSLXWrongHandleType.
    EXPECT_EQ(slxMonitorGetIdentifier(other, nullptr, &size), kSLXInvalidArgument);
    // A record marked released (the layout objwr_create makes).
    struct {
        uint32_t wrapper, type;
        void* object;
    } deadRecord = {kSLXWrapperTag, kSLXDeadTag, nullptr};
    void* dead = &deadRecord;
    EXPECT_EQ(objwr_check_type(kSLXMonitorTag, dead), kSLXReleasedHandle);
    EXPECT_EQ(slxRetain(dead), kSLXNotAHandle);  // no object
    EXPECT_EQ(objwr_check(notAHandle), nullptr);
    EXPECT_EQ(objwr_check(other), other);

    // Errors recorded on an object, through the exception boundary's handlers.
    int code = 0;
    const char* text = nullptr;
    EXPECT_EQ(slx_Exception::slxHandleException(std::bad_alloc(), object), kSLXOutOfMemory);
    ASSERT_EQ(slxGetLastError(other, &code, &text), 0);
    EXPECT_EQ(code, kSLXOutOfMemory);
    EXPECT_STREQ(text, "std::bad_alloc");
    EXPECT_EQ(slx_Exception::slxHandleException(std::runtime_error(std::string(600, 'e')), object),
              kSLXUnknownException);
    // The text is fetched again after each error, since a pointer taken before the buffer grew may
    // no longer hold. A null code pointer is accepted.
    ASSERT_EQ(slxGetLastError(other, nullptr, &text), 0);
    EXPECT_EQ(std::string(text), std::string(600, 'e'));  // the buffer grew
    // Without an exception to read, the handler falls back to a fixed text.
    EXPECT_EQ(slx_Exception::slxHandleException(object), kSLXUnknownException);
    slxGetLastError(other, &code, &text);
    EXPECT_STREQ(text, "Unknown exception");
    // An slx_Exception keeps the code it carries, unlike the standard exceptions above, which are
    // mapped to codes of the library.
    EXPECT_EQ(slx_Exception::slxHandleException(slx_Exception(77, "own"), object), 77);
    EXPECT_EQ(slx_Exception::slxHandleException(qvNotImplementedException("later", QV_HERE), object), 11);
    slxGetLastError(other, &code, &text);
    EXPECT_EQ(code, 11);
    EXPECT_NE(std::string(text).find("later"), std::string::npos);
    EXPECT_EQ(slxRelease(other), 0);
    // The record lives on the stack, so the decrement has to refuse it before it tries to free
    // anything.
    EXPECT_EQ(objwr_decrement(dead), kSLXNotAHandle);
}

TEST(SLXUtils, CopyApiStringAndSupportFolder) {
    // The dashes show how far a copy reaches: with size 4 the fifth byte is still a dash, so a
    // truncated copy fills the whole room and adds no terminator.
    char buffer[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    int size = 4;
    EXPECT_EQ(copy_api_string("0123456789", buffer, &size), kSLXTextTruncated);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(buffer, 5), "0123-");
    size = 8;
    EXPECT_EQ(copy_api_string("abc", buffer, &size), 0);
    // The size comes back as the length without a terminator, 3 for "abc", whereas
    // slxMonitorGetIdentifier counts it.
    EXPECT_EQ(size, 3);
    EXPECT_EQ(copy_api_string("0123456789", nullptr, &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(copy_api_string("x", buffer, nullptr), kSLXInvalidArgument);

    std::string root = SLXTestScratch() + "/root";
    // Removed first so that the call below has to create the folders itself, and their permissions
    // are the ones it sets.
    std::filesystem::remove_all(root + "/Library/Application Support");
    EXPECT_STREQ(slxGetSupportDirectory(), (root + "/Library/Application Support/Tarvo HNL/Solvane Zuvevur/").c_str());
    EXPECT_EQ(std::filesystem::status(root + "/Library/Application Support/Tarvo HNL").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms(0755));
    // A file in the way: no folder.
    std::filesystem::remove_all(root + "/Library/Application Support/Tarvo HNL");
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // next call.
    std::ofstream(root + "/Library/Application Support/Tarvo HNL") << "x";
    // Failure gives an empty string, not a null pointer.
    EXPECT_STREQ(slxGetSupportDirectory(), "");
    EXPECT_EQ(validate_dir(root + "/Library/Application Support/Tarvo HNL"), 20);
    // The scratch root serves the whole program; left behind, this file would keep later calls
    // from making the folder.
    std::filesystem::remove(root + "/Library/Application Support/Tarvo HNL");

    EXPECT_STREQ(reinterpret_cast<const char*>(SLXUtilsVersionString), "@(#)PROGRAM:SLXUtils  PROJECT:SLXUtils-1\n");
    EXPECT_EQ(SLXUtilsVersionNumber, 1.0);
    EXPECT_EQ(GetApplicationTextEncoding(), 0);
}

}  // namespace
