// The engine client's measurement files: exact text, LittleCMS's IT8 parser
// and the engine's own CGATS reader read them back.
#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <memory>
#include <regex>

#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"

namespace {

// One inner vector per patch and one number per column. Device values, XYZ, Lab and spectra all
// take this shape, so Expected can join them by row index.
typedef std::vector<std::vector<double>> Rows;

// The text with the CREATED line's value checked and masked.
std::string MaskCreated(const std::string& text) {
    // The pattern needs a line break on both sides, the tab and the quotes, so a value such as
    // "2024-01-31.09:05:00" passes and a date without the dot or the seconds does not.
    static const std::regex created("\nCREATED\t\"[0-9]{4}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}:[0-9]{2}:[0-9]{2}\"\n");
    std::smatch m;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function that
    // returns a value. Without a match the text comes back unmasked, so an exact comparison by the
    // caller fails as well.
    EXPECT_TRUE(std::regex_search(text, m, created)) << text.substr(0, 200);
    // Masks the first match alone: a second CREATED line would keep its time and break the exact
    // comparison.
    return std::regex_replace(text, created, "\nCREATED\t\"*\"\n", std::regex_constants::format_first_only);
}

// The count includes SAMPLE_ID, which is added here and is not part of the fields argument: the
// six names RED to XYZ_Z go with a count of 7. Nothing derives it, so a caller that adds a field
// must raise the count too.
std::string Header(const std::string& fields, int count, int rows) {
    return "CGATS5\nORIGINATOR\t\"www.tarvo.com\"\nDESCRIPTOR\t\"Solvane Zuvevur chart data\"\nCREATED\t\"*\"\n"
           "INSTRUMENTATION\t\"Eye One\"\nNUMBER_OF_FIELDS\t" +
           std::to_string(count) + "\nBEGIN_DATA_FORMAT\nSAMPLE_ID\t" + fields +
           "\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" + std::to_string(rows) + "\nBEGIN_DATA\n";
}

// Reads the file with LittleCMS's IT8 parser and compares every value,
// row by row and column by column (its field names are not used: it splits
// names that begin with a digit).
void ExpectIT8(const std::string& path, const Rows& expected, double tolerance = 5e-7) {
    // Several files go through this helper in one test, so the path is added to each failure
    // message.
    SCOPED_TRACE(path);
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    ASSERT_NE(it8, nullptr);
    ASSERT_EQ(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"), double(expected.size()));
    for (size_t r = 0; r < expected.size(); ++r) {
        // The extra one is the SAMPLE_ID column: three device and three XYZ values make 7 fields.
        // The file has a single field count, so the expected rows must all be equally long.
        ASSERT_EQ(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_FIELDS"), double(expected[r].size() + 1));
        // Column 0 is the sample number, which counts from 0 in row order.
        EXPECT_EQ(cmsIT8GetDataRowColDbl(it8, int(r), 0), double(r));
        for (size_t c = 0; c < expected[r].size(); ++c) {
            // The default tolerance is half a unit of the sixth decimal, the largest error that
            // rounding to six decimals can make: 30.1234567 written as 30.123457 is off by 3e-7.
            EXPECT_NEAR(cmsIT8GetDataRowColDbl(it8, int(r), int(c + 1)), expected[r][c], tolerance)
                << "row " << r << " column " << c + 1;
        }
    }
    cmsIT8Free(it8);
}

// Device values scaled, followed by the row's other values.
Rows Expected(const Rows& device, double scale, std::initializer_list<const Rows*> more) {
    // The scale applies to the device values alone. With 255, the row {1, 0.5, 0} followed by the
    // XYZ row {30, 20, 5} becomes {255, 127.5, 0, 30, 20, 5}. Each further table is indexed
    // without a check, so it needs at least as many rows as the device table.
    Rows out;
    for (size_t i = 0; i < device.size(); ++i) {
        std::vector<double> row;
        for (double v : device[i]) row.push_back(v * scale);
        for (const Rows* m : more) row.insert(row.end(), (*m)[i].begin(), (*m)[i].end());
        out.push_back(row);
    }
    return out;
}

class NewZUCallsCGATSTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one starts with a client that has loaded
    // no chart; SaveChart relies on that for its first check.
    void SetUp() override {
        dir = NewZUCallsTestFolder("qvcgats");
        calls = std::make_unique<NewZUCalls>();
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so a leftover folder doesn't fail the test.
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    // Lab against white, relative to it or not.
    Rows Lab(const Rows& xyz, const std::vector<double>& white, bool relative) {
        // The client's own XYZToLab supplies the reference, so the files are checked for agreement
        // with that call. The tests add fixed points, such as white at L* 100, to anchor the
        // numbers.
        Rows lab(xyz.size());
        for (size_t i = 0; i < xyz.size(); ++i) EXPECT_TRUE(calls->XYZToLab(xyz[i], lab[i], white, relative));
        return lab;
    }
    std::string dir;
    std::unique_ptr<NewZUCalls> calls;

    // The last row is device white, which makes xyz[2] the measured white for RGB. All the tables
    // here have three rows, so the same XYZ list serves both rgb and cmyk.
    const Rows rgb{{0, 0, 0}, {1, 0.5, 0}, {1, 1, 1}};
    const Rows xyz{{0.5, 0.5, 0.5}, {30, 20, 5}, {95, 100, 108}};
    const Rows cmyk{{0, 0, 0, 0}, {1, 0.5, 0, 0.25}, {0, 0, 0, 1}};
    // These names are passed to the writers, but the expected files number their samples 0, 1, 2
    // instead.
    const std::vector<std::string> names{"a", "b", "c"};
};

}  // namespace

TEST_F(NewZUCallsCGATSTest, XYZFilesAndCompanions) {
    const std::string path = dir + "/rgb.txt";
    ASSERT_TRUE(calls->WriteXYZLabCGATS(path, rgb, xyz, names, true));
    EXPECT_EQ(MaskCreated(NewZUCallsReadText(path)),
              Header("RED\tGREEN\tBLUE\tXYZ_X\tXYZ_Y\tXYZ_Z", 7, 3) +
                  "0\t0.000000\t0.000000\t0.000000\t0.500000\t0.500000\t0.500000\n"
                  "1\t255.000000\t127.500000\t0.000000\t30.000000\t20.000000\t5.000000\n"
                  "2\t255.000000\t255.000000\t255.000000\t95.000000\t100.000000\t108.000000\n"
                  "END_DATA\n");
    // The companion: Lab relative to the measured white (the 1, 1, 1 row).
    const std::string companion = path + ".XYZLab.cgt";
    // The exact text is compared up to BEGIN_DATA; the rows hold computed Lab values, so the
    // parser checks them below within a tolerance.
    const std::string text = MaskCreated(NewZUCallsReadText(companion));
    const std::string header = Header("RED\tGREEN\tBLUE\tXYZ_X\tXYZ_Y\tXYZ_Z\tLAB_L\tLAB_A\tLAB_B", 10, 3);
    EXPECT_EQ(text.substr(0, header.size()), header);
    const Rows lab = Lab(xyz, xyz[2], true);
    // A colour measured against itself has ratios of 1, which gives L* 116 - 16 = 100 and a* = b*
    // = 0. This confirms that row 2 acts as the white.
    EXPECT_NEAR(lab[2][0], 100.0, 1e-6);
    EXPECT_NEAR(lab[2][1], 0.0, 1e-6);
    EXPECT_NEAR(lab[2][2], 0.0, 1e-6);
    ExpectIT8(path, Expected(rgb, 255.0, {&xyz}));
    ExpectIT8(companion, Expected(rgb, 255.0, {&xyz, &lab}));

    // CMYK: per cent device values, Lab against D50 (no white is measured).
    const std::string cmykPath = dir + "/cmyk.txt";
    ASSERT_TRUE(calls->WriteXYZLabCGATS(cmykPath, cmyk, xyz, names, false));
    EXPECT_EQ(MaskCreated(NewZUCallsReadText(cmykPath)),
              Header("CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\tXYZ_X\tXYZ_Y\tXYZ_Z", 8, 3) +
                  "0\t0.000000\t0.000000\t0.000000\t0.000000\t0.500000\t0.500000\t0.500000\n"
                  "1\t100.000000\t50.000000\t0.000000\t25.000000\t30.000000\t20.000000\t5.000000\n"
                  "2\t0.000000\t0.000000\t0.000000\t100.000000\t95.000000\t100.000000\t108.000000\n"
                  "END_DATA\n");
    std::vector<double> d50;
    calls->GetD50WhiteXYZ(d50);
    const Rows cmykLab = Lab(xyz, d50, true);
    // L* depends on Y alone, and this row's Y equals that of D50. Its a* and b* are not tested for
    // zero, since X and Z differ from the D50 values.
    EXPECT_NEAR(cmykLab[2][0], 100.0, 1e-9);
    ExpectIT8(cmykPath + ".XYZLab.cgt", Expected(cmyk, 100.0, {&xyz, &cmykLab}));

    // RGB without a white row: D50 as well; the D50 white itself is L* 100.
    const Rows noWhite{{0, 0, 0}, {0.5, 0.5, 0.5}};
    const Rows noWhiteXYZ{{1, 1, 1}, d50};
    ASSERT_TRUE(calls->WriteDeviceLabXYZCGATS(dir + "/nowhite.txt", noWhite, noWhiteXYZ, true));
    Rows noWhiteLab = Lab(noWhiteXYZ, d50, true);
    EXPECT_NEAR(noWhiteLab[1][0], 100.0, 1e-9);
    EXPECT_NEAR(noWhiteLab[1][1], 0.0, 1e-9);
    ExpectIT8(dir + "/nowhite.txt", Expected(noWhite, 255.0, {&noWhiteXYZ, &noWhiteLab}));

    // The engine reads the files back: device values 0 to 1, the same XYZ
    // (files with Lab columns give the XYZ of their Lab).
    for (const std::string& file : {path, companion, cmykPath, cmykPath + ".XYZLab.cgt"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(calls->LoadChart(file));
        // The search covers the whole path, so the test folder's name must not contain "cmyk", or
        // the RGB files would be compared with the wrong table.
        const Rows& device = file.find("cmyk") != std::string::npos ? cmyk : rgb;
        uint32_t count = 0;
        ASSERT_TRUE(calls->GetNumberOfPatches(count));
        EXPECT_EQ(count, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            std::vector<double> d, x;
            ASSERT_TRUE(calls->GetPatchDeviceValues(i, d));
            ASSERT_TRUE(calls->GetPatchXYZ(i, x));
            ASSERT_EQ(d.size(), device[i].size());
            // Covers the scaling in both directions: 127.5 in an RGB file and 50 per cent in a
            // CMYK file must both come back as 0.5.
            for (size_t c = 0; c < d.size(); ++c) EXPECT_NEAR(d[c], device[i][c], 1e-6);
            if (file == path || file == cmykPath) {
                for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(x[c], xyz[i][c], 1e-6);
            }
        }
    }
}

TEST_F(NewZUCallsCGATSTest, DeviceLabFile) {
    const Rows lab{{0, 0, 0}, {50, 10, -20.5}, {100, 0, 0}};
    const std::string path = dir + "/lab.txt";
    // A decimal-comma locale changes nothing.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // If the locale is missing, setlocale returns null and changes nothing; the rest of the test
    // still runs, but under the locale already in force.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The result is kept and asserted after the locale is restored. An ASSERT here would leave the
    // test at once on failure, and later tests would run with decimal commas.
    const bool written = calls->WriteDeviceLabCGATS(path, rgb, lab);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(written);
    if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed";
    // This writer leaves device values on 0 to 1, so 0.5 stays 0.500000 where the XYZ writer gives
    // 127.500000.
    EXPECT_EQ(MaskCreated(NewZUCallsReadText(path)),
              Header("RED\tGREEN\tBLUE\tLAB_L\tLAB_A\tLAB_B", 7, 3) +
                  "0\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\n"
                  "1\t1.000000\t0.500000\t0.000000\t50.000000\t10.000000\t-20.500000\n"
                  "2\t1.000000\t1.000000\t1.000000\t100.000000\t0.000000\t0.000000\n"
                  "END_DATA\n");
    ExpectIT8(path, Expected(rgb, 1.0, {&lab}));
}

TEST_F(NewZUCallsCGATSTest, SpectralFiles) {
    // 36 samples, reflective CMYK: device values on 255, XYZ and Lab from
    // the spectra, then the spectra unscaled.
    Rows spectra;
    for (int r = 0; r < 3; ++r) {
        std::vector<double> s;
        // Each row starts at its own level and rises by 0.002 per sample, so a swapped row or a
        // column shifted by one shows up in the comparison.
        for (int k = 0; k < 36; ++k) s.push_back(0.9 - 0.3 * r + 0.002 * k);
        spectra.push_back(s);
    }
    const std::string path = dir + "/spectral.txt";
    ASSERT_TRUE(calls->WriteSpectralCGATS(path, cmyk, spectra, names, false));
    std::string fields = "CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\tXYZ_X\tXYZ_Y\tXYZ_Z\tLAB_L\tLAB_A\tLAB_B";
    // 380 to 730 nm in steps of 10 gives 36 names. With SAMPLE_ID, four inks, three XYZ and three
    // Lab columns that makes the 47 fields expected below.
    for (int nm = 380; nm <= 730; nm += 10) fields += "\t" + std::to_string(nm) + "_NM";
    const std::string text = MaskCreated(NewZUCallsReadText(path));
    ASSERT_EQ(text.substr(0, Header(fields, 47, 3).size()), Header(fields, 47, 3));
    // Device values on 255 for CMYK too: 0.25 becomes 63.75, where the companion file has 25.
    EXPECT_NE(text.find("\n1\t255.000000\t127.500000\t0.000000\t63.750000\t"), std::string::npos);
    Rows sxyz(3);
    for (int r = 0; r < 3; ++r) ASSERT_TRUE(calls->ReflectiveSpectrumToXYZ(spectra[r], sxyz[r]));
    std::vector<double> d50;
    calls->GetD50WhiteXYZ(d50);
    // The main file and its companion share the XYZ and the D50 white; they differ in the relative
    // flag, false here and true for the companion.
    const Rows slab = Lab(sxyz, d50, false);
    ExpectIT8(path, Expected(cmyk, 255.0, {&sxyz, &slab, &spectra}));
    const Rows companionLab = Lab(sxyz, d50, true);
    ExpectIT8(path + ".LabXYZ.cgt", Expected(cmyk, 100.0, {&sxyz, &companionLab}));
    ASSERT_TRUE(calls->LoadMeasuredData(path));
    std::vector<double> back;
    ASSERT_TRUE(calls->GetPatchSpectrum(2, back));
    for (int k = 0; k < 36; ++k) EXPECT_NEAR(back[k], spectra[2][k], 1e-6);

    // 101 samples, 380 to 780 nm in steps of 4.
    Rows wide(3, std::vector<double>(101, 0.5));
    ASSERT_TRUE(calls->WriteSpectralCGATS(dir + "/wide.txt", rgb, wide, names, true));
    const std::string wideText = NewZUCallsReadText(dir + "/wide.txt");
    EXPECT_NE(wideText.find("LAB_B\t380_NM\t384_NM\t388_NM\t"), std::string::npos);
    // The closing line break pins 780 nm as the last field.
    EXPECT_NE(wideText.find("\t776_NM\t780_NM\n"), std::string::npos);
    EXPECT_NE(wideText.find("NUMBER_OF_FIELDS\t111\n"), std::string::npos);
    Rows wideXYZ(3);
    // A flat spectrum has the same value at any wavelength, so 36 samples of 0.5 can stand for the
    // 101 written ones when working out the expected XYZ.
    for (int r = 0; r < 3; ++r) ASSERT_TRUE(calls->EmissiveSpectrumToXYZ(std::vector<double>(36, 0.5), wideXYZ[r]));
    const Rows wideLab = Lab(wideXYZ, wideXYZ[2], false);
    ExpectIT8(dir + "/wide.txt", Expected(rgb, 255.0, {&wideXYZ, &wideLab, &wide}));

    // 31 samples, 400 to 700 nm: XYZ from the spectrum held at its end
    // values out to 380 and 730 nm; the engine reads it back likewise.
    Rows narrow(3);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 31; ++k) narrow[r].push_back(0.8 - 0.25 * r + 0.003 * k);
    }
    ASSERT_TRUE(calls->WriteSpectralCGATS(dir + "/narrow.txt", cmyk, narrow, names, false));
    EXPECT_NE(NewZUCallsReadText(dir + "/narrow.txt").find("LAB_B\t400_NM\t410_NM\t"), std::string::npos);
    Rows narrowXYZ(3);
    for (int r = 0; r < 3; ++r) {
        // Two copies of the first value fill 380 and 390 nm, and three of the last fill 710 to 730
        // nm: 2 + 31 + 3 = 36 samples.
        std::vector<double> s36(2, narrow[r].front());
        s36.insert(s36.end(), narrow[r].begin(), narrow[r].end());
        s36.insert(s36.end(), 3, narrow[r].back());
        ASSERT_TRUE(calls->ReflectiveSpectrumToXYZ(s36, narrowXYZ[r]));
    }
    const Rows narrowLab = Lab(narrowXYZ, d50, false);
    ExpectIT8(dir + "/narrow.txt", Expected(cmyk, 255.0, {&narrowXYZ, &narrowLab, &narrow}));
    ASSERT_TRUE(calls->LoadMeasuredData(dir + "/narrow.txt"));
    ASSERT_TRUE(calls->GetPatchSpectrum(1, back));
    EXPECT_NEAR(back[0], narrow[1][0], 1e-6);
    // The two leading fill samples shift the index: 500 nm is sample 12 of the 36 and sample 10 of
    // the 31. Samples 0 and 35 lie in the filled ends.
    EXPECT_NEAR(back[12], narrow[1][10], 1e-6);
    EXPECT_NEAR(back[35], narrow[1][30], 1e-6);

    // Without spectra: short Lab columns, and a companion of zero XYZ.
    const std::string bare = dir + "/bare.txt";
    ASSERT_TRUE(calls->WriteSpectralCGATS(bare, rgb, {}, names, true));
    // The Lab placeholders are written as 0.0, not with six decimals, and there are no XYZ
    // columns; the parser would read both spellings as zero, so the text itself is compared.
    EXPECT_EQ(MaskCreated(NewZUCallsReadText(bare)),
              Header("RED\tGREEN\tBLUE\tLAB_L\tLAB_A\tLAB_B", 7, 3) +
                  "0\t0.000000\t0.000000\t0.000000\t0.0\t0.0\t0.0\n"
                  "1\t255.000000\t127.500000\t0.000000\t0.0\t0.0\t0.0\n"
                  "2\t255.000000\t255.000000\t255.000000\t0.0\t0.0\t0.0\n"
                  "END_DATA\n");
    EXPECT_TRUE(NewZUCallsFileExists(bare + ".LabXYZ.cgt"));
}

TEST_F(NewZUCallsCGATSTest, Refusals) {
    // Both tables have three rows, matching xyz, so the channel count is what sets these cases
    // apart from accepted input.
    const Rows two{{0, 0}, {1, 1}, {1, 0}};
    const Rows five{{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}};
    const Rows spectra40(3, std::vector<double>(40, 0.5));
    // Each case takes the path as an argument, so the loop can run any writer and then look for
    // the same three files.
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"emissive CMYK", [&](const std::string& p) { return calls->WriteXYZLabCGATS(p, cmyk, xyz, names, true); }},
        {"emissive CMYK spectra",
         [&](const std::string& p) {
             return calls->WriteSpectralCGATS(p, cmyk, Rows(3, std::vector<double>(36, 0.5)), names, true);
         }},
        {"emissive CMYK Lab", [&](const std::string& p) { return calls->WriteDeviceLabXYZCGATS(p, cmyk, xyz, true); }},
        {"40 samples", [&](const std::string& p) { return calls->WriteSpectralCGATS(p, rgb, spectra40, names, false); }},
        {"two channels", [&](const std::string& p) { return calls->WriteXYZLabCGATS(p, two, xyz, names, false); }},
        {"five channels", [&](const std::string& p) { return calls->WriteDeviceLabCGATS(p, five, xyz); }},
        {"no rows", [&](const std::string& p) { return calls->WriteXYZLabCGATS(p, {}, {}, {}, false); }},
        {"rows of mixed sizes",
         [&](const std::string& p) { return calls->WriteXYZLabCGATS(p, {{0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}}, xyz, names, false); }},
        {"short XYZ list", [&](const std::string& p) { return calls->WriteXYZLabCGATS(p, rgb, {{1, 1, 1}}, names, false); }},
        {"short Lab list", [&](const std::string& p) { return calls->WriteDeviceLabCGATS(p, rgb, {{1, 1}}); }},
        {"NaN value",
         [&](const std::string& p) { return calls->WriteDeviceLabCGATS(p, rgb, {{1, 1, 1}, {1, NAN, 1}, {0, 0, 0}}); }},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/refused.txt";
        EXPECT_FALSE(c.write(path)) << c.what;
        // A refusal must leave neither the file nor a companion behind. The cases share one path,
        // so a file left by one would make the later ones fail too; the first name reported is the
        // one to look at.
        EXPECT_FALSE(NewZUCallsFileExists(path)) << c.what;
        EXPECT_FALSE(NewZUCallsFileExists(path + ".XYZLab.cgt")) << c.what;
        EXPECT_FALSE(NewZUCallsFileExists(path + ".LabXYZ.cgt")) << c.what;
    }
    // A file that cannot be created.
    EXPECT_FALSE(calls->WriteDeviceLabCGATS(dir + "/no/such/folder.txt", rgb, xyz));
    // The path is the test folder itself, which exists but can't be opened as a file; the line
    // above covers a missing parent folder instead.
    EXPECT_FALSE(calls->WriteXYZLabCGATS(dir, rgb, xyz, names, false));
}

