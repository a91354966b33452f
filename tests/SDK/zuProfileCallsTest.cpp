// Profile calls: loading from files and bytes, independent copies, and
// saving over an existing file.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ICC/qvVideoCardGammaTag.h"
#include "ObjectClasses/zuProfile.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The whole file is read in binary mode. A file that cannot be opened gives an empty vector and no
// error, so a missing file shows up in the save test as a failed comparison and not as an
// exception.
std::vector<uint8_t> ZuProfileCallsRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with one sRGB profile held twice, in bytes_ and in the file at source_. Handles
// in handles_ are released by TearDown before the folder is removed. Load enters its handle there
// itself; a test that creates a handle by another call has to push it.
class zuProfileCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process use the same name in turn, which works because TearDown removes the folder after
        // each.
        dir_ = fs::temp_directory_path() / ("zuProfileCallsTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A version 4 sRGB display profile made by LittleCMS.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // The first save has no buffer and only reports the size. The second needs bytes_ to have
        // that size already.
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(srgb, nullptr, &size);
        bytes_.resize(size);
        cmsSaveProfileToMem(srgb, bytes_.data(), &size);
        cmsCloseProfile(srgb);
        source_ = dir_ / "source.icc";
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before Load reads it.
        std::ofstream(source_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), size);
    }
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        fs::remove_all(dir_);
    }
    zuHandle* Load() {
        zuHandle* h = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning
        // void.
        EXPECT_EQ(zuLoadProfile(key, source_.c_str(), &h), 0) << key.Message();
        handles_.push_back(h);
        return h;
    }
    // This reaches the object behind the handle, so a test can inspect or change tags without the
    // calls under test. The reference must not be used after the handle is released.
    static qvICCProfile& Engine(zuHandle* h) { return *zuHandleObject<zuProfile>(h)->GetObject(); }

    zuTestKey key;
    fs::path dir_, source_;
    std::vector<uint8_t> bytes_;
    std::vector<zuHandle*> handles_;
};

}  // namespace

TEST_F(zuProfileCallsTest, LoadsFromFilesAndBytes) {
    zuHandle* fromFile = Load();
    EXPECT_EQ(Engine(fromFile).GetHeader().GetDeviceClass(), 0x6D6E7472u);
    EXPECT_TRUE(Engine(fromFile).HasTag(0x72545243u));  // rTRC
    fs::create_directories(dir_ / "folder");
    const std::string missing = (dir_ / "missing.icc").string(), inMissing = (dir_ / "none" / "x.icc").string(),
                      folder = (dir_ / "folder").string();
    // A non-null marker that is never dereferenced. Had h started as null, a failing call that
    // writes null could not be told from one that leaves the output alone.
    zuHandle* const untouched = reinterpret_cast<zuHandle*>(0x1);
    for (const std::string& path : {missing, inMissing, folder}) {
        zuHandle* h = untouched;
        EXPECT_EQ(zuLoadProfile(key, path.c_str(), &h), ZU_ERR_FILE_NOT_FOUND) << path;
        EXPECT_EQ(key.Message(), "");
        EXPECT_EQ(h, untouched);
    }
    // Not a profile: the reader's status and text.
    std::ofstream(dir_ / "text.icc") << std::string(200, 'x');
    zuHandle* h = untouched;
    EXPECT_NE(zuLoadProfile(key, (dir_ / "text.icc").c_str(), &h), 0);
    EXPECT_NE(key.Message(), "");
    EXPECT_EQ(h, untouched);

    // Bytes: the count is the first field, the point count is not read.
    zuByteList noCount{0, 7, bytes_.data()};
    // A count of 0 is refused although the data pointer is valid and the second field is 7. The
    // next case is the reverse, a right count without data, and gives the same status.
    EXPECT_EQ(zuLoadProfileFromBuffer(key, &noCount, &h), 28);
    EXPECT_EQ(h, untouched);
    zuByteList noData{static_cast<uint32_t>(bytes_.size()), 1, nullptr};
    EXPECT_EQ(zuLoadProfileFromBuffer(key, &noData, &h), 28);
    zuByteList good{static_cast<uint32_t>(bytes_.size()), 0, bytes_.data()};
    ASSERT_EQ(zuLoadProfileFromBuffer(key, &good, &h), 0);
    handles_.push_back(h);
    std::fill(bytes_.begin(), bytes_.end(), 0);  // the engine keeps its own copy
    EXPECT_TRUE(Engine(h).HasTag(0x72545243u));
    EXPECT_EQ(zuLoadProfileFromBuffer(key, nullptr, &h), ZU_ERR_ARGUMENT);
    EXPECT_EQ(zuLoadProfile(key, nullptr, &h), ZU_ERR_ARGUMENT);
}

