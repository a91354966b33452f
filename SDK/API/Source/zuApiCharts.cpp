// Charts: loading, saving, the built-in test charts, classification and
// queries.
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

namespace {

// Takes a chart handle as "ChDt", else as "DCDt"; a handle that passes
// neither fails with the status of the "DCDt" check and message.
void ZuApiChartsUse(zuCall& call, zuHandle* handle, zuChartData*& chart,
                    zuDensityChartData*& density, const char* message) {
    call.Use(handle, chart, zuUseIgnoreFault);
    if (chart == nullptr) call.Use(handle, density, 0, message);
    else density = nullptr;
}

const qvChartBase& ZuApiChartsBase(const zuChartData* chart, const zuDensityChartData* density) {
    if (chart != nullptr) return *chart->GetObject();
    return *density->GetObject();
}

// The two count calls store only a missing argument (13).
template <class Work>
int32_t ZuApiChartsCount(const char* name, zuHandle* key, zuHandle* handle, uint32_t* out,
                         Work work) {
    zuCall call(name, key, zuCall::kNoStore);
    call.Require(handle, out);
    if (call.Failed() && call.Status() == ZU_ERR_ARGUMENT && call.Key() != nullptr)
        call.Key()->SetLastError(ZU_ERR_ARGUMENT, "");
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    ZuApiChartsUse(call, handle, chart, density, nullptr);
    return call.Run([&] {
        *out = work(ZuApiChartsBase(chart, density));
        return 0;
    });
}

std::vector<qvDeviceCoord> ZuApiChartsInkings(const char* name) {
    return qvChartInkingsFactory::CreateChartInkings(name);
}

}  // namespace

