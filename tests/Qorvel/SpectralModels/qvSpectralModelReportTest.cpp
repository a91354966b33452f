/*
 * Writes the two text reports of a spectral model and checks them against stored files, statistics
 * worked out by hand and saves that are made to fail. The fixture gives a test a fresh temporary
 * directory, whose path ends in a slash so that file names can be appended to it. Models come from
 * one helper that sets spectra and then updates, and written files are read back as raw bytes. Log
 * output is caught by a logger registered just before the call under test, and its text is copied
 * out before the loggers are removed.
 */
#include "SpectralModels/qvSpectralModelReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "SpectralModels/qvSpectralPrediction.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvLogger.h"
#include "qvSaveFaults.h"
#include "qvTestSupport.h"

namespace qvSpectralModelReportTest {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error, so a missing file shows
// up as a failed comparison. Binary mode keeps line endings as they are on disk.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A model of the test model's paper and the given inks.
qvCountedPointer<qvSpectralReflectanceModel> Model(const std::vector<qvColorant>& inks) {
    qvCountedPointer<qvSpectralReflectanceModel> model(new qvSpectralReflectanceModel(qvDeviceSpace(inks)));
    std::vector<qvStdSpectrum> solids(inks.size());
    // The solids must stand in the order of the inks, since the model is given no other link
    // between a spectrum and its channel.
    for (size_t c = 0; c < inks.size(); ++c) qvTestModel::SolidSpectrum(inks[c], solids[c]);
    model->SetPrimarySpectra(qvTestModel::PaperSpectrum(), solids);
    model->Update();
    return model;
}

// Keeps what is logged, whatever its level, one line after the other. Tests hold a plain pointer
// to it while it is registered and must not read through that pointer once the loggers are
// removed.
class Lines : public qvLogger {
public:
    void Write(int32_t, const std::string& line) override { lines += line + "\n"; }
    std::string lines;
};

class qvSpectralModelReportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so pattern holds the real directory name after
        // the call.
        std::string pattern = ::testing::TempDir() + "qvSpectralModelReport.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The parameter report and the prediction-error report of a red, green
    // and blue model laid down blue first, against a chart of eight
    // coordinates printed in the plain order.
    std::pair<std::string, std::string> Reports(double stats[3]) {
        qvSpectralModelReport report;
        report.m_Model = Model({qvColorantRed, qvColorantGreen, qvColorantBlue});
        // The clone is taken before the laydown order changes and so keeps the plain order. Its
        // spectra play the measured chart, and the differences in the error report come from the
        // order alone.
        const qvCountedPointer<qvSpectralReflectanceModel> printed = report.m_Model->Clone();
        // Entry 0 stays 0, and the inks count from 1: blue (3) is laid first, then red (1), then
        // green (2).
        report.m_Model->SetLaydownIndexToDevCoordIndex({0, 3, 1, 2});
        report.m_Model->Update();
        std::vector<qvDeviceCoord> coords;
        std::vector<qvStdSpectrum> spectra;
        for (int k = 0; k < 8; ++k) {
            qvDeviceCoord d(3);
            // Amounts are quarters from 0 to 1. For k = 1 the remainders are 3, 1 and 4, which
            // gives 0.75, 0.25 and 1.
            for (uint32_t c = 0; c < 3; ++c) d[c] = ((k * (3 + 2 * c) + c) % 5) / 4.0;
            coords.push_back(d);
            spectra.push_back(printed->ComputeSpectrum(d));
        }
        report.m_Chart.SetSpectralData(report.m_Model->GetDeviceSpace(), coords, spectra);
        report.WriteModelParameters(dir + "parameters.txt");
        // The three results come back as average, maximum and deviation, so stats[1] is the
        // maximum.
        report.WritePredictionErrors(dir + "errors.txt", stats[0], stats[1], stats[2]);
        return {Read(dir + "parameters.txt"), Read(dir + "errors.txt")};
    }

    std::string dir;
};

// Golden files; QV_UPDATE_GOLDEN=1 writes them anew.
TEST_F(qvSpectralModelReportFiles, GoldenReportsAlsoUnderAGermanLocale) {
    const std::string golden = std::string(QV_TEST_DATA_DIR) + "/spectral_reports/";
    double stats[3];
    const auto reports = Reports(stats);
    // Writing happens before the comparison, so an updating run compares the reports with
    // themselves and passes. The changed files have to be read by eye.
    if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden + "rgb_parameters.txt", std::ios::binary) << reports.first;
        std::ofstream(golden + "rgb_errors.txt", std::ios::binary) << reports.second;
    }
    EXPECT_EQ(reports.first, Read(golden + "rgb_parameters.txt"));
    EXPECT_EQ(reports.second, Read(golden + "rgb_errors.txt"));
    EXPECT_NE(reports.first.find("Predicted Neug Primaries\t\nOverprints\tRed\tGreen\tBlue\tL*\t"), std::string::npos);
    EXPECT_GT(stats[1], 1.0) << "the laydown order shows";
    EXPECT_NE(reports.second.find("\nmax Delta E =\t"), std::string::npos);

    // setlocale returns a pointer to storage that a later call may overwrite, hence the copy into
    // a string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // This locale writes a decimal comma, so a number formatted through the global locale would
    // change the report's bytes. A failed setlocale leaves the locale as it was, and the skip has
    // nothing to restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 missing";
    double german[3];
    const auto again = Reports(german);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(again, reports);
    EXPECT_EQ(german[0], stats[0]);
}

