/*
 * Follows a CxF document from XML text through CXFFile to CGATS text and on to a chart. CXFFile
 * parses the document and answers queries with status numbers, where 0 means success; qvCxFReader
 * turns a parsed file into CGATS text; qvChartReaderFactory looks at the first line of a file,
 * picks a reader and returns the chart. Expected values come from constants that mirror the
 * fixture files, or from small documents built as strings. Temporary files share one scratch
 * folder that lasts until the program ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ChartReaders/qvCXFFile.h"
#include "ChartReaders/qvChartReaderFactory.h"
#include "ChartReaders/qvCxFReader.h"
#include "Utilities/qvException.h"

namespace {

// The next two constants are built from this one, so it has to stay above them: objects at
// namespace scope in one file are initialised in the order of their definitions.
const std::string kDataDir = std::string(QV_TEST_DATA_DIR) + "/chartreaders/";
const std::string kFixture = kDataDir + "cxf3_cmyk.cxf";
const std::string kFixtureLab = kDataDir + "cxf3_cmyk_lab.cxf";

// The fixture's values, in object order.
const double kCMYK[3][4] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {50, 40, 30, 20}};
const double kLab[3][3] = {{95.1, -0.5, 2.25}, {55.25, -37.5, -50.125}, {47.5, 3.75, 1.5}};
// Gives the reflectance of object i at band k, rounded to four decimals. For i = 1 and k = 2 this
// is 0.9 - 0.25 - 0.01 + 0.003 * (17 % 5) = 0.646. Adding 0.5 and truncating rounds correctly
// because the values stay positive, down to 0.228 at i = 2, k = 35.
double FixtureSpectrum(int i, int k) {
    const double v = 0.9 - 0.25 * i - 0.005 * k + 0.003 * ((k * 7 + i * 3) % 5);
    return static_cast<double>(static_cast<long>(v * 10000.0 + 0.5)) / 10000.0;
}

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The program's own folder in the temporary folder, removed at its exit.
struct CxFReaderScratch {
    std::string path;
    CxFReaderScratch() {
        std::string pattern = testing::TempDir() + "qvcxf.XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards. Without the folder no temporary file could be written, and the program stops
        // at once.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern + "/";
    }
    ~CxFReaderScratch() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor that runs at exit.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string TempFile(const std::string& name, const std::string& content) {
    // Created by the first call and destroyed at program exit, so returned paths stay valid across
    // tests. Using a name twice overwrites the earlier file.
    static const CxFReaderScratch scratch;
    const std::string path = scratch.path + name;
    // The stream is closed when the function returns, so the content is written out before the
    // caller opens the path.
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

// Parse gets a copy with a terminating zero that is counted in the size. The copy is gone on
// return while callers go on querying file, so the parsed data must not point into it.
int32_t ParseText(CXFFile& file, const std::string& text) {
    std::string buffer = text;
    buffer.push_back('\0');
    return file.Parse(buffer.data(), buffer.size());
}

// A minimal document around the given objects and colour specifications.
std::string Doc(const std::string& objects, const std::string& specs = "",
                const std::string& custom = "") {
    // The pieces go in unescaped, so callers can pass markup and character references. Custom
    // resources stand beside Resources, not inside it.
    return "<?xml version='1.0'?><CxF><Resources><ObjectCollection>" + objects +
           "</ObjectCollection><ColorSpecificationCollection>" + specs +
           "</ColorSpecificationCollection></Resources>" + custom + "</CxF>";
}

// Takes the three Lab numbers as one string separated by blanks, such as "50 60 70". Id and name
// are placed between single quotes unescaped and must not contain one.
std::string LabObject(const std::string& id, const std::string& name, const char* lab) {
    std::istringstream values(lab);
    double l = 0, a = 0, b = 0;
    values >> l >> a >> b;
    std::ostringstream o;
    o << "<Object Id='" << id << "' Name='" << name << "'><ColorValues><ColorCIELab><L>" << l
      << "</L><A>" << a << "</A><B>" << b << "</B></ColorCIELab></ColorValues></Object>";
    return o.str();
}

std::string ConvertOf(const std::string& text) {
    CXFFile file;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(ParseText(file, text), 0);
    std::string cgats;
    qvCxFReader().ConvertToCGATS(file, cgats);
    return cgats;
}

// Gives the message of a refused conversion, or an empty string if it went through. Exceptions of
// other types pass on and fail the calling test.
std::string ConversionError(const std::string& text) {
    try {
        ConvertOf(text);
    } catch (const qvArgumentInvalidException& e) {
        return e.GetMessage();
    }
    return "";
}

}  // namespace

TEST(CxFFile, FixtureLoadsAndAnswersEveryQuery) {
    CXFFile file;
    ASSERT_EQ(file.Load(qvPath(kFixture)), 0);  // UTF-8 text (an en dash) is accepted
    EXPECT_EQ(file.prefix, "cc");
    // No spot ink characterisation is in use here; the document in SpotInkOrder that has one
    // reports version 1.
    EXPECT_EQ(file.version, 0u);
    EXPECT_EQ(file.fileInformation.creator, "Qorvel test \xE2\x80\x93 fixture");

    std::vector<std::string> texts;
    EXPECT_EQ(file.GetObjectIds(texts), 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(file.GetObjectNames(texts), 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"Paper white", "Cyan 100", "Mix \"50\""}));
    EXPECT_EQ(file.GetQualityControlNames(texts), 0);
    EXPECT_EQ(texts, std::vector<std::string>{"Press check"});
    EXPECT_EQ(file.GetStandardRefs(texts), 0);
    EXPECT_EQ(texts, std::vector<std::string>{"ISO 12647-2"});
    // An absent list of references still gives status 0 with an empty result, unlike the spot
    // colour, XYZ and density queries below, which answer 1.
    EXPECT_EQ(file.GetSpotInkObjectRefs(texts), 0);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(file.GetColorantNames(texts), 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    // Starting from "x" shows that the name is cleared even when the status says there is none.
    std::string spotName = "x";
    EXPECT_EQ(file.GetSpotColorName(spotName), 1);
    EXPECT_EQ(spotName, "");
    CXFValueList values;
    EXPECT_EQ(file.GetSpotColorDeviceValues(values), 1);

    // Device values keep the percent scale of the file; the division by 100 shows up later, in the
    // chart.
    EXPECT_EQ(file.GetDeviceValues(values), 0);
    ASSERT_EQ(values.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(values[i], std::vector<double>(kCMYK[i], kCMYK[i] + 4)) << i;
    }
    EXPECT_EQ(file.GetLabValues(values), 0);
    ASSERT_EQ(values.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], std::vector<double>(kLab[i], kLab[i] + 3));
    double start = 0, step = 0;
    EXPECT_EQ(file.GetSpectrumValues(values, start, step), 0);
    EXPECT_EQ(start, 380.0);
    EXPECT_EQ(step, 10.0);
    ASSERT_EQ(values.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The bands from 380 to 730 nm in steps of 10 make (730 - 380) / 10 + 1 = 36 values.
        ASSERT_EQ(values[i].size(), 36u);
        for (int k = 0; k < 36; ++k) EXPECT_DOUBLE_EQ(values[i][k], FixtureSpectrum(i, k));
    }
    EXPECT_EQ(file.GetXYZValues(values), 1);
    EXPECT_EQ(file.GetDensityValues(values), 1);

    std::string header;
    // The target type IT8.7/4 takes the place of CGATS.5 as the first line and is repeated as a
    // comment. The other tags follow as comments, and the lines of the colour specification come
    // last.
    EXPECT_EQ(file.GetEquivalentCGATSHeader(header), 0);
    EXPECT_EQ(header,
              "IT8.7/4\n"
              "ORIGINATOR\t\"Qorvel test \xE2\x80\x93 fixture\"\n"
              "DESCRIPTOR\t\"CMYK patches with spectra and Lab\"\n"
              "CREATED\t\"2024-03-01T10:00:00\"\n"
              "#TargetType\tIT8.7/4\n"
              "#Press\tSheetfed 1\n"
              "#Converted from a CxF file\n"
              "INSTRUMENTATION \"Spectrum_Reflectance Acme Spectro 1 D50 2_Degree\"\n"
              "MEASUREMENT_SOURCE \"M0\"\n");

    const CXFQualityControl& qc = file.customResources.qualityControl;
    EXPECT_EQ(qc.dE2000Tols, std::vector<double>{2.5});
    EXPECT_EQ(qc.tolMins, std::vector<double>{0.5});
    EXPECT_EQ(qc.tolMaxs, std::vector<double>{3.0});
}

TEST(CxFFile, HeaderLines) {
    // Empty fields still produce their lines, and CGATS.5 is the first line when no target type is
    // set. The lone "#" line is the target type with both name and value empty.
    CXFFileInformation info;
    std::string out;
    info.GetCGATSHeader(out);
    EXPECT_EQ(out, "CGATS.5\nORIGINATOR\t\"\"\nDESCRIPTOR\t\"\"\nCREATED\t\"\"\n#\t\n"
                   "#Converted from a CxF file\n");

    CXFColorSpecification spec;
    // The same string is passed again and again and has to hold just the latest lines, so the call
    // replaces its content and does not append.
    spec.GetCGATSHeader(out);
    EXPECT_EQ(out, "INSTRUMENTATION \"\"\nMEASUREMENT_SOURCE \"\"\n");
    spec.devicePolarization = "Yes";
    spec.GetCGATSHeader(out);
    EXPECT_EQ(out, "INSTRUMENTATION \"\"\nMEASUREMENT_SOURCE \"Polarization Yes\"\n");
    // The filter comes before the polarization, with one blank between them; in the step before,
    // no blank was left for the missing filter.
    spec.deviceFilter = "UV";
    spec.GetCGATSHeader(out);
    EXPECT_EQ(out, "INSTRUMENTATION \"\"\nMEASUREMENT_SOURCE \"UV Polarization Yes\"\n");

    // Without a colour specification the file-information lines stand alone.
    CXFFile file;
    ASSERT_EQ(ParseText(file, Doc(LabObject("a", "A", "1 2 3"))), 0);
    std::string header;
    file.GetEquivalentCGATSHeader(header);
    std::string resourcesHeader = "untouched";
    // Status 104 reports that there is no colour specification, and the output is left alone. The
    // header of the whole file is still produced, just without the two instrument lines.
    EXPECT_EQ(file.resources.GetCGATSHeader(resourcesHeader), 104);
    EXPECT_EQ(resourcesHeader, "untouched");
    EXPECT_EQ(header, "CGATS.5\nORIGINATOR\t\"\"\nDESCRIPTOR\t\"\"\nCREATED\t\"\"\n#\t\n"
                      "#Converted from a CxF file\n");

    // Crafted fields cannot start lines of their own or end a quoted value.
    CXFFileInformation crafted;
    // A double quote turns into a single one, and each line end or tab character into one blank,
    // so CR, LF and tab before "q" become three blanks. The type END_DATA stays behind "#" and
    // does not become the first line.
    crafted.creator = "x\"\nBEGIN_DATA_FORMAT\r\n\tq";
    crafted.targetTypeValue = "END_DATA";
    crafted.tagNames = {"a\nb"};
    crafted.tagValues = {"c\td"};
    crafted.GetCGATSHeader(out);
    EXPECT_EQ(out, "CGATS.5\nORIGINATOR\t\"x' BEGIN_DATA_FORMAT   q\"\nDESCRIPTOR\t\"\"\n"
                   "CREATED\t\"\"\n#\tEND_DATA\n#a b\tc d\n#Converted from a CxF file\n");
}

TEST(CxFFile, LoadStatusesAndNames) {
    struct Case {
        const char* name;
        std::string content;
        int32_t status;
    };
    // Status 17 stands for bytes that are not UTF-8: E9 opens a three-byte sequence but a blank
    // follows, and E2 80 breaks off before its third byte. Status 27 stands for a root that is not
    // CxF, where a name with two colons does not count as prefixed. A byte order mark is accepted.
    const Case cases[] = {
        {"plain.cxf", "<CxF/>", 0},
        {"bom.cxf", "\xEF\xBB\xBF<?xml version='1.0'?><CxF/>", 0},
        {"utf8.cxf", "<CxF><!-- caf\xC3\xA9 --></CxF>", 0},
        {"latin1.cxf", "<CxF><!-- caf\xE9 --></CxF>", 17},
        {"truncated.cxf", "<CxF>\xE2\x80", 17},
        {"rootname.cxf", "<CxFData/>", 27},
        {"twocolons.cxf", "<a:b:CxF/>", 27},
    };
    for (const Case& c : cases) {
        CXFFile file;
        EXPECT_EQ(file.Load(qvPath(TempFile(c.name, c.content))), c.status) << c.name;
    }
    CXFFile missing;
    // A missing file is reported by status 16, whereas an empty or malformed one throws the
    // parser's exception, so callers of Load have to handle both ways.
    EXPECT_EQ(missing.Load(qvPath(kDataDir + "no-such-file.cxf")), 16);
    CXFFile empty;
    EXPECT_THROW(empty.Load(qvPath(TempFile("empty.cxf", ""))), AdvXMLParser::ParsingException);
    CXFFile bad;
    EXPECT_THROW(bad.Load(qvPath(TempFile("bad.cxf", "<CxF><a></CxF>"))),
                 AdvXMLParser::ParsingException);

    // Prefixes: a root prefix p recognises p-prefixed and unprefixed children.
    CXFFile file;
    ASSERT_EQ(ParseText(file, "<p:CxF><p:Resources><p:ObjectCollection>"
                              "<p:Object Id='1'><ColorValues><p:ColorCIELab><p:L>5</p:L></p:ColorCIELab>"
                              "<q:ColorCIEXYZ><q:X>1</q:X></q:ColorCIEXYZ></ColorValues></p:Object>"
                              "<Patch Id='2'/></p:ObjectCollection></p:Resources></p:CxF>"),
              0);
    // Patch still takes a place in the object list, but none of its attributes are read, which is
    // why its id is empty below.
    ASSERT_EQ(file.resources.objects.size(), 2u);
    // The 7 is a marker: a successful query has to replace it, and a failed one has to leave it.
    std::vector<double> out = {7};
    EXPECT_EQ(file.resources.objects[0]->GetColorValues("ColorCIELab", out), 0);
    EXPECT_EQ(out, std::vector<double>{5});
    out = {7};
    // The prefix q is neither the root's p nor empty, so the XYZ element is not recognised and the
    // query answers 28.
    EXPECT_EQ(file.resources.objects[0]->GetColorValues("ColorCIEXYZ", out), 28);
    EXPECT_EQ(out, std::vector<double>{7});
    EXPECT_EQ(file.resources.objects[1]->id, "");  // a Patch is not an Object
}

TEST(CxFFile, FileInformationTagsMatchTheWholeName) {
    // Only a child named exactly "Tag" is a tag; "TagList" and a foreign
    // prefix's "q:Tag" are skipped.
    CXFFile file;
    // TargetType is a proper tag too, but its value goes to targetTypeValue and it does not appear
    // in the lists of names and values.
    ASSERT_EQ(ParseText(file, "<CxF><FileInformation><Tag Name='Press' Value='A'/>"
                              "<TagList Name='List' Value='B'/><q:Tag Name='Foreign' Value='C'/>"
                              "<Tag Name='TargetType' Value='IT8'/></FileInformation></CxF>"),
              0);
    EXPECT_EQ(file.fileInformation.tagNames, std::vector<std::string>{"Press"});
    EXPECT_EQ(file.fileInformation.tagValues, std::vector<std::string>{"A"});
    EXPECT_EQ(file.fileInformation.targetTypeValue, "IT8");
}

TEST(CxFFile, SpotInkOrder) {
    // The Process_Black set is passed over and the Substrate set gives the order B, A, X. The
    // level "n/a" ends the list, so Z is missing although its level 5 is a number.
    const std::string custom =
        "<CustomResources><SpotInkCharacterisation SpotInkName='Orange 021'>"
        "<MeasurementSet Background='Process_Black'><Measurement TintLevel='100' ObjectRef='A'/>"
        "</MeasurementSet>"
        "<MeasurementSet Background='Substrate'><Measurement TintLevel='50' ObjectRef='B'/>"
        "<Measurement TintLevel='100' ObjectRef='A'/><Measurement TintLevel='20' ObjectRef='X'/>"
        "<Measurement TintLevel='n/a' ObjectRef='Y'/><Measurement TintLevel='5' ObjectRef='Z'/>"
        "</MeasurementSet></SpotInkCharacterisation></CustomResources>";
    CXFFile file;
    ASSERT_EQ(ParseText(file, Doc(LabObject("A", "Solid", "50 60 70") +
                                      LabObject("B", "Half", "70 30 40"),
                                  "", custom)),
              0);
    EXPECT_EQ(file.version, 1u);
    std::vector<std::string> texts;
    file.GetObjectIds(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "A", "X"}));
    texts.clear();
    file.GetObjectNames(texts);
    // Results follow the measurements, not the object collection, where A comes first. X refers to
    // no object and keeps its place with an empty name and an empty Lab entry, so the lists stay
    // aligned.
    EXPECT_EQ(texts, (std::vector<std::string>{"Half", "Solid", ""}));
    CXFValueList values;
    EXPECT_EQ(file.GetLabValues(values), 0);
    EXPECT_EQ(values, (CXFValueList{{70, 30, 40}, {50, 60, 70}, {}}));
    EXPECT_EQ(file.GetSpotColorDeviceValues(values), 0);
    // Four process channels at zero are followed by the spot tint as a fraction: level 50 gives
    // 0.5. X has a value here because the level belongs to the measurement, not to the object.
    EXPECT_EQ(values, (CXFValueList{{0, 0, 0, 0, 0.5}, {0, 0, 0, 0, 1.0}, {0, 0, 0, 0, 0.2}}));
    std::string name;
    EXPECT_EQ(file.GetSpotColorName(name), 0);
    EXPECT_EQ(name, "Orange 021");
    // Converting the same document fails, as three measurements meet just two objects with Lab
    // values.
    EXPECT_EQ(ConversionError(Doc(LabObject("A", "Solid", "50 60 70") +
                                      LabObject("B", "Half", "70 30 40"),
                                  "", custom)),
              "Invalid Number of measurements");
}

TEST(CxFFile, SpectraAreResampledToTheTenNanometreGrid) {
    // Gives the wavelengths themselves as sample values: 380, 10 and 36 make "380 390 ... 730 ".
    auto spectrum = [](int first, int step, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::to_string(first + step * i) + " ";
        return text;
    };
    // The start can stand in the colour specification or, through ownStart, on the spectrum
    // itself. Empty strings give empty attributes, which is how the case without a range is made.
    auto doc = [](const std::string& start, const std::string& step, const std::string& values,
                  const std::string& ownStart = "") {
        std::string spec = "<ColorSpecification Id='s'><MeasurementSpec><WavelengthRange StartWL='" +
                           start + "' Increment='" + step + "'/></MeasurementSpec></ColorSpecification>";
        std::string own = ownStart.empty() ? "" : " StartWL='" + ownStart + "'";
        return Doc("<Object Id='1'><ColorValues><ReflectanceSpectrum ColorSpecification='s'" + own +
                       ">" + values + "</ReflectanceSpectrum></ColorValues></Object>",
                   spec);
    };
    // Outside the measured range the nearest end value is repeated, so data from 400 to 700 gives
    // 400 at 380 and 700 at 730. With a step of 20, the value at 410 is halfway between 400 and
    // 420. Samples below 380 are dropped.
    struct Case {
        const char* what;
        std::string text;
        int32_t status;
        double at380, at400, at410, at730;
    };
    // Sample values equal their wavelength, so a correct grid gives w at w.
    const Case cases[] = {
        {"10 nm from 380", doc("380", "10", spectrum(380, 10, 36)), 0, 380, 400, 410, 730},
        {"10 nm from 400", doc("400", "10", spectrum(400, 10, 31)), 0, 400, 400, 410, 700},
        {"5 nm from 380", doc("380", "5", spectrum(380, 5, 71)), 0, 380, 400, 410, 730},
        {"20 nm from 400", doc("400", "20", spectrum(400, 20, 16)), 0, 400, 400, 410, 700},
        {"10 nm from 360", doc("360", "10", spectrum(360, 10, 38)), 0, 380, 400, 410, 730},
        {"own StartWL", doc("", "10", spectrum(390, 10, 35), "390"), 0, 390, 400, 410, 730},
        {"no range", doc("", "", spectrum(380, 10, 36)), 0, 380, 400, 410, 730},
        {"step too small", doc("380", "0.01", spectrum(380, 10, 36)), 27, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CXFFile file;
        // Parsing accepts the step of 0.01 as well; the refusal comes from GetSpectrumValues, with
        // status 27.
        ASSERT_EQ(ParseText(file, c.text), 0) << c.what;
        CXFValueList values;
        double start = 0, step = 0;
        ASSERT_EQ(file.GetSpectrumValues(values, start, step), c.status) << c.what;
        if (c.status != 0) continue;
        ASSERT_EQ(values.size(), 1u);
        ASSERT_EQ(values[0].size(), 36u) << c.what;
        // The index is (wavelength - 380) / 10, so 0, 2, 3 and 35 stand for 380, 400, 410 and 730
        // nm.
        EXPECT_DOUBLE_EQ(values[0][0], c.at380) << c.what;
        EXPECT_DOUBLE_EQ(values[0][2], c.at400) << c.what;
        EXPECT_DOUBLE_EQ(values[0][3], c.at410) << c.what;
        EXPECT_DOUBLE_EQ(values[0][35], c.at730) << c.what;
    }
    EXPECT_EQ(ConversionError(doc("380", "0.01", spectrum(380, 10, 36))),
              "Unsupported spectral wavelength range");
}

// A number of the file that is not finite, or too large for a double, makes
// the file unreadable (27), in a spectrum as in a Lab value, wherever it
// stands; the same file with a finite number there reads.
TEST(CxFFile, NumbersThatAreNotFiniteMakeTheFileUnreadable) {
    // Puts word at position at among 36 values that otherwise rise from 0.20 to 0.55, with the
    // start given on the spectrum itself.
    const auto spectrum = [](int at, const std::string& word) {
        std::string values;
        for (int i = 0; i < 36; ++i) values += (i == at ? word : std::to_string(0.2 + 0.01 * i)) + " ";
        return Doc("<Object Id='1' Name='p'><ColorValues><ReflectanceSpectrum StartWL='380'>" + values +
                   "</ReflectanceSpectrum></ColorValues></Object>");
    };
    const auto lab = [](const std::string& word) {
        return Doc("<Object Id='1' Name='p'><ColorValues><ColorCIELab><L>" + word +
                   "</L><A>1</A><B>2</B></ColorCIELab></ColorValues></Object>");
    };
    // The lambdas hold a reference to spectrum, which therefore has to be declared before this
    // list and outlive it.
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> places = {
        {"first spectral value", [&](const std::string& w) { return spectrum(0, w); }},
        {"middle spectral value", [&](const std::string& w) { return spectrum(17, w); }},
        {"last spectral value", [&](const std::string& w) { return spectrum(35, w); }},
        {"L*", lab},
    };
    for (const auto& [what, text] : places) {
        {
            // The control: the same document with 0.5 in the same place parses, so a 27 below can
            // come from the word alone.
            CXFFile file;
            EXPECT_EQ(ParseText(file, text("0.5")), 0) << what;
        }
        // 1e999 is well-formed but exceeds the largest double, about 1.8e308, and is treated like
        // a written infinity.
        for (const char* word : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e999", "-1e999"}) {
            CXFFile file;
            EXPECT_EQ(ParseText(file, text(word)), 27) << what << " " << word;
        }
    }
    // Through a file too.
    CXFFile loaded;
    const std::string path = TempFile("not_finite.cxf", spectrum(5, "nan"));
    EXPECT_EQ(loaded.Load(qvPath(path)), 27);
    std::remove(path.c_str());
}

TEST(CxFReader, ConversionTextAndErrors) {
    const std::string two =
        "<Object Id='a' Name='First'><DeviceColorValues><ColorCMYK><Cyan>10</Cyan>"
        "<Magenta>20</Magenta><Yellow>30</Yellow><Black>40</Black></ColorCMYK></DeviceColorValues>"
        "<ColorValues><ColorCIELab><L>50</L><A>1</A><B>-2</B></ColorCIELab></ColorValues></Object>"
        "<Object Id='b' Name='Second one'><DeviceColorValues><ColorCMYK><Cyan>0</Cyan>"
        "<Magenta>100</Magenta><Yellow>0</Yellow><Black>0</Black></ColorCMYK></DeviceColorValues>"
        "<ColorValues><ColorCIELab><L>48</L><A>70.5</A><B>-3</B></ColorCIELab></ColorValues></Object>";
    const std::string text = ConvertOf(Doc(two));
    // The comparison starts here because the header lines before it are covered by other tests.
    const size_t data = text.find("NUMBER_OF_FIELDS");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(text.substr(data),
              "NUMBER_OF_FIELDS\t9\nBEGIN_DATA_FORMAT\n"
              "SAMPLE\tSAMPLE_ID\tCYAN\tMAGENTA\tYELLOW\tBLACK\tLAB_L\tLAB_A\tLAB_B\n"
              "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n"
              "\"a\"\t\"First\"\t10.000000\t20.000000\t30.000000\t40.000000\t50.000000\t1.000000\t-2.000000\n"
              "\"b\"\t\"Second one\"\t0.000000\t100.000000\t0.000000\t0.000000\t48.000000\t70.500000\t-3.000000\n"
              "END_DATA\n");

    const std::string noDevice = "<Object Id='c' Name='C'><ColorValues><ColorCIELab><L>1</L><A>2</A>"
                                 "<B>3</B></ColorCIELab></ColorValues></Object>";
    // Three device values against four in the CMYK objects, so no single set of colorant fields
    // fits the rows.
    const std::string rgb = "<Object Id='r' Name='R'><DeviceColorValues><ColorRGB><Red>1</Red>"
                            "<Green>2</Green><Blue>3</Blue></ColorRGB></DeviceColorValues>"
                            "<ColorValues><ColorCIELab><L>1</L><A>2</A><B>3</B></ColorCIELab>"
                            "</ColorValues></Object>";
    struct Case {
        const char* what;
        std::string doc;
        const char* error;
    };
    // Each object needs Lab values or a spectrum, and device values have to agree in number. An
    // object without device values is no error, so the last case expects an empty message.
    const Case cases[] = {
        {"no objects", Doc(""), "Invalid Number of measurements"},
        {"one object without Lab", Doc(two + "<Object Id='z'/>"), "Invalid Number of measurements"},
        {"device values of another size", Doc(two + rgb), "Invalid Number of measurements"},
        {"short spectrum", Doc("<Object Id='s'><ColorValues><ReflectanceSpectrum>1 2</ReflectanceSpectrum>"
                               "</ColorValues></Object><Object Id='t'><ColorValues><ReflectanceSpectrum>"
                               "</ReflectanceSpectrum></ColorValues></Object>"),
         "Invalid SpectrumSize"},
        {"one object without device values", Doc(two + noDevice), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ConversionError(c.doc), c.error) << c.what;

    // When one object has no device values, no colorant fields are written.
    const std::string mixed = ConvertOf(Doc(two + noDevice));
    // Dropping the colorant columns for the whole table keeps the rows equally long; the device
    // values that two of the objects do have are lost.
    EXPECT_NE(mixed.find("SAMPLE\tSAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\n"), std::string::npos);
}

TEST(CxFReader, CraftedTextsCannotInjectChartLines) {
    auto object = [](const std::string& id, const std::string& name, int value) {
        const std::string v = std::to_string(value);
        return "<Object Id='" + id + "' Name='" + name + "'><DeviceColorValues><ColorCMYK><Cyan>" + v +
               "</Cyan><Magenta>0</Magenta><Yellow>0</Yellow><Black>0</Black></ColorCMYK>"
               "</DeviceColorValues><ColorValues><ColorCIELab><L>" + v + "</L><A>1</A><B>2</B>"
               "</ColorCIELab></ColorValues></Object>";
    };
    // The XML parser turns the character references into real line ends and a tab, so the name
    // reaches the converter with lines that look like chart keywords.
    const std::string evil = "x&#10;END_DATA&#10;BEGIN_DATA&#9;\"q\" # c";
    const std::string doc = Doc(object("id 1", evil, 50) + object("2", "two words", 60) +
                                object("3", "", 70));
    const std::string text = ConvertOf(doc);
    // Line ends and the tab have become blanks and the inner quotes single ones, which leaves the
    // name as one quoted token on its row.
    EXPECT_NE(text.find("\"id 1\"\t\"x END_DATA BEGIN_DATA 'q' # c\"\t"), std::string::npos);
    qvCGATSReader reader;
    qvCountedPointer<qvChartData> chart;
    // Caught here so that a failure shows the text that could not be read.
    try {
        chart = reader.ReadChartDataFromString(text);
    } catch (const qvException& e) {
        FAIL() << e.GetMessage() << "\n" << text;
    }
    // If END_DATA inside the name had taken effect, the table would have been cut short before
    // three patches were read.
    ASSERT_EQ(chart->GetLabValues().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(chart->GetLabValues()[i].L, 50.0 + 10 * i);
        // The reader divides percent by 100, so the cyan values 50, 60 and 70 arrive as 0.5, 0.6
        // and 0.7.
        EXPECT_NEAR(chart->GetDeviceCoords()[i][0], (50.0 + 10 * i) / 100.0, 1e-12);
    }
    // The sample id comes from the object's name, not from its id "2", and keeps its quotes.
    EXPECT_EQ(chart->GetSampleIds()[1], "\"two words\"");
}

TEST(ChartReaderFactory, ReadsCxFAndCGATSAlike) {
    // CxF with spectra: a spectral chart with the fixture's device values and spectra.
    qvCountedPointer<qvChartData> chart = qvChartReaderFactory::ReadChartData(qvPath(kFixture));
    // The raw pointer does not own the chart and must not be used after chart is assigned again
    // further down.
    auto* spectral = dynamic_cast<qvSpectralChartData*>(chart.Get());
    ASSERT_NE(spectral, nullptr);
    ASSERT_EQ(chart->GetPatchCount(), 3u);
    EXPECT_EQ(chart->GetDeviceSpace().GetNumChannels(), 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(chart->GetDeviceCoords()[i][c], kCMYK[i][c] / 100.0, 1e-12) << i;
        }
        for (uint32_t k = 0; k < 36; ++k) {
            // The tolerance is wider than for the device values because the spectra pass through
            // CGATS text on the way.
            EXPECT_NEAR(spectral->GetSpectra()[i][k], FixtureSpectrum(static_cast<int>(i), k), 1e-6);
        }
    }

    // CxF without spectra: the Lab values come through unchanged.
    chart = qvChartReaderFactory::ReadChartData(qvPath(kFixtureLab));
    ASSERT_EQ(chart->GetLabValues().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(chart->GetLabValues()[i].L, kLab[i][0], 1e-6);
        EXPECT_NEAR(chart->GetLabValues()[i].a, kLab[i][1], 1e-6);
        EXPECT_NEAR(chart->GetLabValues()[i].b, kLab[i][2], 1e-6);
    }
    EXPECT_NE(chart->GetChartText()->find("#Converted from a CxF file\n"), std::string::npos);

    // The same data as a CGATS file gives the same chart.
    CXFFile file;
    ASSERT_EQ(file.Load(qvPath(kFixtureLab)), 0);
    std::string text;
    qvCxFReader().ConvertToCGATS(file, text);
    // The converted text goes through a .txt file to the CGATS reader. Both routes parse the same
    // numbers, so the comparisons below can be exact.
    qvCountedPointer<qvChartData> fromCgats =
        qvChartReaderFactory::ReadChartData(qvPath(TempFile("same.txt", text)));
    ASSERT_EQ(fromCgats->GetPatchCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fromCgats->GetDeviceCoords()[i], chart->GetDeviceCoords()[i]);
        EXPECT_EQ(fromCgats->GetLabValues()[i].L, chart->GetLabValues()[i].L);
    }

    // Density entry.
    qvCountedPointer<qvDensityChartData> density =
        qvChartReaderFactory::ReadDensityChartData(qvPath(kFixture), 1);
    // The fixture has no density values of its own, as the first test shows, and still gives a
    // density chart with one entry per patch.
    EXPECT_EQ(density->GetPatchCount(), 3u);
}

TEST(ChartReaderFactory, ChoosesTheReaderByTheFirstLine) {
    const std::string body = ReadAll(kFixtureLab);
    struct Case {
        const char* name;
        std::string content;
        bool cxf;
    };
    // A byte order mark before the declaration does not hide it. An empty first line does, even
    // though the XML follows directly after it, and the file goes to the CGATS reader.
    const Case cases[] = {
        {"decl.cxf", body, true},
        {"bom.cxf", "\xEF\xBB\xBF" + body, true},
        {"blankline.cxf", "\n" + body, false},
    };
    for (const Case& c : cases) {
        const std::string path = TempFile(c.name, c.content);
        if (c.cxf) {
            EXPECT_EQ(qvChartReaderFactory::ReadChartData(qvPath(path))->GetPatchCount(), 3u) << c.name;
        } else {
            // The CGATS reader finds no data format in it.
            try {
                qvChartReaderFactory::ReadChartData(qvPath(path));
                ADD_FAILURE() << c.name;
            } catch (const qvException& e) {
                EXPECT_EQ(e.GetCode(), 40003) << c.name;
            }
        }
    }

    const std::string missing = kDataDir + "missing.cxf";
    // Both entry points have to report a missing file in the same way.
    for (int entry = 0; entry < 2; ++entry) {
        try {
            if (entry == 0) {
                qvChartReaderFactory::ReadChartData(qvPath(missing));
            } else {
                qvChartReaderFactory::ReadDensityChartData(qvPath(missing), 1);
            }
            ADD_FAILURE();
        } catch (const qvFileNotFoundException& e) {
            // The code equals the status that Load returns for a missing file. The message is the
            // fixed text followed directly by the path, with no blank between.
            EXPECT_EQ(e.GetCode(), 16);
            EXPECT_EQ(e.GetMessage(), "File not found" + missing);
        }
    }

    // Blanks before the declaration select the CxF reader, whose parser refuses them.
    try {
        // The declaration is still on the first line, unlike in the case with the empty line, so
        // the CxF reader is chosen and the error is the XML parser's, not code 40003.
        qvChartReaderFactory::ReadChartData(qvPath(TempFile("spaces.cxf", "  " + body)));
        ADD_FAILURE();
    } catch (const AdvXMLParser::ParsingException& e) {
        EXPECT_EQ(e.GetErrorCode(), 25u);
    }

    // Malformed XML reaches the caller as the parser's exception.
    EXPECT_THROW(qvChartReaderFactory::ReadChartData(
                     qvPath(TempFile("broken.cxf", "<?xml version='1.0'?>\n<CxF><a></CxF>"))),
                 AdvXMLParser::ParsingException);
}
