// Reads arbitrary bytes as a CxF document: the model is parsed, every query
// asked, the CGATS equivalent built and read by the CGATS reader. Parse errors
// and engine exceptions are expected; nothing may crash, hang or read out of
// bounds. The CGATS text made from a document reads back, or is refused for
// what the document holds (no colorants, no measurements, device values,
// densities or wavelengths the reader takes on no scale), never for its form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ChartReaders/qvCXFFile.h"
#include "ChartReaders/qvCxFReader.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::string buffer(reinterpret_cast<const char*>(data), size);
    buffer.push_back('\0');
    try {
        CXFFile file;
        if (file.Parse(buffer.data(), buffer.size()) != 0) return 0;
        std::vector<std::string> texts;
        std::string text;
        CXFValueList values;
        double start = 0.0;
        double step = 0.0;
        file.GetEquivalentCGATSHeader(text);
        file.GetObjectIds(texts);
        file.GetObjectNames(texts);
        file.GetQualityControlNames(texts);
        file.GetStandardRefs(texts);
        file.GetSpotInkObjectRefs(texts);
        file.GetColorantNames(texts);
        file.GetSpotColorName(text);
        file.GetSpotColorDeviceValues(values);
        file.GetDeviceValues(values);
        file.GetSpectrumValues(values, start, step);
        file.GetLabValues(values);
        file.GetXYZValues(values);
        file.GetDensityValues(values);
        std::string cgats;
        qvCxFReader().ConvertToCGATS(file, cgats);
        try {
            qvCGATSReader reader;
            reader.ReadChartDataFromString(cgats);
        } catch (const qvException& e) {
            const int32_t code = e.GetCode();
            const bool content = code == 29 || code == 40007 || code == 40009 || code == 40011 ||
                                 code == 40012 || code == 40014 ||
                                 e.GetMessage().find("Spectral density above 300") != std::string::npos;
            if (!content) {
                std::fprintf(stderr, "CGATS of the CxF does not read back: %d %s\n%s\n", code,
                             e.GetMessage().c_str(), cgats.c_str());
                std::abort();
            }
        }
    } catch (const AdvXMLParser::ParsingException&) {
    } catch (const qvException&) {
    }
    return 0;
}