TEST_F(qvSpectralModelReportFiles, LabelsStatisticsAndFailures) {
    // Overprint labels: first characters, or the sixth when all names share
    // their first (the last of a shorter name).
    struct Case {
        std::vector<qvColorant> inks;
        std::string labels;
    };
    // Rows count upwards in binary with the last ink as the lowest bit, and p alone is the patch
    // without ink. Black and Blue share their B: Black has five letters and gives its last, k,
    // while the sixth of Blue falls back to e. A single ink shares its first letter with itself,
    // so Cyan gives n.
    const Case cases[] = {
        {{qvColorantRed, qvColorantGreen, qvColorantBlue}, "p p+B p+G p+G+B p+R p+R+B p+R+G p+R+G+B "},
        {{qvColorantCyan}, "p p+n "},
        {{qvColorantBlack, qvColorantBlue}, "p p+e p+k p+k+e "},
    };
    for (const Case& c : cases) {
        qvSpectralModelReport report;
        report.m_Model = Model(c.inks);
        report.WriteModelParameters(dir + "labels.txt");
        std::istringstream text(Read(dir + "labels.txt"));
        std::string line, labels;
        bool inSection = false;
        while (std::getline(text, line)) {
            // rfind with position 0 matches only at the start of the line.
            if (line.rfind("Predicted Neug Primaries", 0) == 0) {
                inSection = true;
                std::getline(text, line);  // the header
                continue;
            }
            // Lines after the header count as rows up to the end of the file, so a section added
            // behind this one would end up in the labels.
            if (inSection) labels += line.substr(0, line.find('\t')) + " ";
        }
        EXPECT_EQ(labels, c.labels);
    }

    // Differences 1, 2, 3 and 4: average 2.5, deviation sqrt(1.25), maximum 4.
    qvSpectralModelReport report;
    report.m_Model = Model({qvColorantCyan, qvColorantMagenta});
    qvSpectralPrediction prediction;
    qvSpectralConvert convert;
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    for (int k = 1; k <= 4; ++k) {
        qvDeviceCoord d(2);
        d[0] = 0.2 * k;
        d[1] = 0.1 * k;
        const qvStdSpectrum own = report.m_Model->ComputeSpectrum(d);
        qvLabTriple lab = convert.SpectralToLab(own);
        // Lowering L* by k and leaving a and b alone makes the colour difference k for this patch.
        lab.L -= k;
        coords.push_back(d);
        // The chart gets a spectrum fitted to the lowered colour, starting from the model's own.
        // The fit is numerical, which is why the statistics below are compared within 1e-3.
        spectra.push_back(prediction.Fit(own, lab));
    }
    report.m_Chart.SetSpectralData(report.m_Model->GetDeviceSpace(), coords, spectra);
    double average = -1, maximum = -1, deviation = -1;
    report.WritePredictionErrors("", average, maximum, deviation);
    EXPECT_NEAR(average, 2.5, 1e-3);
    // The squared distances from 2.5 are 2.25, 0.25, 0.25 and 2.25. Their sum of 5 is divided by
    // the count, 4, and not by 3.
    EXPECT_NEAR(deviation, std::sqrt(1.25), 1e-3);
    EXPECT_NEAR(maximum, 4.0, 1e-3);
    EXPECT_FALSE(fs::exists(dir + "none.txt"));

    // An unwritable path is logged with its path; an empty chart gives zeros
    // and a warning; no model raises.
    Lines* log = new Lines;
    qvLogger::RegisterLogger(log);
    // The level is shared by the whole process, so it is saved here and put back before the
    // checks.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(3);
    report.WriteModelParameters(dir + "missing/parameters.txt");
    qvSpectralModelReport empty;
    empty.m_Model = report.m_Model;
    // The three variables still hold the statistics of the four patches, so the zeros checked
    // below must be written by this call.
    empty.WritePredictionErrors(dir + "empty.txt", average, maximum, deviation);
    qvLogger::SetLevel(level);
    const std::string lines = log->lines;
    qvLogger::RemoveAllLoggers();
    EXPECT_NE(lines.find(dir + "missing/parameters.txt"), std::string::npos) << lines;
    EXPECT_NE(lines.find("no patches"), std::string::npos) << lines;
    EXPECT_EQ(average + maximum + deviation, 0.0);
    EXPECT_NE(Read(dir + "empty.txt").find("ave Delta E =\t0\n"), std::string::npos);
    qvSpectralModelReport none;
    // Failure runs the call and returns the number and the text of the error it raises; just the
    // number is compared here.
    EXPECT_EQ(Failure([&] { none.WriteModelParameters(dir + "x.txt"); }).first, 28);
    EXPECT_EQ(Failure([&] { none.WritePredictionErrors(dir + "x.txt", average, maximum, deviation); }).first, 28);
}

