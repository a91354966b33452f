// Model files and models from charts: saved files read back by OpenSSL's
// Blowfish and zlib, the padding, the end states of a save (files beside the
// target left alone), damaged and older files, round trips of fitted models, and the
// options, builder choice and failures of the chart call.
#include <gtest/gtest.h>


#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ChartData/qvExtractSubChart.h"
#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvPolynomialForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "Cryptography/qvBlowfish.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvDictionary.h"
#include "Qorvel/ForwardModels/DuotoneTestChart.h"
#include "Utilities/qvPath.h"
#include "zuModelFileOpenSSL.h"
#include "zuTestSupport.h"
#include "qvFileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

// The chart may not be installed, so tests look for it first and either skip or leave out the rows
// that need it.
const char* const kZuMfFogra = "/usr/share/color/icc/FOGRA39L.ti3";

// A file that cannot be opened gives an empty vector, so a caller for whom that matters has to
// test for it.
std::vector<uint8_t> ZuMfRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ZuMfWrite(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ZuMfKey() { return qvCypherStream::GetDefaultKey(); }

// Uses the same default key as ZuMfOpenSSL::Run, so files made with this cipher can be deciphered
// by OpenSSL and compared.
qvCryptographyAlgorithmPtr ZuMfCipher() {
    const std::string key = ZuMfKey();
    return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
}

// The dictionary's text form.
std::string ZuMfText(const qvDictionary& dictionary) {
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    EXPECT_EQ(dictionary.Save(memory), 0);
    qvMemoryHandlePtr handle = memory->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

// Enciphers bytes with the engine's cipher stream (padding included).
std::vector<uint8_t> ZuMfEncipher(const std::string& plain) {
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    // The handle is taken first but read only after the cipher stream has been closed and dropped.
    // The number of pad bytes is known only once the data has ended, so an earlier read could miss
    // the last block.
    qvMemoryHandlePtr handle = memory->GetHandle();
    {
        qvStreamPtr cipher(qvCypherStream::Create(ZuMfCipher(), qvStreamPtr(memory), 2));
        cipher->Write(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()));
        cipher->Close();
    }
    return std::vector<uint8_t>(handle->GetData(), handle->GetData() + handle->GetSize());
}

// Checks the padding of deciphered bytes and returns them without it.
std::vector<uint8_t> ZuMfUnpad(std::vector<uint8_t> plain) {
    EXPECT_FALSE(plain.empty());
    if (plain.empty()) return plain;
    // Each pad byte holds the pad count: 13 data bytes are followed by three bytes of value 3 to
    // make 16, and the last byte tells how many to drop.
    const uint8_t pad = plain.back();
    EXPECT_GE(pad, 1);
    EXPECT_LE(pad, 8);
    for (size_t i = plain.size() - pad; i < plain.size(); ++i) EXPECT_EQ(plain[i], pad);
    plain.resize(plain.size() - pad);
    return plain;
}

qvCountedPointer<qvChartData> ZuMfFogra() {
    // The chart is read once, at the first call, and the same object is then shared by the tests
    // that ask for it, so none of them may change it. Callers check first that the file exists.
    static qvCountedPointer<qvChartData> chart = [] {
        qvCGATSReader reader;
        return qvCountedPointer<qvChartData>(reader.ReadChartData(qvPath(kZuMfFogra)));
    }();
    return chart;
}

// Gives each test a key, an empty folder of its own and a list of handles to release at the end.
class zuModelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps the tests of one run
        // apart. A folder left over from an earlier run with the same name is removed before the
        // new one is made.
        dir_ = fs::temp_directory_path() / ("zu_model_files_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The key is a member and is destroyed after TearDown, so it is still alive while the
        // handles are released.
        for (zuHandle* h : handles_) zuRelease(h);
        fs::remove_all(dir_);
    }
    // Passes the release of a handle to the fixture. Null is let through, so the out handle of a
    // failed call can be given without a test. A handle kept here must not be released by the test
    // or kept twice, since TearDown releases each entry once.
    zuHandle* Keep(zuHandle* h) {
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // The codes are taken by value because the list needs a pointer to writable memory. Success is
    // expected here, so tests of refused codes call zuCreateTestForwardModel themselves.
    zuHandle* TestModel(std::vector<uint32_t> codes) {
        zuUInt32List list{static_cast<uint32_t>(codes.size()), 0, codes.data()};
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateTestForwardModel(key, &list, &h), 0) << key.Message();
        return Keep(h);
    }
    // Wraps the chart directly, with no file to load. Several handles may stand for the same
    // counted chart, as with the shared FOGRA one.
    zuHandle* ChartHandle(const qvCountedPointer<qvChartData>& chart) {
        return Keep(zuNewHandle(std::make_unique<zuChartData>(chart), "test"));
    }
    zuHandle* Options(const std::function<void(qvDictionary&)>& fill) {
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &h), 0);
        // The test writes into the engine's dictionary behind the handle, so it decides the stored
        // type of each option as well as its value.
        fill(zuHandleObject<zuDictionary>(h)->Get());
        return Keep(h);
    }
    // The model's dictionary text and class id.
    static qvDictionary Saved(zuHandle* model) {
        qvDictionary d;
        zuHandleObject<zuForwardModel>(model)->GetObject()->Save(d);
        return d;
    }
    static uint32_t Id(zuHandle* model) {
        // The id stays 0 when the dictionary has no such entry, which matches none of the ids the
        // tests expect.
        uint32_t id = 0;
        Saved(model).GetUInt32("id", id);
        return id;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::set<std::string> Names() const {
        // A set makes the comparison independent of the order in which the folder is listed, and a
        // stray file shows up as an extra name.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    zuTestKey key;
    fs::path dir_;
    std::vector<zuHandle*> handles_;
};

// ---------------------------------------------------------------------------
// The file format, read independently.

TEST_F(zuModelFileTest, OpenSSLBlowfishAndZlibGiveBackTheDictionaryText) {
    ZuMfOpenSSL ssl;
    if (!ssl.Available()) GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) cannot be loaded";
    ASSERT_EQ(ZuMfKey().size(), 32u);
    std::vector<zuHandle*> models = {TestModel({0, 1, 2, 3}), TestModel({4}), TestModel({0, 1, 2, 3, 4, 5, 8})};
    // The fitted model is added only where the chart is installed; the three test models keep the
    // comparison useful without it.
    if (fs::exists(kZuMfFogra)) {
        zuHandle* model = nullptr;
        // Channels count from 0, so 3 asks for a model of the last of the four inks.
        ASSERT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfFogra()),
                                                Options([](qvDictionary& o) { o.AddSInt32("MonochromaticModelChannel", 3); }),
                                                nullptr, nullptr, &model), 0) << key.Message();
        models.push_back(Keep(model));
    }
    for (size_t i = 0; i < models.size(); ++i) {
        const std::string path = Path("m" + std::to_string(i) + ".fwd");
        ASSERT_EQ(zuSaveForwardModel(key, models[i], path.c_str()), 0) << key.Message();
        const std::vector<uint8_t> file = ZuMfRead(path);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.size() % 8, 0u);
        const std::vector<uint8_t> packed = ZuMfUnpad(ssl.Run(file, false));
        ASSERT_GE(packed.size(), 2u);
        // These two bytes are the header that zlib writes at its default compression level.
        // Finding them shows that the file was compressed first and enciphered afterwards.
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ(packed[1], 0x9C);
        EXPECT_EQ(file.size(), (packed.size() / 8 + 1) * 8) << "1 to 8 pad bytes";
        // The inflated text is compared with what the model in memory saves, so the check covers
        // the whole content and not only the wrapping.
        EXPECT_EQ(ZuMfInflate(packed), ZuMfText(Saved(models[i]))) << i;
        // And OpenSSL enciphers exactly what the engine wrote.
        std::vector<uint8_t> padded = packed;
        // Puts back the padding that ZuMfUnpad took off: as many bytes as are missing, each
        // holding that number. ECB has no random start value, so enciphering the same bytes must
        // give the same file.
        padded.insert(padded.end(), file.size() - packed.size(), static_cast<uint8_t>(file.size() - packed.size()));
        EXPECT_EQ(ssl.Run(padded, true), file);
    }
}

