// The exported tone-value curve calls: equivalent-dot-area (EDA) curves from
// density charts, forward models and measured densities, the adjusted EDA
// target, and the spot-colour tone value (SCTV) curves of a model's extra
// channels.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiCurveSupport.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "Curves/qvEDACurve.h"
#include "Curves/qvSCTVCurve.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

extern "C" {

zuStatus zuCreateEDACurve(zuHandle* key, zuHandle* inDensityChart, uint32_t inChannel, zuHandle* options,
                          zuHandle** outCurve) {
    zuDensityChartData* chart = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateEDACurve", key)
        .Require(inDensityChart, outCurve)
        .Use(inDensityChart, chart)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            double y0 = 0.0, x1 = 0.0, y1 = 0.0;
            int32_t useMaxWL = 0;
            if (d != nullptr) {
                const std::vector<double>* list = nullptr;
                if (d->Get().GetDoubleList("Discontinuity", list) == 0 && list != nullptr) {
                    if (list->size() != 3)
                        throw qvArgumentInvalidException("Discontinuity array must have 3 doubles", QV_HERE);
                    y0 = (*list)[0];
                    x1 = (*list)[1];
                    y1 = (*list)[2];
                }
                d->Get().GetSInt32OrDefault("EDACurveUseMaxWLDensity", useMaxWL, 0);
            }
            // Only the density choice reaches the engine; the fit keeps its defaults.
            qvDictionary engineOptions;
            if (useMaxWL == 1) engineOptions.AddSInt32("EDACurveUseMaxWLDensity", 1);
            const qvCountedPointer<qvDensityChartData>& data = chart->GetObject();
            if (data.IsEmpty()) throw qvNullPointerException("", QV_HERE);
            const qvCountedPointer<qvCurve> curve = qvCreateEDACurve(*data, inChannel, &engineOptions, y0, x1, y1);
            *outCurve = zuNewHandle(std::make_unique<zuCurve>(curve), "zuCreateEDACurve");
            return 0;
        });
}

zuStatus zuCreateEDAColorimetricCurve(zuHandle* key, zuHandle* inForwardModel, uint32_t inChannel, zuHandle* options,
                                      zuHandle** outCurve) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateEDAColorimetricCurve", key)
        .Require(inForwardModel, outCurve)
        .Use(inForwardModel, m, zuUseNoLock)
        .Use(options, d, zuUseOptional | zuUseNoLock)
        .Run([&] {
            const qvForwardModelPtr copy = zuCopyModel(m);
            // The caller's options are not read: the computation runs with its defaults.
            const qvDictionary engineOptions;
            const qvCountedPointer<qvCurve> curve = qvCreateEDACurve(copy, inChannel, &engineOptions);
            *outCurve = zuNewHandle(std::make_unique<zuCurve>(curve), "zuCreateEDAColorimetricCurve");
            return 0;
        });
}

zuStatus zuCreateEDACurveSpatial(zuHandle* key, const zuDoubleList* inTintValues, const zuDoubleList* inTintDensity,
                                 const zuDoubleList* inSolidDensity, void* /*inUnused*/, zuHandle* options,
                                 double* outPaperDensity, double* outSolidDensity, zuDoubleList** outTintEDA,
                                 zuHandle** outCurve) {
    zuCall call("zuCreateEDACurveSpatial", key);
    call.Require(inTintValues, inTintDensity, inSolidDensity, outPaperDensity, outSolidDensity, outTintEDA, outCurve);
    if (!call.Failed()) call.Require(*outTintEDA);
    if (call.Failed()) return call.Finish();
    zuDoubleList* eda = *outTintEDA;
    try {
        zuCheckDoubleListMinPoints("inTintValues", *inTintValues, 1, 2);
        const uint32_t n = inTintValues->points;
        zuCheckDoubleList("inTintDensity", *inTintDensity, 1, n);
        zuCheckDoubleList("inSolidDensity", *inSolidDensity, 1, n);
        zuCheckDoubleList("*outTintEDA", *eda, 1, n);
    } catch (const zuApiException& e) {
        return zuFailInside(call, e.GetCode(), e.GetMessage());
    }
    zuDictionary* d = nullptr;
    call.Use(options, d, zuUseOptional);
    return call.Run([&] {
        const uint32_t n = inTintValues->points;
        zuCheckFiniteList("inTintValues", zuDoubleList{1, n, inTintValues->data});
        zuCheckFiniteList("inTintDensity", zuDoubleList{1, n, inTintDensity->data});
        zuCheckFiniteList("inSolidDensity", zuDoubleList{1, n, inSolidDensity->data});
        const std::vector<double> tints(inTintValues->data, inTintValues->data + n);
        const std::vector<double> tintDensities(inTintDensity->data, inTintDensity->data + n);
        const std::vector<double> solidDensities(inSolidDensity->data, inSolidDensity->data + n);
        double paper = 0.0, solid = 0.0;
        std::vector<double> values;
        const qvCountedPointer<qvCurve> curve = qvCreateEDACurveFromDensities(
            tints, tintDensities, solidDensities, zuOptionsOf(d), paper, solid, values);
        if (values.size() != n) throw qvArgumentInvalidException("EDA values do not match the tint patches", QV_HERE);
        zuHandle* handle = zuNewHandle(std::make_unique<zuCurve>(curve), "zuCreateEDACurveSpatial");
        // Every result is handed out together, once the whole call succeeded.
        *outPaperDensity = paper;
        *outSolidDensity = solid;
        std::copy(values.begin(), values.end(), eda->data);
        *outCurve = handle;
        return 0;
    });
}

