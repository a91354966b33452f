// The writing side of the CGATS reader: header extraction, header comments,
// density standard names and the data part of a chart's text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "System/qvFileStream.h"
#include "Utilities/qvAtomicFile.h"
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
    // The name of the colorant itself, which the reader maps back to it.
    std::string name;
    if (!qvDeviceSpace::LookupColorant(space.GetColorant(channel), &name, nullptr)) {
        name = space.GetColorantName(channel);
    }
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// How a sample identifier is written so that the reader takes it back as
// the one token it is: as it is; or, for an identifier that opens a quote it
// never closes (which the reader ends at the line end), followed by a line
// end. An identifier that no token reproduces (empty, or with white space
// outside quotes) is written quoted, an empty one as the patch number.
struct WrittenIdentifier {
    std::string text;
    bool endsLine = false;
};

WrittenIdentifier WriteIdentifier(const std::string& id, uint32_t patch) {
    if (id.empty()) return {std::to_string(patch + 1), false};
    const char first = id.front();
    if (first == '"' && id.find_first_of("\r\n\"", 1) == std::string::npos) return {id, true};
    if (first == '"' ? id.size() >= 2 && id.find_first_of("\r\n\"", 1) == id.size() - 1
                     : first != '\v' && first != '\f' && id.find_first_of(" \t\r\n\"#") == std::string::npos) {
        return {id, false};
    }
    std::string quoted = "\"";
    for (char c : id) {
        if (c == '"') c = '\'';
        if (c == '\r' || c == '\n') c = ' ';
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return {quoted, false};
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
    // The reader takes Lab before XYZ and finds an RGB chart emissive from
    // its XYZ alone: an emissive chart without spectra is written with XYZ
    // only, so that it reads back emissive with its own XYZ.
    const bool writeLab = writeColorimetry && !(spectral == nullptr && chart->IsEmissive());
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
    if (writeColorimetry) fieldCount += writeLab ? 6 : 3;
    if (writeDensities) fieldCount += 4;
    if (writeSpectra) fieldCount += qvStdSpectrum::kNumSamples;

    // Device values go out at 0 to 255 for emissive charts and 0 to 100
    // otherwise. When the reader would take the written values for another
    // scale (all of them below 1 %, say), the scale is stated.
    const double deviceScale = chart->IsEmissive() ? 255.0 : 100.0;
    std::vector<double> channelMax(channels, 0.0);
    for (uint32_t i = 0; i < patches; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            channelMax[c] = std::max(channelMax[c], coords[i][c] * deviceScale);
        }
    }
    const double written = channelMax.empty() ? 0.0 : *std::max_element(channelMax.begin(), channelMax.end());
    const bool guessed = deviceScale == 100.0 ? written > 1.0 && written <= 100.0
                                              : written > 100.0 && FitsEightBits(channelMax);

    // Spectra go out as the reader takes them back: in percent when it would
    // divide them by 100 (more samples above 20 than patches), and as
    // densities when it would take them for densities (a chart other than
    // RGB whose heavy patches outshine its paper).
    double spectralScale = 1.0;
    bool spectralDensities = false;
    // A sample of 0 goes out as a density of 400, which reads back as 0.
    auto asDensity = [](double v) { return v > 0.0 ? std::min(-std::log10(v), 400.0) : 400.0; };
    if (writeSpectra) {
        const std::vector<qvStdSpectrum>& spectra = spectral->GetSpectra();
        spectralDensities = space.GetICCDeviceSpace() != 0x52474220u &&  // 'RGB '
                            HeavyPatchesOutshinePaper(coords, spectra);
        uint64_t above20 = 0;
        for (uint32_t i = 0; i < patches; ++i) {
            for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) {
                const double v = spectralDensities ? asDensity(spectra[i][k]) : spectra[i][k];
                if (v > 20.0) ++above20;
            }
        }
        if (above20 > patches) spectralScale = 100.0;
    }

    // An identifier the reader would take for the end of the data goes last
    // in its row, where it cannot.
    bool identifierLast = false;
    for (uint32_t i = 0; i < patches; ++i) identifierLast |= chart->GetSampleId(i) == "END_DATA";

    std::string out;
    if (!guessed && patches > 0) {
        RemoveTokenLines(header, kScaleKeyword);
        out += std::string(kScaleKeyword) + (deviceScale == 100.0 ? "\t100\n" : "\t255\n");
    }
    if (spectral != nullptr || density != nullptr) {
        RemoveTokenLines(header, "#DensityStandard");
        out += "#DensityStandard\t";
        out += DensityStandardName(density->GetDensityStandard());
        out += "\n";
    }
    out += "NUMBER_OF_FIELDS\t" + std::to_string(fieldCount) + "\n";
    out += "BEGIN_DATA_FORMAT\n";
    std::string names;
    for (uint32_t c = 0; c < channels; ++c) names += "\t" + ColorantFieldName(space, c);
    if (writeColorimetry) {
        for (int i = 0; i < (writeLab ? 6 : 3); ++i) names += std::string("\t") + kMeasurementFieldNames[i];
    }
    if (writeDensities) {
        for (int i = 6; i < 10; ++i) names += std::string("\t") + kMeasurementFieldNames[i];
    }
    if (writeSpectra) {
        for (uint32_t w = 380; w <= 730; w += 10) names += "\t" + std::to_string(w) + "_NM";
    }
    out += identifierLast ? names.substr(1) + "\tSAMPLE_ID" : "SAMPLE_ID" + names;
    out += "\nEND_DATA_FORMAT\n";
    out += "NUMBER_OF_SETS\t" + std::to_string(patches) + "\n";
    out += "BEGIN_DATA\n";
    for (uint32_t i = 0; i < patches; ++i) {
        const WrittenIdentifier id = WriteIdentifier(chart->GetSampleId(i), i);
        // The separator in front of the next value.
        char separator = identifierLast ? '\0' : '\t';
        if (!identifierLast) {
            out += id.text;
            if (id.endsLine) separator = '\n';
        }
        auto value = [&out, &separator](double v) {
            if (separator != '\0') out.push_back(separator);
            separator = '\t';
            AppendNumber(out, v);
        };
        for (uint32_t c = 0; c < channels; ++c) value(coords[i][c] * deviceScale);
        if (writeColorimetry) {
            const qvXYZ& xyz = colorimetric->GetXYZValues()[i];
            const qvLabTriple& lab = colorimetric->GetLabValues()[i];
            for (double v : {xyz.x, xyz.y, xyz.z}) value(v);
            if (writeLab) {
                for (double v : {lab.L, lab.a, lab.b}) value(v);
            }
        }
        if (writeDensities) {
            const qvDensity& d = density->GetDensities()[i];
            for (uint32_t k = 0; k < 4; ++k) value(d[k]);
        }
        if (writeSpectra) {
            const qvStdSpectrum& sp = spectral->GetSpectra()[i];
            for (uint32_t k = 0; k < sp.GetNumSamples(); ++k) {
                value((spectralDensities ? asDensity(sp[k]) : sp[k]) * spectralScale);
            }
        }
        if (identifierLast) {
            if (separator != '\0') out.push_back('\t');
            out += id.text;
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
        // are written in a text built from the chart itself.
        std::string header = "CGATS.5\n";
        qvCGATSReader builder;
        const std::string data = builder.BuildCGATSDataString(&chart, header);
        rebuilt = header + data;
    }
    const std::string& written = rebuilt.empty() ? *text : rebuilt;
    if (path.GetType() == eSpecial) {
        // A device or pipe is written in place.
        qvStreamPtr stream = qvFileStream::Open(path, 1, 0);
        stream->Write(written);
        stream->Close();
        return;
    }
    qvWriteFileAtomically(path.GetString(), [&](const qvStreamPtr& stream) {
        stream->Write(written);
        return 0;
    });
}