TEST_F(zuModelFileTest, PaddingTableOverEveryResidue) {
    // Compressed length mod 8 -> pad count and file length, for every residue.
    ZuMfOpenSSL ssl;
    if (!ssl.Available()) GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) cannot be loaded";
    std::set<size_t> seen;
    uint32_t seed = 12345;
    // The compressed length cannot be chosen directly, so texts of growing length are tried until
    // all eight remainders have turned up. The limit of 400 only ensures that the loop ends.
    for (int length = 1; seen.size() < 8 && length < 400; ++length) {
        std::string text;
        for (int k = 0; k < length; ++k) {
            // A fixed seed gives the same texts in each run. Letters without a pattern compress
            // poorly, so the compressed length keeps growing with the text and reaches the
            // different remainders.
            seed = seed * 1103515245u + 12345u;
            text.push_back(static_cast<char>('a' + (seed >> 16) % 26));
        }
        qvMemoryStreamPtr memory = qvMemoryStream::Create();
        qvMemoryHandlePtr h = memory->GetHandle();
        {
            // The text goes through the zip stream into the cipher stream and from there into
            // memory. The bytes are copied only after the block has ended, when both streams are
            // closed and gone.
            qvStreamPtr cipher(qvCypherStream::Create(ZuMfCipher(), qvStreamPtr(memory), 2));
            qvStreamPtr zip(qvZipStream::Create(cipher, 2));
            zip->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
            zip->Close();
        }
        const std::vector<uint8_t> file(h->GetData(), h->GetData() + h->GetSize());
        const std::vector<uint8_t> plain = ssl.Run(file, false);
        const uint8_t pad = plain.back();
        const size_t packed = plain.size() - pad;
        const size_t residue = packed % 8;
        seen.insert(residue);
        SCOPED_TRACE("compressed " + std::to_string(packed));
        EXPECT_EQ(pad, 8 - residue) << "8n -> a whole block of 8s; 8n + 7 -> one byte 1";
        // For 21 compressed bytes the remainder is 5, the pad is 3 and the file has 21 - 5 + 8 =
        // 24 bytes. For 16 the remainder is 0, so a whole block is added and the file also has 24.
        EXPECT_EQ(file.size(), packed - residue + 8);
        for (size_t i = packed; i < plain.size(); ++i) EXPECT_EQ(plain[i], pad);
        EXPECT_EQ(ZuMfInflate(std::vector<uint8_t>(plain.begin(), plain.begin() + static_cast<long>(packed))), text);
    }
    // The loop may also stop at its length limit, so this check makes sure that no remainder was
    // left untested.
    EXPECT_EQ(seen.size(), 8u);
}

