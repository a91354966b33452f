// The CxF chart reader: CxF model to CGATS text, read by the CGATS reader.
#include "ChartReaders/qvCxFReader.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

// Shared by the missing-id check and every list whose entry count differs from the number of ids.
const char* const kInvalidCount = "Invalid Number of measurements";
const char* const kInvalidSpectrum = "Invalid SpectrumSize";

[[noreturn]] void FailCxF(const char* message) {
    throw qvArgumentInvalidException(message, QV_HERE);
}

// Every entry must hold exactly size values, so that no row shifts columns
// or is read past its end.
void CheckEntries(const CXFValueList& values, size_t count, size_t size, const char* message) {
    if (values.size() != count) FailCxF(kInvalidCount);
    for (const std::vector<double>& entry : values) {
        if (entry.size() != size) FailCxF(message);
    }
}

// The decimal sign is a point whatever the locale, because to_chars ignores it. The largest double
// has 309 digits before the point, so with sign, point and six decimals it needs 317 characters
// and fits the buffer. A failed conversion still writes a value, which keeps the row's column
// count.
void AppendFixed(std::string& text, double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    text.push_back('\t');
    if (result.ec == std::errc()) {
        text.append(buffer, result.ptr);
    } else {
        text.append("0.000000");
    }
}

// A quoted CGATS value that cannot end early or break the line.
std::string Quoted(const std::string& text) { return "\"" + qvCxFSanitise(text) + "\""; }

// A colorant name as a field name: upper case, one token.
std::string FieldName(const std::string& name) {
    std::string field = name;
    for (char& ch : field) {
        // Unsigned, so that bytes from 128 up are not negative and thus not taken for control
        // characters; they pass unchanged. "Light Cyan" becomes LIGHT_CYAN.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') {
            ch = static_cast<char>(c - 'a' + 'A');
        } else if (c <= 32 || c == 127 || c == '"' || c == '#') {
            ch = '_';
        }
    }
    return field;
}

}  // namespace

qvCxFReader::~qvCxFReader() = default;

// All lists are fetched and checked against the number of ids before the first write. The column
// order is fixed twice, in the format line and in the row loop: id, name, device, density, XYZ,
// Lab, spectra. A change to one must be made in the other, or values land under the wrong field.
void qvCxFReader::ConvertToCGATS(const CXFFile& file, std::string& text) const {
    std::vector<std::string> ids;
    file.GetObjectIds(ids);
    const size_t n = ids.size();
    if (n < 1) FailCxF(kInvalidCount);
    std::vector<std::string> names;
    file.GetObjectNames(names);
    if (names.size() != n) FailCxF(kInvalidCount);

    std::vector<std::string> colorants;
    if (file.GetColorantNames(colorants) != 0) colorants.clear();
    CXFValueList device;
    const bool hasDevice = file.GetDeviceValues(device) == 0;
    // Names and device values are kept only together. Without values the names go, so no field is
    // declared that the rows do not fill; without names the entries must be empty to pass the next
    // check.
    if (!hasDevice) colorants.clear();
    if (hasDevice) CheckEntries(device, n, colorants.size(), kInvalidCount);

    CXFValueList spectra;
    double startWL = 380.0;
    double increment = 10.0;
    const int32_t spectralStatus = file.GetSpectrumValues(spectra, startWL, increment);
    // Status 27 refuses the file, 0 gives spectra, and any other status just leaves the spectral
    // columns out.
    if (spectralStatus == 27) FailCxF("Unsupported spectral wavelength range");
    const bool hasSpectra = spectralStatus == 0;
    if (hasSpectra) {
        // From 380 in steps of 10, 36 values end at 730; any other start calls for 30. The first
        // entry is measured before the count is checked, so a wrong length there is reported as a
        // spectrum error even when the count is wrong too.
        const size_t expected = startWL == 380.0 ? 36 : 30;
        if (spectra.front().size() != expected) FailCxF(kInvalidSpectrum);
        CheckEntries(spectra, n, expected, kInvalidSpectrum);
    }
    CXFValueList lab;
    const bool hasLab = file.GetLabValues(lab) == 0;
    if (hasLab) CheckEntries(lab, n, 3, kInvalidCount);
    CXFValueList xyz;
    const bool hasXYZ = file.GetXYZValues(xyz) == 0;
    if (hasXYZ) CheckEntries(xyz, n, 3, kInvalidCount);
    CXFValueList density;
    const bool hasDensity = file.GetDensityValues(density) == 0;
    if (hasDensity) CheckEntries(density, n, 4, kInvalidCount);

    file.GetEquivalentCGATSHeader(text);
    // Two for SAMPLE and SAMPLE_ID. Four colorants, Lab and 36 spectral values give 2 + 4 + 3 + 36
    // = 45 fields.
    size_t fieldCount = 2 + colorants.size();
    std::string format = "SAMPLE\tSAMPLE_ID";
    for (const std::string& colorant : colorants) format += "\t" + FieldName(colorant);
    if (hasDensity) {
        format += "\tD_VIS\tD_RED\tD_GREEN\tD_BLUE";
        fieldCount += 4;
    }
    if (hasXYZ) {
        format += "\tXYZ_X\tXYZ_Y\tXYZ_Z";
        fieldCount += 3;
    }
    if (hasLab) {
        format += "\tLAB_L\tLAB_A\tLAB_B";
        fieldCount += 3;
    }
    if (hasSpectra) {
        const long first = std::lround(startWL);
        for (size_t k = 0; k < spectra.front().size(); ++k) {
            format += "\tSPECTRAL_" + std::to_string(first + 10 * static_cast<long>(k));
        }
        fieldCount += spectra.front().size();
    }
    text += "NUMBER_OF_FIELDS\t" + std::to_string(fieldCount) + "\n";
    text += "BEGIN_DATA_FORMAT\n" + format;
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(n) + "\nBEGIN_DATA\n";
    for (size_t i = 0; i < n; ++i) {
        text += Quoted(ids[i]) + "\t" + Quoted(names[i]);
        if (hasDevice) {
            for (double v : device[i]) AppendFixed(text, v);
        }
        if (hasDensity) {
            for (double v : density[i]) AppendFixed(text, v);
        }
        if (hasXYZ) {
            for (double v : xyz[i]) AppendFixed(text, v);
        }
        if (hasLab) {
            for (double v : lab[i]) AppendFixed(text, v);
        }
        if (hasSpectra) {
            for (double v : spectra[i]) AppendFixed(text, v);
        }
        text += "\n";
    }
    text += "END_DATA\n";
}

qvCountedPointer<qvChartData> qvCxFReader::ReadChartData(const qvPath& path) {
    CXFFile file;
    file.Load(path);
    std::string text;
    ConvertToCGATS(file, text);
    qvCGATSReader reader;
    return reader.ReadChartDataFromString(text);
}

qvCountedPointer<qvDensityChartData> qvCxFReader::ReadDensityChartData(const qvPath& path,
                                                                       uint32_t densityStandard) {
    CXFFile file;
    file.Load(path);
    std::string text;
    ConvertToCGATS(file, text);
    qvCGATSReader reader;
    return reader.ReadDensityChartDataFromString(text, densityStandard);
}
