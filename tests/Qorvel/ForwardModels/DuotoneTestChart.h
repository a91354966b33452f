// A Black+Orange test model and its "2CC 144 2C chart", measured by it.
#pragma once

#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartInkings/qv2ColorChartInkings.h"
#include "ForwardModels/qvTestModel.h"

inline qvCountedPointer<qvForwardModel> DuotoneTestModel() {
    return qvCountedPointer<qvForwardModel>(new qvTestModel({qvColorantBlack, qvColorantOrange}));
}

// Each Lab value is the model's own result for that patch, so chart and model agree by
// construction.
inline qvCountedPointer<qvChartData> DuotoneTestChart(qvForwardModel& model, const char* name = "2CC 144 2C chart") {
    std::vector<qvDeviceCoord> patches;
    qv2ColorChartInkings(model.m_DeviceSpace).MakeChart(name, patches);
    // Sized only once MakeChart has filled patches, so labs[p] exists for each patch and both
    // lists stay parallel for SetLabData.
    std::vector<qvLabTriple> labs(patches.size());
    for (size_t p = 0; p < patches.size(); ++p) model.Evaluate(patches[p], labs[p]);
    qvCountedPointer<qvChartData> chart(new qvChartData(model.m_MediaWhite));
    chart->SetLabData(model.m_DeviceSpace, patches, labs);
    return chart;
}
