// The chart reader's in-place number conversion against strtod in the C
// locale (with the first comma read as a decimal point) on 100,000 field
// values written in every form a chart may hold them, and its token scan
// against the same text read from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvCLocale.h"

namespace {

// A value in one of the forms of number text, most of them plain decimals.
std::string CGATSNumberText(std::mt19937_64& random) {
    // A uniform exponent gives each power of ten from 1e-8 to 1e8 the same share, where a uniform
    // value would almost never be small.
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 8.0)(random));
    const double value = (random() % 4 == 0 ? -1.0 : 1.0) * magnitude;
    char text[64];
    switch (std::uniform_int_distribution<int>(0, 13)(random)) {
        case 0: std::snprintf(text, sizeof text, "%.17g", value); break;
        case 1: std::snprintf(text, sizeof text, "%.3e", value); break;
        case 2: std::snprintf(text, sizeof text, "%g", value); break;
        case 3: std::snprintf(text, sizeof text, "%+.4f", value); break;                 // plus sign
        case 4: std::snprintf(text, sizeof text, "%.4f", value); text[std::strcspn(text, ".")] = ','; break;
        // No padding here, so a draw of 42 gives ".42"; the next form pads to five digits, so 42
        // gives "-.00042" and leading zeros after the point are covered too.
        case 5: std::snprintf(text, sizeof text, ".%u", unsigned(random() % 100000)); break;
        case 6: std::snprintf(text, sizeof text, "-.%05u", unsigned(random() % 100000)); break;
        case 7: std::snprintf(text, sizeof text, "%u.", unsigned(random() % 1000)); break;
        case 8: std::snprintf(text, sizeof text, "%a", value); break;                     // hexadecimal
        case 9: std::snprintf(text, sizeof text, "%.6fE%d", value, int(random() % 40) - 20); break;
        case 10: std::snprintf(text, sizeof text, "%.2fabc", value); break;                // trailing letters
        case 11: std::snprintf(text, sizeof text, "%s", random() % 2 ? "0" : "-0"); break;
        // Exponents run from -300 to -329: down to 1e-307 the value is a normal double, from
        // 1e-308 to 1e-323 subnormal, and from 1e-324 on it rounds to zero.
        case 12: std::snprintf(text, sizeof text, "1e-%d", 300 + int(random() % 30)); break;  // subnormal
        default: std::snprintf(text, sizeof text, "%.6f", value); break;
    }
    return text;
}

double ReferenceValue(std::string text) {
    // The text is a copy, so the caller's string keeps its comma for the failure message. The null
    // end pointer below lets strtod stop at trailing letters, as in "3.14abc".
    const size_t comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
    return strtod_l(text.c_str(), nullptr, qvCLocale());
}

// Drives the reader's steps directly instead of reading a whole chart, so the field values come
// back unscaled. The fixed seed repeats the same values on a rerun.
TEST(qvCGATSNumbers, FieldValuesMatchStrtod) {
    std::mt19937_64 random(41);
    // 16667 rows of six values make 100002, just over the 100,000 wanted.
    constexpr int kRows = 100000 / 6 + 1;
    std::vector<std::string> values;
    std::string text = "CGATS.5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\n"
                       "END_DATA_FORMAT\nBEGIN_DATA\n";
    for (int row = 0; row < kRows; ++row) {
        text += "P" + std::to_string(row) + " 0";
        for (int k = 0; k < 6; ++k) {
            values.push_back(CGATSNumberText(random));
            text += (k % 2 ? "\t" : " ") + values.back();
        }
        // Rows 0, 3, 6 and so on end in CR LF, the others in LF, so the last value of a row meets
        // both endings.
        text += row % 3 ? "\n" : "\r\n";
    }
    text += "END_DATA\n";

    qvCGATSReader reader;
    reader.OpenFromString(text);
    // The order matters: the reader moves forward through the text, and the format section
    // supplies the field layout and colorants that ReadDataRows needs.
    ASSERT_TRUE(reader.SeekKeyword("BEGIN_DATA_FORMAT", 1, "", false));
    std::vector<qvColorant> colorants;
    const qvCGATSDataFormat format = reader.ReadDataFormat(colorants);
    ASSERT_TRUE(reader.SeekKeyword("BEGIN_DATA", 1, "", false));
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    std::vector<qvLabTriple> lab;
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvDensity> densities;
    std::vector<std::string> ids;
    reader.ReadDataRows(qvDeviceSpace(colorants), format, coords, xyz, lab, spectra, densities, ids);
    ASSERT_EQ(xyz.size(), size_t(kRows));
    ASSERT_EQ(lab.size(), size_t(kRows));
    // Reading the rows must leave END_DATA as the token GetToken returns, so the caller can tell
    // how the block ended.
    EXPECT_EQ(reader.GetToken(), "END_DATA");
    EXPECT_EQ(ids.back(), "P" + std::to_string(kRows - 1));

    int failures = 0;
    for (int row = 0; row < kRows; ++row) {
        const double got[6] = {xyz[row].x, xyz[row].y, xyz[row].z, lab[row].L, lab[row].a, lab[row].b};
        for (int k = 0; k < 6; ++k) {
            const std::string& written = values[size_t(row) * 6 + k];
            // The sign bit is compared as well because -0.0 == 0.0 holds, and "-0" is among the
            // forms. All mismatches are counted, but five at most are printed.
            const double expected = ReferenceValue(written);
            // Bit for bit: both conversions round correctly.
            if (!(got[k] == expected && std::signbit(got[k]) == std::signbit(expected)) && ++failures <= 5)
                ADD_FAILURE() << "\"" << written << "\" read as " << got[k] << ", strtod gives " << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Tokens, their lines and the end of the input come out the same whether the
// text is given as a string or read from a file.
TEST(qvCGATSNumbers, FileAndStringInputScanAlike) {
    const std::string text = "CGATS.5\r\n# note\n\"quoted text\" \"open\rA\tB\v C#comment\n\r\n\"\n"
                             "  last";
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qvCGATSNumbers_" + std::to_string(::getpid()) + ".txt");
    {
        // Binary mode keeps the CR and LF bytes as they are, and the enclosing block closes the
        // stream before the reader opens the file.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    qvCGATSReader fromString, fromFile;
    fromString.OpenFromString(text);
    fromFile.Open(path.string());
    uint64_t lineString = 0, lineFile = 0;
    std::vector<std::string> tokens;
    // The text holds ten tokens; the further calls check that both inputs keep giving the same
    // result after the end.
    for (int i = 0; i < 20; ++i) {
        const std::string a = fromString.NextToken(lineString);
        const std::string b = fromFile.NextToken(lineFile);
        EXPECT_EQ(a, b);
        EXPECT_EQ(lineString, lineFile);
        tokens.push_back(a);
    }
    std::filesystem::remove(path);
    const std::vector<std::string> expected = {"CGATS.5", "# note", "\"quoted text\"", "\"open", "A", "B\v",
                                               "C", "#comment", "\"", "last", "", ""};
    tokens.resize(expected.size());
    EXPECT_EQ(tokens, expected);
    EXPECT_EQ(lineString, 7u);
}

}  // namespace
