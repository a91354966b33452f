// Feeds arbitrary bytes to the CGATS chart, density and profile-text readers
// and to the header and data writers. Every failure must be an engine
// exception, and a chart that reads must read back the same (patches,
// channels, colorants, sample identifiers, device values, colorimetry,
// emissive flag) from its own chart text, as a saved chart is written, and
// from its header followed by a freshly written data part.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

[[noreturn]] void CGATSFuzzFinding(const char* what, const std::string& detail, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n--- text ---\n%s\n", what, detail.c_str(), text.c_str());
    std::abort();
}

// Reads the text again; a refusal or another chart is a finding.
void CGATSFuzzReadsBack(const qvChartData& first, const std::string& text, const char* what) {
    qvCountedPointer<qvChartData> again;
    try {
        qvCGATSReader reader;
        again = reader.ReadChartDataFromString(text);
    } catch (const qvException& e) {
        CGATSFuzzFinding(what, "does not load: " + e.GetMessage(), text);
    }
    const std::string difference = qvCGATSReader::ChartDifference(first, *again);
    if (!difference.empty()) CGATSFuzzFinding(what, "loads another chart: " + difference, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qvCountedPointer<qvChartData> chart;
    try {
        qvCGATSReader reader;
        chart = reader.ReadChartDataFromString(text);
    } catch (const qvException&) {
    }
    if (!chart.IsEmpty()) {
        CGATSFuzzReadsBack(*chart, *chart->GetChartText(), "saved chart text");
        std::string rewritten;
        try {
            qvCGATSReader writer;
            std::string header = writer.ExtractHeader(*chart->GetChartText());
            const std::string part = writer.BuildCGATSDataString(chart.Get(), header);
            rewritten = header + part;
        } catch (const qvException& e) {
            CGATSFuzzFinding("rewritten chart", "cannot be written: " + e.GetMessage(), text);
        }
        CGATSFuzzReadsBack(*chart, rewritten, "rewritten chart");
    }
    try {
        qvCGATSReader reader;
        reader.ReadDensityChartDataFromString(text, size % 2 == 0 ? 0 : 3);
    } catch (const qvException&) {
    }
    try {
        const size_t half = size / 2;
        qvCGATSReader reader;
        reader.ReadChartDataFromDeviceAndCIEText(qvDeviceSpace::CMYKSpace, text.substr(0, half),
                                                 text.substr(half));
    } catch (const qvException&) {
    }
    return 0;
}
