// CxF calls: loading statuses, the header size protocol, the name lists,
// the value tables (room, padding) and the handle checks that store nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Several tests hard-code what this file holds: three objects with ids p1 to p3, CMYK, Lab and
// 36-channel spectral values, but no XYZ, density or spot colour. A change to the file needs
// matching changes in StringLists and ValueTables.
const std::string kZuCxFFixture = std::string(QV_TEST_DATA_DIR) + "/chartreaders/cxf3_cmyk.cxf";

// Two Lab objects ordered by a spot-ink characterisation whose third
// measurement names no object.
const char* const kZuCxFSpotInk =
    "<?xml version='1.0'?><CxF><Resources><ObjectCollection>"
    "<Object Id='A' Name='Solid'><ColorValues><ColorCIELab><L>50</L><A>60</A><B>70</B>"
    "</ColorCIELab></ColorValues></Object>"
    "<Object Id='B' Name='Half'><ColorValues><ColorCIELab><L>70</L><A>30</A><B>40</B>"
    "</ColorCIELab></ColorValues></Object>"
    "</ObjectCollection></Resources><CustomResources>"
    "<SpotInkCharacterisation SpotInkName='Orange 021'><MeasurementSet Background='Substrate'>"
    "<Measurement TintLevel='50' ObjectRef='B'/><Measurement TintLevel='100' ObjectRef='A'/>"
    "<Measurement TintLevel='20' ObjectRef='X'/></MeasurementSet></SpotInkCharacterisation>"
    "</CustomResources></CxF>";

// Two objects: one with CMYK values, one with Lab only.
const char* const kZuCxFMissingDevice =
    "<CxF><Resources><ObjectCollection>"
    "<Object Id='1' Name='a'><ColorValues><ColorCMYK><Cyan>10</Cyan><Magenta>20</Magenta>"
    "<Yellow>30</Yellow><Black>40</Black></ColorCMYK></ColorValues></Object>"
    "<Object Id='2' Name='b'><ColorValues><ColorCIELab><L>1</L><A>2</A><B>3</B></ColorCIELab>"
    "</ColorValues></Object></ObjectCollection></Resources></CxF>";

class zuCxFTest : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time in separate folders. Tests
    // within one process share the name in turn, which works because TearDown removes the folder.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zuCxFTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // Also runs after a failed ASSERT has left a test early, so handles made by Load need no
    // cleanup in the test body.
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        fs::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a caller loads it. Binary mode keeps the bytes exactly as given, which
        // the encoding cases rely on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    // Callers therefore have to check for null themselves.
    zuHandle* Load(const std::string& path) {
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadCxFData(key, path.c_str(), &h), 0);
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // The texts of a string-list answer, released; status in *status.
    template <class Call>
    std::vector<std::string> Strings(Call call, zuHandle* cxf, int32_t* status) {
        zuHandle* list = nullptr;
        *status = call(key, cxf, &list);
        std::vector<std::string> texts;
        // Returning here keeps any further call off the key, so key.Code() still shows the result
        // of the call under test.
        if (list == nullptr) return texts;
        uint32_t count = 0;
        EXPECT_EQ(zuGetStringListSize(key, list, &count), 0);
        for (uint32_t i = 0; i < count; ++i) {
            char text[128];
            // Passed by address, so it is set to the full capacity for each item and nothing left
            // by the previous call carries over.
            uint32_t size = sizeof text;
            EXPECT_EQ(zuGetStringListItem(key, list, i, &size, text), 0);
            texts.emplace_back(text);
        }
        // The list is released here because StringLists expects the live handle count to be
        // unchanged after each case.
        zuRelease(list);
        return texts;
    }
    zuTestKey key;
    fs::path dir_;
    // One reference to each handle here belongs to the fixture. A test that releases such a handle
    // itself must take it out first, or TearDown releases it again.
    std::vector<zuHandle*> handles_;
};

}  // namespace

