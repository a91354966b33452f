// A chart moved to another substrate.
#include <memory>

#include "API/Source/zuApiFrame.h"
#include "ChartData/qvCreateChangedSubstrateChart.h"
#include "ObjectClasses/zuChartData.h"

extern "C" {

zuStatus zuCreateModifiedSubstrateChartData(zuHandle* key, zuHandle* inOriginalChartData,
                                            zuHandle* inOriginalSubstrateChartData,
                                            zuHandle* inNewSubstrateChartData, zuHandle** outChartData) {
    zuCall call("zuCreateModifiedSubstrateChartData", key, zuCall::kHandleFaultsUnstored);
    zuChartData* original = nullptr;
    zuChartData* fresh = nullptr;
    zuChartData* substrate = nullptr;
    call.Require(inOriginalChartData, inNewSubstrateChartData, outChartData)
        .Use(inOriginalChartData, original)
        .Use(inNewSubstrateChartData, fresh)
        .Use(inOriginalSubstrateChartData, substrate, zuUseOptional | zuUseNoLock | zuUseIgnoreFault);
    return call.Run([&] {
        const qvCountedPointer<qvChartData>& source = original->GetObject();
        const qvCountedPointer<qvChartData>& target = fresh->GetObject();
        // The original substrate is read only while it is copied; a spectral
        // one keeps its spectra for the spectral method.
        qvCountedPointer<qvChartData> substrateCopy;
        qvCountedPointer<qvSpectralChartData> substrateSpectral;
        if (substrate != nullptr) {
            substrate->Lock();
            try {
                const qvChartData& chart = *substrate->GetObject();
                if (const auto* s = dynamic_cast<const qvSpectralChartData*>(&chart))
                    substrateSpectral = qvCountedPointer<qvSpectralChartData>(new qvSpectralChartData(*s));
                substrateCopy = qvCountedPointer<qvChartData>(new qvChartData(chart));
            } catch (...) {
                substrate->Unlock();
                throw;
            }
            substrate->Unlock();
        }
        const qvCountedPointer<qvSpectralChartData> sourceSpectral = qvCountedPointerCast<qvSpectralChartData>(source);
        const qvCountedPointer<qvSpectralChartData> targetSpectral = qvCountedPointerCast<qvSpectralChartData>(target);
        qvCountedPointer<qvChartData> made;
        if (sourceSpectral && targetSpectral) {
            qvCountedPointer<qvSpectralChartData> spectral;
            qvCreateChangedSubstrateChart(sourceSpectral, substrateSpectral, targetSpectral, spectral);
            made = qvCountedPointer<qvChartData>(spectral);
        } else {
            qvCreateChangedSubstrateChartVonKries(source, substrateCopy, target, made);
        }
        *outChartData = zuNewHandle(std::make_unique<zuChartData>(made), "zuCreateModifiedSubstrateChartData");
        return 0;
    });
}

}  // extern "C"
