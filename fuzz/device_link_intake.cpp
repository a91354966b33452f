// Reads arbitrary bytes as an ICC profile and hands it to the CMYK
// device-link iteration as its link: the intake reads the link's source chart
// ('SC05'), builds a proofer model from its destination chart ('SC06') on a
// worker and reads its build information ('Tbld'). A link whose source chart
// has at most eight patches is then iterated once against the test model
// (each patch is a search of its own, so the bound keeps a run short). Any
// failure must be one of the engine's exceptions.
#include <cstddef>
#include <cstdint>

#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "Iteration/qvIterateCMYKDeviceLink.h"
#include "System/qvMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    static const qvCountedPointer<qvForwardModel> model(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
        stream->SetPosition(0);
        qvICCProfilePtr link = qvICCProfile::Create(stream, false);
        {
            // Everything from the link, the proofer model on the worker; the
            // object waits for it when it goes.
            qvIterateCMYKDeviceLink fromLink;
            try {
                fromLink.SetDeviceLink(link);
            } catch (const qvException&) {
            }
        }
        qvIterateCMYKDeviceLink iteration;
        iteration.SetProoferModel(model);
        if (!iteration.SetDeviceLink(link) || iteration.m_TargetChart.IsEmpty()) return 0;
        if (iteration.m_TargetChart->GetPatchCount() > 8) return 0;
        iteration.SetProofChart(iteration.m_TargetChart);
        iteration.Iterate();
    } catch (const qvException&) {
    }
    return 0;
}
