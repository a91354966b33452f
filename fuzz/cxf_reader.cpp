// Reads arbitrary bytes as a CxF document: the model is parsed, every query
// asked, the CGATS equivalent built and read by the CGATS reader. Parse errors
// and engine exceptions are expected; nothing may crash, hang or read out of
// bounds. The CGATS text made from a document reads back, or is refused for
// what the document holds (no colorants, no measurements, device values,
// densities or wavelengths the reader takes on no scale), never for its form.
// A document either reader of one ink's measurements accepts also refits
// the magenta of a fixed CMYK model from it (solid, and opacity over black).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ChartReaders/qvCXFFile.h"
#include "ChartReaders/qvCxFReader.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

namespace {

// Paper and CMYK solids of simple shapes, black laid down last.
qvCountedPointer<qvSpectralReflectanceModel> CxFFuzzModel() {
    qvStdSpectrum paper(0.88);
    std::vector<qvStdSpectrum> solids(4, qvStdSpectrum(0.05));
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        solids[0][j] = j < 14 ? 0.6 : 0.06;
        solids[1][j] = j < 12 || j > 22 ? 0.7 : 0.05;
        solids[2][j] = j < 10 ? 0.06 : 0.8;
    }
    qvCountedPointer<qvSpectralReflectanceModel> model(new qvSpectralReflectanceModel(qvDeviceSpace(4)));
    model->SetPrimarySpectra(paper, solids);
    model->SetLaydownIndexToDevCoordIndex({0, 1, 2, 3, 4});
    return model;
}

void CxFFuzzRefit(const CXFFile& file) {
    static const qvCountedPointer<qvSpectralReflectanceModel> model = CxFFuzzModel();
    qvSpectralReflectanceModelBuilder builder;
    try {
        const qvCountedPointer<qvSpectralReflectanceModel> refit = builder.UpdateFromCxF(model, file, 1, false);
        if (!refit.IsEmpty() && refit->GetNumChannels() != 4) std::abort();
    } catch (const qvException&) {
    }
}

}  // namespace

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
        CxFFuzzRefit(file);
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