extern "C" {

zuStatus zuLoadChartData(zuHandle* key, const char* path, zuHandle** outChartData) {
    return zuCall("zuLoadChartData", key).Require(path, outChartData).Run([&] {
        if (qvPath(path).GetType() != eFile) return ZU_ERR_FILE_NOT_FOUND;
        std::unique_ptr<zuChartData> chart(zuChartData::CreateFromFile(path));
        *outChartData = zuNewHandle(std::move(chart), "zuLoadChartData");
        return 0;
    });
}

zuStatus zuLoadDensityChartData(zuHandle* key, const char* path, uint32_t densitySpecification,
                                zuHandle** outChartData) {
    return zuCall("zuLoadDensityChartData", key).Require(path, outChartData).Run([&] {
        const uint32_t type = zuDensityTypeFromSpecification(densitySpecification);
        if (qvPath(path).GetType() != eFile) return ZU_ERR_FILE_NOT_FOUND;
        std::unique_ptr<zuDensityChartData> chart(zuDensityChartData::CreateFromFile(path, type));
        *outChartData = zuNewHandle(std::move(chart), "zuLoadDensityChartData");
        return 0;
    });
}

zuStatus zuSaveChartData(zuHandle* key, const char* path, zuHandle* chartData) {
    zuCall call("zuSaveChartData", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    call.Require(path, chartData);
    ZuApiChartsUse(call, chartData, chart, density, "invalid chart object");
    return call.Run([&] {
        const qvPath target(path);
        const qvPathType type = target.GetType();
        if (type != eFile && type != eDoesNotExist) {
            call.SetMessage("invalid file path");
            return ZU_ERR_INVALID_PATH;
        }
        qvCGATSReader::SaveChartData(ZuApiChartsBase(chart, density), target);
        return 0;
    });
}

zuStatus zuFindAvailableCharts(zuHandle* key, zuHandle* inExtraParams, zuHandle** outStringList) {
    zuDictionary* d = nullptr;
    return zuCall("zuFindAvailableCharts", key).Require(inExtraParams, outStringList)
        .Use(inExtraParams, d).Run([&] {
            qvDictionary options;
            const qvDictionary& extra = d->Get();
            int32_t channels = 0;
            if (extra.GetSInt32("Channels", channels) == 0) {
                if (channels < 3 || channels > 7)
                    throw zuApiException(ZU_ERR_ARGUMENT,
                                         "invalid number of channels (" + zuIntToString(channels) + ")");
                options.AddUInt32("Channels", static_cast<uint32_t>(channels));
            }
            std::string text;
            if (extra.GetString("Model", text) == 0 && text != "CN")
                throw zuApiException(ZU_ERR_ARGUMENT, "unsupported model (" + text + ")");
            if (extra.GetString("Device", text) == 0 && text != "generic")
                throw zuApiException(ZU_ERR_ARGUMENT, "undefined device (" + text + ")");
            auto list = std::make_unique<zuStringList>(qvChartInkingsFactory::FindAvailableCharts(options));
            *outStringList = zuNewHandle(std::move(list), "zuFindAvailableCharts");
            return 0;
        });
}

zuStatus zuGetChartSize(zuHandle* key, const char* chartName, uint32_t* outChannels,
                        uint32_t* outPatches) {
    return zuCall("zuGetChartSize", key).Require(chartName, outChannels, outPatches).Run([&] {
        *outChannels = 0;
        *outPatches = 0;
        const std::vector<qvDeviceCoord> patches = ZuApiChartsInkings(chartName);
        *outPatches = static_cast<uint32_t>(patches.size());
        if (!patches.empty()) *outChannels = patches[0].GetNumChannels();
        return 0;
    });
}

zuStatus zuGetChartInkings(zuHandle* key, const char* chartName, zuDoubleList* outDeviceCoordList) {
    return zuCall("zuGetChartInkings", key).Require(chartName, outDeviceCoordList).Run([&] {
        zuDoubleList& out = *outDeviceCoordList;
        const std::vector<qvDeviceCoord> patches = ZuApiChartsInkings(chartName);
        if (patches.empty()) throw zuApiException(ZU_ERR_ARGUMENT, "No patches created");
        if (out.points != patches.size())
            throw zuApiException(ZU_ERR_ARGUMENT, "Incorrect number of patches in outDeviceCoordList");
        if (out.channels != patches[0].GetNumChannels())
            throw zuApiException(ZU_ERR_ARGUMENT, "Incorrect number of channels in outDeviceCoordList");
        if (out.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "outDeviceCoordList has no data");
        // Every patch of a built-in chart has the chart's channel count.
        const size_t room = size_t(out.points) * out.channels;
        size_t at = 0;
        for (const qvDeviceCoord& p : patches)
            for (uint32_t c = 0; c < p.GetNumChannels() && at < room; ++c) out.data[at++] = p[c];
        return 0;
    });
}

zuStatus zuGetChartType(zuHandle* key, zuHandle* chartData, uint32_t* outChartType,
                        zuHandle* inExtraParams) {
    zuChartData* chart = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetChartType", key).Require(chartData, outChartType).Use(chartData, chart)
        .Use(inExtraParams, d, zuUseOptional | zuUseIgnoreFault).Run([&] {
            *outChartType = qvIdentifyChartType(chart->GetObject(), qvCountedPointer<qvDictionary>());
            return 0;
        });
}

zuStatus zuGetNumberOfChannels(zuHandle* key, zuHandle* chartData, uint32_t* outChannels) {
    return ZuApiChartsCount("zuGetNumberOfChannels", key, chartData, outChannels,
                            [](const qvChartBase& c) { return c.GetDeviceSpace().GetNumChannels(); });
}

zuStatus zuGetNumberOfPatches(zuHandle* key, zuHandle* chartData, uint32_t* outPatches) {
    return ZuApiChartsCount("zuGetNumberOfPatches", key, chartData, outPatches,
                            [](const qvChartBase& c) { return c.GetPatchCount(); });
}

zuStatus zuQueryChart(zuHandle* key, zuHandle* chartData, uint32_t kind, uint32_t inPatchNumber,
                      char* name, zuDoubleList* outQueryData) {
    zuCall call("zuQueryChart", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    call.Require(chartData, name, outQueryData);
    ZuApiChartsUse(call, chartData, chart, density, nullptr);
    return call.Run([&] {
        if (chart != nullptr) chart->Query(kind, inPatchNumber, name, *outQueryData);
        else density->Query(kind, inPatchNumber, name, *outQueryData);
        return 0;
    });
}

}  // extern "C"
