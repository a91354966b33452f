/*
 * Recovers the type of the chart behind a model by parsing the CGATS text the model carries and
 * passing the result to the chart identification. The shorter overload does the same against the
 * engine's own standard charts.
 */
#include "ForwardModels/qvForwardModelChartType.h"

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

uint32_t qvIdentifyForwardModelChartType(const qvCountedPointer<qvForwardModel>& model,
                                         const qvCountedPointer<qvDictionary>& options,
                                         const qvStandardChartSource& source) {
    const qvCountedPointer<std::string> text = model->GetChartData();
    if (text.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvCGATSReader reader;
    return qvIdentifyChartType(reader.ReadChartDataFromString(*text), options, source);
}

uint32_t qvIdentifyForwardModelChartType(const qvCountedPointer<qvForwardModel>& model,
                                         const qvCountedPointer<qvDictionary>& options) {
    return qvIdentifyForwardModelChartType(model, options, qvEngineStandardCharts());
}
