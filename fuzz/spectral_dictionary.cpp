// Dictionary text handed to the layered spectral reflectance model ("srmx")
// and to the spectral primary ("spri"). A malformed dictionary must be
// refused with an engine exception, a primary that refuses one must stay as
// it was, and whatever loads must predict finite-or-not spectra without a
// crash and save, load and save again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SpectralModels/qvSpectralPrimary.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

namespace {

std::string SpectralFuzzText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    d.Save(stream);
    qvMemoryHandlePtr handle = stream->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

void SpectralFuzzReflectance(const qvDictionary& d) {
    qvCountedPointer<qvSpectralReflectanceModel> model;
    try {
        model = qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(d));
    } catch (const qvException&) {
        return;
    }
    const uint32_t n = model->GetNumChannels();
    qvDeviceCoord coord(n);
    for (uint32_t mask = 0; mask < (2u << n) && mask < 64; ++mask) {
        for (uint32_t c = 0; c < n; ++c) coord[c] = (mask >> c) & 1u ? 0.5 : 0.0;
        model->ComputeSpectrum(coord);
        model->ComputeLaydownSpectrum(static_cast<uint16_t>(mask));
    }
    // Saving writes n 2^n correction curves: only small models go round.
    if (n > 5) return;
    qvDictionary saved;
    model->Save(saved);
    const qvSpectralReflectanceModel again(saved);
    qvDictionary resaved;
    again.Save(resaved);
    if (SpectralFuzzText(saved) != SpectralFuzzText(resaved)) std::abort();
    model->Clone()->ComputeSpectrum(coord);
}

void SpectralFuzzPrimary(const qvDictionary& d) {
    qvSpectralPrimary primary;
    qvDictionary before;
    primary.Save(before);
    try {
        primary.Load(d);
    } catch (const qvException&) {
        qvDictionary after;
        primary.Save(after);
        // A refused dictionary changes nothing.
        if (SpectralFuzzText(before) != SpectralFuzzText(after)) std::abort();
        return;
    }
    for (double a : {-0.5, 0.0, 0.25, 0.5, 1.0, 1.2, 2.0}) primary.ComputeSpectrum(a);
    qvDictionary saved;
    primary.Save(saved);
    qvSpectralPrimary again;
    again.Load(saved);
    qvDictionary resaved;
    again.Save(resaved);
    if (SpectralFuzzText(saved) != SpectralFuzzText(resaved)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvDictionary d;
    if (d.Load(stream) != 0) return 0;
    SpectralFuzzReflectance(d);
    SpectralFuzzPrimary(d);
    return 0;
}
