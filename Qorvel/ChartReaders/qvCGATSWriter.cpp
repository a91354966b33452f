// The writing side of the CGATS reader: header extraction, header comments,
// density standard names and the data part of a chart's text.
#include <charconv>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "System/qvFileStream.h"
#include "Utilities/qvException.h"

namespace {

const char* const kMeasurementFieldNames[10] = {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L",  "LAB_A",
                                                "LAB_B", "D_RED", "D_GREEN", "D_BLUE", "D_VIS"};

// Six significant digits in general notation, C locale.
void AppendNumber(std::string& out, double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

std::string ColorantFieldName(const qvDeviceSpace& space, uint32_t channel) {
    switch (space.GetColorant(channel)) {
        case qvColorantCyan: return "CMYK_C";
        case qvColorantMagenta: return "CMYK_M";
        case qvColorantYellow: return "CMYK_Y";
        case qvColorantBlack: return "CMYK_K";
        default: break;
    }
    std::string name = space.GetColorantName(channel);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// True when the reader takes the identifier back as the one token it is.
bool ReadsBackAsOneToken(const std::string& id) {
    if (id.empty()) return false;
    if (id.front() == '"') {
        return id.size() >= 2 && id.back() == '"' &&
               id.find_first_of("\"\r\n", 1) == id.size() - 1;
    }
    return id.find_first_of(" \t\r\n\"#") == std::string::npos;
}

// Rows whose identifier would not read back as one token (an empty one above
// all, which would shift every later value by one field) get it quoted.
void QuoteIdentifiers(const qvChartBase& chart, std::string& data) {
    size_t at = data.find("\nBEGIN_DATA\n");
    if (at == std::string::npos) return;
    at += 12;
    for (uint32_t i = 0; i < chart.GetPatchCount() && at < data.size(); ++i) {
        const std::string& id = chart.GetSampleId(i);
        if (!ReadsBackAsOneToken(id)) {
            std::string quoted = "\"";
            for (char c : id) {
                if (c == '"') c = '\'';
                if (c == '\r' || c == '\n') c = ' ';
                quoted.push_back(c);
            }
            quoted.push_back('"');
            data.replace(at, id.size(), quoted);
        }
        at = data.find('\n', at);
        if (at == std::string::npos) return;
        ++at;
    }
}

[[noreturn]] void ThrowShortList() {
    throw qvArgumentOutOfRangeException("Chart list shorter than its patch count", QV_HERE);
}

}  // namespace

std::string qvCGATSReader::ExtractHeader(const std::string& text) {
    OpenFromString(text);
    std::string header;
    bool inFormat = false;
    bool written = false;
    uint64_t lastLine = 1;
    uint64_t line = 0;
    for (;;) {
        NextToken(line);
        const bool ended = InputEnded();
        // The last token of a text without a final line end is kept.
        if (ended && token.empty()) break;
        if (inFormat) {
            lastLine = line;
            if (token == "END_DATA_FORMAT") inFormat = false;
        } else if (token == "NUMBER_OF_FIELDS" || token == "NUMBER_OF_SETS") {
            if (ended) break;
            NextToken(line);
        } else if (token == "BEGIN_DATA_FORMAT") {
            inFormat = true;
        } else if (token == "BEGIN_DATA") {
            break;
        } else {
            if (line > lastLine) {
                header.append(line - lastLine, '\n');
            } else if (written) {
                header.push_back('\t');
            }
            header += token;
            written = true;
            lastLine = line;
        }
        if (InputEnded()) break;
    }
    header.push_back('\n');
    return header;
}

qvChartTextPtr qvCGATSReader::AddHeaderComment(const qvChartTextPtr& text,
                                               const std::string& comment) {
    if (text.IsEmpty()) return text;
    const std::string& source = *text;
    if (source.compare(0, 7, "ICCHDAT") == 0 || source.size() <= 100) return text;
    for (size_t i = 0; i + 1 < source.size(); ++i) {
        const char c = source[i];
        if (c != '\n' && c != '\r') continue;
        size_t endLength = 1;
        const char next = source[i + 1];
        if ((c == '\n' && next == '\r') || (c == '\r' && next == '\n')) endLength = 2;
        const std::string lineEnd = source.substr(i, endLength);
        std::string result = source.substr(0, i + endLength);
        result += "#";
        result += comment;
        result += lineEnd;
        result.append(source, i + endLength, std::string::npos);
        return qvChartTextPtr(new std::string(std::move(result)));
    }
    return text;
}

std::string qvCGATSReader::DensityStandardName(uint32_t standard) {
    switch (standard) {
        case 1: return "\"ISO Status  A\"";
        case 2: return "\"ISO Status E, DIN\"";
        case 3: return "\"ISO Status T, ANSI T\"";
        case 4: return "\"ISO Status E, DIN\"";
        case 5: return "\"ISO Status I / SPI, DIN NB\"";
        default: return "\"Unknown\"";
    }
}

std::string& qvCGATSReader::RemoveTokenLines(std::string& text, const std::string& tokenText) {
    if (tokenText.empty()) return text;
    for (size_t at = text.find(tokenText); at != std::string::npos; at = text.find(tokenText)) {
        const size_t lineEnd = text.find_first_of("\r\n", at + tokenText.size());
        if (lineEnd == std::string::npos) {
            text.erase(at, tokenText.size());
            continue;
        }
        const size_t nextLine = text.find_first_not_of("\r\n", lineEnd);
        if (nextLine == std::string::npos) {
            text.erase(at, lineEnd + 1 - at);
        } else {
            text.erase(at, nextLine - at);
        }
    }
    return text;
}

std::string qvCGATSReader::BuildCGATSDataString(const qvChartBase* chart, std::string& header) {
    if (chart == nullptr) {
        throw qvArgumentInvalidException("Called with NULL chart base in BuildCGATSDataString.",
                                         QV_HERE);
    }
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(chart);
    const auto* colorimetric = dynamic_cast<const qvChartData*>(chart);
    const auto* density = dynamic_cast<const qvDensityChartData*>(chart);
    const qvDeviceSpace& space = chart->GetDeviceSpace();
    const uint32_t channels = space.GetNumChannels();
    const uint32_t patches = chart->GetPatchCount();
    // Emissive charts carry no densities.
    const bool writeDensities = (spectral != nullptr || density != nullptr) && !chart->IsEmissive();
    const bool writeColorimetry = colorimetric != nullptr;
    const bool writeSpectra = spectral != nullptr;

    // Every list must cover the patches before anything is changed.
    const auto& coords = chart->GetDeviceCoords();
    if (coords.size() < patches) ThrowShortList();
    for (uint32_t i = 0; i < patches; ++i) {
        if (coords[i].GetNumChannels() < channels) ThrowShortList();
    }
    if (writeColorimetry && (colorimetric->GetXYZValues().size() < patches ||
                             colorimetric->GetLabValues().size() < patches)) {
        ThrowShortList();
    }
    if (writeDensities && density->GetDensities().size() < patches) ThrowShortList();
    if (writeSpectra && spectral->GetSpectra().size() < patches) ThrowShortList();

    uint32_t fieldCount = 1 + channels;
    if (writeColorimetry) fieldCount += 6;
    if (writeDensities) fieldCount += 4;
    if (writeSpectra) fieldCount += qvStdSpectrum::kNumSamples;

    std::string out;
    if (spectral != nullptr || density != nullptr) {
        RemoveTokenLines(header, "#DensityStandard");
        out += "#DensityStandard\t";
        out += DensityStandardName(density->GetDensityStandard());
        out += "\n";
    }
    out += "NUMBER_OF_FIELDS\t" + std::to_string(fieldCount) + "\n";
    out += "BEGIN_DATA_FORMAT\n";
    out += "SAMPLE_ID";
    for (uint32_t c = 0; c < channels; ++c) out += "\t" + ColorantFieldName(space, c);
    if (writeColorimetry) {
        for (int i = 0; i < 6; ++i) out += std::string("\t") + kMeasurementFieldNames[i];
    }
    if (writeDensities) {
        for (int i = 6; i < 10; ++i) out += std::string("\t") + kMeasurementFieldNames[i];
    }
    if (writeSpectra) {
        for (uint32_t w = 380; w <= 730; w += 10) out += "\t" + std::to_string(w) + "_NM";
    }
    out += "\nEND_DATA_FORMAT\n";
    out += "NUMBER_OF_SETS\t" + std::to_string(patches) + "\n";
    out += "BEGIN_DATA\n";
    const double deviceScale = chart->IsEmissive() ? 255.0 : 100.0;
    for (uint32_t i = 0; i < patches; ++i) {
        out += chart->GetSampleId(i);
        for (uint32_t c = 0; c < channels; ++c) {
            out.push_back('\t');
            AppendNumber(out, coords[i][c] * deviceScale);
        }
        if (writeColorimetry) {
            const qvXYZ& xyz = colorimetric->GetXYZValues()[i];
            const qvLabTriple& lab = colorimetric->GetLabValues()[i];
            for (double v : {xyz.x, xyz.y, xyz.z, lab.L, lab.a, lab.b}) {
                out.push_back('\t');
                AppendNumber(out, v);
            }
        }
        if (writeDensities) {
            const qvDensity& d = density->GetDensities()[i];
            for (uint32_t k = 0; k < 4; ++k) {
                out.push_back('\t');
                AppendNumber(out, d[k]);
            }
        }
        if (writeSpectra) {
            const qvStdSpectrum& s = spectral->GetSpectra()[i];
            for (uint32_t k = 0; k < s.GetNumSamples(); ++k) {
                out.push_back('\t');
                AppendNumber(out, s[k]);
            }
        }
        out.push_back('\n');
    }
    out += "END_DATA\n";
    return out;
}

void qvCGATSReader::SaveChartData(const qvChartBase& chart, const qvPath& path) {
    std::string rebuilt;
    const qvChartTextPtr& text = chart.GetChartText();
    if (text.IsEmpty() || text->empty()) {
        // Removing a patch empties the chart's text; the remaining patches
        // are written in a text built from the chart itself, with the scale
        // of the device values stated so that they read back as written.
        std::string header = std::string("CGATS.5\n") + kScaleKeyword + "\t" +
                             (chart.IsEmissive() ? "255" : "100") + "\n";
        qvCGATSReader builder;
        rebuilt = builder.BuildCGATSDataString(&chart, header);
        QuoteIdentifiers(chart, rebuilt);
        rebuilt.insert(0, header);
    }
    qvStreamPtr stream = qvFileStream::Open(path, 1, 0);
    stream->Write(rebuilt.empty() ? *text : rebuilt);
    stream->Close();
}
