// ICC profile bytes turned into forward models (the profile factory and the
// matrix/TRC and grey models) and into separators, which are then used.
// Every outcome must be an object or an engine exception, never a crash, a
// hang or a read past the data.
#include <cstdint>

#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvGrayTRCForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvGrayTRCSeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const qvException&) {
    }
}

void Use(qvForwardModel& model) {
    const uint32_t n = model.GetNumChannels();
    if (n > 16) return;
    qvDeviceCoord d(n);
    qvLabTriple lab;
    for (int k = 0; k <= 4; ++k) {
        for (uint32_t c = 0; c < n; ++c) d[c] = k / 4.0 - 0.1;
        model.Evaluate(d, lab);
    }
    model.Clone();
}

void Use(qvSeparator& separator, uint32_t channels) {
    qvDeviceCoord d(channels);
    const qvLabTriple targets[] = {{0, 0, 0}, {50, 20, -30}, {100, 0, 0}, {120, 90, 90}};
    for (const qvLabTriple& t : targets) separator.Separate(t, d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvICCProfilePtr profile;
    try {
        profile = qvICCProfile::Create(qvStreamPtr(stream), true);
    } catch (const qvException&) {
        return 0;
    }
    Guarded([&] { Use(*qvForwardModelFactory::CreateFromProfile(*profile)); });
    for (uint32_t intent = 0; intent <= 4; intent += 3) {
        Guarded([&] {
            qvMatrixTRCForwardModel m(*profile, intent);
            Use(m);
        });
        Guarded([&] {
            qvGrayTRCForwardModel m(*profile, intent);
            Use(m);
        });
        Guarded([&] {
            qvMatrixTRCSeparator s(*profile, intent);
            Use(s, 3);
        });
        Guarded([&] {
            qvGrayTRCSeparator s(*profile, intent);
            Use(s, 1);
        });
    }
    return 0;
}