// The key's message is the text itself (interface failures) or an engine
// exception's description, which holds the text on a line of its own.
bool ZuMfMessageIs(const std::string& stored, const std::string& text) {
    // The newlines on both sides demand a full line, so a text that is only part of a longer line
    // does not match. A text that itself ends in a newline needs a second one after it, unless the
    // stored message equals it exactly.
    return stored == text || stored.find("\n" + text + "\n") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Saving: the targets and end states.

TEST_F(zuModelFileTest, SaveTemporariesAndEndStates) {
    // The two models have different ink codes, hence different dictionary texts, so the file
    // loaded at the end tells which of them it holds.
    zuHandle* oldModel = TestModel({0});
    zuHandle* newModel = TestModel({0, 1, 2});
    // The output's name gets the new model; no file beside it is touched.
    struct Case {
        const char* name;
        std::vector<std::string> before;  // files present before (the output first, if any)
    };
    std::vector<std::string> all99 = {"model.fwd"};
    for (int i = 1; i <= 99; ++i) {
        // The numbers have five digits, model00001.fwd to model00099.fwd, so each name takes 14
        // characters and fits with room to spare.
        char name[32];
        std::snprintf(name, sizeof name, "model%05d.fwd", i);
        all99.push_back(name);
    }
    const Case cases[] = {
        {"missing file", {}},
        {"existing file", {"model.fwd"}},
        {"numbered names beside it are left alone", {"model.fwd", "model00001.fwd", "model00002.fwd"}},
        {"every numbered name beside it taken", all99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, because the listing at the end is compared with
        // the exact set of names.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::set<std::string> expected = {"model.fwd"};
        for (const std::string& n : c.before) {
            // The output is first filled with a real model, so the save has a valid file to
            // replace. The neighbours get three fixed bytes, which are compared afterwards to show
            // that they were not written.
            if (n == "model.fwd") {
                ASSERT_EQ(zuSaveForwardModel(key, oldModel, Path(n).c_str()), 0);
            } else {
                ZuMfWrite(dir_ / n, {1, 2, 3});
                expected.insert(n);
            }
        }
        // A made-up error is planted before the save. An empty key could not show the difference
        // between a call that stores nothing and one that clears the last error.
        key.Object()->SetLastError(77, "earlier");
        EXPECT_EQ(zuSaveForwardModel(key, newModel, Path("model.fwd").c_str()), 0);
        EXPECT_EQ(key.Code(), 77) << "a successful save stores nothing";
        EXPECT_EQ(key.Message(), "earlier");
        EXPECT_EQ(Names(), expected) << "no temporary is left";
        for (const std::string& n : expected) {
            if (n != "model.fwd") { EXPECT_EQ(ZuMfRead(dir_ / n), (std::vector<uint8_t>{1, 2, 3})) << n; }
        }
        // Listing the names does not prove that the content was replaced, so the file is loaded
        // again and its model compared with the new one.
        zuHandle* loaded = nullptr;
        ASSERT_EQ(zuLoadForwardModel(key, Path("model.fwd").c_str(), &loaded), 0) << key.Message();
        Keep(loaded);
        EXPECT_EQ(ZuMfText(Saved(loaded)), ZuMfText(Saved(newModel)));
    }
}

TEST_F(zuModelFileTest, SaveWithoutExtensionAndRefusedPaths) {
    zuHandle* model = TestModel({3});
    // The target without an extension exists already and must be replaced, while its numbered
    // neighbour has to keep its two bytes.
    ZuMfWrite(dir_ / "model", {9, 9});
    ZuMfWrite(dir_ / "model00001", {9, 9});
    ASSERT_EQ(zuSaveForwardModel(key, model, Path("model").c_str()), 0) << key.Message();
    EXPECT_EQ(Names(), (std::set<std::string>{"model", "model00001"}));
    EXPECT_EQ(ZuMfRead(dir_ / "model00001"), (std::vector<uint8_t>{9, 9}));
    EXPECT_NE(ZuMfRead(dir_ / "model"), (std::vector<uint8_t>{9, 9}));

    fs::create_directories(dir_ / "folder");
    ZuMfWrite(dir_ / "plain", {1});
    // The paths are an existing folder, a path that goes through a plain file, one with a missing
    // parent, and a device that is no regular file. All four get the same status and message.
    for (const std::string& path : {Path("folder"), Path("plain/model.fwd"), Path("absent/model.fwd"),
                                    std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(zuSaveForwardModel(key, model, path.c_str()), 17);
        EXPECT_EQ(key.Message(), "invalid file path");
    }
    // The refused saves must leave nothing behind, neither beside the targets nor inside the
    // folder.
    EXPECT_EQ(Names(), (std::set<std::string>{"model", "model00001", "folder", "plain"}));
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));

    // A null model or path is a bad argument, 13. A handle to another kind of object gives -103,
    // and a null key gives -102.
    EXPECT_EQ(zuSaveForwardModel(key, nullptr, Path("x.fwd").c_str()), 13);
    EXPECT_EQ(zuSaveForwardModel(key, model, nullptr), 13);
    zuHandle* dictionary = Options([](qvDictionary&) {});
    EXPECT_EQ(zuSaveForwardModel(key, dictionary, Path("x.fwd").c_str()), -103);
    EXPECT_EQ(zuSaveForwardModel(nullptr, model, Path("x.fwd").c_str()), -102);
}

// ---------------------------------------------------------------------------
// Loading: older, damaged and foreign files.

TEST_F(zuModelFileTest, LoadOfOlderDamagedAndForeignFiles) {
    // One good file supplies the bytes for the damaged copies, and the dictionary text of its
    // model supplies the content for the older form.
    zuHandle* model = TestModel({0, 1});
    ASSERT_EQ(zuSaveForwardModel(key, model, Path("good.fwd").c_str()), 0);
    const std::vector<uint8_t> good = ZuMfRead(dir_ / "good.fwd");
    const std::string text = ZuMfText(Saved(model));

    // The same file with its compressed data damaged after the header.
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    qvMemoryHandlePtr h = memory->GetHandle();
    {
        // This zip stream writes straight to memory without a cipher, so the compressed bytes can
        // be damaged before they are enciphered. Deciphering then succeeds and the fault is met
        // only when the data is inflated.
        qvStreamPtr zip(qvZipStream::Create(qvStreamPtr(memory), 2));
        zip->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
        zip->Close();
    }
    std::string packed(reinterpret_cast<const char*>(h->GetData()), h->GetSize());
    // Starting at byte 2 keeps the zlib header whole, so the data still looks compressed and the
    // older form is not expected to be tried. Bytes 2, 7, 12 and so on are altered, and the
    // exclusive or with a non-zero value changes each of them.
    for (size_t i = 2; i < packed.size(); i += 5) packed[i] = static_cast<char>(packed[i] ^ 0x5A);

    // This dictionary is well formed and has an id and a version, but the id belongs to no forward
    // model. The load therefore gets through the parsing and fails only when the model is to be
    // made.
    qvDictionary foreign;
    foreign.AddUInt32("id", 0x41424344u);
    foreign.AddUInt32("version", 1);

    ASSERT_GE(good.size(), 8u);
    // One byte less leaves a length that is no multiple of the cipher's 8-byte block.
    const std::vector<uint8_t> unpadded(good.begin(), good.end() - 1);
    std::vector<uint8_t> flipped = good;
    // Changing one bit of an enciphered block garbles the whole block once it is deciphered, and
    // the padding is in that last block.
    flipped.back() ^= 0x01;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t status;
        const char* message;  // null: not checked
        bool obsolete;        // the older form is tried (and logged)
    };
    // The rows with uncompressed text expect the obsolete-file line even when they fail, since it
    // is logged when the older form is tried and not when that succeeds. In the text that does not
    // parse, the unknown tag is on the third line, which is the number the message gives.
    const Case cases[] = {
        {"older form (not compressed)", ZuMfEncipher(text), 0, "", true},
        {"damaged zlib stream", ZuMfEncipher(packed), 210000, nullptr, false},
        {"foreign class", ZuMfEncipher(ZuMfText(foreign)), 210000,
         "Dictionary does not contain a qvForwardModel derived object", true},
        {"text that does not parse", ZuMfEncipher("<dictionary key=\"Root\">\n\t<uint8 key=\"a\">1</uint8>\n\t<bad/>\n"),
         10001, "parse error at line 3", true},
        {"empty file", {}, 210000, nullptr, false},
        {"length not a multiple of 8", unpadded, 210000, nullptr, false},
        {"last block damaged", flipped, 210000, nullptr, false},
        {"eight zero bytes", std::vector<uint8_t>(8, 0), 210000, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the log prefix searched for below is the same
        // throughout.
        ZuMfWrite(dir_ / "case.fwd", c.bytes);
        // A new capture in each round counts only the lines of this load.
        zuLogCapture log;
        zuHandle* loaded = nullptr;
        EXPECT_EQ(zuLoadForwardModel(key, Path("case.fwd").c_str(), &loaded), c.status) << key.Message();
        Keep(loaded);
        // A handle must come back exactly when the status is 0; a failed load leaves the null in
        // place.
        EXPECT_EQ(loaded != nullptr, c.status == 0);
        if (c.message != nullptr) { EXPECT_PRED2(ZuMfMessageIs, key.Message(), c.message); }
        const auto lines = log.Starting(Path("case.fwd") + ": obsolete file");
        EXPECT_EQ(lines.size(), c.obsolete ? 1u : 0u);
        if (!lines.empty()) { EXPECT_EQ(lines[0].level, 2u); }
        if (c.status == 0) { EXPECT_EQ(ZuMfText(Saved(loaded)), text); }
    }

    zuHandle* out = nullptr;
    // A missing file has its own status, 16, and leaves the message empty, unlike the failures in
    // the table. Null arguments give 13.
    EXPECT_EQ(zuLoadForwardModel(key, Path("absent.fwd").c_str(), &out), 16);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(zuLoadForwardModel(key, nullptr, &out), 13);
    EXPECT_EQ(zuLoadForwardModel(key, Path("good.fwd").c_str(), nullptr), 13);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Round trips of fitted models.

TEST_F(zuModelFileTest, FittedModelsRoundTripBitIdentically) {
    if (!fs::exists(kZuMfFogra)) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    const qvCountedPointer<qvChartData> fogra = ZuMfFogra();
    // A CMY chart (the patches without black) gives the polynomial model, a
    // one-ink ramp the monochrome model.
    qvDeviceCoord upper(4);
    // The upper bound is full cyan, magenta and yellow with black left at 0, so only patches
    // without black lie in the range. The mask then drops the fourth channel, which leaves a chart
    // of three.
    upper[0] = upper[1] = upper[2] = 1.0;
    const qvCountedPointer<qvChartData> cmy =
        qvExtractSubChart(*fogra, qvDeviceCoord(4), upper, std::vector<bool>{true, true, true, false});
    ASSERT_FALSE(cmy.IsEmpty());
    struct Case {
        const char* name;
        zuHandle* chart;
        int32_t channel;
        uint32_t id;
    };
    // Nine patches in ten of the CMYK chart fail the cellular test and give
    // the two-stage CMYK polynomial model; device-value polynomials come
    // with six channels and more.
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    for (uint32_t p = 0; p < fogra->GetPatchCount(); ++p) {
        // Leaves out patches 9, 19, 29 and so on. Coordinates and Lab values are skipped together,
        // so the two lists stay in step.
        if (p % 10 == 9) continue;
        coords.push_back(fogra->GetDeviceCoords()[p]);
        labs.push_back(fogra->GetLabValues()[p]);
    }
    qvCountedPointer<qvChartData> ninety(new qvChartData());
    ASSERT_TRUE(ninety->SetLabData(qvDeviceSpace::CMYKSpace, coords, labs));
    // A six-channel model with device-value polynomials, made by hand: every
    // tuple of exponents up to 2 and total degree up to 2.
    const auto sixChannels = [] {
        std::vector<qvPolynomial::Tuple> tuples;
        // 729 is 3 to the power 6, so q written in base 3 gives six digits, one exponent for each
        // channel. For q = 4 the digits are 1, 1, 0, 0, 0, 0 with sum 2, and the tuple is kept;
        // for q = 5 they are 2, 1, 0, 0, 0, 0 with sum 3, and it is dropped. 28 tuples remain.
        for (uint32_t q = 0; q < 729; ++q) {
            qvPolynomial::Tuple t(6);
            uint32_t rest = q, sum = 0;
            for (uint32_t c = 0; c < 6; ++c, rest /= 3) sum += t[c] = rest % 3;
            if (sum <= 2) tuples.push_back(t);
        }
        const auto polynomial = [&](double seed) {
            std::vector<double> coefficients;
            // The sine gives coefficients with long fractions, so digits lost in saving would show
            // in the comparison. The seed makes each polynomial different, which would reveal two
            // that were swapped.
            for (size_t k = 0; k < tuples.size(); ++k) coefficients.push_back(seed * std::sin(1.0 + k * seed));
            qvPolynomial p;
            p.SetTerms(tuples, coefficients);
            return p;
        };
        qvCountedPointer<qvPolynomialForwardModel> model(new qvPolynomialForwardModel(qvDeviceSpace(6)));
        model->SetLabPolynomials({polynomial(90.0), polynomial(20.0), polynomial(-15.0)});
        std::vector<qvPolynomial> dcs;
        // One polynomial for each of the six channels, with seeds from 0.1 to 0.6. These are the
        // part that the models built from charts in this test do not have.
        for (uint32_t c = 0; c < 6; ++c) dcs.push_back(polynomial(0.1 * (c + 1)));
        model->SetDCsPolynomials(dcs);
        return qvCountedPointer<qvForwardModel>(model);
    };
    // Kubelka-Munk models of the test model's paper and solids, with both
    // forms of the overprint coefficients.
    const auto kubelkaMunk = [](std::vector<double> overprints) {
        qvCountedPointer<qvSpectralKubelkaMunkForwardModel> model(
            new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
        std::vector<qvStdSpectrum> solids(4);
        const qvColorant inks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
        // SolidSpectrum fills the element it is given, so the vector must already have its four
        // entries.
        for (int c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(inks[c], solids[c]);
        model->SetPrimaries(qvTestModel::PaperSpectrum(), solids);
        // The length of this list tells the two forms apart: 16 numbers, a 4 by 4 matrix, or the 3
        // numbers of the compact form.
        model->m_Overprints = overprints;
        model->SetSaundersonCoefficients({0.01, 0.05, 0.58});
        return qvCountedPointer<qvForwardModel>(model);
    };
    std::vector<double> matrix(16);
    // Read as 4 by 4, the entries 0, 5, 10 and 15 are the diagonal and stay 0. The others all
    // differ, such as 0.078 for entry 6, so a value stored in the wrong place would be noticed.
    for (size_t k = 0; k < 16; ++k) matrix[k] = k % 5 == 0 ? 0.0 : 0.013 * static_cast<double>(k);
    // A row without a chart stands for a model made by hand, and its id decides which kind.
    // Channel -1 asks for no single-ink model; the monochrome row takes channel 1 of the four-ink
    // chart.
    const Case cases[] = {
        {"polynomial", ChartHandle(cmy), -1, 0x666D706Cu},
        {"two-stage CMYK polynomial", ChartHandle(ninety), -1, 0x666D706Cu},
        {"six-channel polynomial with device-value polynomials", nullptr, -1, 0x666D706Cu},
        {"monochrome", ChartHandle(fogra), 1, 0x666D6D6Fu},
        {"Kubelka-Munk", nullptr, -1, 0x666D736Bu},
        {"compact Kubelka-Munk", nullptr, -1, 0x666D736Bu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* model = nullptr;
        zuHandle* options = Options([&](qvDictionary& o) { o.AddSInt32("MonochromaticModelChannel", c.channel); });
        if (c.chart != nullptr) {
            ASSERT_EQ(zuCreateForwardModelFromChart(key, c.chart, options, nullptr, nullptr, &model), 0)
                << key.Message();
        } else if (c.id == 0x666D736Bu) {
            // The name takes part in the choice: only a row whose name begins with this word gets
            // the short list of overprints. Renaming that row would change the model it tests.
            const bool compact = std::string(c.name).find("compact") == 0;
            model = zuNewHandle(std::make_unique<zuForwardModel>(
                                    kubelkaMunk(compact ? std::vector<double>{0.1, 0.5, 0.04} : matrix)),
                                "test");
        } else {
            model = zuNewHandle(std::make_unique<zuForwardModel>(sixChannels()), "test");
        }
        Keep(model);
        if (c.id == 0x666D706Cu) {
            const std::vector<qvPolynomial> dcs = static_cast<qvPolynomialForwardModel&>(
                *zuHandleObject<zuForwardModel>(model)->GetObject()).GetDCsPolynomials();
            // Only the six-channel model made by hand carries device-value polynomials. For the
            // two fitted from charts the list must be empty.
            EXPECT_EQ(dcs.empty(), c.chart != nullptr);
        }
        // The id is checked before the round trip, so a chart that was given to another builder is
        // reported here and not as a fault of saving or loading.
        ASSERT_EQ(Id(model), c.id);
        const std::string first = Path(std::string(c.name) + "1.fwd");
        const std::string second = Path(std::string(c.name) + "2.fwd");
        ASSERT_EQ(zuSaveForwardModel(key, model, first.c_str()), 0) << key.Message();
        zuHandle* loaded = nullptr;
        ASSERT_EQ(zuLoadForwardModel(key, first.c_str(), &loaded), 0) << key.Message();
        Keep(loaded);
        EXPECT_EQ(Id(loaded), c.id);
        // The loaded model is saved again under a second name. Equal files show that loading lost
        // nothing that saving writes.
        ASSERT_EQ(zuSaveForwardModel(key, loaded, second.c_str()), 0);
        EXPECT_EQ(ZuMfRead(first), ZuMfRead(second)) << "save -> load -> save gives the same file";

        uint32_t channels = 0;
        ASSERT_EQ(zuGetForwardModelNumChannels(key, model, &channels), 0);
        std::vector<double> device;
        // Each channel walks through the hundredths at its own step, 7, 12, 17 and so on, so the
        // channels do not move together. For i = 1 and k = 1 the value is (12 + 3) % 101 / 100 =
        // 0.15. The remainder runs from 0 to 100, so values stay within 0 to 1.
        for (int i = 0; i < 200; ++i)
            for (uint32_t k = 0; k < channels; ++k) device.push_back(((i * (7 + 5 * k) + 3 * k) % 101) / 100.0);
        const uint32_t points = static_cast<uint32_t>(device.size() / channels);
        std::vector<double> a(points * 3), b(points * 3);
        zuDoubleList in{channels, points, device.data()};
        zuDoubleList outA{3, points, a.data()}, outB{3, points, b.data()};
        ASSERT_EQ(zuEvalForwardModel(key, model, &in, &outA), 0);
        ASSERT_EQ(zuEvalForwardModel(key, loaded, &in, &outB), 0);
        // The bytes are compared, with no tolerance, so even a difference in the last bit of one
        // result fails.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "bit-identical evaluation";
    }
}

// ---------------------------------------------------------------------------
// Models from charts: options, builder choice, failures.

qvCountedPointer<qvChartData> ZuMfRamps(uint32_t channels, bool emissiveRGB = false) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    // Each channel gets five patches with the other channels at 0, so four channels give 20
    // patches and no overprints, and the bare paper comes once per channel. The colour depends on
    // v alone: at 0.5 it is 55, 55, 50 for any channel.
    for (uint32_t c = 0; c < channels; ++c) {
        for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            qvDeviceCoord d(channels);
            d[c] = v;
            coords.push_back(d);
            xyz.push_back(qvXYZ(80 - 50 * v, 85 - 60 * v, 70 - 40 * v));
        }
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    // The emissive form names its device space by signature and not by count, so it must be asked
    // for with three channels to agree with the coordinates.
    chart->SetXYZData(emissiveRGB ? qvDeviceSpace::FromSignature(0x52474220u) : qvDeviceSpace(channels), coords, xyz);
    if (emissiveRGB) chart->SetEmissive(true);
    return chart;
}

TEST_F(zuModelFileTest, ChartOptionsAndTheirMessages) {
    zuHandle* four = ChartHandle(ZuMfRamps(4));
    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> fill;
        int32_t status;
        const char* message;
    };
    // The rows share one chart of four channels, which is why channel 4 is already out of range
    // and a list of three discontinuities does not fit. Two rows expect the same message with
    // different statuses, 13 and 27, so the status has to be compared too.
    const Case cases[] = {
        {"Model 1", [](qvDictionary& o) { o.AddSInt32("Model", 1); }, 13, "invalid model type setting (1)"},
        {"DVNManifoldModel 2", [](qvDictionary& o) { o.AddSInt32("DVNManifoldModel", 2); }, 13,
         "invalid model type setting (2)"},
        {"DiscontinuityAutoDetect -1", [](qvDictionary& o) { o.AddSInt32("DiscontinuityAutoDetect", -1); }, 13,
         "invalid discontinuity auto-detect setting (-1)"},
        {"MonochromaticModelChannel -2", [](qvDictionary& o) { o.AddSInt32("MonochromaticModelChannel", -2); }, 13,
         "Monochromatic model channel parameter out of range"},
        {"MonochromaticModelChannel = channels", [](qvDictionary& o) { o.AddSInt32("MonochromaticModelChannel", 4); },
         27, "Requested single-channel index greater than number of channels in chart"},
        {"XDiscontinuities of 3", [](qvDictionary& o) { o.AddDoubleList("XDiscontinuities", {0.1, 0.2, 0.3}, false); },
         13, "Mismatch of number of discontinuities and number of channels in chart"},
        {"YDiscontinuities alone", [](qvDictionary& o) { o.AddDoubleList("YDiscontinuities", {.1, .1, .1, .1}, true); },
         27, "Mismatch of number of discontinuities and number of channels in chart"},
        {"Model stored as text is ignored; the first option checked wins",
         [](qvDictionary& o) {
             o.AddString("Model", "7");
             o.AddSInt32("DiscontinuityAutoDetect", 3);
             o.AddSInt32("DVNManifoldModel", 5);
         },
         13, "invalid discontinuity auto-detect setting (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateForwardModelFromChart(key, four, Options(c.fill), nullptr, nullptr, &out), c.status);
        EXPECT_PRED2(ZuMfMessageIs, key.Message(), c.message);
        // The out handle must stay null after a refused option, so a caller has nothing to
        // release.
        EXPECT_EQ(out, nullptr);
    }
    // Options are checked before the emissive test.
    zuHandle* out = nullptr;
    // The emissive chart fails by itself with the same status, as the table in
    // ChartBuilderChoiceAndFailures shows. Only the message tells that the option was tested
    // first.
    EXPECT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfRamps(3, true)),
                                            Options([](qvDictionary& o) { o.AddSInt32("Model", 2); }), nullptr,
                                            nullptr, &out), 13);
    EXPECT_EQ(key.Message(), "invalid model type setting (2)");
}

// Records the reports; answers 0 (stop) to the first when told to.
struct ZuMfCalls {
    std::vector<int32_t> percents;
    bool stopAtFirst = false;
};

int32_t ZuMfCountingCallback(int32_t percent, void* user) {
    auto* calls = static_cast<ZuMfCalls*>(user);
    calls->percents.push_back(percent);
    // The report is stored before the answer is worked out, so a size of 1 means the first report.
    // Any later one is answered with 1, go on.
    return calls->stopAtFirst && calls->percents.size() == 1 ? 0 : 1;
}

TEST_F(zuModelFileTest, ChartBuilderChoiceAndFailures) {
    struct Case {
        const char* name;
        qvCountedPointer<qvChartData> chart;
        int32_t status;
        std::string message;  // or the model class id in hex when 0
        uint32_t id;
    };
    // Rows that fail carry a message and id 0; rows that succeed carry the class id, which shows
    // the builder that was chosen. Two-channel charts appear twice, once refused for their content
    // and once accepted, so the channel count alone does not decide.
    std::vector<Case> cases = {
        {"one channel: monochrome", ZuMfRamps(1), 0, "", 0x666D6D6Fu},
        {"two channels: ramps are no duotone grid", ZuMfRamps(2), 23, "Chart contents insufficient for building duotone model", 0},
        {"two channels: the 2CC 144 chart", DuotoneTestChart(*DuotoneTestModel()), 0, "", 0x666D6475u},
        {"eight channels", ZuMfRamps(8), 23, "Cannot build 8 channel model", 0},
        {"emissive RGB without the display patches", ZuMfRamps(3, true), 13,
         "Could not create an emissive model from the chart data\n", 0},
    };
    if (fs::exists(kZuMfFogra)) {
        cases.push_back({"FOGRA39L: the cellular builder", ZuMfFogra(), 0, "", 0x666D636Cu});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* out = nullptr;
        // A new record for each case, so that the first and last reports belong to this build.
        ZuMfCalls calls;
        const int32_t status = zuCreateForwardModelFromChart(key, ChartHandle(c.chart), nullptr,
                                                             &ZuMfCountingCallback, &calls, &out);
        EXPECT_EQ(status, c.status) << key.Message();
        Keep(out);
        if (c.status != 0) {
            EXPECT_PRED2(ZuMfMessageIs, key.Message(), c.message);
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(Id(out), c.id);
            ASSERT_FALSE(calls.percents.empty());
            // Builds of every size must open with 0 and close with 100; the values between them
            // are left open.
            EXPECT_EQ(calls.percents.front(), 0);
            EXPECT_EQ(calls.percents.back(), 100);
        }
    }

    // A callback answering 0 at its first report (0 per cent) cancels.
    ZuMfCalls calls;
    calls.stopAtFirst = true;
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfRamps(1)), nullptr, &ZuMfCountingCallback, &calls,
                                            &out), 14);
    EXPECT_PRED2(ZuMfMessageIs, key.Message(), "operation cancelled");
    EXPECT_EQ(out, nullptr);
    // The list holds the one report and nothing after it, so the build must stop calling back once
    // it has been cancelled.
    EXPECT_EQ(calls.percents, std::vector<int32_t>{0});

    // Handle faults.
    EXPECT_EQ(zuCreateForwardModelFromChart(key, nullptr, nullptr, nullptr, nullptr, &out), 13);
    zuHandle* dictionary = Options([](qvDictionary&) {});
    EXPECT_EQ(zuCreateForwardModelFromChart(key, dictionary, nullptr, nullptr, nullptr, &out), -103);
    EXPECT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfRamps(1)), ChartHandle(ZuMfRamps(1)), nullptr,
                                            nullptr, &out), -103);
}

