// ASCF model files and queries through the exported calls: saves and loads
// with their statuses and messages, files read back with OpenSSL and zlib and
// an older file made with them, evaluation and the best-channel suggestion,
// and the parameter reports of a save (test folder only, never through a
// link, failures logged) against a report written out by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiModelFiles.h"
#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "zuModelFileOpenSSL.h"
#include "zuTestSupport.h"
#include "qvTestSupport.h"
#include "qvDictionaryText.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ZuAfRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ZuAfWrite(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A model of the given space; solids maps channels to spectra, so two
// channels can share one solid.
qvCountedPointer<qvAscfModel> ZuAfModel(const qvDeviceSpace& space, const std::vector<int>& solids) {
    const uint32_t n = space.GetNumChannels();
    std::vector<qvStdSpectrum> spectra;
    for (uint32_t k = 0; k < n; ++k) spectra.push_back(qvTestSpectrum(0.15 + 0.12 * solids[k], 0.12, 1.3 * solids[k]));
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), spectra);
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, space));
    model->SetSpectralReflectanceModel(srm);
    return model;
}

qvCountedPointer<qvAscfModel> ZuAfCmyk() {
    static const qvCountedPointer<qvAscfModel> model = ZuAfModel(qvDeviceSpace::CMYKSpace, {0, 1, 2, 3});
    return model;
}

// The space of two inks named Spot A and Spot B.
qvDeviceSpace ZuAfSpots() {
    qvDictionary d;
    qvDeviceSpace(2).Save(d);
    d.RemoveItem("colorantNames");
    d.AddStringList("colorantNames", {"Spot A", "Spot B"});
    return qvDeviceSpace(d);
}

class zuAscfFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("zu_ascf_file_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        model_ = NewHandle(ZuAfCmyk());
    }
    void TearDown() override {
        zuTurnTestingOn(0);
        zuRelease(model_);
        fs::remove_all(dir_);
    }
    static zuHandle* NewHandle(const qvCountedPointer<qvAscfModel>& model) {
        return zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(model)), "test");
    }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::vector<double> Eval(zuHandle* model, const std::vector<double>& device) {
        std::vector<double> in(device), out(in.size() / 4 * 3, -1.0);
        zuDoubleList inList{4, static_cast<uint32_t>(in.size() / 4), in.data()};
        zuDoubleList outList{3, static_cast<uint32_t>(in.size() / 4), out.data()};
        EXPECT_EQ(zuEvalAscf(key_, model, &inList, &outList), 0);
        return out;
    }

    zuTestKey key_;
    fs::path dir_;
    zuHandle* model_ = nullptr;
};

const std::vector<double> kZuAfDevices = {0, 0, 0, 0, 1, 0, 0, 0, 0.3, 0.6, 0.1, 0.2, 0.9, 0.5, 0.4, 0.7};

