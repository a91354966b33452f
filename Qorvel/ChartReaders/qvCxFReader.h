// Reading a CxF file as a chart: the file is loaded into a CXFFile, turned
// into equivalent CGATS text in memory and read by the CGATS reader, so CxF
// and CGATS files give the same chart objects.
#pragma once

#include <cstdint>
#include <string>

#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ChartReaders/qvCXFFile.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvPath.h"

class qvCxFReader {
public:
    qvCxFReader() = default;
    virtual ~qvCxFReader();

    qvCountedPointer<qvChartData> ReadChartData(const qvPath& path);
    qvCountedPointer<qvDensityChartData> ReadDensityChartData(const qvPath& path,
                                                              uint32_t densityStandard);

    // Replaces text with the CGATS text equivalent to the document. Raises
    // qvArgumentInvalidException ("Invalid Number of measurements", "Invalid
    // SpectrumSize", "Unsupported spectral wavelength range") before writing.
    void ConvertToCGATS(const CXFFile& file, std::string& text) const;
};