// A spectral chart of the test model on the {0, 0.4, 1} grid, or on the CMYK
// compact chart.
qvCountedPointer<qvChartData> ZuMfSpectral(const std::vector<qvColorant>& colorants, bool compact) {
    qvTestModel press(colorants);
    const uint32_t n = static_cast<uint32_t>(colorants.size());
    std::vector<qvDeviceCoord> coords;
    if (compact) {
        // The named chart has four channels whatever colorants were passed, so the compact form
        // must be asked for with four inks.
        coords = qvEngineStandardCharts().CreateChartInkings("CMYK Compact chart");
    } else {
        const double levels[3] = {0.0, 0.4, 1.0};
        uint32_t count = 1;
        for (uint32_t k = 0; k < n; ++k) count *= 3;
        for (uint32_t i = 0; i < count; ++i) {
            qvDeviceCoord d(n);
            // The patch number written in base 3 picks one level per channel. Patch 5 has the
            // digits 2 and 1, so channel 0 gets 1.0, channel 1 gets 0.4 and the rest 0. Five inks
            // make 243 patches.
            for (uint32_t c = 0, r = i; c < n; ++c, r /= 3) d[c] = levels[r % 3];
            coords.push_back(d);
        }
    }
    std::vector<qvStdSpectrum> spectra(coords.size());
    // EvaluateSpectrum writes into the element it is given, so spectra has its full size
    // beforehand and keeps the order of the coordinates.
    for (size_t i = 0; i < coords.size(); ++i) press.EvaluateSpectrum(coords[i], spectra[i]);
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    chart->SetSpectralData(press.m_DeviceSpace, coords, spectra);
    return qvCountedPointer<qvChartData>(chart);
}