zuStatus zuCreateAdjustedEDATargetCurve(zuHandle* key, zuHandle* inTarget, zuHandle* inMeasured, zuHandle* options,
                                        zuHandle** outCurve) {
    zuCurve* target = nullptr;
    zuCurve* measured = nullptr;
    zuDictionary* d = nullptr;
    // The engine reads both curves themselves: all three objects stay locked,
    // taken in the frame's order.
    return zuCall("zuCreateAdjustedEDATargetCurve", key)
        .Require(inTarget, inMeasured, outCurve)
        .Use(inTarget, target)
        .Use(inMeasured, measured)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            const qvCountedPointer<qvCurve>& t = target->GetObject();
            const qvCountedPointer<qvCurve>& m = measured->GetObject();
            if (t.IsEmpty() || m.IsEmpty()) throw qvNullPointerException("", QV_HERE);
            const qvCountedPointer<qvCurve> curve = qvCreateAdjustedEDATargetCurve(*t, *m, zuOptionsOf(d));
            *outCurve = zuNewHandle(std::make_unique<zuCurve>(curve), "zuCreateAdjustedEDATargetCurve");
            return 0;
        });
}

zuStatus zuCreateTransferCurveByEDA(zuHandle* key, zuHandle* inCurve1, zuHandle* inCurve2, zuHandle* inCurve3,
                                    zuHandle** outCurve) {
    zuCurve* a = nullptr;
    zuCurve* b = nullptr;
    zuCurve* c = nullptr;
    return zuCall("zuCreateTransferCurveByEDA", key)
        .Require(inCurve1, inCurve2, inCurve3, outCurve)
        .Use(inCurve1, a)
        .Use(inCurve2, b)
        .Use(inCurve3, c)
        .Run([&] { return 11; });
}

zuStatus zuCreateSCTVCurves(zuHandle* key, zuHandle* inForwardModel, zuHandle* options, zuHandleList* outCurves) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateSCTVCurve", key)
        .Require(inForwardModel, outCurves)
        .Use(inForwardModel, m, zuUseNoLock)
        .Use(options, d, zuUseOptional | zuUseNoLock)
        .Run([&] {
            const qvForwardModelPtr copy = zuCopyModel(m);
            const uint32_t n = copy->GetNumChannels();
            if (n < 5) throw zuApiException(ZU_ERR_ARGUMENT, "Number of Channels should be greater than 4");
            const uint32_t count = n - 4;
            if (outCurves->channels < count)
                throw zuApiException(ZU_ERR_ARGUMENT,
                                     "Number of output curves should be greateer than the number of channels minus 4");
            if (outCurves->data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "");
            std::vector<qvCountedPointer<qvCurve>> curves;
            curves.reserve(count);
            for (uint32_t i = 0; i < count; ++i) curves.push_back(qvCreateSCTVCurve(copy, 4 + i));
            // The handles go out together, once every curve is made.
            std::vector<zuHandle*> handles;
            handles.reserve(count);
            try {
                for (const qvCountedPointer<qvCurve>& curve : curves)
                    handles.push_back(zuNewHandle(std::make_unique<zuCurve>(curve), "zuCreateSCTVCurves"));
            } catch (...) {
                for (zuHandle* h : handles) zuRelease(h);
                throw;
            }
            std::copy(handles.begin(), handles.end(), outCurves->data);
            return 0;
        });
}

}  // extern "C"
