// The chart-type code of the chart a forward model was built from.
#pragma once

#include <cstdint>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ForwardModels/qvForwardModel.h"

class qvDictionary;

// A model without chart text raises qvNullPointerException; errors of
// reading the text pass unchanged.
uint32_t qvIdentifyForwardModelChartType(const qvCountedPointer<qvForwardModel>& model,
                                         const qvCountedPointer<qvDictionary>& options,
                                         const qvStandardChartSource& source);
uint32_t qvIdentifyForwardModelChartType(const qvCountedPointer<qvForwardModel>& model,
                                         const qvCountedPointer<qvDictionary>& options);