// Five channels that fail the cellular chart test go to the ECG builder
// (a cellular model); a four-channel spectral chart that passes it goes to
// the DVN manifold builder with "DVNManifoldModel" 1 (a lookup-table model;
// its profile build is costly under the sanitizers, so it runs on request).
TEST_F(zuModelFileTest, SpectralChartBuilders) {
    // The five inks are combined at three levels each. The id alone does not name the builder,
    // since a cellular model also comes from other charts, so the channel count is checked as
    // well.
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromChart(
                  key, ChartHandle(ZuMfSpectral({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                                 qvColorantOrange}, false)),
                  nullptr, nullptr, nullptr, &out),
              0)
        << key.Message();
    Keep(out);
    EXPECT_EQ(Id(out), 0x666D636Cu);
    uint32_t channels = 0;
    ASSERT_EQ(zuGetForwardModelNumChannels(key, out, &channels), 0);
    EXPECT_EQ(channels, 5u);
    // Without this environment variable the test ends here as passed, not as skipped, and the
    // four-ink part has not run.
    if (std::getenv("QV_SPECTRAL_FULL") == nullptr) return;
    const auto cmyk = ZuMfSpectral({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}, true);
    // The same chart is built with the option at 0 and at 1, so the different class ids come from
    // the option alone.
    for (int32_t dvn : {0, 1}) {
        out = nullptr;
        ASSERT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(cmyk),
                                                Options([dvn](qvDictionary& o) { o.AddSInt32("DVNManifoldModel", dvn); }),
                                                nullptr, nullptr, &out),
                  0)
            << key.Message();
        Keep(out);
        EXPECT_EQ(Id(out), dvn == 1 ? 0x666D6162u : 0x666D636Cu) << dvn;
    }
}