TEST_F(zuProfileCallsTest, CopiesAreIndependent) {
    zuHandle* source = Load();
    zuHandle* copy = nullptr;
    ASSERT_EQ(zuCopyProfile(key, source, &copy), 0);
    handles_.push_back(copy);
    EXPECT_NE(&Engine(copy), &Engine(source));
    // A tag is removed from the copy first and then another from the source. Checking both
    // directions catches a tag list that the two objects still share.
    Engine(copy).RemoveTag(0x72545243u);
    EXPECT_TRUE(Engine(source).HasTag(0x72545243u));
    Engine(source).RemoveTag(0x62545243u);  // bTRC
    EXPECT_TRUE(Engine(copy).HasTag(0x62545243u));
    zuHandle* dictionary = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dictionary), 0);
    handles_.push_back(dictionary);
    zuHandle* none = nullptr;
    EXPECT_EQ(zuCopyProfile(key, dictionary, &none), ZU_ERR_WRONG_HANDLE_TYPE);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(none, nullptr);
}

TEST_F(zuProfileCallsTest, SavesOverAnExistingFileLeavingItsNeighbours) {
    zuHandle* profile = Load();
    const fs::path fresh = dir_ / "Fresh.icc";
    EXPECT_EQ(zuSaveProfile(key, profile, fresh.c_str()), 0) << key.Message();
    // These bytes are the reference for the later saves. The profile is not changed in between, so
    // each save must give the same file again.
    const std::vector<uint8_t> written = ZuProfileCallsRead(fresh);
    EXPECT_GT(written.size(), 128u);
    EXPECT_FALSE(fs::exists(dir_ / "Fresh00001.icc"));

    // Over an existing file: the new bytes take its name, the files beside it
    // stay as they were.
    const fs::path display = dir_ / "Display.icc";
    std::ofstream(display) << "old";
    std::ofstream(dir_ / "Display00001.icc") << "taken";
    EXPECT_EQ(zuSaveProfile(key, profile, display.c_str()), 0) << key.Message();
    EXPECT_EQ(ZuProfileCallsRead(display), written);
    EXPECT_FALSE(fs::exists(dir_ / "Display00002.icc"));
    // "taken" has five characters, so a size of 5 shows that the neighbour was not overwritten.
    EXPECT_EQ(ZuProfileCallsRead(dir_ / "Display00001.icc").size(), 5u);

    // Every numbered name beside it taken: replaced all the same.
    const fs::path full = dir_ / "Full.icc";
    std::ofstream(full) << "old";
    for (int i = 1; i <= 99; ++i) {
        char name[32];
        // The number is padded to five digits, so i = 7 gives "Full00007.icc". The longest name
        // needs 14 bytes with its terminator and fits the buffer.
        std::snprintf(name, sizeof name, "Full%05d.icc", i);
        std::ofstream(dir_ / name) << "n";
    }
    EXPECT_EQ(zuSaveProfile(key, profile, full.c_str()), 0) << key.Message();
    EXPECT_EQ(ZuProfileCallsRead(full), written);
    EXPECT_EQ(ZuProfileCallsRead(dir_ / "Full00099.icc").size(), 1u);

    struct Row {
        const char* what;
        std::string path;
        zuStatus status;
        const char* message;
    };
    const Row rows[] = {
        {"folder", dir_.string(), ZU_ERR_INVALID_PATH, "invalid file path"},
        {"missing folder", (dir_ / "none" / "x.icc").string(), ZU_ERR_INVALID_PATH, "invalid file path"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(zuSaveProfile(key, profile, r.path.c_str()), r.status) << r.what;
        EXPECT_EQ(key.Message(), r.message) << r.what;
    }
    zuHandle* dictionary = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dictionary), 0);
    handles_.push_back(dictionary);
    // The handle type is refused with a message and before a file appears, which the check for
    // y.icc below confirms.
    EXPECT_EQ(zuSaveProfile(key, dictionary, (dir_ / "y.icc").c_str()), ZU_ERR_WRONG_HANDLE_TYPE);
    EXPECT_EQ(key.Message(), "invalid profile object");
    EXPECT_EQ(zuSaveProfile(key, profile, nullptr), ZU_ERR_ARGUMENT);
    EXPECT_FALSE(fs::exists(dir_ / "y.icc"));

    // The saved file loads back with the same header.
    zuHandle* again = nullptr;
    ASSERT_EQ(zuLoadProfile(key, display.c_str(), &again), 0);
    handles_.push_back(again);
    EXPECT_EQ(Engine(again).GetHeader().GetColorSpace(), Engine(profile).GetHeader().GetColorSpace());
}

