// Dictionary text, as read from a saved model file, handed to the forward
// model, connector, transformation, visual-correction and one-dimensional
// function factories and to the curve and sub-space transformations
// (lookup-table, transformed and display models, device links, chains, ink
// transformations, correction, hue-warp and tone-scale connectors and the
// restricted-gamut transformation included); whatever is restored
// is evaluated, saved and copied. Every outcome must be an object or an engine exception,
// never a crash, a hang or a read past a list.
#include <cstdint>
#include <string>

#include "Connectors/qvConnectorFactory.h"
#include "Connectors/qvHueWarpConnector.h"
#include "Connectors/qvROMMTonescaleAdjustConnector.h"
#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvRestrictedGamutTransform.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "Interpolation/qv1DFunctionFactory.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

namespace {

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const qvException&) {
    }
}

void Exercise(qvForwardModel& model) {
    const uint32_t n = model.GetNumChannels();
    if (n > 64) return;
    qvDeviceCoord d(n);
    qvLabTriple lab;
    qvXYZ xyz;
    for (int k = 0; k <= 4; ++k) {
        for (uint32_t c = 0; c < n; ++c) d[c] = k / 4.0;
        model.Evaluate(d, lab);
        model.EvaluateXYZ(d, xyz);
    }
    qvDictionary saved;
    model.Save(saved);
    model.Clone()->Evaluate(d, lab);
}

void Exercise(qvDeviceCoordTransformation& t) {
    const uint32_t in = t.inputDeviceSpace.GetNumChannels();
    const uint32_t out = t.outputDeviceSpace.GetNumChannels();
    if (in > 64 || out > 64) return;
    qvDeviceCoord a(in), b(out);
    for (uint32_t c = 0; c < in; ++c) a[c] = 0.5;
    t.DeviceToDevice(a, b);
    qvDeviceCoord positions(out);
    for (uint32_t c = 0; c < out; ++c) positions[c] = 0.25;
    Guarded([&] { t.InvertDiscontinuities(positions); });
    qvDictionary saved;
    t.Save(saved);
    t.CloneReference();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvDictionary d;
    if (d.Load(stream) != 0) return 0;
    Guarded([&] {
        qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromDictionary(d);
        Exercise(*model);
    });
    Guarded([&] {
        qvCountedPointer<qvConnector> connector = qvConnectorFactory::CreateFromDictionary(d);
        qvLabTriple out;
        connector->Convert(qvDeviceCoord(0), {50, 10, -10}, out);
        qvXYZ xyz;
        connector->ConvertXYZ(qvDeviceCoord(0), qvXYZ(40, 50, 60), xyz);
        qvDictionary saved;
        connector->Save(saved);
        connector->CloneReference();
    });
    Guarded([&] {
        qvVisualCorrectionPtr correction = qvVisualCorrectionFactory::CreateVisualCorrection(d);
        for (const qvLabTriple& lab : {qvLabTriple{50, 10, -10}, qvLabTriple{70, 150, 60}}) {
            correction->InverseCorrect(correction->Correct(lab));
        }
        qvDictionary saved;
        correction->Write(saved);
        correction->Clone();
    });
    Guarded([&] {
        qvCountedPointer<qv1DFunction> f = qv1DFunctionFactory::CreateFromDictionary(d);
        for (double x : {-0.5, 0.0, 0.3, 1.0, 2.0}) f->Evaluate(x);
    });
    Guarded([&] {
        qvDeviceCoordTransformationPtr t = qvCoordinateTransformationFactory::CreateFromDictionary(d);
        Exercise(*t);
    });
    Guarded([&] {
        qvCurveDeviceCoordTransformation t(d);
        Exercise(t);
    });
    Guarded([&] {
        qvSubCoordTransformation t(d);
        Exercise(t);
    });
    // Classes no factory restores: the hue-warp and tone-scale connectors and
    // the restricted-gamut transformation.
    Guarded([&] {
        qvHueWarpConnector c(d);
        qvLabTriple out;
        c.Convert(qvDeviceCoord(0), {50, 10, -10}, out);
        qvDictionary saved;
        c.Save(saved);
    });
    Guarded([&] {
        qvROMMTonescaleAdjustConnector c;
        c.Load(d);
        qvLabTriple out;
        c.Convert(qvDeviceCoord(0), {50, 10, -10}, out);
        qvDictionary saved;
        c.Save(saved);
    });
    Guarded([&] {
        qvRestrictedGamutTransform t(d);
        Exercise(t);
    });
    return 0;
}