TEST_F(zuCxFTest, LoadStatusesLeaveNoHandle) {
    // Building the table also writes the files, so they exist before the loop starts. The two
    // accented cases hold the same letter: the lone byte E9 is not valid UTF-8 and gives 17, while
    // C3 A9 is valid and loads. The space after each escape matters, since a hex escape takes in
    // every hex digit that follows it.
    const struct {
        const char* what;
        std::string path;
        int32_t status;
    } cases[] = {
        {"missing file", (dir_ / "absent.cxf").string(), 16},
        {"folder", dir_.string(), 16},
        {"Latin-1 byte", Write("latin1.cxf", "<CxF><!-- caf\xE9 --></CxF>"), 17},
        {"other root", Write("root.cxf", "<CxFData/>"), 27},
        {"truncated XML", Write("cut.cxf", "<?xml version='1.0'?><CxF><Resources><Obj"), 210000},
        {"UTF-8 text", Write("utf8.cxf", "<CxF><!-- caf\xC3\xA9 --></CxF>"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A planted error shows that each load replaces the stored code and text, even a
        // successful one, which must leave 0 and an empty message.
        key.Object()->SetLastError(777, "untouched");
        const int64_t live = zuLiveHandles();
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadCxFData(key, c.path.c_str(), &h), c.status);
        EXPECT_EQ(key.Code(), c.status);
        EXPECT_EQ(key.Message(), "");
        EXPECT_EQ(h != nullptr, c.status == 0);
        EXPECT_EQ(zuLiveHandles(), live + (c.status == 0 ? 1 : 0));
        // This test calls the loader directly rather than through Load, so TearDown does not know
        // the handle.
        if (h != nullptr) {
            EXPECT_EQ(zuRelease(h), 0);
        }
    }
}

TEST_F(zuCxFTest, HeaderSizeProtocol) {
    zuHandle* cxf = Load(kZuCxFFixture);
    ASSERT_NE(cxf, nullptr);
    uint32_t size = 0;
    // With a null buffer the call only reports the size, which includes the terminating zero: a
    // header of 99 characters gives 100.
    ASSERT_EQ(zuGetEquivalentCGATSHeaderFromCxF(key, cxf, &size, nullptr), 0);
    ASSERT_GT(size, 1u);
    // The four extra bytes are guards that reveal a write past the reported size.
    std::vector<char> buffer(size + 4, 'x');
    uint32_t small = size - 1;  // the text length: no room for the terminator
    EXPECT_EQ(zuGetEquivalentCGATSHeaderFromCxF(key, cxf, &small, buffer.data()), 10004);
    EXPECT_EQ(key.Code(), 10004);
    // The refused call leaves the size as it was passed in. The value tables differ here: their
    // 10004 answer writes back the needed counts.
    EXPECT_EQ(small, size - 1);
    EXPECT_EQ(buffer[0], 'x');
    uint32_t exact = size;
    ASSERT_EQ(zuGetEquivalentCGATSHeaderFromCxF(key, cxf, &exact, buffer.data()), 0);
    EXPECT_EQ(exact, size);
    const std::string text(buffer.data());
    EXPECT_EQ(text.size() + 1, size);
    EXPECT_EQ(text.compare(0, 8, "IT8.7/4\n"), 0);
    EXPECT_NE(text.find("#Converted from a CxF file\n"), std::string::npos);
    // The terminator sits at size - 1, so this is the first guard byte.
    EXPECT_EQ(buffer[size], 'x');
    int32_t version = -1;
    EXPECT_EQ(zuGetCXFVersion(key, cxf, &version), 0);
    EXPECT_EQ(version, 0);
}

TEST_F(zuCxFTest, StringLists) {
    zuHandle* plain = Load(kZuCxFFixture);
    zuHandle* spot = Load(Write("spot.cxf", kZuCxFSpotInk));
    ASSERT_TRUE(plain && spot);
    using Call = zuStatus (*)(zuHandle*, zuHandle*, zuHandle**);
    using Texts = std::vector<std::string>;
    // The spot rows follow the measurements (B, A, X), not the order of the objects in the file
    // (A, B). X has no object but keeps its place, with an empty name. An empty text list can come
    // with status 0 or with a failure, so the status column tells the two apart.
    const struct {
        const char* what;
        Call call;
        zuHandle* cxf;
        int32_t status;
        Texts texts;
    } cases[] = {
        {"ids", zuGetIDValuesFromCxFObjectCollection, plain, 0, {"p1", "p2", "p3"}},
        {"names", zuGetNameValuesFromCxFObjectCollection, plain, 0, {"Paper white", "Cyan 100", "Mix \"50\""}},
        {"QC names", zuGetNameValuesFromCxFQualityControl, plain, 0, {"Press check"}},
        {"QC refs", zuGetStandardRefsFromCxFQualityControl, plain, 0, {"ISO 12647-2"}},
        {"no spot refs", zuGetObjectRefsFromCxFSpotInkCharacterisation, plain, 0, {}},
        {"colorants", zuGetColorantNamesFromCxF, plain, 0, {"Cyan", "Magenta", "Yellow", "Black"}},
        {"no spot name", zuGetSpotColorNameFromCxF, plain, 1, {}},
        {"spot ids", zuGetIDValuesFromCxFObjectCollection, spot, 0, {"B", "A", "X"}},
        {"spot names", zuGetNameValuesFromCxFObjectCollection, spot, 0, {"Half", "Solid", ""}},
        {"spot QC refs", zuGetStandardRefsFromCxFQualityControl, spot, 0, {"B", "A", "X"}},
        {"spot refs", zuGetObjectRefsFromCxFSpotInkCharacterisation, spot, 0, {"B", "A", "X"}},
        {"no colorants", zuGetColorantNamesFromCxF, spot, 28, {}},
        {"spot name", zuGetSpotColorNameFromCxF, spot, 0, {"Orange 021"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t live = zuLiveHandles();
        int32_t status = -1;
        EXPECT_EQ(Strings(c.call, c.cxf, &status), c.texts);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(key.Code(), c.status);
        EXPECT_EQ(zuLiveHandles(), live);
    }
    int32_t version = -1;
    EXPECT_EQ(zuGetCXFVersion(key, spot, &version), 0);
    EXPECT_EQ(version, 1);

    // The object-name call logs and registers under its short name.
    zuLogCapture log;
    zuHandle* list = nullptr;
    ASSERT_EQ(zuGetNameValuesFromCxFObjectCollection(key, plain, &list), 0);
    zuRelease(list);
    EXPECT_EQ(log.Starting("zuGetNameValues").size(), 0u);
    // Comparing whole vectors also requires that exactly one such line was logged.
    const std::vector<zuLogCapture::Line> want = {{3, "GetNameValuesFromObjectCollection"}};
    EXPECT_EQ(log.Starting("GetNameValuesFromObjectCollection"), want);
}

TEST_F(zuCxFTest, ValueTables) {
    zuHandle* plain = Load(kZuCxFFixture);
    zuHandle* spot = Load(Write("spot.cxf", kZuCxFSpotInk));
    zuHandle* partial = Load(Write("partial.cxf", kZuCxFMissingDevice));
    ASSERT_TRUE(plain && spot && partial);
    using Call = zuStatus (*)(zuHandle*, zuHandle*, zuDoubleList*);
    // Marks untouched cells, so it must differ from every value the tables can expect.
    const double kNone = -7;
    // Values run point by point. The spot Lab table is B (70, 30, 40), A (50, 60, 70), then zeros
    // for X, which has no object. In the spot tints the fifth channel is the tint level divided by
    // 100, so 50, 100 and 20 become 0.5, 1 and 0.2.
    const struct {
        const char* what;
        Call call;
        zuHandle* cxf;
        int32_t status;
        uint32_t channels, points;  // after the call (7 x 7 when left alone)
        std::vector<double> values; // the first values written
    } cases[] = {
        {"CMYK", zuGetDeviceValuesFromCxF, plain, 0, 4, 3, {0, 0, 0, 0, 100, 0, 0, 0, 50, 40, 30, 20}},
        {"Lab", zuGetLabValuesFromCxF, plain, 0, 3, 3, {95.1, -0.5, 2.25, 55.25, -37.5, -50.125}},
        {"spectra", zuGetSpectrumValuesFromCxF, plain, 0, 36, 3, {}},
        {"no XYZ: counts 0", zuGetXYZValuesFromCxF, plain, 1, 0, 0, {}},
        {"no density: counts 0", zuGetDensityValuesCxF, plain, 1, 0, 0, {}},
        {"no spot: counts 0", zuGetSpotColorDeviceValuesFromCxF, plain, 1, 0, 0, {}},
        {"spot Lab, short row padded", zuGetLabValuesFromCxF, spot, 0, 3, 3, {70, 30, 40, 50, 60, 70, 0, 0, 0}},
        {"spot tints", zuGetSpotColorDeviceValuesFromCxF, spot, 0, 5, 3,
         {0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.2}},
        {"no spectra: counts kept", zuGetSpectrumValuesFromCxF, spot, 1, 7, 7, {}},
        {"one object without device values", zuGetDeviceValuesFromCxF, partial, 28, 4, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null data pointer asks for the counts alone. Starting from 7 x 7 tells counts that
        // were left alone from counts set to 0.
        zuDoubleList sizes{7, 7, nullptr};
        EXPECT_EQ(c.call(key, c.cxf, &sizes), c.status);
        EXPECT_EQ(key.Code(), c.status);
        EXPECT_EQ(sizes.channels, c.channels);
        EXPECT_EQ(sizes.points, c.points);
        // Must stay larger than the biggest table, 36 x 3 = 108 values, because the cell after the
        // last written one is read below.
        std::vector<double> data(400, kNone);
        zuDoubleList full{7, 7, data.data()};
        if (c.status == 0) full = {sizes.channels, sizes.points, data.data()};
        EXPECT_EQ(c.call(key, c.cxf, &full), c.status);
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_DOUBLE_EQ(data[i], c.values[i]) << i;
        // For the spectra this is 108: cell 108 must still hold the marker and cell 107 must not.
        // A failed call gives 0, so the same check then covers the first cell.
        const size_t written = c.status == 0 ? size_t{c.channels} * c.points : 0;
        EXPECT_EQ(data[written], kNone);
        if (written > 0) {
            EXPECT_NE(data[written - 1], kNone);
        }
        if (c.status != 0) {
            EXPECT_EQ(data[0], kNone);
        }
        if (c.status != 0 || written == 0) continue;
        // One value short of the table: 10004 with the needed counts.
        std::vector<double> tight(written - 1, kNone);
        // Drops one whole point, so a 4 x 3 table is offered room for 4 x 2 = 8 values.
        zuDoubleList small{c.channels, c.points - 1, tight.data()};
        // With a single point, dropping it would leave no room at all, so a channel is dropped
        // instead.
        if (c.points == 1) small = {c.channels - 1, 1, tight.data()};
        EXPECT_EQ(c.call(key, c.cxf, &small), 10004);
        EXPECT_EQ(key.Code(), 10004);
        EXPECT_EQ(small.channels, c.channels);
        EXPECT_EQ(small.points, c.points);
        for (double v : tight) EXPECT_EQ(v, kNone);
    }
}

TEST_F(zuCxFTest, HandleFaultsAreNotStoredAndHandlesAreCounted) {
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    zuHandle* cxf = Load(Write("spot.cxf", kZuCxFSpotInk));
    ASSERT_NE(cxf, nullptr);
    zuHandle* released = Load(Write("other.cxf", kZuCxFSpotInk));
    // Load has just added this handle at the end of the list; it is taken out because the test
    // releases it itself on the next line.
    handles_.pop_back();
    ASSERT_EQ(zuRelease(released), 0);
    int32_t version = 0;
    const struct {
        zuHandle* handle;
        int32_t status;
    } cases[] = {{dict, -103}, {released, -101}};
    for (const auto& c : cases) {
        // The planted 777 must survive both cases: a handle of the wrong type or one already
        // released is reported only in the return value. The null handle further down differs, as
        // its 13 is also stored in the key.
        key.Object()->SetLastError(777, "untouched");
        EXPECT_EQ(zuGetCXFVersion(key, c.handle, &version), c.status);
        EXPECT_EQ(key.Code(), 777);
    }
    EXPECT_EQ(zuGetCXFVersion(key, nullptr, &version), 13);
    EXPECT_EQ(key.Code(), 13);
    // A CxF handle where a chart is expected fails that call's check.
    uint32_t patches = 0;
    EXPECT_EQ(zuGetNumberOfPatches(key, cxf, &patches), -103);
    // Retained: two releases before the object goes.
    ASSERT_EQ(zuRetain(cxf), 0);
    EXPECT_EQ(zuRelease(cxf), 0);
    // The handle still works on its remaining reference, which TearDown gives back.
    EXPECT_EQ(zuGetCXFVersion(key, cxf, &version), 0);
    zuRelease(dict);
}

TEST_F(zuCxFTest, ThreadsOnOwnAndSharedHandles) {
    const std::string path = Write("spot.cxf", kZuCxFSpotInk);
    zuHandle* shared = Load(path);
    ASSERT_NE(shared, nullptr);
    // One thread's answers: the Lab table of its own handle and the shared one.
    auto answers = [&](zuHandle* threadKey, zuHandle* cxf) {
        std::vector<double> values(9, -1);
        zuDoubleList out{3, 3, values.data()};
        // An empty result marks a failure and cannot equal the nine expected values.
        if (zuGetLabValuesFromCxF(threadKey, cxf, &out) != 0) values.clear();
        return values;
    };
    const std::vector<double> want = answers(key, shared);
    ASSERT_EQ(want.size(), 9u);
    // Both vectors get their full size before any thread starts, and each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::vector<double>> own(8), common(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread has its own key, so the threads share only the CxF handle under test.
            zuHandle* threadKey = zuCreateKey();
            zuHandle* cxf = nullptr;
            for (int round = 0; round < 20; ++round) {
                if (zuLoadCxFData(threadKey, path.c_str(), &cxf) != 0) break;
                own[t] = answers(threadKey, cxf);
                common[t] = answers(threadKey, shared);
                // Each round loads a new handle into the same variable, so the old one has to be
                // released first.
                zuRelease(cxf);
            }
            zuRelease(threadKey);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(own[t], want) << t;
        EXPECT_EQ(common[t], want) << t;
    }
}
