// Dictionary text, as read from a saved connector, restored through the
// connector factory (light corrections included); whatever is restored
// converts in both directions, saves, restores again and is copied. Every
// outcome must be a connector or an engine exception, never a crash, a hang
// or a read past a list.
#include <cstdint>

#include "Connectors/qvConnectorFactory.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

namespace {

void ConnectorDictionaryConvert(qvConnector& connector) {
    qvLabTriple lab;
    qvXYZ xyz;
    for (const qvXYZ& in : {qvXYZ(0, 0, 0), qvXYZ(40, 50, 60), qvXYZ(96.42, 100, 82.49),
                            qvXYZ(2000, -5, 30)}) {
        connector.ConvertXYZ(qvDeviceCoord(0), in, xyz);
    }
    connector.Convert(qvDeviceCoord(0), {50, 10, -10}, lab);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvDictionary d;
    if (d.Load(stream) != 0) return 0;
    try {
        qvCountedPointer<qvConnector> connector = qvConnectorFactory::CreateFromDictionary(d);
        ConnectorDictionaryConvert(*connector);
        if (auto* light = dynamic_cast<qvSLLightCorrectionConnector*>(connector.Get())) {
            light->m_DirectionIsForward = !light->m_DirectionIsForward;
            ConnectorDictionaryConvert(*light);
        }
        qvDictionary saved;
        connector->Save(saved);
        qvCountedPointer<qvConnector> again = qvConnectorFactory::CreateFromDictionary(saved);
        ConnectorDictionaryConvert(*again);
        ConnectorDictionaryConvert(*connector->CloneReference());
    } catch (const qvException&) {
    }
    return 0;
}
