// Dictionary text taken as an adjustment request: checked, then
// applied to a two-channel spectral Neugebauer model (a copy per input) and
// to the same model behind a device transformation, and the adjusted model's
// parameters read back. Every outcome must be an adjusted model or an engine
// exception, never a crash, a hang or a read past a list.
#include <cmath>
#include <cstdint>

#include "CoordinateTransforms/qv1DTransformation.h"
#include "SpectralModels/qvAdjustableModelBuilder.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

namespace {

// Paper, two inks (a cyan-like and a magenta-like absorption) and their
// overprint, as Beer-Lambert layers on the paper.
const qvSpectralNeugebauerForwardModel& TwoChannelModel() {
    static const qvSpectralNeugebauerForwardModel model = [] {
        qvSpectralNeugebauerForwardModel m(qvDeviceSpace::GenericSpaces[1]);
        std::vector<qvStdSpectrum> primaries(4);
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            const double nm = 380.0 + 10.0 * j;
            const double paper = 0.88 - 0.1 * std::exp(-(nm - 380.0) / 30.0);
            const double first = std::exp(-2.2 * std::exp(-std::pow((nm - 640.0) / 60.0, 2.0)) - 0.1);
            const double second = std::exp(-2.0 * std::exp(-std::pow((nm - 540.0) / 45.0, 2.0)) - 0.1);
            primaries[0][j] = paper;
            primaries[1][j] = paper * second;
            primaries[2][j] = paper * first;
            primaries[3][j] = paper * first * second;
        }
        m.SetPrimaries(primaries);
        m.SetNFactor(1.8);
        return m;
    }();
    return model;
}

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const qvException&) {
    }
}

void Apply(const qvDictionary& request, qvCountedPointer<qvSpectralForwardModel> model) {
    Guarded([&] {
        qvAdjustableModelBuilder builder;
        builder.ModifyModel(request, model);
        int32_t type = 3;
        builder.GetModelParameters(model, {}, type);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvDictionary request;
    if (request.Load(stream) != 0) return 0;
    const uint32_t channels = 2;
    Guarded([&] { qvAdjustableModelBuilder::ValidateSpecification(channels, request); });
    const qvCountedPointer<qvSpectralForwardModel> model(new qvSpectralNeugebauerForwardModel(TwoChannelModel()));
    Apply(request, model);
    const qvDeviceCoordTransformationPtr curves(
        new qv1DTransformation(qvDeviceSpace::GenericSpaces[1], qvDeviceSpace::GenericSpaces[1]));
    Apply(request, qvCountedPointer<qvSpectralForwardModel>(new qvTransformedSpectralForwardModel(
                    curves, qvCountedPointer<qvSpectralForwardModel>(new qvSpectralNeugebauerForwardModel(
                                TwoChannelModel())))));
    return 0;
}