TEST_F(zuModelFileTest, ModelKeepsItsChartAlive) {
    // This handle is not given to Keep, because the test releases it itself below and TearDown
    // would then release it a second time.
    zuHandle* chart = zuNewHandle(std::make_unique<zuChartData>(ZuMfRamps(1)), "test");
    zuHandle* model = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromChart(key, chart, nullptr, nullptr, nullptr, &model), 0) << key.Message();
    Keep(model);
    EXPECT_EQ(zuHandleObject<zuForwardModel>(model)->GetSourceChart(), chart);
    // The model has just been shown to refer to this very handle. After this release the model's
    // own hold is what keeps the chart alive, and the evaluation must still work.
    zuRelease(chart);
    std::vector<double> device = {0.0, 0.5, 1.0}, lab(9);
    zuDoubleList in{1, 3, device.data()}, out{3, 3, lab.data()};
    EXPECT_EQ(zuEvalForwardModel(key, model, &in, &out), 0);
    // Results lie point after point, three values each, so lab[0] is the lightness of the bare
    // paper and lab[6] that of the full ink, which must be darker.
    EXPECT_GT(lab[0], lab[6]);
}

TEST_F(zuModelFileTest, TestModelCodes) {
    struct Case {
        std::vector<uint32_t> codes;
        int32_t status;
        uint32_t channels;
    };
    // The first three rows pair codes that may not stand together and are refused with 13. In the
    // later rows the number of channels need not equal the number of codes: 0, 12 and 1 give two
    // channels.
    const Case cases[] = {
        {{4, 7}, 13, 0}, {{6, 9}, 13, 0}, {{8, 9}, 13, 0}, {{4, 6}, 0, 2}, {{0, 12, 1}, 0, 2}, {{0, 1, 2, 3, 4, 5, 6}, 0, 7},
    };
    for (const Case& c : cases) {
        // The row is const, so its codes are copied to get the writable array that the list points
        // to.
        std::vector<uint32_t> codes = c.codes;
        zuUInt32List list{static_cast<uint32_t>(codes.size()), 0, codes.data()};
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateTestForwardModel(key, &list, &out), c.status) << codes.size();
        Keep(out);
        if (c.status != 0) {
            EXPECT_EQ(key.Message(), "Number of channels in the red or blue quadrants is more than the allowed of 1.");
            continue;
        }
        uint32_t channels = 0;
        EXPECT_EQ(zuGetForwardModelNumChannels(key, out, &channels), 0);
        EXPECT_EQ(channels, c.channels);
        // Each accepted combination gives the same class of model; only the channels differ.
        EXPECT_EQ(Id(out), 0x666D7878u);
    }
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateTestForwardModel(key, nullptr, &out), 13);
}

