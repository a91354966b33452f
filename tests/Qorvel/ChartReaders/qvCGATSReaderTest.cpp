#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// A chart text with the given field names and data rows.
std::string Chart(const std::string& fields, const std::string& rows) {
    return "CGATS.5\nORIGINATOR \"test\"\nBEGIN_DATA_FORMAT\n" + fields +
           "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 99\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

// Both ends are included: 400 to 700 in steps of 10 gives 31 names, 380 to 780 gives 41. The
// leading space lets the result follow another field list directly.
std::string SpectralFields(int from, int to, int step) {
    std::string fields;
    for (int w = from; w <= to; w += step) fields += " SPECTRAL_NM_" + std::to_string(w);
    return fields;
}

// Each copy has a space before it, so the result can be appended to a row or a field list without
// a separator.
std::string Repeat(const std::string& value, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + value;
    return out;
}

// A text that must be refused; code and full message are both compared, so a change of wording in
// the reader breaks the case.
struct ErrorCase {
    const char* name;
    std::string text;
    int32_t code;
    std::string message;
};

// Keeps the text of each logged message in order and drops its level. The tests read the lines
// before they call RemoveAllLoggers.
class CapturingLogger : public qvLogger {
public:
    void Write(int32_t, const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

}  // namespace

// The spectral cases separate two checks. Steps of 20 nm pass the test for multiples of 10 but
// give 16 samples instead of 31, so they fail on the span; 410 to 730 has 33 samples but lacks
// 400. One field at 405 nm fails the first check although the full range is there as well. A "nan"
// is refused although strtod would accept it.
TEST(qvCGATSReaderErrors, EachFailureHasItsCodeAndMessage) {
    // Five named fields and 146 fillers make 151. The list is used twice: without END_DATA_FORMAT
    // the missing keyword is reported (40004), with it the number of fields (40010).
    std::string fields151 = "SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B" + Repeat("X", 146);
    const std::vector<ErrorCase> cases = {
        {"no format", "CGATS.5\nBEGIN_DATA\nEND_DATA\n", 40003,
         "CGATS File Import Error: Missing BEGIN_DATA_FORMAT keyword"},
        {"quoted keyword is no keyword", "CGATS.5\n\"BEGIN_DATA_FORMAT\"\n", 40003,
         "CGATS File Import Error: Missing BEGIN_DATA_FORMAT keyword"},
        {"format never ends", "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R\n", 40004,
         "CGATS File Import Error: Missing END_DATA_FORMAT keyword"},
        {"151 fields, no end", "BEGIN_DATA_FORMAT\n" + fields151 + "\n", 40004,
         "CGATS File Import Error: Missing END_DATA_FORMAT keyword"},
        {"no data keyword", "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n",
         40006, "CGATS File Import Error: Missing BEGIN_DATA keyword"},
        {"keyword at the very end", "BEGIN_DATA_FORMAT SAMPLE_ID RGB_R LAB_L LAB_A LAB_B END_DATA_FORMAT BEGIN_DATA",
         40006, "CGATS File Import Error: Missing BEGIN_DATA keyword"},
        {"no measurements", Chart("SAMPLE_ID CMYK_C D_RED D_GREEN D_BLUE D_VIS", "1 0 0 0 0 0\n"),
         40007, "CGATS File Import Error: No Lab, XYZ or Spectral data"},
        {"end inside a row", "BEGIN_DATA_FORMAT SAMPLE_ID RGB_R LAB_L LAB_A LAB_B END_DATA_FORMAT\nBEGIN_DATA\n1 2 3\n", 40008,
         "CGATS File Import Error: Unexpected \"End Of File\" at line 4 or missing END_DATA field"},
        {"last value at the very end", "BEGIN_DATA_FORMAT SAMPLE_ID RGB_R LAB_L LAB_A LAB_B END_DATA_FORMAT\nBEGIN_DATA\n1 2 3 4 5", 40008,
         "CGATS File Import Error: Unexpected \"End Of File\" at line 3 or missing END_DATA field"},
        {"bad colorant", Chart("SAMPLE_ID RGB_R LAB_L LAB_A LAB_B", "1 0 50 0 0\n2 abc 50 0 0\n"), 40008,
         "CGATS File Import Error: Invalid Colorant Value (\"abc\") at line 9"},
        {"bad Lab keeps decimal point", Chart("SAMPLE_ID RGB_R LAB_L LAB_A LAB_B", "1 0 x,5 0 0\n"), 40008,
         "CGATS File Import Error: Invalid Lab Value (\"x.5\") at line 8"},
        {"bad XYZ", Chart("SAMPLE_ID RGB_R XYZ_X XYZ_Y XYZ_Z", "1 0 1 - 1\n"), 40008,
         "CGATS File Import Error: Invalid XYZ Value (\"-\") at line 8"},
        {"bad spectral", Chart("SAMPLE_ID RGB_R" + SpectralFields(400, 700, 10), "1 0" + Repeat("0.5", 30) + " nan\n"),
         40008, "CGATS File Import Error: Invalid Spectral Value (\"nan\") at line 8"},
        {"above 255", Chart("SAMPLE_ID RGB_R LAB_L LAB_A LAB_B", "1 255.5 50 0 0\n"), 40009,
         "CGATS File Import Error: Maximum colorant value larger than 255 (RGB_R is 255.5 at line 8, "
         "sample 1)"},
        {"151 fields", Chart(fields151, "") , 40010,
         "CGATS File Import Error: Chart has too many fields or missing END_DATA_FORMAT"},
        {"405 nm", Chart("SAMPLE_ID RGB_R SPECTRAL_405" + SpectralFields(400, 700, 10), ""), 40011,
         "CGATS File Import Error: Spectral samples not 10 NM apart"},
        {"20 nm steps", Chart("SAMPLE_ID RGB_R" + SpectralFields(400, 700, 20), ""), 40012,
         "CGATS File Import Error: Spectral values must at least span the wavelengths from 400 to 700 nm"},
        {"starts at 410", Chart("SAMPLE_ID RGB_R" + SpectralFields(410, 730, 10), ""), 40012,
         "CGATS File Import Error: Spectral values must at least span the wavelengths from 400 to 700 nm"},
        {"no colorant", Chart("SAMPLE_ID SEP_5 LAB_L LAB_A LAB_B", ""), 40014,
         "CGATS File Import Error: No recognized colorant names in DATA_FORMAT section"},
        {"n-colour beyond the colorants", Chart("SAMPLE_ID PC6_1 PC6_3 LAB_L LAB_A LAB_B", "1 0 0 50 0 0\n"), 40014,
         "CGATS File Import Error: Colorant field number 3 exceeds the 2 colorant fields"},
        {"no sample id", Chart("RGB_R LAB_L LAB_A LAB_B", ""), 40015,
         "CGATS File Import Error: Missing SAMPLE_ID field"},
        {"two sample ids", Chart("SAMPLE_ID SampleID RGB_R LAB_L LAB_A LAB_B", ""), 40016,
         "CGATS File Import Error: Duplicate SAMPLE_ID or SampleID fields"},
        {"spectral name without wavelength", Chart("SAMPLE_ID RGB_R SPECTRAL_X", ""), 40005,
         "CGATS File Import Error: No wavelength in spectral field SPECTRAL_X"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case keeps the cases independent of their order in the table.
        qvCGATSReader reader;
        try {
            reader.ReadChartDataFromString(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

TEST(qvCGATSReaderErrors, MissingFileAndTooManyColorants) {
    qvCGATSReader reader;
    try {
        reader.ReadChartData(qvPath("/nonexistent/chart.txt"));
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 16);
        EXPECT_EQ(e.GetMessage(), "CGATS File Import Error: Chart Data File not found");
    }
    // The repeated name is not merged: sixteen TINT fields count as sixteen colorants. The chart
    // has no rows, so the refusal must come from the field list alone.
    const std::string sixteen = Chart("SAMPLE_ID" + Repeat("TINT", 16) + " LAB_L LAB_A LAB_B", "");
    try {
        reader.ReadChartDataFromString(sixteen);
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 29);
    }
}

// The divisor is chosen from the values of the whole chart, not per value: with 255 present, 128
// becomes 128/255; with 100 present, 50 becomes 0.5; with nothing above 1, 0.25 stays as it is. A
// percent sign after the number is ignored, and a small negative value is kept, so -5 becomes
// -0.05.
TEST(qvCGATSReader, DeviceValueScaling) {
    struct Case {
        const char* values;
        double expected;  // the first patch's value after scaling
    } cases[] = {
        {"128 255", 128.0 / 255}, {"50 100", 0.5}, {"0.25 1.0", 0.25},
        {"0,25 1", 0.25},         {"50% 60", 0.5}, {"-5 100", -0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        std::string a, b;
        std::string values(c.values);
        // The first word becomes the patch that is checked, the second a further patch whose value
        // settles the scale.
        a = values.substr(0, values.find(' '));
        b = values.substr(values.find(' ') + 1);
        qvCGATSReader reader;
        auto chart = reader.ReadChartDataFromString(
            Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B", "1 " + a + " 50 0 0\n2 " + b + " 50 0 0\n"));
        ASSERT_EQ(chart->GetPatchCount(), 2u);
        EXPECT_DOUBLE_EQ(chart->GetDeviceCoords()[0][0], c.expected);
    }
}

// A value above 100 makes the reader take the block as 8-bit values. A block
// of percent values with a stray one above 100 would then shrink to two
// fifths of what was printed; it fits neither scale and is refused, naming
// the value that left the percent scale. Real 8-bit charts still read.
TEST(qvCGATSReader, ValuesThatFitNoScaleAreRefusedNamingTheirRow) {
    const std::string cmyk = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B";
    const std::string percent = "A1 0 0 0 0 95 0 -2\nA2 100 0 0 0 55 -37 -50\nA3 0 100 0 0 48 74 -3\n"
                                "A4 0 0 100 0 89 -5 93\nA5 0 0 0 100 16 0 0\n";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty: read, with the expected first value
        double first = 0.0;
    };
    const Case cases[] = {
        {"percent chart with one patch at 150 %", Chart(cmyk, percent + "A6 150 0 0 0 40 -30 -60\n"),
         "CGATS File Import Error: Colorant values fit neither 0 to 100 nor 0 to 255 (CMYK_C is 150 at "
         "line 13, sample A6; as 0 to 255, no patch reaches 255 and none has more than half of CMYK_M)"},
        {"beyond 255", Chart(cmyk, percent + "A6 0 0 300 0 40 -30 -60\n"),
         "CGATS File Import Error: Maximum colorant value larger than 255 (CMYK_Y is 300 at line 13, "
         "sample A6)"},
        {"below -100 in percent", Chart(cmyk, "A0 -101 0 0 0 95 0 -2\n" + percent),
         "CGATS File Import Error: Colorant value below -100 (CMYK_C is -101 at line 8, sample A0)"},
        {"below -1 in fractions", Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B", "1 -30 95 0 -2\n2 0.004 94 0 -2\n"),
         "CGATS File Import Error: Colorant value below -1 (CMYK_C is -30 at line 8, sample 1)"},
        {"above the stated scale", "CGATS.5\nDEVICE_VALUE_SCALE 100\n" + Chart(cmyk, percent + "A6 0 101 0 0 40 -30 -60\n"),
         "CGATS File Import Error: Maximum colorant value larger than DEVICE_VALUE_SCALE (CMYK_M is 101 "
         "at line 15, sample A6)"},
        {"8-bit chart whose channels peak at 222", Chart("SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B",
                                                         "1 111 0 0 50 0 0\n2 222 221 220 90 0 0\n"),
         "", 111.0 / 255},
        {"8-bit chart with a solid", Chart(cmyk, "1 255 128 0 0 50 0 0\n"), "", 1.0},
        {"percent chart", Chart(cmyk, percent), "", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvCGATSReader reader;
        try {
            const auto chart = reader.ReadChartDataFromString(c.text);
            // Reached when the read succeeds; if a refusal was expected, the message isn't empty
            // and this check fails.
            EXPECT_EQ(c.message, "") << "read";
            EXPECT_DOUBLE_EQ(chart->GetDeviceCoords()[0][0], c.first);
        } catch (const qvException& e) {
            // All refusals in this table share one code, so the message is what tells them apart.
            EXPECT_EQ(e.GetCode(), 40009);
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

TEST(qvCGATSReader, StatedScaleWinsAndAmbiguousPercentIsLogged) {
    // Registered by plain pointer, which the test keeps in order to look at the captured lines.
    CapturingLogger* logger = new CapturingLogger;
    qvLogger::RegisterLogger(logger);
    // The level is shared by the whole process, so the old one is saved here and set again at the
    // end; otherwise later tests would run with level 4.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(4);
    qvCGATSReader reader;
    // The largest value is 80: too high for fractions, and neither 100 nor 255 is there to settle
    // the scale. The reader takes percent, so 80 becomes 0.8, and says so in the log.
    auto percent = reader.ReadChartDataFromString(
        Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B", "1 40 50 0 0\n2 80 50 0 0\n"));
    EXPECT_DOUBLE_EQ(percent->GetDeviceCoords()[1][0], 0.8);
    bool warned = false;
    for (const auto& line : logger->lines) warned |= line.find("percent") != std::string::npos;
    EXPECT_TRUE(warned);

    // The same rows with a stated scale of 255 give 80/255, about 0.31, instead of 0.8. The
    // keyword stands before the text from Chart, so it is found ahead of a second "CGATS.5" line.
    const std::string stated = "CGATS.5\nDEVICE_VALUE_SCALE 255\n" +
                               Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B", "1 40 50 0 0\n2 80 50 0 0\n");
    auto eightBit = reader.ReadChartDataFromString(stated);
    EXPECT_DOUBLE_EQ(eightBit->GetDeviceCoords()[1][0], 80.0 / 255);
    qvLogger::SetLevel(level);
    qvLogger::RemoveAllLoggers();
}

TEST(qvCGATSReader, TokensAreNotBoundToLines) {
    // Rows spread over lines, comments between values, every line-end style,
    // a quoted identifier, a header comment and a quoted keyword.
    const std::string text =
        "CGATS.17\r\n\"BEGIN_DATA_FORMAT\"\rKEYWORD \"X\" # comment BEGIN_DATA_FORMAT\n\r"
        "BEGIN_DATA_FORMAT SAMPLE_ID # the id\n RGB_R RGB_G\nRGB_B LAB_L LAB_A LAB_B END_DATA_FORMAT\n"
        "BEGIN_DATA\n\"A 1\" 0 0 0 # black\n 1 0 0\n#full line\n2 255 255 255 100 0 0 END_DATA";
    qvCGATSReader reader;
    auto chart = reader.ReadChartDataFromString(text);
    ASSERT_EQ(chart->GetPatchCount(), 2u);
    // The quotes remain part of the identifier, while the space inside them doesn't split it.
    EXPECT_EQ(chart->GetSampleId(0), "\"A 1\"");
    EXPECT_EQ(chart->GetSampleId(1), "2");
    EXPECT_DOUBLE_EQ(chart->GetDeviceCoords()[1][2], 1.0);
    // The comment after the third colorant hides the rest of its line, so L is the 1 at the start
    // of the next line.
    EXPECT_DOUBLE_EQ(chart->GetLabValues()[0].L, 1.0);
    EXPECT_EQ(chart->GetDeviceSpace().GetICCDeviceSpace(), 0x52474220u);
    // The first line is turned into a comment, and the line put before it takes over that line's
    // CR LF ending.
    EXPECT_EQ(*chart->GetChartText(), "CGATS.5\r\n#" + text);
}

TEST(qvCGATSReader, LineNumbersCountEveryLineEndStyle) {
    const std::string text =
        "BEGIN_DATA_FORMAT SAMPLE_ID RGB_R LAB_L LAB_A LAB_B END_DATA_FORMAT\r\n\r\n\n\r\r"
        "BEGIN_DATA\n1 0 50 0 0\n2 bad 50 0 0\nEND_DATA\n";
    qvCGATSReader reader;
    try {
        reader.ReadChartDataFromString(text);
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetMessage(), "CGATS File Import Error: Invalid Colorant Value (\"bad\") at line 7");
    }
}

// The end of the input may stand in for END_DATA when it comes between two rows; inside a row it
// is an error, as the error table above checks. An empty block gives a chart without patches, and
// words after END_DATA are not read.
TEST(qvCGATSReader, DataBlockEndings) {
    qvCGATSReader reader;
    const std::string head = "BEGIN_DATA_FORMAT SAMPLE_ID RGB_R LAB_L LAB_A LAB_B END_DATA_FORMAT BEGIN_DATA\n";
    EXPECT_EQ(reader.ReadChartDataFromString(head + "1 0 50 0 0\n")->GetPatchCount(), 1u);
    EXPECT_EQ(reader.ReadChartDataFromString(head + "END_DATA\n")->GetPatchCount(), 0u);
    EXPECT_EQ(reader.ReadChartDataFromString(head + "1 0 50 0 0 END_DATA trailing words")->GetPatchCount(), 1u);
}

// Names with a number are mapped by that number: SEP_1 to SEP_4 give colorants 2 to 5 and SEP_5 is
// no colorant, while the PC6 series goes on with 16 and 17. PC6_0 and PC6_ without a number are
// left out, so the third case has one channel.
TEST(qvCGATSReader, FieldClassification) {
    struct Case {
        const char* fields;
        uint32_t channels;
        std::vector<qvColorant> colorants;
    } cases[] = {
        {"SEP_1 SEP_2 SEP_3 SEP_4 SEP_5", 4, {2, 3, 4, 5}},
        {"PC6_1 PC6_2 PC6_3 PC6_4 PC6_5 PC6_6", 6, {2, 3, 4, 5, 16, 17}},
        {"PC7_1 PC6_0 PC6_", 1, {2}},
        {"ORANGE VIOLET PURPLE TINT", 4, {9, 10, 11, 0}},
        {"RED GREEN BLUE", 3, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // One zero is added per space in the field list, and the row text below supplies the zero
        // for the last field. Ignored fields need a value too: SEP_1 to SEP_5 take five zeros
        // although four channels result. Without it the Lab values would shift.
        std::string row = "1";
        for (size_t i = 0; i < std::string(c.fields).size(); ++i) {
            if (c.fields[i] == ' ') row += " 0";
        }
        const std::string text =
            Chart(std::string("SAMPLE_ID ") + c.fields + " LAB_L LAB_A LAB_B", row + " 0 50 0 0\n");
        qvCGATSReader reader;
        auto chart = reader.ReadChartDataFromString(text);
        EXPECT_EQ(chart->GetDeviceSpace().GetNumChannels(), c.channels);
        EXPECT_EQ(chart->GetDeviceSpace().GetColorants(), c.colorants);
    }
    // Spectra beat Lab, Lab beats XYZ, incomplete Lab falls back to XYZ.
    qvCGATSReader reader;
    auto spectral = reader.ReadChartDataFromString(
        Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B XYZ_X XYZ_Y XYZ_Z" + SpectralFields(380, 780, 10),
              "1 0 1 2 3 4 5 6" + Repeat("0.5", 41) + "\n"));
    ASSERT_NE(dynamic_cast<qvSpectralChartData*>(spectral.Get()), nullptr);
    // A flat spectrum of 0.5 gives Y = 50; the XYZ_Y field says 5, so this value shows that the
    // spectra were used.
    EXPECT_NEAR(spectral->GetXYZValues()[0].y, 50.0, 1e-9);
    auto lab = reader.ReadChartDataFromString(
        Chart("SAMPLE_ID CMYK_C LAB_L LAB_A LAB_B XYZ_X XYZ_Y XYZ_Z", "1 0 50 2 3 4 5 6\n"));
    EXPECT_EQ(dynamic_cast<qvSpectralChartData*>(lab.Get()), nullptr);
    EXPECT_DOUBLE_EQ(lab->GetLabValues()[0].a, 2.0);
    auto xyz = reader.ReadChartDataFromString(
        Chart("SAMPLE_ID CMYK_C LAB_L LAB_A XYZ_X XYZ_Y XYZ_Z", "1 0 50 2 4 5 6\n"));
    // LAB_B is missing, so the two Lab values are passed over and Y is the 5 from the XYZ fields.
    EXPECT_DOUBLE_EQ(xyz->GetXYZValues()[0].y, 5.0);
}

TEST(qvCGATSReader, SpectraAreWidenedScaledAndInterpreted) {
    std::string values;
    // Distinct end values, 10 at 400 nm and 90 at 700 nm against 50 between them, make it visible
    // which sample is repeated outside the measured range.
    for (int w = 400; w <= 700; w += 10) values += " " + std::to_string(w == 400 ? 10 : (w == 700 ? 90 : 50));
    qvCGATSReader reader;
    auto chart = reader.ReadChartDataFromString(
        Chart("SAMPLE_ID CMYK_C" + SpectralFields(400, 700, 10), "1 0" + values + "\n"));
    auto* spectral = dynamic_cast<qvSpectralChartData*>(chart.Get());
    ASSERT_NE(spectral, nullptr);
    // Index 2 is 400 nm and index 32 is 700 nm, so index 0 is 380 nm. Indexes 0 and 1 repeat the
    // 400 nm sample, and index 35, at 730 nm, repeats the one at 700 nm.
    const qvStdSpectrum& s = spectral->GetSpectra()[0];
    // Percent (most samples above 20) becomes fractions; the ends repeat.
    EXPECT_DOUBLE_EQ(s[0], 0.1);
    EXPECT_DOUBLE_EQ(s[1], 0.1);
    EXPECT_DOUBLE_EQ(s[2], 0.1);
    EXPECT_DOUBLE_EQ(s[10], 0.5);
    EXPECT_DOUBLE_EQ(s[32], 0.9);
    EXPECT_DOUBLE_EQ(s[35], 0.9);
    // No density standard was asked for and the chart has no density fields, yet the spectra yield
    // densities for its patch under standard 3.
    EXPECT_EQ(spectral->GetDensityStandard(), 3u);
    EXPECT_EQ(spectral->GetDensities().size(), 1u);

    // Negative samples are clipped and logged once.
    CapturingLogger* logger = new CapturingLogger;
    qvLogger::RegisterLogger(logger);
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(4);
    auto clipped = reader.ReadChartDataFromString(Chart(
        "SAMPLE_ID CMYK_C" + SpectralFields(400, 700, 10),
        "1 0 -0.5" + Repeat("0.5", 30) + "\n2 100 -0.1" + Repeat("0.2", 30) + "\n"));
    // Both patches have a negative sample, -0.5 and -0.1, but the log must hold a single message
    // for the whole read.
    EXPECT_TRUE(reader.GetNegativeSpectralClipped());
    // Index 0 is a repeat of the 400 nm sample, so the clipped value must reach the widened part
    // as well.
    EXPECT_DOUBLE_EQ(dynamic_cast<qvSpectralChartData*>(clipped.Get())->GetSpectra()[0][0], 0.0);
    int count = 0;
    for (const auto& line : logger->lines) count += line.find("Negative spectral sample clipped to zero") != std::string::npos;
    EXPECT_EQ(count, 1);
    qvLogger::SetLevel(level);
    qvLogger::RemoveAllLoggers();

    // Spectral densities of a CMYK chart become reflectance.
    auto densities = reader.ReadChartDataFromString(Chart(
        "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K" + SpectralFields(400, 700, 10),
        "1 0 0 0 0" + Repeat("0", 31) + "\n2 100 0 0 0" + Repeat("1", 31) + "\n"));
    // The unprinted patch has the lower numbers and the solid the higher ones, the reverse of
    // reflectance. Each value d becomes 10 to the power -d: 0 gives 1.0 and 1 gives 0.1. The
    // reference points into the chart held by densities, which must outlive it.
    const auto& reflect = dynamic_cast<qvSpectralChartData*>(densities.Get())->GetSpectra();
    EXPECT_DOUBLE_EQ(reflect[0][5], 1.0);
    EXPECT_DOUBLE_EQ(reflect[1][5], 0.1);
    EXPECT_FALSE(densities->IsEmissive());
}

TEST(qvCGATSReader, EmissiveRGBSpectraAreDetected) {
    qvCGATSReader reader;
    auto chart = reader.ReadChartDataFromString(Chart(
        "SAMPLE_ID RGB_R RGB_G RGB_B" + SpectralFields(400, 700, 10),
        "1 0 0 0" + Repeat("0.001", 31) + "\n2 255 255 255" + Repeat("0.5", 31) +
            "\n3 255 0 0" + Repeat("0.2", 31) + "\n"));
    auto* spectral = dynamic_cast<qvSpectralChartData*>(chart.Get());
    ASSERT_NE(spectral, nullptr);
    // The result is kept in two places, the reader and the chart it returns, and both must agree.
    EXPECT_TRUE(reader.IsEmissive());
    EXPECT_TRUE(chart->IsEmissive());
    // Emissive spectra are not rescaled like reflectances, so the sample stays as written.
    EXPECT_DOUBLE_EQ(spectral->GetSpectra()[1][10], 0.5);  // unchanged
    // Lab is taken relative to the chart's own white, here the 255 255 255 patch, so its L is 100
    // although its spectrum is only 0.5. The check below ties the Y scale of the conversion to the
    // same patch.
    EXPECT_NEAR(chart->GetLabValues()[1].L, 100.0, 1e-9);
    EXPECT_NEAR(chart->GetLabConvert().GetYscale(), chart->GetXYZValues()[1].y, 1e-9);
}

// The second argument picks the source of the densities: 0 takes the D_ fields as written, while a
// standard such as 1 has them computed from the spectra.
TEST(qvCGATSReader, DensityCharts) {
    const std::string densityOnly = Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K D_RED D_GREEN D_BLUE D_VIS",
                                          "1 0 0 0 0 0.1 0.1 0.1 0.1\n2 100 0 0 0 1.4 0.5 0.2 0.6\n");
    // The stated densities of 9 are far from what a reflectance of 0.8 gives, so the result shows
    // which source was used.
    const std::string both = Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K D_RED D_GREEN D_BLUE D_VIS" +
                                       SpectralFields(400, 700, 10),
                                   "1 0 0 0 0 9 9 9 9" + Repeat("0.8", 31) + "\n");
    qvCGATSReader reader;
    auto plain = reader.ReadDensityChartDataFromString(densityOnly, 0);
    EXPECT_EQ(plain->GetDensityStandard(), 0u);
    EXPECT_DOUBLE_EQ(plain->GetDensities()[1][0], 1.4);

    auto fromSpectra = reader.ReadDensityChartDataFromString(both, 1);
    EXPECT_NE(dynamic_cast<qvSpectralChartData*>(fromSpectra.Get()), nullptr);
    EXPECT_EQ(fromSpectra->GetDensityStandard(), 1u);
    // For a flat spectrum the density is -log10(0.8), about 0.097, and not the 9 from the field.
    EXPECT_NEAR(fromSpectra->GetDensities()[0][3], -std::log10(0.8), 1e-9);
    EXPECT_DOUBLE_EQ(reader.ReadDensityChartDataFromString(both, 0)->GetDensities()[0][0], 9.0);

    // Standard 3 needs spectra, which the density-only chart lacks. Three of the four density
    // fields are not enough for standard 0. The two missing keywords keep the codes of the
    // ordinary chart read, 40003 and 40006, but have messages of their own.
    struct Case {
        std::string text;
        uint32_t standard;
        int32_t code;
        std::string message;
    } cases[] = {
        {densityOnly, 3, 40013, "CGATS File Import Error: Density chart has neither Density nor Spectral values"},
        {Chart("SAMPLE_ID CMYK_C D_RED D_GREEN D_BLUE", ""), 0, 40013,
         "CGATS File Import Error: Attempt to read chart density values from chart with no density values"},
        {"CGATS.5\n", 0, 40003,
         "CGATS File Import Error: Unexpected End of File while looking for BEGIN_DATA_FORMAT keyword"},
        {"BEGIN_DATA_FORMAT SAMPLE_ID CMYK_C END_DATA_FORMAT\n", 0, 40006,
         "CGATS File Import Error: Unexpected End of File while looking for BEGIN_DATA keyword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            reader.ReadDensityChartDataFromString(c.text, c.standard);
            ADD_FAILURE();
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

// The colorants come from one text and the measurements from another, and the rows are paired by
// position. The sample identifiers must then agree row by row, so that no measurement lands on the
// wrong device values.
TEST(qvCGATSReader, DeviceAndCIETexts) {
    const qvDeviceSpace cmyk = qvDeviceSpace::CMYKSpace;
    const std::string device = Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "A 0 0 0 0\nB 100 0 0 50\n");
    // Lab and XYZ are both present with clearly different numbers; an a of 10 for patch B shows
    // that Lab is used here too.
    const std::string cie = "CGATS.17\n" + Chart("SAMPLE_ID LAB_L LAB_A LAB_B XYZ_X XYZ_Y XYZ_Z",
                                                 "A 95 0 0 1 1 1\nB 40 10 -5 1 1 1\n");
    qvCGATSReader reader;
    auto chart = reader.ReadChartDataFromDeviceAndCIEText(cmyk, device, cie);
    ASSERT_EQ(chart->GetPatchCount(), 2u);
    EXPECT_DOUBLE_EQ(chart->GetDeviceCoords()[1][3], 0.5);
    EXPECT_DOUBLE_EQ(chart->GetLabValues()[1].a, 10.0);
    EXPECT_EQ(chart->GetSampleIds(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(chart->GetChartText()->compare(0, 8, "CGATS.5\n"), 0);

    struct Case {
        const char* name;
        std::string device;
        std::string cie;
        int32_t code;
        std::string message;
    } cases[] = {
        {"order", device, Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "B 1 0 0\nA 1 0 0\n"), 40014,
         "CGATS File Import Error: Inconsistent DevD and CIED tags"},
        {"case", device, Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "a 1 0 0\nB 1 0 0\n"), 40014,
         "CGATS File Import Error: Inconsistent DevD and CIED tags"},
        {"fewer rows", device, Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "A 1 0 0\n"), 40014,
         "CGATS File Import Error: Inconsistent DevD and CIED tags"},
        {"white space device text", " ", Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "A 1 0 0\n"), 40003,
         "CGATS File Import Error: Missing BEGIN_DATA_FORMAT keyword"},
        {"no colorant in device text", Chart("SAMPLE_ID", "A\n"), Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "A 1 0 0\n"),
         40014, "CGATS File Import Error: No recognized colorant names in DATA_FORMAT section"},
        {"no measurement", device, Chart("SAMPLE_ID D_RED", "A 1\nB 1\n"), 40007,
         "CGATS File Import Error: No Lab, XYZ or Spectral data"},
        {"unpaired device values", Chart("SAMPLE_ID CMYK_C", "A 0\nB 100\n"),
         Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "A 1 0 0\nB 1 0 0\n"), 40014,
         "CGATS File Import Error: Device values do not match the measurements"},
        {"CIE error line", "", "CGATS.5\n" + Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "A 0 0 0 0 zz 0 0\n"),
         40008, "CGATS File Import Error: Invalid Lab Value (\"zz\") at line 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            reader.ReadChartDataFromDeviceAndCIEText(cmyk, c.device, c.cie);
            ADD_FAILURE();
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
    // Without a device text the device values come from the CIE text.
    auto cieOnly = reader.ReadChartDataFromDeviceAndCIEText(
        cmyk, "", Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "A 100 0 0 0 50 0 0\n"));
    ASSERT_EQ(cieOnly->GetPatchCount(), 1u);
    // The value 100 still goes through the scaling and becomes 1.0, as in an ordinary chart.
    EXPECT_DOUBLE_EQ(cieOnly->GetDeviceCoords()[0][0], 1.0);
    // The row does have the identifier A, but with no second text to pair it with the chart
    // carries no sample identifiers.
    EXPECT_TRUE(cieOnly->GetSampleIds().empty());
}

// The chart text begins with "CGATS.5"; a first line is commented out only
// when it is a file identifier, never when the reader acts on it.
TEST(qvCGATSReader, OnlyAnIdentifierFirstLineIsCommentedOut) {
    // The inserted line takes the ending of the first line, CR LF in the CTI2 case. Lines that
    // start with a keyword stay active: commenting out BEGIN_DATA_FORMAT would lose the field
    // list, and DEVICE_VALUE_SCALE the stated scale. A quoted first line is kept as well, and a
    // text that already begins with "CGATS.5" is returned unchanged.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"CGATS.17\nX\n", "CGATS.5\n#CGATS.17\nX\n"},
        {"CTI2  \r\nX\n", "CGATS.5\r\n#CTI2  \r\nX\n"},
        {"BEGIN_DATA_FORMAT SAMPLE_ID END_DATA_FORMAT\nX\n",
         "CGATS.5\nBEGIN_DATA_FORMAT SAMPLE_ID END_DATA_FORMAT\nX\n"},
        {"NUMBER_OF_FIELDS 8\nX\n", "CGATS.5\nNUMBER_OF_FIELDS 8\nX\n"},
        {"DEVICE_VALUE_SCALE\nX\n", "CGATS.5\nDEVICE_VALUE_SCALE\nX\n"},
        {"\"CGATS.17\"\nX\n", "CGATS.5\n\"CGATS.17\"\nX\n"},
        {"CGATS.5 and more\n", "CGATS.5 and more\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvCGATSReader::EnsureFileIdentifier(c.text), c.expected) << c.text;
}

// Spectral densities above 300 (here 30100 %) would leave reflectances of 0.
TEST(qvCGATSReader, SpectralDensitiesAbove300AreRefused) {
    const std::string fields = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K" + SpectralFields(400, 700, 10);
    // The values are taken as percent, so 30100 becomes 301, just over the limit. Patch P at 0.1
    // stays below it, so the message must name S, the patch that exceeds it.
    const std::string text = Chart(fields, "P 0 0 0 0" + Repeat("0.1", 31) + "\nS 100 0 0 0" + Repeat("30100", 31) + "\n");
    qvCGATSReader reader;
    try {
        reader.ReadChartDataFromString(text);
        ADD_FAILURE() << "read";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 40008);
        EXPECT_EQ(e.GetMessage(), "CGATS File Import Error: Spectral density above 300 in sample S");
    }
}
