// Feeds arbitrary bytes as chart names to the chart-inkings factory and as a
// channel count to its chart list. Every failure must be an engine exception
// or the out-of-range error of a name without a chart part. The exported
// zuGetChartSize must give the same patch and channel counts, or a status
// where the factory failed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "API/zuApi.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    static zuHandle* key = zuCreateKey();
    uint32_t zuChannels = 0, zuPatches = 0;
    const bool cText = name.find('\0') == std::string::npos;
    const int32_t zuStatus = cText ? zuGetChartSize(key, name.c_str(), &zuChannels, &zuPatches) : -1;
    try {
        const std::vector<qvDeviceCoord> patches = qvChartInkingsFactory::CreateChartInkings(name);
        const uint32_t channels = patches.empty() ? 0 : patches.front().GetNumChannels();
        for (const qvDeviceCoord& p : patches) {
            if (p.GetNumChannels() != channels) __builtin_trap();
            for (uint32_t c = 0; c < channels; ++c) {
                if (!(p[c] >= 0.0 && p[c] <= 1.0)) __builtin_trap();
            }
        }
        if (cText && (zuStatus != 0 || zuPatches != patches.size() || zuChannels != channels))
            __builtin_trap();
    } catch (const qvException&) {
        if (cText && (zuStatus == 0 || zuChannels != 0 || zuPatches != 0)) __builtin_trap();
    } catch (const std::out_of_range&) {
        if (cText && zuStatus != ZU_ERR_INTERNAL) __builtin_trap();
    }
    try {
        qvDictionary options;
        if (size >= 4) {
            uint32_t channels = 0;
            std::memcpy(&channels, data, sizeof channels);
            if (size % 3 == 0) {
                options.AddSInt32("Channels", static_cast<int32_t>(channels));
            } else {
                options.AddUInt32("Channels", channels);
            }
        }
        qvChartInkingsFactory::FindAvailableCharts(options);
    } catch (const qvException&) {
    }
    return 0;
}