TEST_F(zuModelFileTest, FailedWriteLeavesTheOldFile) {
    // A file-size limit makes the new file's writes fail part-way: the call
    // fails, its temporary is gone and the old file is untouched.
    zuHandle* oldModel = TestModel({0});
    ASSERT_EQ(zuSaveForwardModel(key, oldModel, Path("model.fwd").c_str()), 0);
    const std::vector<uint8_t> oldBytes = ZuMfRead(dir_ / "model.fwd");
    // The limit leaves 256 bytes more than the old file needs, so the write gets under way and is
    // cut off only in a model that is larger.
    const rlim_t limit = oldBytes.size() + 256;
    // The fitted monochrome model's file is larger than the limit.
    zuHandle* model = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfRamps(1)), nullptr, nullptr, nullptr, &model), 0);
    Keep(model);
    // The size of the new file is measured by a save without the limit. The probe is then removed,
    // or it would appear in the listing at the end.
    ASSERT_EQ(zuSaveForwardModel(key, model, Path("probe.fwd").c_str()), 0);
    const uintmax_t probe = fs::file_size(dir_ / "probe.fwd");
    fs::remove(dir_ / "probe.fwd");
    // A file within the limit would be saved without error and there would be no failure to
    // observe, so the test is skipped.
    if (probe <= limit) GTEST_SKIP() << "model file too small for the limit";
    int32_t status = 0;
    {
        // The limit sits in a block of its own with just the save, and the checks after it run
        // outside that block.
        const qvFileSizeLimit held(limit);
        ASSERT_TRUE(held.Held());
        status = zuSaveForwardModel(key, model, Path("model.fwd").c_str());
    }
    // Which status comes back is left open, since the point here is what remains on disk: the old
    // bytes and no second file.
    EXPECT_NE(status, 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"model.fwd"}));
    EXPECT_EQ(ZuMfRead(dir_ / "model.fwd"), oldBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Models behind a device link, and the collection's test model.

TEST_F(zuModelFileTest, ModelBehindADeviceLinkEvaluatesAsTheModelAtTheLinksOutput) {
    // The link is made from this profile on both sides, so four channels go in and four come out.
    // Without the tool, the profile or the chart there is nothing to compare.
    const char* cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!fs::exists(kZuMfFogra) || !fs::exists(cmykProfile) || !fs::exists("/usr/bin/linkicc"))
        GTEST_SKIP() << "FOGRA39L.ti3, default_cmyk.icc or linkicc is not installed";
    // A CMYK to CMYK link written by LittleCMS's linkicc.
    const std::string linkPath = Path("link.icc");
    // The single quotes keep each path one word for the shell, and the tool's output is discarded,
    // so its exit status alone tells whether the link was written.
    const std::string command = std::string("/usr/bin/linkicc -o '") + linkPath + "' '" + cmykProfile + "' '" +
                                cmykProfile + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    zuHandle* link = nullptr;
    ASSERT_EQ(zuLoadProfile(key, linkPath.c_str(), &link), 0) << key.Message();
    Keep(link);
    zuHandle* fogra = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromChart(key, ChartHandle(ZuMfFogra()), nullptr, nullptr, nullptr, &fogra), 0)
        << key.Message();
    Keep(fogra);
    zuHandle* linked = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromDeviceLinkAndForwardModel(key, link, fogra, &linked), 0) << key.Message();
    Keep(linked);

    const uint32_t points = 60;
    std::vector<double> device(points * 4), through(points * 4), direct(points * 3), behind(points * 3);
    uint32_t seed = 11;
    for (double& v : device) {
        seed = seed * 1103515245u + 12345u;
        // Shifting leaves the upper 16 bits of the seed, 0 to 65535, so the division gives values
        // from 0 to 1 with both ends possible. The fixed seed repeats the same 60 points in each
        // run.
        v = (seed >> 16) / 65535.0;
    }
    zuDoubleList in{4, points, device.data()}, linkOut{4, points, through.data()};
    ASSERT_EQ(zuApplyDeviceLink(key, &in, link, &linkOut), 0) << key.Message();
    // The buffer that received the output of the link now serves as the model's input. This gives
    // the result step by step, which the linked model must reach in a single call from the
    // original device values.
    zuDoubleList atLinkOut{4, points, through.data()}, directLab{3, points, direct.data()},
        behindLab{3, points, behind.data()};
    ASSERT_EQ(zuEvalForwardModel(key, fogra, &atLinkOut, &directLab), 0) << key.Message();
    ASSERT_EQ(zuEvalForwardModel(key, linked, &in, &behindLab), 0) << key.Message();
    // Equal bytes are demanded, so the linked model may not round the values between the link and
    // the model behind it.
    EXPECT_EQ(std::memcmp(direct.data(), behind.data(), direct.size() * sizeof(double)), 0);

    // A CMYK link before an RGB model; a display profile as the link.
    zuHandle* rgb = TestModel({4, 5, 6});
    zuHandle* none = nullptr;
    // The link gives four channels of CMYK while this test model takes three, so the pair is
    // refused. The first model above worked with the same link, so the fault lies in the pairing.
    EXPECT_EQ(zuCreateForwardModelFromDeviceLinkAndForwardModel(key, link, rgb, &none), 26);
    EXPECT_PRED2(ZuMfMessageIs, key.Message(), "Device space mismatch");
    zuHandle* display = nullptr;
    ASSERT_EQ(zuLoadProfile(key, cmykProfile, &display), 0) << key.Message();
    Keep(display);
    // An ordinary profile loads without error and is refused only when it is used as a link.
    EXPECT_EQ(zuCreateForwardModelFromDeviceLinkAndForwardModel(key, display, fogra, &none), 27);
    EXPECT_PRED2(ZuMfMessageIs, key.Message(), "Not an ICC device link profile");
    EXPECT_EQ(zuCreateForwardModelFromDeviceLinkAndForwardModel(key, link, nullptr, &none), 13);
    // One out handle served all three refused calls, so none of them may have set it.
    EXPECT_EQ(none, nullptr);
}