TEST_F(zuAscfFile, SaveStatusesAndMessages) {
    fs::create_directory(Path("folder"));
    ZuAfWrite(Path("press.ascf"), "old");
    fs::create_directory(Path("full"));
    ZuAfWrite(Path("full") / "press.ascf", "old");
    for (int i = 1; i <= 99; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "press%05d.ascf", i);
        ZuAfWrite(Path("full") / name, "taken");
    }
    struct Case {
        const char* name;
        std::string path;
        int32_t status;
        std::string message;
    } cases[] = {
        {"new file", Path("new.ascf").string(), 0, "previous"},
        {"over an existing file", Path("press.ascf").string(), 0, "previous"},
        {"99 numbered names beside it", (Path("full") / "press.ascf").string(), 0, "previous"},
        {"a folder", Path("folder").string(), 17, "invalid file path"},
        {"in a missing folder", (Path("missing") / "m.ascf").string(), 17, "invalid file path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed call before: a successful save leaves its error in the key.
        key_.Object()->SetLastError(99, "previous");
        EXPECT_EQ(zuSaveAscf(key_, model_, c.path.c_str()), c.status);
        EXPECT_EQ(key_.Code(), c.status == 0 ? 99 : c.status);
        EXPECT_EQ(key_.Message(), c.message);
    }
    // The replaced files are whole and the files beside them untouched.
    EXPECT_FALSE(fs::exists(Path("press00001.ascf")));
    EXPECT_EQ(ZuAfRead(Path("new.ascf")).size() % 8, 0u);
    EXPECT_EQ(ZuAfRead(Path("press.ascf")), ZuAfRead(Path("new.ascf")));
    EXPECT_EQ(ZuAfRead(Path("full") / "press.ascf"), ZuAfRead(Path("new.ascf")));
    EXPECT_EQ(ZuAfRead(Path("full") / "press00099.ascf"), "taken");

    EXPECT_EQ(zuSaveAscf(key_, nullptr, Path("x.ascf").c_str()), 13);
    EXPECT_EQ(zuSaveAscf(key_, model_, nullptr), 13);
    EXPECT_EQ(zuSaveAscf(nullptr, model_, Path("x.ascf").c_str()), -102);
    // A handle of another kind is refused unstored.
    zuHandle* other = zuNewHandle(std::make_unique<zuForwardModel>(ZuAfCmyk()->Clone()), "test");
    key_.Object()->SetLastError(99, "previous");
    EXPECT_EQ(zuSaveAscf(key_, other, Path("x.ascf").c_str()), -103);
    EXPECT_EQ(key_.Code(), 99);
    zuRelease(other);
    EXPECT_FALSE(fs::exists(Path("x.ascf")));
}

TEST_F(zuAscfFile, LoadStatusesAndMessages) {
    ASSERT_EQ(zuSaveAscf(key_, model_, Path("m.ascf").c_str()), 0);
    ZuAfWrite(Path("text.ascf"), "<Root>\n");
    ZuAfWrite(Path("empty.ascf"), "");
    // A readable model file of another class: no ASCF model (210000).
    qvDictionary other;
    other.AddUInt32("id", 0x74657374);
    other.AddUInt32("version", 1);
    ZuModelFileWrite(qvStreamPtr(qvFileStream::Open(qvPath(Path("other.ascf").string()), 2)), other);
    struct Case {
        const char* name;
        std::string path;
        int32_t status;
    } cases[] = {
        {"saved model", Path("m.ascf").string(), 0},
        {"missing file", Path("none.ascf").string(), 16},
        {"text file", Path("text.ascf").string(), -1},
        {"empty file", Path("empty.ascf").string(), -1},
        {"no ASCF model", Path("other.ascf").string(), 210000},
    };
    const int64_t live = zuLiveHandles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* loaded = nullptr;
        const int32_t status = zuLoadAscf(key_, c.path.c_str(), &loaded);
        if (c.status == -1) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(key_.Code(), status);
        EXPECT_EQ(loaded != nullptr, status == 0);
        if (status == 0) {
            EXPECT_EQ(key_.Message(), "");
            EXPECT_EQ(Eval(loaded, kZuAfDevices), Eval(model_, kZuAfDevices));
            zuRelease(loaded);
        }
    }
    EXPECT_EQ(zuLiveHandles(), live);
    EXPECT_EQ(zuLoadAscf(key_, Path("m.ascf").c_str(), nullptr), 13);
    EXPECT_EQ(zuLoadAscf(key_, nullptr, nullptr), 13);
}