namespace {

// Six significant digits of the largest component carry every component
// (relative tolerance 1e-5).
bool AgreeToSixDigits(const double* a, const double* b, size_t count, double tolerance = 1e-5) {
    double largest = 0.0;
    for (size_t i = 0; i < count; ++i) largest = std::max({largest, std::fabs(a[i]), std::fabs(b[i])});
    for (size_t i = 0; i < count; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= tolerance * largest + 1e-12)) return false;
    }
    return true;
}

std::string PatchText(const char* what, size_t patch) {
    return std::string(what) + " of patch " + std::to_string(patch + 1);
}

}  // namespace

std::string qvCGATSReader::ChartDifference(const qvChartData& first, const qvChartData& second) {
    const auto* firstSpectral = dynamic_cast<const qvSpectralChartData*>(&first);
    const auto* secondSpectral = dynamic_cast<const qvSpectralChartData*>(&second);
    if ((firstSpectral == nullptr) != (secondSpectral == nullptr)) return "spectral kind";
    if (first.GetPatchCount() != second.GetPatchCount()) {
        return "patch count " + std::to_string(first.GetPatchCount()) + " against " +
               std::to_string(second.GetPatchCount());
    }
    const qvDeviceSpace& space = first.GetDeviceSpace();
    if (space.GetNumChannels() != second.GetDeviceSpace().GetNumChannels()) return "channel count";
    if (space.GetColorants() != second.GetDeviceSpace().GetColorants()) return "colorants";
    for (uint32_t c = 0; c < space.GetNumChannels(); ++c) {
        if (space.GetColorantName(c) != second.GetDeviceSpace().GetColorantName(c)) return "colorant names";
    }
    if (first.IsEmissive() != second.IsEmissive()) return "emissive flag";
    const uint32_t channels = space.GetNumChannels();
    for (uint32_t i = 0; i < first.GetPatchCount(); ++i) {
        if (first.GetSampleId(i) != second.GetSampleId(i)) return PatchText("sample id", i);
        const qvDeviceCoord& a = first.GetDeviceCoords()[i];
        const qvDeviceCoord& b = second.GetDeviceCoords()[i];
        if (a.GetNumChannels() < channels || b.GetNumChannels() < channels) return PatchText("channels", i);
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = a[c];
            const double y = b[c];
            if (!AgreeToSixDigits(&x, &y, 1)) return PatchText("device value", i);
        }
        // A patch's XYZ or Lab triple: both charts have it, or neither. The
        // measurement a chart is read from travels with six digits; the
        // other is computed from it, which can cost a digit (Y from an L* of
        // six digits): one of the two agrees to six digits, both to five.
        auto triples = [i](const auto& one, const auto& other, auto components, double tolerance) {
            if (i >= one.size() && i >= other.size()) return true;
            if (i >= one.size() || i >= other.size()) return false;
            const std::array<double, 3> x = components(one[i]);
            const std::array<double, 3> y = components(other[i]);
            return AgreeToSixDigits(x.data(), y.data(), 3, tolerance);
        };
        auto xyz = [](const qvXYZ& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
        auto lab = [](const qvLabTriple& v) { return std::array<double, 3>{v.L, v.a, v.b}; };
        if (!triples(first.GetXYZValues(), second.GetXYZValues(), xyz, 1e-4)) return PatchText("XYZ", i);
        if (!triples(first.GetLabValues(), second.GetLabValues(), lab, 1e-4)) return PatchText("Lab", i);
        if (!triples(first.GetXYZValues(), second.GetXYZValues(), xyz, 1e-5) &&
            !triples(first.GetLabValues(), second.GetLabValues(), lab, 1e-5)) {
            return PatchText("colorimetry", i);
        }
        if (firstSpectral != nullptr) {
            const auto& s = firstSpectral->GetSpectra();
            const auto& t = secondSpectral->GetSpectra();
            if (i >= s.size() || i >= t.size()) return PatchText("spectrum", i);
            double x[qvStdSpectrum::kNumSamples];
            double y[qvStdSpectrum::kNumSamples];
            for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) {
                x[k] = s[i][k];
                y[k] = t[i][k];
            }
            if (!AgreeToSixDigits(x, y, qvStdSpectrum::kNumSamples)) return PatchText("spectrum", i);
        }
    }
    return std::string();
}