TEST_F(zuModelFileTest, CollectionChecksItsHandlesAndGivesTheCMYKTestModel) {
    zuHandle* a = TestModel({0, 1});
    zuHandle* chart = ChartHandle(ZuMfRamps(1));
    struct Case {
        std::vector<zuHandle*> handles;
        int32_t status;
    };
    // An empty collection is accepted, and so is the same handle twice. A null entry gives -102
    // and a handle of another kind -103, although the first entry is good in both rows.
    const Case cases[] = {{{}, 0}, {{a, a}, 0}, {{a, nullptr}, -102}, {{a, chart}, -103}};
    for (const Case& c : cases) {
        std::vector<zuHandle*> handles = c.handles;
        zuHandleList list{static_cast<uint32_t>(handles.size()), 0, handles.data()};
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateForwardModelFromCollection(key, &list, &out), c.status);
        Keep(out);
        if (c.status == 0) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(Id(out), 0x666D7878u);
            // The members were made with two inks, yet the result is a CMYK model, as it is for
            // the empty collection, so it does not follow from the handles passed.
            EXPECT_EQ(zuHandleObject<zuForwardModel>(out)->GetObject()->m_DeviceSpace.GetICCDeviceSpace(),
                      0x434D594Bu);
        } else {
            // These handle faults are reported by status alone and leave no text in the key.
            EXPECT_EQ(key.Message(), "");
            EXPECT_EQ(out, nullptr);
        }
    }
    // A count of 2 without an array is a bad argument, whereas the empty collection above passes
    // with a count of 0.
    zuHandleList noArray{2, 0, nullptr};
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateForwardModelFromCollection(key, &noArray, &out), 13);
    EXPECT_EQ(zuCreateForwardModelFromCollection(key, nullptr, &out), 13);
}
