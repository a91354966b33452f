// Choosing the reader of a chart file from its first line.
#include "ChartReaders/qvChartReaderFactory.h"

#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "ChartReaders/qvCxFReader.h"
#include "Utilities/qvException.h"
#include "Utilities/qvParseFile.h"

namespace {

// True when the first line of the file names an XML declaration.
bool IsCxFFile(const qvPath& path) {
    qvParseFile file(path);
    if (!file.HasStream()) {
        throw qvFileNotFoundException("File not found" + path.GetString(), QV_HERE);
    }
    std::string line;
    file.ReadLine(line);
    return line.find("<?xml") != std::string::npos;
}

}  // namespace

namespace qvChartReaderFactory {

qvCountedPointer<qvChartData> ReadChartData(const qvPath& path) {
    if (IsCxFFile(path)) {
        qvCxFReader reader;
        return reader.ReadChartData(path);
    }
    qvCGATSReader reader;
    return reader.ReadChartData(path);
}

qvCountedPointer<qvDensityChartData> ReadDensityChartData(const qvPath& path,
                                                          uint32_t densityStandard) {
    if (IsCxFFile(path)) {
        qvCxFReader reader;
        return reader.ReadDensityChartData(path, densityStandard);
    }
    qvCGATSReader reader;
    return reader.ReadDensityChartData(path, densityStandard);
}

}  // namespace qvChartReaderFactory
