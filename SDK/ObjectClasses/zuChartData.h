// The charts behind "ChDt" and "DCDt" handles and the work of the chart query.
#pragma once

#include <cstdint>

#include "API/zuApi.h"
#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ObjectClasses/zuObject.h"

// The engine density type of a density specification: 0 -> 1 (Status A),
// 1 -> 3 (T), 2 -> 4, 3 -> 5 (I), 4 -> 2 (E), 5 and above -> 0 (the file's
// own densities). Never fails.
uint32_t zuDensityTypeFromSpecification(uint32_t specification);

// A colour chart (a qvSpectralChartData when it carries spectra).
class zuChartData : public TzuObject<qvChartData> {
public:
    static constexpr uint32_t kHandleType = zuTypeChart;

    explicit zuChartData(const qvCountedPointer<qvChartData>& chart)
        : TzuObject<qvChartData>(chart) {}
    ~zuChartData() override;

    // Over the chart read from the file; reader exceptions pass unchanged.
    static zuChartData* CreateFromFile(const char* path);

    // The work of zuQueryChart; the caller holds the object's lock. A
    // refused request raises zuApiException with its status and message.
    void Query(uint32_t kind, uint32_t patchNumber, char* name, zuDoubleList& out) const;
};

// A density chart (a qvSpectralChartData when read with a density type).
class zuDensityChartData : public TzuObject<qvDensityChartData> {
public:
    static constexpr uint32_t kHandleType = zuTypeDensityChart;

    explicit zuDensityChartData(const qvCountedPointer<qvDensityChartData>& chart)
        : TzuObject<qvDensityChartData>(chart) {}
    ~zuDensityChartData() override;

    static zuDensityChartData* CreateFromFile(const char* path, uint32_t densityType);

    void Query(uint32_t kind, uint32_t patchNumber, char* name, zuDoubleList& out) const;
};
