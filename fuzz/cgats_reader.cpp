// Feeds arbitrary bytes to the CGATS chart, density and profile-text readers
// and to the header and data writers. Every failure must be an engine
// exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        qvCGATSReader reader;
        qvCountedPointer<qvChartData> chart = reader.ReadChartDataFromString(text);
        std::string header = reader.ExtractHeader(*chart->GetChartText());
        const std::string rewritten = header + reader.BuildCGATSDataString(chart.Get(), header);
        qvCGATSReader again;
        again.ReadChartDataFromString(rewritten);
    } catch (const qvException&) {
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
