// The call frame: key and handle checks, required pointers, the exception
// boundary, the last error and the closing line.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvException.h"
#include "zuTestSupport.h"

namespace {

// Both uses in the boundary test throw through this one function, so whatever QV_HERE adds to the
// text is the same in the expected and the actual message. The noreturn mark also lets the
// compiler see that the lambda building the expected text cannot run off its end without a value.
[[noreturn]] void ZuFrameThrowTagNotFound() {
    throw qvICCTagNotFoundException("tag 'wtpt' not found", QV_HERE);
}

// Live objects every row can use.
struct ZuFrameArgs {
    // The fixture fills dict, dict2 and list and releases them again. The out field is a mere
    // receiver that the fixture does not release, which fits because the rows are called with a
    // bad key or a missing pointer and are expected to fail.
    zuHandle* dict = nullptr;
    zuHandle* dict2 = nullptr;
    zuHandle* list = nullptr;
    zuHandle* out = nullptr;
    double d = 0;
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t b1 = 0, b2 = 0;
    double values[4] = {1, 2, 3, 4};
    int32_t ints[2] = {1, 2};
    char text[64] = {};
    // Both lists point into this object's own values array. A copy of the struct would still point
    // at the array of the original, so it is passed around by reference.
    zuDoubleList dl{2, 2, values};
    zuDoubleList dl3{3, 1, values};
};

// Passes required pointer i on, or null when it is the one to leave out.
struct ZuFrameNull {
    // Index of the pointer to drop. With -1 no index matches and every pointer goes through, which
    // leaves the key as the one thing a call can be refused for.
    int at;
    // T is deduced for each argument, so the same object serves handles, output addresses and
    // string literals. A literal such as "absent" decays to const char* and comes back as that
    // pointer or as null.
    template <class T>
    T* operator()(T* value, int i) const {
        return i == at ? nullptr : value;
    }
};

// One exported function taking a key: its name, how many required pointers
// it has, and a call that leaves out the required pointer n names (-1: none).
struct ZuFrameRow {
    // Compared in full with the closing log line, so it has to be the name the frame logs. That
    // can differ from the name of the function called, as in the GetNameValuesFromObjectCollection
    // row.
    const char* name;
    // The test leaves out pointers 0 to required - 1, one per call. The indexes given to n in the
    // row must therefore run from 0 without a gap and match this count: too low a count leaves a
    // pointer untested, too high a count makes a call with nothing left out.
    int required;
    // A plain function pointer, so the lambdas in the table cannot capture anything. All they work
    // on comes from a, key and n or is built inside the lambda.
    int32_t (*call)(ZuFrameArgs& a, zuHandle* key, ZuFrameNull n);
};

// Every exported function that takes a key. Later families add their rows.
const ZuFrameRow kZuFrameRows[] = {
    {"zuRunning64Bit", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuRunning64Bit(k, n(&a.b1, 0), n(&a.b2, 1)); }},
    {"zuCreateDictionary", 1, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCreateDictionary(k, n(&a.out, 0)); }},
    {"zuSaveDictionary", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuSaveDictionary(k, n(a.dict, 0), n("/nonexistent/folder/x", 1)); }},
    {"zuLoadDictionary", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuLoadDictionary(k, n("/nonexistent/x", 0), n(&a.out, 1)); }},
    {"zuRemoveAllDictionaryItems", 1, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuRemoveAllDictionaryItems(k, n(a.dict, 0)); }},
    {"zuRemoveDictionaryItem", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuRemoveDictionaryItem(k, n(a.dict, 0), n("absent", 1)); }},
    {"zuFindDictionaryItem", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuFindDictionaryItem(k, n(a.dict, 0), n("absent", 1)); }},
    {"zuAddDictionaryString", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryString(k, n(a.dict, 0), n("s", 1), n("v", 2)); }},
    {"zuGetDictionaryString", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         // The text buffer is passed without n and is not part of the count of 3. An argument
         // written this way is one the test does not claim to be required.
         return zuGetDictionaryString(k, n(a.dict, 0), n("s", 1), n(&a.u, 2), a.text); }},
    {"zuAddDictionaryStrings", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryStrings(k, n(a.dict, 0), n("sl", 1), a.list); }},
    {"zuGetDictionaryStrings", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionaryStrings(k, n(a.dict, 0), n("sl", 1), n(&a.out, 2)); }},
    {"zuAddDictionaryDouble", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryDouble(k, n(a.dict, 0), n("d", 1), 1.5); }},
    {"zuGetDictionaryDouble", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionaryDouble(k, n(a.dict, 0), n("d", 1), n(&a.d, 2)); }},
    {"zuAddDictionaryDoubles", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryDoubles(k, n(a.dict, 0), n("dl", 1), 2, n(a.values, 2)); }},
    {"zuGetDictionaryDoubles", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionaryDoubles(k, n(a.dict, 0), n("dl", 1), n(&a.u, 2), a.values); }},
    {"zuAddDictionarySInt32", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionarySInt32(k, n(a.dict, 0), n("i", 1), 3); }},
    {"zuGetDictionarySInt32", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionarySInt32(k, n(a.dict, 0), n("i", 1), n(&a.i, 2)); }},
    {"zuAddDictionarySInt32s", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionarySInt32s(k, n(a.dict, 0), n("il", 1), 2, n(a.ints, 2)); }},
    {"zuGetDictionarySInt32s", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionarySInt32s(k, n(a.dict, 0), n("il", 1), n(&a.u, 2), a.ints); }},
    {"zuAddDictionaryDoubleList", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryDoubleList(k, n(a.dict, 0), n("2d", 1), n(&a.dl, 2)); }},
    {"zuGetDictionaryDoubleList", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionaryDoubleList(k, n(a.dict, 0), n("2d", 1), n(&a.dl, 2)); }},
    {"zuAddDictionaryZUDictionary", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddDictionaryZUDictionary(k, n(a.dict, 0), n("n", 1), n(a.dict2, 2)); }},
    {"zuGetDictionaryZUDictionary", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDictionaryZUDictionary(k, n(a.dict, 0), n("n", 1), n(&a.out, 2)); }},
    {"zuCreateStringList", 1, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCreateStringList(k, n(&a.out, 0)); }},
    {"zuAddToStringList", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuAddToStringList(k, n(a.list, 0), n("t", 1)); }},
    {"zuGetStringListItem", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetStringListItem(k, n(a.list, 0), 0, n(&a.u, 1), nullptr); }},
    {"zuGetStringListSize", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetStringListSize(k, n(a.list, 0), n(&a.u, 1)); }},
    {"zuRemoveAllStringListItems", 1, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuRemoveAllStringListItems(k, n(a.list, 0)); }},
    // Chart and colour calls. A chart argument may be any live handle: the
    // rows stop at the key or the missing pointer, before handles are checked.
    {"zuCreateChartData", 1, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCreateChartData(k, nullptr, a.list, &a.dl3, &a.dl3, n(&a.out, 0)); }},
    {"zuLoadChartData", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuLoadChartData(k, n("/nonexistent/x", 0), n(&a.out, 1)); }},
    {"zuLoadDensityChartData", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuLoadDensityChartData(k, n("/nonexistent/x", 0), 1, n(&a.out, 1)); }},
    {"zuSaveChartData", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuSaveChartData(k, n("/nonexistent/folder/x", 0), n(a.dict, 1)); }},
    {"zuFindAvailableCharts", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuFindAvailableCharts(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetChartSize", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetChartSize(k, n("RGB 1728 chart", 0), n(&a.u, 1), n(&a.u, 2)); }},
    {"zuGetChartInkings", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetChartInkings(k, n("RGB 1728 chart", 0), n(&a.dl, 1)); }},
    {"zuGetChartType", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetChartType(k, n(a.dict, 0), n(&a.u, 1), nullptr); }},
    {"zuCopyExtractedChartData", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCopyExtractedChartData(k, n(a.dict, 0), n(&a.dl, 1), n(&a.out, 2)); }},
    {"zuGetChartDataReducedExtract", 4, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         // Lists that ZuFrameArgs does not hold are built inside the lambda. They live until the
         // call returns, and the array they point to belongs to a.
         zuSInt32List include{2, 0, a.ints};
         return zuGetChartDataReducedExtract(k, n(a.dict, 0), n(&a.dl, 1), n(&include, 2), n(&a.out, 3), nullptr); }},
    {"zuCreateAveragedChart", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         // The address of the dict field serves as an array of one handle, so no separate array is
         // needed.
         zuHandleList list{1, 0, &a.dict};
         return zuCreateAveragedChart(k, n(&list, 0), n(&a.out, 1)); }},
    {"zuCreateSpatialAveragedChart", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         zuHandleList list{1, 0, &a.dict};
         return zuCreateSpatialAveragedChart(k, nullptr, n(&list, 0), n(&a.out, 1)); }},
    {"zuCreateAveragedNeugXChart", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         zuHandleList list{1, 0, &a.dict};
         return zuCreateAveragedNeugXChart(k, n(&list, 0), n(&a.out, 1)); }},
    {"zuGetNumberOfChannels", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetNumberOfChannels(k, n(a.dict, 0), n(&a.u, 1)); }},
    {"zuGetNumberOfPatches", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetNumberOfPatches(k, n(a.dict, 0), n(&a.u, 1)); }},
    {"zuQueryChart", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuQueryChart(k, n(a.dict, 0), 0, 0, n(a.text, 1), n(&a.dl, 2)); }},
    {"zuMeasurementDataCheck", 0, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull) {
         // With a count of 0 the pointer loop makes no pass for this row and just the three key
         // checks run, which is why the ZuFrameNull parameter has no name.
         zuSInt32List* none = nullptr;
         return zuMeasurementDataCheck(k, 1, &a.dl3, &a.dl3, &a.dl3, &none); }},
    {"zuChartDataCheck", 4, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         // The required pointer is the address of this variable. The variable itself starts as
         // null, and that is not what the pointer check is about.
         zuSInt32List* none = nullptr;
         return zuChartDataCheck(k, n(a.dict, 0), nullptr, n(&a.u, 1), n(&none, 2), n(&a.u, 3)); }},
    {"zuCalculateColorDifference", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCalculateColorDifference(k, n(&a.dl3, 0), n(&a.dl3, 1), nullptr, n(&a.dl, 2)); }},
    {"zuConvertLab", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuConvertLab(k, n(&a.dl3, 0), 3, n(&a.dl3, 1), n(&a.dl3, 2)); }},
    {"zuSpectralToXYZ", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuSpectralToXYZ(k, nullptr, n(&a.dl, 0), n(&a.dl3, 1)); }},
    {"zuXYZtoLab", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuXYZtoLab(k, nullptr, n(&a.dl3, 0), n(&a.dl3, 1), n(&a.dl3, 2)); }},
    {"zuLabtoXYZ", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuLabtoXYZ(k, nullptr, n(&a.dl3, 0), n(&a.dl3, 1), n(&a.dl3, 2)); }},
    {"zuComputeDensity", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuComputeDensity(k, nullptr, n(&a.dl, 0), n(&a.dl, 1)); }},
    {"zuCreateModifiedSubstrateChartData", 3, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuCreateModifiedSubstrateChartData(k, n(a.dict, 0), nullptr, n(a.dict, 1), n(&a.out, 2)); }},
    {"zuCalculateProcessControlValues", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         zuSInt32List laydown{2, 0, a.ints};
         // The indexes number the pointers under test, not the argument positions: laydown is 0
         // and the later a.dict is 1. The first a.dict and the null arguments are passed on
         // unprobed.
         return zuCalculateProcessControlValues(k, a.dict, nullptr, n(&laydown, 0), nullptr, n(a.dict, 1), nullptr); }},
    // CxF calls: any live handle stands for the CxF handle.
    {"zuLoadCxFData", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuLoadCxFData(k, n("/nonexistent/x", 0), n(&a.out, 1)); }},
    {"zuGetEquivalentCGATSHeaderFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetEquivalentCGATSHeaderFromCxF(k, n(a.dict, 0), n(&a.u, 1), a.text); }},
    {"zuGetCXFVersion", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetCXFVersion(k, n(a.dict, 0), n(&a.i, 1)); }},
    {"zuGetIDValuesFromCxFObjectCollection", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetIDValuesFromCxFObjectCollection(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"GetNameValuesFromObjectCollection", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetNameValuesFromCxFObjectCollection(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetNameValuesFromCxFQualityControl", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetNameValuesFromCxFQualityControl(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetStandardRefsFromCxFQualityControl", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetStandardRefsFromCxFQualityControl(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetObjectRefsFromCxFSpotInkCharacterisation", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetObjectRefsFromCxFSpotInkCharacterisation(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetColorantNamesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetColorantNamesFromCxF(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetSpotColorNameFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetSpotColorNameFromCxF(k, n(a.dict, 0), n(&a.out, 1)); }},
    {"zuGetDeviceValuesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDeviceValuesFromCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
    {"zuGetSpotColorDeviceValuesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetSpotColorDeviceValuesFromCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
    {"zuGetSpectrumValuesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetSpectrumValuesFromCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
    {"zuGetLabValuesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetLabValuesFromCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
    {"zuGetXYZValuesFromCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetXYZValuesFromCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
    {"zuGetDensityValuesCxF", 2, [](ZuFrameArgs& a, zuHandle* k, ZuFrameNull n) {
         return zuGetDensityValuesCxF(k, n(a.dict, 0), n(&a.dl, 1)); }},
};

// Googletest builds a new fixture for each test, so every test starts with its own key, two empty
// dictionaries and an empty string list, and no last error carries over from another test.
class zuFrameTest : public ::testing::Test {
protected:
    // A failed assertion here is fatal: the rest of the setup is left out and the test body does
    // not run, so the tests can rely on all three handles.
    void SetUp() override {
        ASSERT_EQ(zuCreateDictionary(key, &a.dict), 0);
        ASSERT_EQ(zuCreateDictionary(key, &a.dict2), 0);
        ASSERT_EQ(zuCreateStringList(key, &a.list), 0);
    }
    // Runs before the members are destroyed, so the key still exists while the objects created
    // with it are released.
    void TearDown() override {
        zuRelease(a.dict);
        zuRelease(a.dict2);
        zuRelease(a.list);
    }
    zuTestKey key;
    ZuFrameArgs a;
};

// Runs the whole table twice over: first with each kind of bad key and all pointers present, then
// with a good key and one pointer missing at a time. Having a single fault per call ties each
// expected status to one check.
TEST_F(zuFrameTest, EveryKeyedFunctionChecksItsKeyAndRequiredPointers) {
    // The pointer value is kept after the release to serve as a key that is no longer live. That
    // has to give -101, a different status from null or a handle of the wrong kind.
    zuHandle* releasedKey = zuCreateKey();
    ASSERT_EQ(zuRelease(releasedKey), 0);
    for (const ZuFrameRow& row : kZuFrameRows) {
        SCOPED_TRACE(row.name);
        // One entry per way a key can be wrong: null gives -102, a live handle that is a
        // dictionary gives -103, and a released key gives -101.
        const struct {
            zuHandle* key;
            int32_t status;
        } badKeys[] = {{nullptr, -102}, {a.dict, -103}, {releasedKey, -101}};
        for (const auto& bad : badKeys) {
            // The fixture's good key gets a marker that no call here would produce. A call refused
            // for its key has no key to store the failure on, so code and text must both survive.
            key.Object()->SetLastError(777, "untouched");
            // Taken before the call, so that the comparison afterwards shows that a refused call
            // neither left a new handle behind nor removed one.
            const int64_t live = zuLiveHandles();
            zuLogCapture log;
            EXPECT_EQ(row.call(a, bad.key, ZuFrameNull{-1}), bad.status);
            EXPECT_EQ(key.Code(), 777);
            EXPECT_EQ(key.Message(), "untouched");
            EXPECT_EQ(zuLiveHandles(), live);
            // The whole vector is compared, so a second line fails the test as much as a missing
            // one. For the first row and a null key the one line is "zuRunning64Bit (err = -102)"
            // at level 1.
            const std::vector<zuLogCapture::Line> want = {
                {1, std::string(row.name) + " (err = " + std::to_string(bad.status) + ")"}};
            EXPECT_EQ(log.Lines(), want);
        }
        for (int n = 0; n < row.required; ++n) {
            SCOPED_TRACE(n);
            key.Object()->SetLastError(777, "untouched");
            zuLogCapture log;
            // Here the key is good, so unlike in the loop above the failure is stored: 13 replaces
            // the 777 set just before.
            EXPECT_EQ(row.call(a, key, ZuFrameNull{n}), 13);
            EXPECT_EQ(key.Code(), 13);
            // The empty text shows that the old message is cleared along with the code, instead of
            // staying next to the new status.
            EXPECT_EQ(key.Message(), "");
            const std::vector<zuLogCapture::Line> want = {
                {1, std::string(row.name) + " (err = 13)"}};
            EXPECT_EQ(log.Lines(), want);
            EXPECT_EQ(log.BadPrefixes(), 0);
        }
    }
}

// A work function throwing each kind, through the frame alone.
TEST_F(zuFrameTest, BoundaryTurnsEveryExceptionIntoAStatusAndUnlocks) {
    // The expected text is taken from a real exception of the same kind, not typed in, so the test
    // does not depend on how a stack trace is laid out.
    const std::string iccText = [] {
        try {
            ZuFrameThrowTagNotFound();
        } catch (const qvException& e) {
            return e.GetStackTrace();
        }
    }();
    // A callback returning 0 makes Update throw the cancellation. Should it not throw, the lambda
    // returns an empty string and the two assertions below stop the test before the table is used.
    const std::string cancelText = [] {
        try {
            zuProgressFunction progress([](int32_t, void*) { return 0; }, nullptr);
            progress.Update(10.0);
        } catch (const qvException& e) {
            return e.GetStackTrace();
        }
        return std::string();
    }();
    ASSERT_NE(cancelText.find("qvCancelledException"), std::string::npos);
    ASSERT_NE(cancelText.find("operation cancelled"), std::string::npos);

    // An exception with its own status keeps it, as 13 from zuApiException does. A bad_alloc
    // becomes 15, another standard exception 12 with its what() text, and a thrown value of any
    // other type 12 with a fixed text.
    const struct {
        void (*work)();
        int32_t status;
        std::string message;
        // Level of the line written for the exception itself. A cancellation is reported at 3 and
        // the other kinds at 1, while the closing line stays at level 1 for all of them.
        uint32_t handlerLevel;
    } cases[] = {
        {[] { ZuFrameThrowTagNotFound(); }, 121004, iccText, 1},
        {[] {
             zuProgressFunction progress([](int32_t, void*) { return 0; }, nullptr);
             progress.Update(10.0);
         },
         14, cancelText, 3},
        {[] { throw zuApiException(13, "Invalid DoubleList size."); }, 13,
         "Invalid DoubleList size.", 1},
        {[] { throw zuDoubleListException("inList: invalid data pointer"); }, -104,
         "inList: invalid data pointer", 1},
        {[] { throw std::bad_alloc(); }, 15, std::bad_alloc().what(), 1},
        {[] { throw std::runtime_error("disk on fire"); }, 12, "disk on fire", 1},
        {[] { throw 42; }, 12, "Unknown exception", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Filled by Use from the handles before the work runs, so both pointers are set although
        // the work throws. They are needed after the call to try the locks.
        zuDictionary* d = nullptr;
        zuStringList* l = nullptr;
        zuLogCapture log;
        // Two objects are taken so that the unlocking is checked for more than the last one used.
        // Each case throws, so the return of 0 is not reached; it gives the lambda its result
        // type.
        const int32_t status = zuCall("zuFrameProbe", key).Use(a.dict, d).Use(a.list, l).Run([&] {
            c.work();
            return 0;
        });
        EXPECT_EQ(status, c.status);
        // The exception's own line comes first, then the closing line with the same status: "disk
        // on fire (err = 12)" is followed by "zuFrameProbe (err = 12)".
        const std::vector<zuLogCapture::Line> want = {
            {c.handlerLevel, c.message + " (err = " + std::to_string(c.status) + ")"},
            {1, "zuFrameProbe (err = " + std::to_string(c.status) + ")"}};
        EXPECT_EQ(log.Lines(), want);
        int32_t code = 0;
        const char* message = nullptr;
        ASSERT_EQ(zuGetLastError(key, &code, &message), 0);
        EXPECT_EQ(code, c.status);
        EXPECT_EQ(message, c.message);
        // Both objects are free for another thread.
        auto other = std::async(std::launch::async, [&] {
            // The locks are tried from a second thread because a recursive lock could be taken
            // again by the thread that already holds it, and the check would then prove nothing.
            d->Lock();
            d->Unlock();
            l->Lock();
            l->Unlock();
        });
        // The limited wait turns a lock that is still held into a failed expectation for this
        // case.
        EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
}

TEST_F(zuFrameTest, SuccessStoresZeroAndEmptyMessageWithOneInfoLine) {
    // Starts from an old failure, so that the zero and the empty text checked below must have been
    // written by the successful call.
    key.Object()->SetLastError(99, "old failure");
    zuLogCapture log;
    // The list is empty and the right answer is 0, so the variable starts at another value to show
    // that the call wrote it.
    uint32_t count = 5;
    EXPECT_EQ(zuGetStringListSize(key, a.list, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(key.Code(), 0);
    EXPECT_EQ(key.Message(), "");
    const std::vector<zuLogCapture::Line> want = {{3, "zuGetStringListSize"}};
    EXPECT_EQ(log.Lines(), want);
    // A dictionary where a string list belongs: -103, stored and logged.
    log.Clear();
    // The key is good and only the object is of the wrong kind, so the fault is stored on the key.
    // With a bad key the same -103 would have nowhere to go.
    EXPECT_EQ(zuGetStringListSize(key, a.dict, &count), -103);
    EXPECT_EQ(key.Code(), -103);
    const std::vector<zuLogCapture::Line> wrong = {{1, "zuGetStringListSize (err = -103)"}};
    EXPECT_EQ(log.Lines(), wrong);
}

// The variations of the frame are options of it.
TEST_F(zuFrameTest, FrameOptions) {
    zuStringList* l = nullptr;
    zuDictionary* d = nullptr;
    {
        // A handle fault raised inside the boundary: stored and logged with its message.
        zuLogCapture log;
        key.Object()->SetLastError(0, "");
        // With zuUseRaise the fault carries a text and gives two log lines, whereas the plain
        // handle fault of the previous test gives just the closing line. The 0 returned by the
        // work does not replace the -103.
        EXPECT_EQ(zuCall("zuProbe", key).Use(a.dict, l, zuUseRaise, "invalid list object").Run([] {
            return 0;
        }), -103);
        EXPECT_EQ(key.Message(), "invalid list object");
        const std::vector<zuLogCapture::Line> want = {{1, "invalid list object (err = -103)"},
                                                      {1, "zuProbe (err = -103)"}};
        EXPECT_EQ(log.Lines(), want);
    }
    {
        // Handle faults not stored.
        key.Object()->SetLastError(5, "kept");
        // Finish closes a call that has no work function. The status still reaches the caller,
        // while the key keeps the 5 set before.
        EXPECT_EQ(zuCall("zuProbe", key, zuCall::kHandleFaultsUnstored).Use(a.dict, l).Finish(),
                  -103);
        EXPECT_EQ(key.Code(), 5);
        // An optional handle may be null; an ignored fault gives a null object.
        bool ran = false;
        // Neither the null handle nor the dictionary given as a string list stops the call here.
        // The work runs with both pointers null and its 0 becomes the status, so work behind these
        // options has to test its pointers.
        EXPECT_EQ(zuCall("zuProbe", key).Use(nullptr, d, zuUseOptional)
                      .Use(a.dict, l, zuUseIgnoreFault).Run([&] {
                          ran = d == nullptr && l == nullptr;
                          return 0;
                      }),
                  0);
        EXPECT_TRUE(ran);
    }
    {
        // Keyless: nothing stored, the closing line at level 3 whatever the status.
        zuLogCapture log;
        // The thrown value becomes 12 as in a call with a key, but there is no separate line for
        // the exception. The return type is written out because a lambda that just throws would be
        // deduced as void.
        EXPECT_EQ(zuCall("zuKeylessProbe").Run([]() -> int32_t { throw 1; }), 12);
        const std::vector<zuLogCapture::Line> want = {{3, "zuKeylessProbe (err = 12)"}};
        EXPECT_EQ(log.Lines(), want);
        log.Clear();
        // The status returned by the work passes through unchanged and the closing line is dropped
        // as well. The log was cleared first, so an empty list speaks for this call alone.
        EXPECT_EQ(zuCall("zuKeylessProbe", zuCall::kQuietFailures).Run([] { return 13; }), 13);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(zuFrameTest, KeyBufferGrowsToTheLongestMessageAndIsKept) {
    zuKey* k = key.Object();
    EXPECT_EQ(k->GetCapacity(), 256u);
    // Longer than the starting buffer of 256. The 300 characters and the terminating zero need 301
    // bytes, and the buffer is expected to grow to exactly that.
    const std::string longText(300, 'x');
    EXPECT_EQ(zuCall("zuProbe", key).Run([&]() -> int32_t { throw zuApiException(13, longText); }),
              13);
    EXPECT_EQ(k->GetCapacity(), 301u);
    const char* message = nullptr;
    ASSERT_EQ(zuGetLastError(key, nullptr, &message), 0);
    EXPECT_EQ(message, longText);
    // Keeps the address, not the text. After the short message the same address and a capacity of
    // 301 show that the buffer was reused and did not shrink.
    const char* buffer = k->GetMessage();
    EXPECT_EQ(zuCall("zuProbe", key).Run([]() -> int32_t {
        throw zuApiException(13, "ten chars!");
    }), 13);
    EXPECT_EQ(k->GetMessage(), buffer);
    EXPECT_EQ(k->GetCapacity(), 301u);
    EXPECT_STREQ(k->GetMessage(), "ten chars!");
    // Both outputs may be null at once, and the call still succeeds.
    EXPECT_EQ(zuGetLastError(key, nullptr, nullptr), 0);
    // A success without any work also resets the last error. The code read next starts at -1, so
    // its 0 must come from the key.
    EXPECT_EQ(zuCall("zuProbe", key).Finish(), 0);
    int32_t code = -1;
    ASSERT_EQ(zuGetLastError(key, &code, &message), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(message, "");
}

TEST(zuFrameFormat, NumbersToText) {
    // A precision of -1 gives six decimals, the same as the usual default for fixed notation.
    EXPECT_EQ(zuDoubleToString(2.5, -1), "2.500000");
    EXPECT_EQ(zuDoubleToString(2.5, 2), "2.50");
    // Fixed notation writes 1e299 with 300 digits before the point; the point and six decimals
    // bring it to 307 characters. Space for the text has to allow for numbers of this length.
    EXPECT_EQ(zuDoubleToString(1e299, 6).size(), 307u);
    EXPECT_EQ(zuIntToString(-7), "-7");
}

// Reading the last error applies the same key checks as the other calls, but logs a refusal at
// level 3 where those log it at level 1.
TEST(zuFrameLastError, BadKeysGiveTheirStatusAtLevelThree) {
    zuHandle* released = zuCreateKey();
    ASSERT_EQ(zuRelease(released), 0);
    zuHandle* dict = nullptr;
    zuTestKey key;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    const struct {
        zuHandle* key;
        int32_t status;
    } cases[] = {{nullptr, -102}, {released, -101}, {dict, -103}};
    for (const auto& c : cases) {
        zuLogCapture log;
        // Both outputs start with marker values, since a refused call must leave the caller's
        // variables as they were.
        int32_t code = 55;
        const char* message = "kept";
        EXPECT_EQ(zuGetLastError(c.key, &code, &message), c.status);
        EXPECT_EQ(code, 55);
        EXPECT_STREQ(message, "kept");
        const std::vector<zuLogCapture::Line> want = {
            {3, "zuGetLastError (err = " + std::to_string(c.status) + ")"}};
        EXPECT_EQ(log.Lines(), want);
    }
    zuRelease(dict);
}

TEST(zuFrameEngine, RunningSixtyFourBit) {
    zuTestKey key;
    // Neither 0 nor 1, so a flag the call did not write would show up in the comparisons.
    uint8_t a = 7, b = 7;
    EXPECT_EQ(zuRunning64Bit(key, &a, &b), 0);
    // An 8-byte pointer means a 64-bit build and a flag of 1, any other size a flag of 0. The
    // second flag is expected to agree with the first.
    EXPECT_EQ(a, sizeof(void*) == 8 ? 1 : 0);
    EXPECT_EQ(b, a);
}

}  // namespace
