// The ASCF builder's training-set results report against a file written out
// by hand: its fixed text field by field, and in place of each number a
// named value that the test works out on its own (the model's colour at the
// rounded device values, the chart's measured colour, the CIE formulas).
// Also: the channel groups' summary lines, the refusal of a chart without
// spectra, the large-difference warning, and both reports of each kind
// stored whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ICC/qvICCProfile.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvSaveFaults.h"
#include "qvTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string AscfReportRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> AscfReportFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));  // after the last tab: empty
    return fields;
}

std::vector<std::string> AscfReportLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A space of n inks; with two, named Spot A and Spot B.
qvDeviceSpace AscfReportSpace(uint32_t n) {
    if (n != 2) return qvDeviceSpace(n);
    qvDictionary d;
    qvDeviceSpace(2).Save(d);
    d.RemoveItem("colorantNames");
    d.AddStringList("colorantNames", {"Spot A", "Spot B"});
    return qvDeviceSpace(d);
}

qvCountedPointer<qvAscfModel> AscfReportModel(const qvDeviceSpace& space) {
    const uint32_t n = space.GetNumChannels();
    std::vector<qvStdSpectrum> solids;
    for (uint32_t k = 0; k < n; ++k) solids.push_back(qvTestSpectrum(0.15 + 0.1 * k, 0.12, 1.1 * k));
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), solids);
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, space));
    model->SetSpectralReflectanceModel(srm);
    for (uint32_t s = 1; s <= n; ++s) model->SetDotGain(0.1 * s, s);
    return model;
}

// A spectral chart of the given device values; the spectra are those of a
// press a little apart from the model's (scale), so the differences are not 0.
qvCountedPointer<qvSpectralChartData> AscfReportChart(const qvDeviceSpace& space,
                                                      const std::vector<qvDeviceCoord>& coords, double scale) {
    const qvCountedPointer<qvSpectralReflectanceModel> srm = AscfReportModel(space)->GetSpectralReflectanceModel();
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& d : coords) {
        qvStdSpectrum s = srm->ComputeSpectrum(d);
        for (uint32_t j = 0; j < 36; ++j) s[j] *= scale;
        spectra.push_back(s);
    }
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(1));
    EXPECT_TRUE(chart->SetSpectralData(space, coords, spectra));
    return chart;
}

qvDeviceCoord AscfReportCoord(std::vector<double> v) {
    qvDeviceCoord d(static_cast<uint32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) d[static_cast<uint32_t>(i)] = v[i];
    return d;
}

// CIE Lab to XYZ under the D50 white (Y 100).
void AscfReportLabToXYZ(double L, double a, double b, double xyz[3]) {
    const double white[3] = {96.42, 100.0, 82.49};
    const double fy = (L + 16.0) / 116.0;
    const double f[3] = {fy + a / 500.0, fy, fy - b / 200.0};
    for (int i = 0; i < 3; ++i) {
        const double t = f[i] > 6.0 / 29.0 ? f[i] * f[i] * f[i] : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (f[i] - 4.0 / 29.0);
        xyz[i] = white[i] * t;
    }
}

class AscfReportLog : public qvLogger {
public:
    void Write(int32_t, const std::string& line) override { lines += line + "\n"; }
    std::string lines;
};