TEST_F(NewZUCallsCGATSTest, SaveChart) {
    const std::string measured = dir + "/measured.cgt";
    NewZUCallsWriteText(measured, NewZUCallsMeasuredChartText());
    // No chart: nothing to write.
    EXPECT_FALSE(calls->SaveChartCGATS(dir + "/none.txt", true, false));
    EXPECT_FALSE(NewZUCallsFileExists(dir + "/none.txt"));

    ASSERT_TRUE(calls->LoadMeasuredData(measured));
    // A failed write keeps the chart.
    EXPECT_FALSE(calls->SaveChartCGATS(dir + "/no/such/folder.txt", true, true));
    uint32_t count = 0;
    ASSERT_TRUE(calls->GetNumberOfPatches(count));
    EXPECT_EQ(count, 4u);

    // Spectral: the patches' spectra and their emissive XYZ, which is also
    // what the chart's XYZ query gives for measured data.
    const std::string saved = dir + "/saved.txt";
    ASSERT_TRUE(calls->SaveChartCGATS(saved, true, true));
    // The local xyz hides the fixture's table of the same name. The device rows are used again for
    // the colour chart at the end of the test.
    Rows device(4), xyz(4), spectra(4);
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(calls->GetPatchDeviceValues(i, device[i]));
        ASSERT_TRUE(calls->GetPatchXYZ(i, xyz[i]));
        ASSERT_TRUE(calls->GetPatchSpectrum(i, spectra[i]));
    }
    // Patch 3 is the chart's white; the relative Lab below confirms it by giving L* 100 for that
    // row.
    const Rows lab = Lab(xyz, xyz[3], false);
    ExpectIT8(saved, Expected(device, 255.0, {&xyz, &lab, &spectra}), 5e-6);
    const Rows relLab = Lab(xyz, xyz[3], true);
    EXPECT_NEAR(relLab[3][0], 100.0, 1e-6);
    ExpectIT8(saved + ".LabXYZ.cgt", Expected(device, 255.0, {&xyz, &relLab}), 5e-6);

    // Not spectral, from a colour chart: the stored XYZ.
    NewZUCallsWriteText(dir + "/rgb.cgt", NewZUCallsRGBChartText());
    ASSERT_TRUE(calls->LoadChart(dir + "/rgb.cgt"));
    // Writes over the earlier spectral file. The field count checked below is 7, so none of the
    // old Lab or wavelength columns may remain.
    ASSERT_TRUE(calls->SaveChartCGATS(saved, false, false));
    Rows stored(4);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(calls->GetPatchXYZ(i, stored[i]));
    // A fixed number from the chart text, so that the file is not merely compared with what the
    // client itself reports.
    EXPECT_NEAR(stored[1][0], 41.24, 1e-9);
    // Compares with the device values read from the measured chart, so the two sample charts must
    // keep the same patches in the same order.
    ExpectIT8(saved, Expected(device, 255.0, {&stored}));
}
