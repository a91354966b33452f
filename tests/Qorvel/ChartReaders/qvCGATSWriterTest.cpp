/*
 * Builds small charts in memory, hands them to BuildCGATSDataString and compares the returned text
 * in full or by telling fragments. The header string goes in beside the chart and can be changed
 * in place, so some tests look at both results. Device values are held as 0 to 1 and written as
 * percent, or as 0 to 255 for the emissive RGB chart. The later tests feed the header helpers from
 * tables of input and expected text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

// The values meet different number formats in the text: 0.5 becomes 50, 0.00001 becomes 0.001,
// 12.3456789 is rounded to six significant digits as 12.3457, and 2500000 turns into 2.5e+06.
qvChartData MakeRGBChart(bool emissive) {
    qvChartData chart;
    qvDeviceCoord c(3);
    c[0] = 0.5;
    c[1] = 0.00001;
    c[2] = 1.0;
    chart.SetLabData(qvDeviceSpace::RGBSpace, {c}, {qvLabTriple{12.3456789, 2500000.0, -0.5}});
    chart.SetEmissive(emissive);
    return chart;
}

}  // namespace

TEST(qvCGATSWriter, NumberFormatAndLayoutInTheCLocale) {
    // A host locale with a decimal comma must not leak into the text.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string that the first one returned, so the name is
    // copied before the locale changes.
    const std::string saved = previous ? previous : "C";
    // If this locale is not installed, the call returns null and changes nothing; the checks then
    // still run, under the earlier locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    qvChartData chart = MakeRGBChart(false);
    chart.SetSampleIds({"P1"});
    qvCGATSReader reader;
    std::string header;
    const std::string data = reader.BuildCGATSDataString(&chart, header);
    std::setlocale(LC_ALL, saved.c_str());

    const qvXYZ& xyz = chart.GetXYZValues()[0];
    (void)xyz;
    // Ten fields are one identifier, three device values, three XYZ and three Lab values. The text
    // stops before the XYZ numbers, which are not checked here.
    const std::string expectedStart =
        "NUMBER_OF_FIELDS\t10\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tRED\tGREEN\tBLUE\tXYZ_X\tXYZ_Y\tXYZ_Z\t"
        "LAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t1\nBEGIN_DATA\nP1\t50\t0.001\t100\t";
    EXPECT_EQ(data.compare(0, expectedStart.size(), expectedStart), 0) << data;
    // The match runs from the tab before L to END_DATA, so it also proves that Lab closes the row
    // and that no tab follows the last value.
    EXPECT_NE(data.find("\t12.3457\t2.5e+06\t-0.5\nEND_DATA\n"), std::string::npos) << data;
    EXPECT_EQ(data.find('\r'), std::string::npos);
    EXPECT_EQ(data.find(','), std::string::npos);

    qvChartData tiny;
    qvDeviceCoord c(1);
    tiny.SetLabData(qvDeviceSpace::GenericSpaces[0], {c}, {qvLabTriple{0.00001, 100, 0.5}});
    const std::string tinyData = reader.BuildCGATSDataString(&tiny, header);
    // No identifier: the patch number stands in; no value above 1 %: the scale is stated.
    EXPECT_NE(tinyData.find("\n1\t0\t"), std::string::npos) << tinyData;
    // The literal is 23 bytes long, so the scale line has to be the very first line of the text.
    EXPECT_EQ(tinyData.compare(0, 23, "DEVICE_VALUE_SCALE\t100\n"), 0) << tinyData;
    EXPECT_NE(tinyData.find("\t1e-05\t100\t0.5\n"), std::string::npos) << tinyData;
}

TEST(qvCGATSWriter, EmissiveChartsWrite8BitValuesAndNoDensities) {
    qvCGATSReader reader;
    std::string header;
    qvChartData emissive = MakeRGBChart(true);
    const std::string emissiveData = reader.BuildCGATSDataString(&emissive, header);
    // An emissive chart scales by 255 where the first test scales by 100: 0.5 * 255 = 127.5.
    EXPECT_NE(emissiveData.find("\n1\t127.5\t"), std::string::npos) << emissiveData;
    // XYZ alone: the reader finds the chart emissive from its XYZ.
    EXPECT_NE(emissiveData.find("SAMPLE_ID\tRED\tGREEN\tBLUE\tXYZ_X\tXYZ_Y\tXYZ_Z\n"), std::string::npos)
        << emissiveData;

    qvSpectralChartData spectral(3);
    qvDeviceCoord black(3), white(3), red(3);
    for (uint32_t i = 0; i < 3; ++i) white[i] = 1.0;
    red[0] = 1.0;
    spectral.SetSpectralData(qvDeviceSpace::RGBSpace, {black, white, red},
                             {qvStdSpectrum(0.001), qvStdSpectrum(0.5), qvStdSpectrum(0.2)});
    // SetEmissive is not called here; the chart has to report this itself once the RGB spectra are
    // set.
    ASSERT_TRUE(spectral.IsEmissive());
    const std::string data = reader.BuildCGATSDataString(&spectral, header);
    // Constructor argument 3 selects the density standard named in the first line. Of the 46
    // fields, one is the identifier, three are RGB and 36 are the bands from 380 to 730 nm, which
    // leaves six, as many as XYZ and Lab take.
    EXPECT_EQ(data.compare(0, 60, "#DensityStandard\t\"ISO Status T, ANSI T\"\nNUMBER_OF_FIELDS\t46\n"), 0)
        << data;
    EXPECT_EQ(data.find("D_RED"), std::string::npos);
    EXPECT_NE(data.find("\t380_NM\t"), std::string::npos);
    EXPECT_NE(data.find("\t730_NM\n"), std::string::npos);
}

TEST(qvCGATSWriter, DensityChartsAndStandardNames) {
    // Standards 2 and 4 share one name, and numbers without a name of their own, such as 0 and 6,
    // give "Unknown", so a number cannot be recovered from its name. The quotes belong to the
    // returned string.
    const struct {
        uint32_t standard;
        const char* name;
    } names[] = {{0, "\"Unknown\""},
                 {1, "\"ISO Status  A\""},
                 {2, "\"ISO Status E, DIN\""},
                 {3, "\"ISO Status T, ANSI T\""},
                 {4, "\"ISO Status E, DIN\""},
                 {5, "\"ISO Status I / SPI, DIN NB\""},
                 {6, "\"Unknown\""}};
    for (const auto& n : names) EXPECT_EQ(qvCGATSReader::DensityStandardName(n.standard), n.name);

    qvDensityChartData chart(6);
    qvDeviceSpace space(std::vector<qvColorant>{qvColorantOrange});
    chart.SetDensityData(space, {qvDeviceCoord(1)}, {qvDensity(0.1, 0.2, 0.3, 0.4)});
    // The old density line has to leave the caller's header, because the data text brings its own;
    // otherwise the two joined would state the standard twice.
    std::string header = "CGATS.5\n#DensityStandard\t\"old\"\nORIGINATOR\t\"x\"\n";
    qvCGATSReader reader;
    const std::string data = reader.BuildCGATSDataString(&chart, header);
    EXPECT_EQ(header, "CGATS.5\nORIGINATOR\t\"x\"\n");
    EXPECT_EQ(data,
              "DEVICE_VALUE_SCALE\t100\n#DensityStandard\t\"Unknown\"\nNUMBER_OF_FIELDS\t6\nBEGIN_DATA_FORMAT\n"
              "SAMPLE_ID\tORANGE\tD_RED\tD_GREEN\tD_BLUE\tD_VIS\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t1\n"
              "BEGIN_DATA\n1\t0\t0.1\t0.2\t0.3\t0.4\nEND_DATA\n");

    try {
        reader.BuildCGATSDataString(nullptr, header);
        ADD_FAILURE();
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Called with NULL chart base in BuildCGATSDataString.");
    }
}

TEST(qvCGATSWriter, ExtractHeader) {
    qvCGATSReader reader;
    // Tokens of a line are joined again by tabs, while a quoted text and a comment each stay
    // whole. NUMBER_OF_FIELDS leaves an empty line behind, and nothing from BEGIN_DATA_FORMAT
    // onwards is kept, not even the LATE line after the data.
    const struct {
        const char* text;
        const char* header;
    } cases[] = {
        {"", "\n"},
        {"\nA B\nC\n", "\nA\tB\nC\n"},
        {"CGATS.5\nNUMBER_OF_FIELDS 3\nX \"y z\" # c\nBEGIN_DATA_FORMAT\nA\nB\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 2 3\nEND_DATA\nLATE 1\n",
         "CGATS.5\n\nX\t\"y z\"\t# c\n"},
        // The last token of a text without a final line end is kept.
        {"CGATS.5\nORIGINATOR last", "CGATS.5\nORIGINATOR\tlast\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(reader.ExtractHeader(c.text), c.header) << c.text;
}

TEST(qvCGATSWriter, HeaderCommentsAndTokenLines) {
    const std::string longLine(120, 'x');
    // The limit lies between 100 and 101 bytes: "CGATS.5" with its line end is 8 bytes, so 92 more
    // change nothing and 93 more bring the note. The note goes after the first line and takes over
    // its line end, LF or CRLF; a text without a line end stays as it is.
    const struct {
        std::string text;
        std::string expected;
    } comments[] = {
        {std::string(100, 'a'), std::string(100, 'a')},
        // 100 bytes with a line end are still too short for a comment.
        {"CGATS.5\n" + std::string(92, 'x'), "CGATS.5\n" + std::string(92, 'x')},
        {"CGATS.5\n" + std::string(93, 'x'), "CGATS.5\n#note\n" + std::string(93, 'x')},
        {"ICCHDAT " + longLine, "ICCHDAT " + longLine},
        {"CGATS.5\r\n" + longLine + "\r\n", "CGATS.5\r\n#note\r\n" + longLine + "\r\n"},
        {"CGATS.5\n" + longLine, "CGATS.5\n#note\n" + longLine},
        {longLine, longLine},
    };
    for (const auto& c : comments) {
        qvChartTextPtr text(new std::string(c.text));
        EXPECT_EQ(*qvCGATSReader::AddHeaderComment(text, "note"), c.expected);
    }

    // Removal runs from the token through the line end and also takes one empty line that follows,
    // unless that line ends the text. Without a line end just the token goes, and text before a
    // token in mid-line stays, so "A " and "B" join.
    const struct {
        const char* text;
        const char* expected;
    } removals[] = {
        {"A\n#DensityStandard\tx\n\nB\n", "A\nB\n"},
        {"A\n#DensityStandard x\n\n", "A\n\n"},
        {"A\n#DensityStandard tail", "A\n tail"},
        {"A #DensityStandard\nB", "A B"},
    };
    for (const auto& r : removals) {
        std::string text = r.text;
        EXPECT_EQ(qvCGATSReader::RemoveTokenLines(text, "#DensityStandard"), r.expected);
    }
}

TEST(qvCGATSWriter, ShortListsAreRefusedBeforeTheHeaderChanges) {
    // A spectral chart emptied by hand keeps its patch count only through
    // copies of mismatched parts; a derived chart with a short list is built
    // by removing spectra behind the chart's back through a copy.
    qvDensityChartData chart(3);
    // The second patch has three channels where CMYK needs four, so its row cannot be filled.
    chart.SetDensityData(qvDeviceSpace::CMYKSpace, {qvDeviceCoord(4), qvDeviceCoord(3)},
                         {qvDensity(), qvDensity()});
    std::string header = "#DensityStandard x\n";
    qvCGATSReader reader;
    EXPECT_THROW(reader.BuildCGATSDataString(&chart, header), qvArgumentOutOfRangeException);
    // The unchanged density line shows that the lists are checked before the header is edited; a
    // caller who catches the exception still has the header as it was.
    EXPECT_EQ(header, "#DensityStandard x\n");
}