class qvAscfReport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "qvAscfReport.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(qvAscfReport, TrainingSetReportAgainstHandWrittenFile) {
    const qvDeviceSpace space = AscfReportSpace(2);
    const qvCountedPointer<qvAscfModel> model = AscfReportModel(space);
    const std::vector<qvDeviceCoord> coords = {AscfReportCoord({0, 0}), AscfReportCoord({0.5, 0}),
                                               AscfReportCoord({1, 1})};
    const qvCountedPointer<qvSpectralChartData> chart = AscfReportChart(space, coords, 0.97);
    const fs::path path = dir_ / "results.txt";
    qvAscfModelBuilder builder;
    ASSERT_TRUE(builder.WriteTrainingSetReport(path.string(), *chart, qvCountedPointer<qvForwardModel>(model->Clone()),
                                               qvCountedPointer<qvICCProfile>()));

    // The named values: the model at 0, 128/255 and 1; the chart's measured
    // colour; the CIE 1976 difference; averages and largest values.
    std::map<std::string, double> values;
    const qvCountedPointer<qvForwardModel> oracle = model->Clone();
    const double rounded[3][2] = {{0, 0}, {128.0 / 255.0, 0}, {1, 1}};
    double sum = 0, max = 0, sumSolids = 0, maxSolids = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string k = std::to_string(i);
        qvLabTriple lab;
        qvXYZ xyz;
        oracle->Evaluate(AscfReportCoord({rounded[i][0], rounded[i][1]}), lab);
        oracle->EvaluateXYZ(AscfReportCoord({rounded[i][0], rounded[i][1]}), xyz);
        const qvLabTriple& m = chart->GetLabValues()[static_cast<size_t>(i)];
        double mxyz[3];
        AscfReportLabToXYZ(m.L, m.a, m.b, mxyz);
        const double e = std::sqrt((m.L - lab.L) * (m.L - lab.L) + (m.a - lab.a) * (m.a - lab.a) +
                                   (m.b - lab.b) * (m.b - lab.b));
        values["L" + k] = lab.L, values["a" + k] = lab.a, values["b" + k] = lab.b;
        values["C" + k] = std::hypot(lab.a, lab.b);
        values["X" + k] = xyz.x, values["Y" + k] = xyz.y, values["Z" + k] = xyz.z;
        values["Lm" + k] = m.L, values["am" + k] = m.a, values["bm" + k] = m.b;
        values["Cm" + k] = std::hypot(m.a, m.b);
        values["Xm" + k] = mxyz[0], values["Ym" + k] = mxyz[1], values["Zm" + k] = mxyz[2];
        values["E" + k] = e;
        sum += e;
        max = std::max(max, e);
        if (i != 1) {  // paper and the overprint of both solids
            sumSolids += e;
            maxSolids = std::max(maxSolids, e);
        }
    }
    values["ave"] = sum / 3, values["max"] = max, values["aveS"] = sumSolids / 2, values["maxS"] = maxSolids;

    const std::vector<std::string> expected =
        AscfReportLines(AscfReportRead(fs::path(QV_TEST_DATA_DIR) / "ascf_reports" / "results_two_inks.txt"));
    const std::vector<std::string> actual = AscfReportLines(AscfReportRead(path));
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t l = 0; l < expected.size(); ++l) {
        const std::vector<std::string> want = AscfReportFields(expected[l]), got = AscfReportFields(actual[l]);
        ASSERT_EQ(got.size(), want.size()) << "line " << l + 1 << ": " << actual[l];
        if (l >= 2 && l < 5) { EXPECT_EQ(got.size(), 2u + 16u + 1u); }  // n + 16 fields and the empty rest
        for (size_t f = 0; f < want.size(); ++f) {
            if (want[f].size() > 2 && want[f].front() == '{') {
                const std::string name = want[f].substr(1, want[f].size() - 2);
                ASSERT_EQ(values.count(name), 1u) << name;
                const double v = std::strtod(got[f].c_str(), nullptr);
                // Six significant digits, general notation.
                // The measured colour goes through XYZ and back: 1e-4.
                EXPECT_NEAR(v, values[name], (name.size() > 1 && name[1] == 'm' ? 1e-4 : 1e-5) * std::max(1.0, std::fabs(values[name])))
                    << "line " << l + 1 << " field " << f + 1 << " (" << name << ")";
                char text[64];
                std::snprintf(text, sizeof(text), "%g", v);
                EXPECT_EQ(got[f], text) << "not %g at line " << l + 1 << " field " << f + 1;
            } else {
                EXPECT_EQ(got[f], want[f]) << "line " << l + 1 << " field " << f + 1;
            }
        }
    }
    EXPECT_FALSE(AscfReportRead(path.string() + ".reflectance.txt").empty());
}

