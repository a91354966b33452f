// The list validators, alone and through a call's boundary.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "zuTestSupport.h"

namespace {

// The status and message a validator raised, {0, ""} when it passed.
std::pair<int32_t, std::string> ZuListsRaised(const std::function<void()>& check) {
    // Only zuApiException is caught here. Any other exception type leaves the helper and fails the
    // test in gtest, so it cannot be mistaken for a status.
    try {
        check();
    } catch (const zuApiException& e) {
        return {e.GetCode(), e.GetMessage()};
    }
    return {0, ""};
}

// One list of 4 channels, 5 points and no data breaks all three rules against 3 and 4, yet the
// channel message alone is expected, which pins that test as the first. Zero points pass when zero
// are required, but a null pointer is refused even then.
TEST(zuLists, ValidatorsTestChannelsThenPointsThenData) {
    double d[32] = {};
    uint8_t b[32] = {};
    uint16_t w[32] = {};
    const std::string L = "inDeviceCoordList";
    // The largest list given with data is 3 by 7, 21 values, so the 32 in each array cover what
    // the lists claim to hold.
    const auto dl = [&](uint32_t c, uint32_t p, bool data = true) {
        return zuDoubleList{c, p, data ? d : nullptr};
    };
    const struct {
        // The checks capture the arrays, L and dl by reference, so they may only run while this
        // test's locals are alive.
        std::function<void()> check;
        int32_t status;
        std::string message;
    } cases[] = {
        // exact
        {[&] { zuCheckDoubleList(L.c_str(), dl(3, 4), 3, 4); }, 0, ""},
        {[&] { zuCheckDoubleList(L.c_str(), dl(4, 4), 3, 4); }, -104,
         L + ": invalid number of channels, 3 required"},
        {[&] { zuCheckDoubleList(L.c_str(), dl(3, 5), 3, 4); }, -104,
         L + ": invalid number of points, 4 required"},
        {[&] { zuCheckDoubleList(L.c_str(), dl(4, 5, false), 3, 4); }, -104,
         L + ": invalid number of channels, 3 required"},
        {[&] { zuCheckDoubleList(L.c_str(), dl(3, 0), 3, 0); }, 0, ""},
        {[&] { zuCheckDoubleList(L.c_str(), dl(3, 0, false), 3, 0); }, -104,
         L + ": invalid data pointer"},
        // at least
        {[&] { zuCheckDoubleListMin(L.c_str(), dl(4, 4), 3, 4); }, 0, ""},
        {[&] { zuCheckDoubleListMin(L.c_str(), dl(2, 4), 3, 4); }, -104,
         L + ": invalid number of channels, at least 3 required"},
        {[&] { zuCheckDoubleListMinPoints(L.c_str(), dl(3, 1), 3, 2); }, -104,
         L + ": invalid number of points, at least 2 required"},
        {[&] { zuCheckDoubleListMinPoints(L.c_str(), dl(3, 7), 3, 2); }, 0, ""},
        {[&] { zuCheckDoubleListChannels(L.c_str(), dl(3, 0), 3); }, 0, ""},
        {[&] { zuCheckDoubleListChannels(L.c_str(), dl(3, 9, false), 3); }, -104,
         L + ": invalid data pointer"},
        {[&] { zuCheckDoubleListMinChannels(L.c_str(), dl(3, 5), 1, 5); }, 0, ""},
        {[&] { zuCheckDoubleListMinChannels(L.c_str(), dl(3, 6), 1, 5); }, -104,
         L + ": invalid number of points, 5 required"},
        // bytes and words: -106, the same wording
        {[&] { zuCheckByteList("inBytes", zuByteList{2, 2, b}, 3, 2); }, -106,
         "inBytes: invalid number of channels, 3 required"},
        {[&] { zuCheckByteListMin("inBytes", zuByteList{3, 1, b}, 3, 2); }, -106,
         "inBytes: invalid number of points, at least 2 required"},
        {[&] { zuCheckByteListMinChannels("inBytes", zuByteList{4, 2, nullptr}, 3, 2); }, -106,
         "inBytes: invalid data pointer"},
        {[&] { zuCheckWordList("inWords", zuWordList{3, 2, w}, 3, 2); }, 0, ""},
        {[&] { zuCheckWordListMin("inWords", zuWordList{2, 2, w}, 3, 2); }, -106,
         "inWords: invalid number of channels, at least 3 required"},
        {[&] { zuCheckWordListMinChannels("inWords", zuWordList{3, 3, w}, 3, 2); }, -106,
         "inWords: invalid number of points, 2 required"},
    };
    // The checks carry no name, so a failure is found by counting table rows from 0; row 5 is the
    // null pointer with zero points.
    int row = 0;
    for (const auto& c : cases) {
        const auto [status, message] = ZuListsRaised(c.check);
        EXPECT_EQ(status, c.status) << "row " << row;
        EXPECT_EQ(message, c.message) << "row " << row;
        ++row;
    }
}

TEST(zuLists, AFailedValidationReachesTheKeyAndTheLog) {
    zuTestKey key;
    double d[4] = {};
    const zuDoubleList list{4, 1, d};
    zuLogCapture log;
    EXPECT_EQ(zuCall("zuProbe", key).Run([&] {
        // Four channels against three required makes the validator throw, so the return below is
        // not reached and -104 comes from Run turning the exception into a status.
        zuCheckDoubleList("inDeviceCoordList", list, 3, 1);
        return 0;
    }), -104);
    const std::string message = "inDeviceCoordList: invalid number of channels, 3 required";
    EXPECT_EQ(key.Message(), message);
    // The validator's message is logged before the closing line of the call, both at level 1 with
    // the status appended. The key keeps the bare message, without that suffix. Comparing the
    // whole list also catches an extra line.
    const std::vector<zuLogCapture::Line> want = {{1, message + " (err = -104)"},
                                                  {1, "zuProbe (err = -104)"}};
    EXPECT_EQ(log.Lines(), want);
}

}  // namespace
