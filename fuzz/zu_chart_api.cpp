// Arbitrary bytes as a chart file (CGATS text, or CxF when the first line
// holds "<?xml"), through the exported chart calls: load as a colour chart
// and as a density chart for every specification, query every kind over every
// patch, classify, save and load the saved text again; load as a CxF file
// and ask every CxF question. Every call answers with a status; a saved chart
// loads back as the same chart (patches, channels, colorants, sample
// identifiers, device values, colorimetry, emissive flag); a CxF table fills
// the room its counts ask for and never more.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ObjectClasses/zuChartData.h"

namespace {

struct ZuChartFuzzFolder {
    std::string path;
    ZuChartFuzzFolder() {
        char pattern[] = "/tmp/zu_chart_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = std::string(pattern) + "/";
    }
    ~ZuChartFuzzFolder() {
        for (const char* name : {"in.txt", "out.txt"}) std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

void ZuChartFuzzQueryAll(zuHandle* key, zuHandle* chart) {
    uint32_t patches = 0, channels = 0;
    if (zuGetNumberOfPatches(key, chart, &patches) != 0) std::abort();
    if (zuGetNumberOfChannels(key, chart, &channels) != 0) std::abort();
    if (patches == 0) return;
    const uint32_t points = patches < 64 ? patches : 64;
    const uint32_t kindChannels[] = {channels, 3, 3, 36, 4, 4, 4, 4, 4, 4, 2, 0};
    std::vector<double> values(size_t(points) * (channels > 36 ? channels : 36));
    char name[32];
    for (uint32_t kind = 0; kind < 12; ++kind) {
        zuDoubleList all{kindChannels[kind], points, values.data()};
        (void)zuQueryChart(key, chart, kind, 0, name, &all);
        zuDoubleList last{kindChannels[kind], 1, values.data()};
        (void)zuQueryChart(key, chart, kind, patches - 1, name, &last);
    }
}

void ZuChartFuzzCxF(zuHandle* key, zuHandle* cxf) {
    uint32_t size = 0;
    if (zuGetEquivalentCGATSHeaderFromCxF(key, cxf, &size, nullptr) != 0 || size == 0) std::abort();
    std::vector<char> header(size + 1, 'x');
    if (zuGetEquivalentCGATSHeaderFromCxF(key, cxf, &size, header.data()) != 0) std::abort();
    if (header[size - 1] != '\0' || header[size] != 'x') std::abort();
    int32_t version = -1;
    if (zuGetCXFVersion(key, cxf, &version) != 0 || (version != 0 && version != 1)) std::abort();
    zuStatus (*const lists[])(zuHandle*, zuHandle*, zuHandle**) = {
        zuGetIDValuesFromCxFObjectCollection, zuGetNameValuesFromCxFObjectCollection,
        zuGetNameValuesFromCxFQualityControl, zuGetStandardRefsFromCxFQualityControl,
        zuGetObjectRefsFromCxFSpotInkCharacterisation, zuGetColorantNamesFromCxF,
        zuGetSpotColorNameFromCxF};
    for (auto call : lists) {
        zuHandle* list = nullptr;
        const zuStatus status = call(key, cxf, &list);
        if ((status == 0) != (list != nullptr)) std::abort();
        if (list != nullptr) zuRelease(list);
    }
    zuStatus (*const tables[])(zuHandle*, zuHandle*, zuDoubleList*) = {
        zuGetDeviceValuesFromCxF, zuGetSpotColorDeviceValuesFromCxF, zuGetSpectrumValuesFromCxF,
        zuGetLabValuesFromCxF, zuGetXYZValuesFromCxF, zuGetDensityValuesCxF};
    for (auto call : tables) {
        zuDoubleList counts{0, 0, nullptr};
        if (call(key, cxf, &counts) != 0) continue;
        const size_t need = size_t(counts.channels) * counts.points;
        if (need > (size_t(1) << 24)) continue;
        // One guard value past the room the counts ask for.
        std::vector<double> values(need + 1, -7.0);
        zuDoubleList full{counts.channels, counts.points, values.data()};
        if (call(key, cxf, &full) != 0 || values[need] != -7.0) std::abort();
        if (need == 0) continue;
        // Room for one value fewer: refused, nothing written.
        std::vector<double> tight(need, -7.0);
        zuDoubleList small{counts.channels * counts.points - 1, 1, tight.data()};
        if (call(key, cxf, &small) != 10004 || small.channels != counts.channels) std::abort();
        for (double v : tight)
            if (v != -7.0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZuChartFuzzFolder folder;
    static zuHandle* key = zuCreateKey();
    const std::string in = folder.path + "in.txt";
    const std::string out = folder.path + "out.txt";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zuHandle* chart = nullptr;
    if (zuLoadChartData(key, in.c_str(), &chart) == 0) {
        ZuChartFuzzQueryAll(key, chart);
        uint32_t type = 0;
        if (zuGetChartType(key, chart, &type, nullptr) != 0 || type > 3) std::abort();
        if (zuSaveChartData(key, out.c_str(), chart) != 0) std::abort();
        zuHandle* back = nullptr;
        if (zuLoadChartData(key, out.c_str(), &back) != 0) {
            int32_t code = 0;
            const char* message = nullptr;
            zuGetLastError(key, &code, &message);
            std::fprintf(stderr, "saved chart does not load: %d %s\n", code, message ? message : "");
            std::abort();
        }
        const std::string difference = qvCGATSReader::ChartDifference(
            *zuHandleObject<zuChartData>(chart)->GetObject(), *zuHandleObject<zuChartData>(back)->GetObject());
        if (!difference.empty()) {
            std::fprintf(stderr, "saved chart loads another chart: %s\n", difference.c_str());
            std::abort();
        }
        zuRelease(back);
        zuRelease(chart);
    }
    zuHandle* cxf = nullptr;
    if (zuLoadCxFData(key, in.c_str(), &cxf) == 0) {
        ZuChartFuzzCxF(key, cxf);
        zuRelease(cxf);
    }
    for (uint32_t spec = 0; spec <= 5; ++spec) {
        zuHandle* density = nullptr;
        if (zuLoadDensityChartData(key, in.c_str(), spec, &density) != 0) continue;
        ZuChartFuzzQueryAll(key, density);
        zuRelease(density);
    }
    return 0;
}