// OpenSSL's Blowfish and zlib read a saved file back to its text, and a file
// of the older form, made with OpenSSL from the text, loads.
TEST_F(zuAscfFile, FilesReadAndMadeByOpenSSL) {
    ASSERT_EQ(zuSaveAscf(key_, model_, Path("m.ascf").c_str()), 0);
    const ZuMfOpenSSL ssl;
    if (!ssl.Available()) GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) is not available";
    const std::string saved = ZuAfRead(Path("m.ascf"));
    ASSERT_EQ(saved.size() % 8, 0u);
    std::vector<uint8_t> plain = ssl.Run(std::vector<uint8_t>(saved.begin(), saved.end()), false);
    ASSERT_FALSE(plain.empty());
    const unsigned pad = plain.back();
    ASSERT_GE(pad, 1u);
    ASSERT_LE(pad, 8u);
    for (size_t i = plain.size() - pad; i < plain.size(); ++i) EXPECT_EQ(plain[i], pad);
    plain.resize(plain.size() - pad);
    const std::string text = ZuMfInflate(plain);
    EXPECT_EQ(text, SavedText(*ZuAfCmyk()));
    EXPECT_EQ(text.rfind("<dictionary key=\"Root\">", 0), 0u) << text.substr(0, 40);
    // "id" is "ascf" as an unsigned 32-bit item.
    EXPECT_NE(text.find("key=\"id\">" + std::to_string(0x61736366u) + "<"), std::string::npos) << text.substr(0, 200);

    // The older form: the text padded and enciphered, no zlib layer.
    std::vector<uint8_t> padded(text.begin(), text.end());
    const size_t n = 8 - padded.size() % 8;
    padded.insert(padded.end(), n, static_cast<uint8_t>(n));
    const std::vector<uint8_t> old = ssl.Run(padded, true);
    ZuAfWrite(Path("old.ascf"), std::string(old.begin(), old.end()));

    // Pad counts outside 1 to 8 are refused, and no handle is made.
    for (uint8_t bad : {uint8_t{0}, uint8_t{9}, uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(bad));
        std::vector<uint8_t> wrong(padded);
        wrong.back() = bad;
        const std::vector<uint8_t> sealed = ssl.Run(wrong, true);
        ZuAfWrite(Path("pad.ascf"), std::string(sealed.begin(), sealed.end()));
        zuHandle* none = nullptr;
        EXPECT_NE(zuLoadAscf(key_, Path("pad.ascf").c_str(), &none), 0);
        EXPECT_EQ(none, nullptr);
    }
    zuLogCapture log;
    zuHandle* loaded = nullptr;
    ASSERT_EQ(zuLoadAscf(key_, Path("old.ascf").c_str(), &loaded), 0);
    const std::vector<zuLogCapture::Line> obsolete = log.Starting(Path("old.ascf").string());
    ASSERT_EQ(obsolete.size(), 1u);
    EXPECT_EQ(obsolete[0], (zuLogCapture::Line{2, Path("old.ascf").string() + ": obsolete file"}));
    EXPECT_EQ(Eval(loaded, kZuAfDevices), Eval(model_, kZuAfDevices));
    zuRelease(loaded);
}

TEST_F(zuAscfFile, EvaluationAndChannelCount) {
    std::vector<double> in(kZuAfDevices), out(12, -1.0);
    // Paper and cyan solid as the model predicts them.
    qvCountedPointer<qvForwardModel> direct = ZuAfCmyk()->Clone();
    const std::vector<double> got = Eval(model_, kZuAfDevices);
    for (int p = 0; p < 2; ++p) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = kZuAfDevices[p * 4 + c];
        qvLabTriple lab;
        direct->Evaluate(d, lab);
        EXPECT_EQ(got[p * 3], lab.L);
        EXPECT_EQ(got[p * 3 + 2], lab.b);
    }
    uint32_t channels = 0;
    EXPECT_EQ(zuGetAscfNumChannels(key_, model_, &channels), 0);
    EXPECT_EQ(channels, 4u);
    EXPECT_EQ(zuGetAscfNumChannels(key_, model_, nullptr), 13);

    struct Case {
        const char* name;
        zuDoubleList in, out;
        int32_t status;
        bool logged;
    } cases[] = {
        {"3 channels for 4", {3, 4, in.data()}, {3, 4, out.data()}, 13, false},
        {"output of 4 channels", {4, 4, in.data()}, {4, 3, out.data()}, 13, false},
        {"no output points", {4, 4, in.data()}, {3, 0, out.data()}, 0, true},
        {"too few input points", {4, 2, in.data()}, {3, 4, out.data()}, -104, true},
        {"no input data", {4, 4, nullptr}, {3, 4, out.data()}, -104, true},
        {"no output data", {4, 4, in.data()}, {3, 4, nullptr}, -104, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        key_.Object()->SetLastError(99, "previous");
        zuLogCapture log;
        EXPECT_EQ(zuEvalAscf(key_, model_, &c.in, &c.out), c.status);
        EXPECT_EQ(log.Starting("zuEvalAscf").size(), c.logged ? 1u : 0u);
        EXPECT_EQ(key_.Code(), c.logged ? c.status : 99);
    }
}

