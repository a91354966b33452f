// Plausibility checks of measurements given as lists and of measured charts.
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ChartConditioning/qvMeasurementDataCheck.h"
#include "ColorSpaces/qvDensity.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"

namespace {

// Data channels of each measurement type; other types take 3 and check
// nothing.
uint32_t ZuApiChecksDataChannels(uint32_t type) {
    // Types 1 and 3 reach the default on purpose, as Lab and XYZ both have 3 values. This switch
    // must agree with the one in zuMeasurementDataCheck, which reads that many values from each
    // row.
    switch (type) {
        case 0: return qvStdSpectrum::kNumSamples;
        case 2: return qvDensity::kNumDensities;
        default: return 3;
    }
}

}  // namespace

extern "C" {

zuStatus zuMeasurementDataCheck(zuHandle* key, uint32_t measurementType,
                                const zuDoubleList* inDeviceCoordList, const zuDoubleList* inDataList,
                                const zuDoubleList* inLabList, zuSInt32List** outMeasureStatus) {
    return zuCall("zuMeasurementDataCheck", key).Run([&] {
        if (inDeviceCoordList == nullptr || inDataList == nullptr || inLabList == nullptr ||
            outMeasureStatus == nullptr || *outMeasureStatus == nullptr)
            throw zuApiException(ZU_ERR_ARGUMENT, "One of the parameters was NULL");
        // This check comes first because nc and np set the sizes expected of all the other lists.
        // At least one channel and one point are needed.
        zuCheckDoubleListMin("inDeviceCoordList", *inDeviceCoordList, 1, 1);
        const uint32_t nc = inDeviceCoordList->channels, np = inDeviceCoordList->points;
        const uint32_t dataChannels = ZuApiChecksDataChannels(measurementType);
        zuCheckDoubleList("inDataList", *inDataList, dataChannels, np);
        // One Lab value for each device channel, not for each point: 4 channels need 4 rows of 3
        // values.
        zuCheckDoubleList("inLabList", *inLabList, 3, nc);
        zuCheckFiniteList("inDeviceCoordList", *inDeviceCoordList);
        zuCheckFiniteList("inDataList", *inDataList);
        zuCheckFiniteList("inLabList", *inLabList);
        zuSInt32List& out = **outMeasureStatus;
        // The status list belongs to the caller and is filled in place; its channels field is its
        // length and must equal the number of points.
        if (out.channels != np)
            throw zuApiException(ZU_ERR_ARGUMENT,
                                 "mismatch of number of points in outMeasureStatus to inDeviceCoordList");
        if (out.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "outMeasureStatus->data is NULL");

        std::vector<qvLabTriple> solids(nc);
        for (uint32_t c = 0; c < nc; ++c)
            solids[c] = qvLabTriple{inLabList->data[c * 3], inLabList->data[c * 3 + 1],
                                    inLabList->data[c * 3 + 2]};
        // The white and the tolerance are fixed for the spectral, Lab and XYZ checks; the density
        // check takes neither.
        const qvLabTriple paper{95, 0, 0};
        const double tolerance = 45;
        qvDeviceCoord device(nc);
        for (uint32_t i = 0; i < np; ++i) {
            // Row i starts at i * nc: with 4 channels, point 2 uses values 8 to 11. device is
            // reused, and each pass overwrites all its channels.
            for (uint32_t c = 0; c < nc; ++c) device[c] = inDeviceCoordList->data[size_t(i) * nc + c];
            const double* v = inDataList->data + size_t(i) * dataChannels;
            // A type outside 0 to 3 matches no case, so every one of its points is reported as 0.
            int32_t status = 0;
            switch (measurementType) {
                case 0: {
                    qvStdSpectrum spectrum;
                    std::copy(v, v + qvStdSpectrum::kNumSamples, spectrum.Data());
                    status = qvCheckSpectralMeasurement(device, spectrum, solids, paper, tolerance);
                    break;
                }
                case 1:
                    status = qvCheckLabMeasurement(device, qvLabTriple{v[0], v[1], v[2]}, solids, paper, tolerance);
                    break;
                case 2:
                    status = qvCheckDensityMeasurement(device, qvDensity(v[0], v[1], v[2], v[3]), solids);
                    break;
                case 3:
                    status = qvCheckXYZMeasurement(device, qvXYZ(v[0], v[1], v[2]), solids, paper, tolerance);
                    break;
                default: break;
            }
            out.data[i] = status;
        }
        return 0;
    });
}

zuStatus zuChartDataCheck(zuHandle* key, zuHandle* chartData, zuHandle* options, uint32_t* outResult,
                          zuSInt32List** outStatus, uint32_t* outStandardChart) {
    zuChartData* chart = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuChartDataCheck", key).Require(chartData, outResult, outStatus, outStandardChart)
        .Use(chartData, chart).Use(options, d, zuUseOptional).Run([&] {
            // A list of length 0 may come without data, since nothing is written to it; the result
            // and the standard chart flag are still delivered.
            if (*outStatus == nullptr || ((*outStatus)->channels != 0 && (*outStatus)->data == nullptr))
                throw zuApiException(ZU_ERR_ARGUMENT, "outStatus has no data");
            uint32_t result = 0;
            bool standard = false;
            // The check fills local variables first, so the caller's outputs stay unchanged if it
            // throws.
            const std::vector<bool> passed = qvMeasurementDataCheck(
                *chart->GetObject(), result, d != nullptr ? &d->Get() : nullptr, standard);
            *outStandardChart = standard ? 1 : 0;
            *outResult = result;
            zuSInt32List& out = **outStatus;
            // Copies only as many flags as both sides have. With room for 10 and 6 flags, elements
            // 6 to 9 keep their old values; with room for 4, the last 2 flags are dropped without
            // an error.
            for (size_t i = 0; i < out.channels && i < passed.size(); ++i) out.data[i] = passed[i] ? 1 : 0;
            return 0;
        });
}

}  // extern "C"