// Both reports over an old file of mode 0640 with an access list naming uid
// 1: a save that cannot be stored (the process held to a few bytes of file,
// the new file's sync refused) is logged with the file and the reason and
// leaves the old file's bytes, mode and list and nothing beside it; one that
// is stored replaces the file whole and keeps its mode and list. A report
// where no file is gets what a plain create gives: 0644 under umask 022,
// 0600 under umask 077.
TEST_F(qvSpectralModelReportFiles, AReportIsStoredWholeOrNotAtAll) {
    qvSpectralModelReport report;
    report.m_Model = Model({qvColorantCyan, qvColorantMagenta});
    qvDeviceCoord d(2);
    d[0] = 0.5;
    report.m_Chart.SetSpectralData(report.m_Model->GetDeviceSpace(), {d}, {report.m_Model->ComputeSpectrum(d)});
    double average = 0, maximum = 0, deviation = 0;
    const std::pair<const char*, std::function<bool(const std::string&)>> reports[] = {
        {"the parameter report", [&](const std::string& path) { return report.WriteModelParameters(path); }},
        {"the prediction-error report",
         [&](const std::string& path) { return report.WritePredictionErrors(path, average, maximum, deviation); }},
    };
    const auto faults = qvSaveFaultKinds();
    const std::string old = "the old report\n";
    bool listed = true;
    for (const auto& [what, writeReport] : reports) {
        // A structured binding cannot be captured by a lambda in C++17, so the writer gets an
        // ordinary name for the lambda below.
        const std::function<bool(const std::string&)>& save = writeReport;
        const std::string folder = dir + std::to_string(&what - &reports[0].first) + "/", path = folder + "report.txt";
        // Each report has its own folder, so that counting the folder's entries tells whether a
        // save left a second file behind.
        fs::create_directories(folder);
        std::ofstream(path, std::ios::binary) << old;
        // The mode is set explicitly because the umask has a say in what the stream created.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // Where the file system refuses an access list the test goes on without one. Once listed
        // is false, the && skips further attempts.
        listed = listed && ::setxattr(path.c_str(), "system.posix_acl_access", kQvTestAccessList, sizeof kQvTestAccessList, 0) == 0;
        const std::string oldList = qvTestAccessList(path);
        for (const auto& [fault, failing] : faults) {
            SCOPED_TRACE(std::string(what) + ", " + fault);
            // A new logger for each fault ties the lines to that one failed save.
            Lines* log = new Lines;
            qvLogger::RegisterLogger(log);
            // The fault is in force only while failing runs the save, and its result is what the
            // save returned.
            const bool stored = failing([&] { return save(path); });
            const std::string lines = log->lines;
            qvLogger::RemoveAllLoggers();
            EXPECT_FALSE(stored);
            EXPECT_EQ(Read(path), old);
            EXPECT_EQ(qvTestMode(path), 0640u) << std::oct << qvTestMode(path);
            EXPECT_EQ(qvTestAccessList(path), oldList);
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
                << "something was left beside the old report";
            EXPECT_NE(lines.find(path + " could not be written"), std::string::npos) << lines;
        }
        SCOPED_TRACE(what);
        ASSERT_TRUE(save(path));
        const std::string stored = Read(path);
        // The two reports open with different words and the loop covers both, so either start is
        // accepted. The old text begins with neither.
        EXPECT_TRUE(stored.rfind("numColorants\t", 0) == 0 || stored.rfind("Paper\t", 0) == 0) << stored;
        EXPECT_EQ(qvTestMode(path), 0640u) << std::oct << qvTestMode(path);
        EXPECT_EQ(qvTestAccessList(path), oldList);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        // The folder's own default access list, if it inherited one, would
        // decide a new file's mode in place of the umask.
        ::removexattr(folder.c_str(), "system.posix_acl_default");
        for (const qvNewFileUmask& row : kQvNewFileUmasks) {
            SCOPED_TRACE(std::string(what) + ", a new report under " + row.name);
            // The umask goes into the name in decimal: 022 gives new18.txt and 077 gives
            // new63.txt. The names differ, so the second save also finds no file in its place.
            const std::string fresh = folder + "new" + std::to_string(row.umask) + ".txt";
            {
                // The inner braces end the changed umask before the file is checked.
                const qvUmaskScope umask(row.umask);
                ASSERT_TRUE(save(fresh));
            }
            EXPECT_EQ(qvTestMode(fresh), row.mode) << std::oct << qvTestMode(fresh);
            EXPECT_EQ(Read(fresh), stored);
        }
    }
    // The skip comes last so that the checks of bytes and mode have already run; a failure among
    // them still fails the test.
    if (!listed) GTEST_SKIP() << dir << " takes no access list: only the bytes and the mode were checked";
}

}  // namespace qvSpectralModelReportTest