// Threads with keys of their own evaluate one handle alike, bit for bit.
TEST_F(zuAscfFile, ThreadsEvaluateOneHandleAlike) {
    const std::vector<double> expected = Eval(model_, kZuAfDevices);
    constexpr int kThreads = 8;
    std::vector<std::vector<double>> results(kThreads);
    std::vector<int32_t> statuses(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            zuTestKey key;
            std::vector<double> in(kZuAfDevices), out(in.size() / 4 * 3, -1.0);
            zuDoubleList inList{4, static_cast<uint32_t>(in.size() / 4), in.data()};
            zuDoubleList outList{3, static_cast<uint32_t>(in.size() / 4), out.data()};
            statuses[t] = zuEvalAscf(key, model_, &inList, &outList);
            results[t] = out;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(statuses[t], 0);
        EXPECT_EQ(results[t], expected) << "thread " << t;
    }
}

TEST_F(zuAscfFile, BestChannel) {
    // Channels 1 and 2 share one solid: the tie goes to the lower channel.
    zuHandle* twins = NewHandle(ZuAfModel(qvDeviceSpace::CMYKSpace, {0, 1, 1, 3}));
    zuHandle* fwdm = zuNewHandle(std::make_unique<zuForwardModel>(ZuAfCmyk()->Clone()), "test");
    qvCountedPointer<qvForwardModel> direct = ZuAfCmyk()->Clone();
    auto lab = [&](std::vector<double> d) {
        qvDeviceCoord c(4);
        for (uint32_t i = 0; i < 4; ++i) c[i] = d[i];
        qvLabTriple l;
        direct->Evaluate(c, l);
        return std::vector<double>{l.L, l.a, l.b};
    };
    const std::vector<double> paper = lab({0, 0, 0, 0});
    auto list = [&](const std::vector<double>& colour, const std::vector<double>& on) {
        std::vector<double> v(colour);
        v.insert(v.end(), on.begin(), on.end());
        return v;
    };
    std::vector<double> yellowOnPaper = list(lab({0, 0, 1, 0}), paper);
    std::vector<double> magentaOnPaper = list(lab({0, 1, 0, 0}), paper);
    std::vector<double> blackOnPaper = list(lab({0, 0, 0, 1}), paper);
    std::vector<double> onBlackPaper = list(lab({0, 0, 1, 0}), {0, 0, 0});
    struct Case {
        const char* name;
        zuHandle* model;
        zuDoubleList labs;
        int32_t status;
        uint32_t channel;
        const char* message;
    } cases[] = {
        {"yellow", model_, {3, 2, yellowOnPaper.data()}, 0, 2, ""},
        {"black", model_, {3, 2, blackOnPaper.data()}, 0, 3, ""},
        {"tie", twins, {3, 2, magentaOnPaper.data()}, 0, 1, ""},
        {"2 channels, other handle", fwdm, {2, 3, yellowOnPaper.data()}, 13, 77, ""},
        {"3 by 1, other handle", fwdm, {3, 1, yellowOnPaper.data()}, 13, 77, ""},
        {"FwdM handle", fwdm, {3, 2, yellowOnPaper.data()}, -103, 77, "invalid inAscf"},
        {"no data", model_, {3, 2, nullptr}, -104, 77, nullptr},
        {"paper XYZ of 0", model_, {3, 2, onBlackPaper.data()}, 13, 77, "invalid substrate color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t channel = 77;
        EXPECT_EQ(zuSuggestBestAscfChannel(key_, c.model, &c.labs, &channel), c.status);
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(key_.Code(), c.status);
        if (c.message != nullptr) { EXPECT_EQ(key_.Message(), c.message); }
    }
    zuRelease(twins);
    zuRelease(fwdm);
}

// The parameter report of a two-ink model (tests/data/ascf_reports/
// params_two_inks.txt), written out by hand from the
// report's rules: every field is followed by a tab; the paper column comes
// first; combination k lists the inks of its set bits, lowest first, by the
// sixth character of Spot A and Spot B (their first characters agree); the
// dot-gain correction writes the nodes of its 5 x 5 grid (knots 0, 0.2, 0.4,
// 0.7, 1, values the node positions as a new model has them) that have an
// interior index, last channel fastest, so the four corners are left out;
// chromaticities are the CIE RGB primaries of a new model; eight knot rows.
const std::string kZuAfSpotReport = std::string(QV_TEST_DATA_DIR) + "/ascf_reports/params_two_inks.txt";

TEST_F(zuAscfFile, ParameterReports) {
    qvCountedPointer<qvAscfModel> spots = ZuAfModel(ZuAfSpots(), {0, 2});
    spots->SetBaseN2Factor(1.75);
    spots->SetDotGain(0.125, 1);
    spots->SetDotGain(0.25, 2);
    spots->SetMinDot(0.01, 1);
    spots->SetMinDot(0.02, 2);
    spots->SetMinDotBump(0.01, 1);
    spots->SetMinDotBump(0.02, 2);
    for (uint32_t s = 0; s <= 2; ++s) {
        for (uint32_t k = 0; k < 4; ++k) spots->SetDotGainRGBCorr(s, k, {0.5 * s, 0.25 * k, -0.125}, 0.5);
    }
    zuHandle* handle = NewHandle(spots);
    const fs::path tests = Path("tests");
    fs::create_directory(tests);
    fs::create_directory(Path("out"));
    const std::string saved = (Path("out") / "spot.ascf").string();

    // Testing off: no report anywhere.
    ASSERT_EQ(zuSetTestDirectory(tests.c_str()), 0);
    ASSERT_EQ(zuSaveAscf(key_, handle, saved.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(tests));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1);

    // Testing on: both reports into the test folder, the old ones replaced
    // by rename, so a link there is replaced and its target left alone.
    ASSERT_EQ(zuTurnTestingOn(1), 0);
    // A failed save writes no report.
    EXPECT_EQ(zuSaveAscf(key_, handle, (Path("missing") / "spot.ascf").c_str()), 17);
    EXPECT_TRUE(fs::is_empty(tests));
    ZuAfWrite(Path("victim"), "keep");
    fs::create_symlink(Path("victim"), tests / "spot.ascfparams.txt");
    ASSERT_EQ(zuSaveAscf(key_, handle, saved.c_str()), 0);
    EXPECT_EQ(ZuAfRead(Path("victim")), "keep");
    EXPECT_FALSE(fs::is_symlink(tests / "spot.ascfparams.txt"));
    const std::string report = ZuAfRead(tests / "spot.ascfparams.txt");
    EXPECT_EQ(report, ZuAfRead(kZuAfSpotReport));
    EXPECT_FALSE(ZuAfRead(tests / "spot.ascfparams.txt.reflectance.txt").empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(tests), fs::directory_iterator()), 2);

    // A report that cannot be put in place is logged and fails nothing.
    fs::remove(tests / "spot.ascfparams.txt");
    fs::create_directory(tests / "spot.ascfparams.txt");
    ZuAfWrite(tests / "spot.ascfparams.txt" / "x", "x");
    zuLogCapture log;
    EXPECT_EQ(zuSaveAscf(key_, handle, saved.c_str()), 0);
    bool logged = false;
    for (const zuLogCapture::Line& l : log.Lines()) logged = logged || l.text.find("could not be written") != std::string::npos;
    EXPECT_TRUE(logged);
    zuRelease(handle);

    // Cyan, Magenta, Yellow, Black differ in their first characters:
    // combination 6 is p+M+Y, and the 16 combinations come in order.
    ASSERT_EQ(zuSaveAscf(key_, model_, (Path("out") / "cmyk.ascf").c_str()), 0);
    const std::string cmyk = ZuAfRead(tests / "cmyk.ascfparams.txt");
    const size_t from = cmyk.find("dotgainRCorr\t\n");
    const size_t to = cmyk.find("dotgainGCorr\t\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::vector<std::string> labels;
    for (size_t line = cmyk.find('\n', cmyk.find('\n', from) + 1) + 1; line < to; line = cmyk.find('\n', line) + 1) {
        labels.push_back(cmyk.substr(line, cmyk.find('\t', line) - line));
    }
    const std::vector<std::string> expected = {"p",     "p+C",     "p+M",     "p+C+M",     "p+Y",     "p+C+Y",
                                               "p+M+Y", "p+C+M+Y", "p+B",     "p+C+B",     "p+M+B",   "p+C+M+B",
                                               "p+Y+B", "p+C+Y+B", "p+M+Y+B", "p+C+M+Y+B"};
    EXPECT_EQ(labels, expected);
}

// The builder's side of the suggestion: the colour carried from its paper,
// the solids of a kept original model, a model that is no ASCF model; and
// the spectral builder's paper and solid colours.
TEST(zuAscfBuilderQueries, BestChannelAndPaperAndSolids) {
    qvAscfModelBuilder builder;
    const qvCountedPointer<qvForwardModel> cmyk = ZuAfCmyk()->Clone();
    auto xyz = [&](qvForwardModel& m, std::vector<double> d) {
        qvDeviceCoord c(4);
        for (uint32_t i = 0; i < 4; ++i) c[i] = d[i];
        qvXYZ x;
        m.EvaluateXYZ(c, x);
        return x;
    };
    const qvXYZ paper = xyz(*cmyk, {0, 0, 0, 0});
    const qvXYZ magenta = xyz(*cmyk, {0, 1, 0, 0});
    // Measured on a paper with twice the model paper's XYZ, at twice the
    // solid's XYZ: carried over, it is the solid itself.
    auto twice = [](qvXYZ x) {
        x.x *= 2;
        x.y *= 2;
        x.z *= 2;
        return x;
    };
    const qvLabTriple colour = builder.m_LabConvert.XYZtoLab(twice(magenta));
    const qvLabTriple onPaper = builder.m_LabConvert.XYZtoLab(twice(paper));
    uint32_t channel = 77;
    ASSERT_TRUE(builder.SuggestBestChannel(cmyk, colour, onPaper, channel));
    EXPECT_EQ(channel, 1u);

    // The kept original decides the solids: there channel 3 prints the
    // magenta solid.
    qvCountedPointer<qvAscfModel> updated(new qvAscfModel(*ZuAfCmyk()));
    updated->SetOriginalAscf(ZuAfModel(qvDeviceSpace::CMYKSpace, {0, 2, 3, 1}));
    const qvLabTriple magentaLab = builder.m_LabConvert.XYZtoLab(magenta);
    const qvLabTriple paperLab = builder.m_LabConvert.XYZtoLab(paper);
    channel = 77;
    ASSERT_TRUE(qvAscfModelBuilder().SuggestBestChannel(qvCountedPointer<qvForwardModel>(updated), magentaLab,
                                                         paperLab, channel));
    EXPECT_EQ(channel, 3u);

    // A paper of XYZ 0 is refused and leaves the channel alone.
    channel = 77;
    EXPECT_FALSE(qvAscfModelBuilder().SuggestBestChannel(cmyk, magentaLab, qvLabTriple(), channel));
    EXPECT_EQ(channel, 77u);
    const qvCountedPointer<qvForwardModel> foreign(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    EXPECT_THROW(qvAscfModelBuilder().SuggestBestChannel(foreign, magentaLab, paperLab, channel),
                 qvArgumentInvalidException);

    // Paper and solids: appended to what the list holds, channel by channel.
    qvSpectralReflectanceModelBuilder spectral;
    qvLabTriple paperOut;
    std::vector<qvLabTriple> solids(1);
    ASSERT_TRUE(spectral.ComputePaperAndSolidLabs(ZuAfCmyk()->GetSpectralReflectanceModel(), paperOut, solids));
    ASSERT_EQ(solids.size(), 5u);
    EXPECT_NEAR(paperOut.L, paperLab.L, 0.5);
    const qvLabTriple magentaSolid = builder.m_LabConvert.XYZtoLab(magenta);
    EXPECT_NEAR(solids[2].L, magentaSolid.L, 0.5);
    EXPECT_NEAR(solids[2].a, magentaSolid.a, 0.5);
}

}  // namespace