// Five, six and seven channels add the group lines in turn; a chart without
// spectra is refused before anything is taken; a largest difference above 25
// is logged; an existing link at the report's name is replaced, not followed.
TEST_F(qvAscfReport, GroupsRefusalWarningAndLink) {
    const char* const groupLines[4] = {"ave Delta E =", "ave Delta E CMYK=", "ave Delta E CMYK1 =",
                                       "ave Delta E CMYK2 ="};
    for (uint32_t n : {4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(n);
        const qvDeviceSpace space(n);
        std::vector<qvDeviceCoord> coords = {qvDeviceCoord(n)};
        qvDeviceCoord fifth(n);
        fifth[4 % n] = 1.0;
        coords.push_back(fifth);
        const fs::path path = dir_ / ("groups" + std::to_string(n) + ".txt");
        qvAscfModelBuilder builder;
        builder.WriteTrainingSetReport(path.string(), *AscfReportChart(space, coords, 1.0),
                                       qvCountedPointer<qvForwardModel>(AscfReportModel(space)),
                                       qvCountedPointer<qvICCProfile>());
        const std::vector<std::string> lines = AscfReportLines(AscfReportRead(path));
        const size_t summaries = n == 4 ? 1 : n - 2;
        ASSERT_EQ(lines.size(), 2u + 2u + summaries);
        for (size_t s = 0; s < summaries && s < 4; ++s) EXPECT_EQ(lines[4 + s].rfind(groupLines[s], 0), 0u) << lines[4 + s];
        if (n == 7) { EXPECT_EQ(lines.back().rfind("ave Delta E CMYK3 =", 0), 0u); }
    }

    // A colorimetric chart: refused, no file.
    const qvDeviceSpace two = AscfReportSpace(2);
    qvChartData lab;
    qvLabTriple paper;
    paper.L = 95.0;
    paper.a = paper.b = 0.0;
    ASSERT_TRUE(lab.SetLabData(two, {AscfReportCoord({0, 0})}, {paper}));
    qvAscfModelBuilder builder;
    EXPECT_THROW(builder.WriteTrainingSetReport((dir_ / "lab.txt").string(), lab,
                                                qvCountedPointer<qvForwardModel>(AscfReportModel(two)),
                                                qvCountedPointer<qvICCProfile>()),
                 qvArgumentInvalidException);
    EXPECT_FALSE(fs::exists(dir_ / "lab.txt"));

    // Measurements far darker than the model: warned in the log; the link
    // at the report's name is replaced and its target kept.
    std::ofstream(dir_ / "victim") << "keep";
    fs::create_symlink(dir_ / "victim", dir_ / "far.txt");
    AscfReportLog* log = new AscfReportLog;
    qvLogger::RegisterLogger(log);
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    EXPECT_TRUE(builder.WriteTrainingSetReport((dir_ / "far.txt").string(),
                                               *AscfReportChart(two, {AscfReportCoord({0, 0})}, 0.3),
                                               qvCountedPointer<qvForwardModel>(AscfReportModel(two)),
                                               qvCountedPointer<qvICCProfile>()));
    const std::string logged = log->lines;
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_NE(logged.find("Large Maximum deltaE="), std::string::npos) << logged;
    EXPECT_FALSE(fs::is_symlink(dir_ / "far.txt"));
    EXPECT_EQ(AscfReportRead(dir_ / "victim"), "keep");
}

// Both reports of each kind over old files of mode 0640 with an access list
// naming uid 1: a save that cannot be stored (the process held to a few
// bytes of file, the new file's sync refused) gives false, is logged with
// the file, and leaves the old files' bytes, mode and list and nothing beside
// them; one that is stored replaces both whole and keeps their mode and list.
TEST_F(qvAscfReport, ReportsAreStoredWholeOrNotAtAll) {
    const qvDeviceSpace space = AscfReportSpace(2);
    const std::vector<qvDeviceCoord> coords = {AscfReportCoord({0, 0}), AscfReportCoord({1, 1})};
    const qvCountedPointer<qvSpectralChartData> chart = AscfReportChart(space, coords, 0.97);
    const qvCountedPointer<qvAscfModel> model = AscfReportModel(space);
    const std::pair<const char*, std::function<bool(const std::string&)>> reports[] = {
        {"the parameter report",
         [&](const std::string& path) {
             qvAscfModelBuilder builder;
             return builder.WriteParameterReport(path, qvCountedPointer<qvForwardModel>(model->Clone()));
         }},
        {"the training-set report",
         [&](const std::string& path) {
             qvAscfModelBuilder builder;
             return builder.WriteTrainingSetReport(path, *chart, qvCountedPointer<qvForwardModel>(model->Clone()),
                                                   qvCountedPointer<qvICCProfile>());
         }},
    };
    const auto faults = qvSaveFaultKinds();
    const std::string old = "the old report\n";
    bool listed = true;
    for (const auto& [what, writeReport] : reports) {
        const std::function<bool(const std::string&)>& save = writeReport;
        const fs::path folder = dir_ / std::to_string(&what - &reports[0].first);
        const fs::path files[2] = {folder / "report.txt", folder / "report.txt.reflectance.txt"};
        fs::create_directories(folder);
        std::string lists[2];
        for (int f = 0; f < 2; ++f) {
            std::ofstream(files[f], std::ios::binary) << old;
            ASSERT_EQ(::chmod(files[f].c_str(), 0640), 0);
            listed = listed && ::setxattr(files[f].c_str(), "system.posix_acl_access", kQvTestAccessList,
                                          sizeof kQvTestAccessList, 0) == 0;
            lists[f] = qvTestAccessList(files[f]);
        }
        const auto kept = [&](bool stored) {
            for (int f = 0; f < 2; ++f) {
                SCOPED_TRACE(files[f].filename().string());
                if (stored) {
                    EXPECT_NE(AscfReportRead(files[f]), old);
                    EXPECT_NE(AscfReportRead(files[f]).find('\t'), std::string::npos) << "no report";
                } else {
                    EXPECT_EQ(AscfReportRead(files[f]), old);
                }
                EXPECT_EQ(qvTestMode(files[f]), 0640u) << std::oct << qvTestMode(files[f]);
                EXPECT_EQ(qvTestAccessList(files[f]), lists[f]);
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
                << "something was left beside the reports";
        };
        for (const auto& [fault, failing] : faults) {
            SCOPED_TRACE(std::string(what) + ", " + fault);
            AscfReportLog* log = new AscfReportLog;
            qvLogger::RegisterLogger(log);
            const bool stored = failing([&] { return save(files[0].string()); });
            const std::string logged = log->lines;
            qvLogger::RemoveAllLoggers();
            EXPECT_FALSE(stored);
            kept(false);
            for (const fs::path& file : files)
                EXPECT_NE(logged.find(file.string() + " could not be written"), std::string::npos) << logged;
        }
        SCOPED_TRACE(what);
        EXPECT_TRUE(save(files[0].string()));
        kept(true);
    }
    if (!listed) GTEST_SKIP() << dir_ << " takes no access list: only the bytes and the mode were checked";
}

}  // namespace