// The profile's video-card gamma tag through the display-calibration calls.
TEST_F(zuProfileCallsTest, ProfileVideoCurvesWrittenAndRead) {
    zuHandle* p = Load();
    // The values lie in rows of three, one per channel, so entry i of channel c is at 3 * i + c.
    // Since curve values run from 0 to 1, a remaining -1.0 means that nothing was written there.
    std::vector<double> in(768), out(768, -1.0);
    for (uint32_t i = 0; i < 256; ++i) {
        in[3 * i] = i / 255.0;
        in[3 * i + 1] = std::pow(i / 255.0, 1.1);
        // Entry 128 of the third channel is set to exactly 0.5, where the formula would give about
        // 0.452, to have a value that falls midway between two 16-bit steps.
        in[3 * i + 2] = i == 128 ? 0.5 : 0.9 * i / 255.0;
    }
    zuDoubleList curves{3, 256, in.data()}, result{3, 256, out.data()};
    zuDoubleList* resultPtr = &result;
    uint32_t kind = 7;

    // No tag yet: 13, the list untouched.
    EXPECT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), ZU_ERR_ARGUMENT);
    EXPECT_EQ(out[5], -1.0);
    EXPECT_EQ(kind, 7u);

    // A table: 1.0 -> 65535, 0.5 -> 32768, read back within 1/131070.
    ASSERT_EQ(zuSLSetProfileVideoCurves(key, p, nullptr, &curves), 0) << key.Message();
    const auto* tag = dynamic_cast<const qvVideoCardGammaTag*>(Engine(p).GetTag(qvICCSignature("vcgt")).Get());
    ASSERT_NE(tag, nullptr);
    std::vector<double> r, g, b;
    tag->GetTable(r, g, b);
    EXPECT_EQ(r[255] * 65535.0, 65535.0);
    // 0.5 * 65535 is 32767.5, so this checks that the stored word is rounded up and not cut off.
    EXPECT_EQ(b[128] * 65535.0, 32768.0);
    ASSERT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), 0) << key.Message();
    EXPECT_EQ(kind, 0u);
    // One 16-bit step is 1/65535, so rounding to the nearest word can move a value by half a step,
    // 1/131070, at most.
    for (size_t k = 0; k < in.size(); ++k) EXPECT_NEAR(out[k], in[k], 1.0 / 131070.0) << k;
    EXPECT_EQ(out[3 * 128 + 2], 32768.0 / 65535.0);

    // Without curves: the identity formula.
    ASSERT_EQ(zuSLSetProfileVideoCurves(key, p, nullptr, nullptr), 0);
    ASSERT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), 0);
    EXPECT_EQ(kind, 1u);
    // The tolerance is far below a 16-bit step, because a formula is evaluated directly and its
    // values do not pass through rounded table words.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_NEAR(out[3 * i + 1], i / 255.0, 1e-12);

    // A table of 1024 entries is resampled to 256 through a knot curve.
    std::vector<uint16_t> ramp(1024);
    // Output i sits at table position i * 1023 / 255, so i = 1 falls at about 4.01, between two
    // entries. The values must therefore be interpolated, and the tolerance of 2e-5 leaves a
    // little more than one 16-bit step, about 1.53e-5.
    for (uint32_t i = 0; i < 1024; ++i) ramp[i] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(i / 1023.0, 2.0)));
    Engine(p).SetTag(qvICCSignature("vcgt"), qvVideoCardGammaTag::Create(ramp, ramp, ramp));
    ASSERT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), 0);
    EXPECT_EQ(kind, 0u);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_NEAR(out[3 * i], std::pow(i / 255.0, 2.0), 2e-5) << i;

    // A list of another shape: 13, and the old tag is kept.
    for (zuDoubleList refused : {zuDoubleList{3, 255, in.data()}, zuDoubleList{4, 256, in.data()},
                                 zuDoubleList{3, 256, nullptr}}) {
        EXPECT_EQ(zuSLSetProfileVideoCurves(key, p, nullptr, &refused), ZU_ERR_ARGUMENT);
        ASSERT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), 0);
        // The square curve set above gives about 0.252 here, while the refused lists point at the
        // first curves with about 0.502. The value thus tells which of the two the profile holds.
        EXPECT_NEAR(out[3 * 128], std::pow(128 / 255.0, 2.0), 2e-5);
    }
    // A table of no entries is no curve: 13, the list untouched.
    Engine(p).SetTag(qvICCSignature("vcgt"), qvVideoCardGammaTag::Create({}, {}, {}));
    // The earlier reads filled the list, so it is reset before checking that the refused read
    // writes nothing.
    out.assign(out.size(), -1.0);
    EXPECT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &resultPtr), ZU_ERR_ARGUMENT);
    EXPECT_EQ(out[3 * 128], -1.0);
    zuDoubleList wrongOut{3, 255, out.data()};
    zuDoubleList* wrongOutPtr = &wrongOut;
    EXPECT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, &kind, &wrongOutPtr), ZU_ERR_ARGUMENT);
    // Missing pointers and a handle that is not a profile.
    EXPECT_EQ(zuSLGetProfileVideoCurves(key, p, nullptr, nullptr, &resultPtr), ZU_ERR_ARGUMENT);
    EXPECT_EQ(zuSLSetProfileVideoCurves(key, nullptr, nullptr, nullptr), ZU_ERR_ARGUMENT);
    EXPECT_EQ(zuSLSetProfileVideoCurves(key, key, nullptr, nullptr), ZU_ERR_ARGUMENT);
    EXPECT_EQ(key.Message(), "");
}
