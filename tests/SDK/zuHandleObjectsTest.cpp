// The curve and model objects behind "Curv", "TCur", "FwdM", "FwdS" and
// "ASCF" handles: their destructor lines, the type check that keeps "FwdM"
// and "ASCF" apart, and the ownership of adopted curves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuForwardModel.h"
#include "zuTestSupport.h"

namespace {

qvCountedPointer<qvSpectralForwardModel> zuHoTestModel() {
    return qvCountedPointer<qvSpectralForwardModel>(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
}

zuHandle* zuHoChart() {
    return zuCreateHandle(zuTypeChart, new zuChartData(qvCountedPointer<qvChartData>(new qvChartData())),
                          "zuHandleObjectsTest");
}

// A model object of one of the three classes, published under its type
// code, with the chart as its source.
struct zuHoModelClass {
    const char* name;
    std::function<zuHandle*(zuHandle* chart)> make;
};

template <class T, class Model>
zuHandle* zuHoPublish(const qvCountedPointer<Model>& model, zuHandle* chart) {
    T* object = new T(model);
    if (chart != nullptr) object->SetSourceChart(chart);
    return zuCreateHandle(T::kHandleType, object, "zuHandleObjectsTest");
}

}  // namespace

TEST(zuHandleObjects, ModelDestructorLinesNameTheChartOnlyWhenItDies) {
    const std::vector<zuHoModelClass> classes = {
        {"zuForwardModel",
         [](zuHandle* c) { return zuHoPublish<zuForwardModel>(qvForwardModelPtr(zuHoTestModel()), c); }},
        {"zuAdjustableForwardModel", [](zuHandle* c) { return zuHoPublish<zuAdjustableForwardModel>(zuHoTestModel(), c); }},
        {"zuAscf", [](zuHandle* c) { return zuHoPublish<zuAscf>(qvForwardModelPtr(zuHoTestModel()), c); }},
    };
    const int64_t live = zuLiveHandles();
    zuLogCapture log(3);
    for (const zuHoModelClass& cls : classes) {
        const std::string prefix = std::string("~") + cls.name + " ";
        for (bool chartOutlives : {true, false}) {
            zuHandle* chart = zuHoChart();
            ASSERT_NE(chart, nullptr);
            const uint64_t serial = chart->serial;
            zuHandle* model = cls.make(chart);
            if (!chartOutlives) {
                EXPECT_EQ(zuRelease(chart), 0);
            }
            log.Clear();
            EXPECT_EQ(zuRelease(model), 0);
            const auto lines = log.Starting(prefix);
            ASSERT_EQ(lines.size(), 1u) << cls.name;
            EXPECT_EQ(lines[0].level, 3u);
            EXPECT_EQ(lines[0].text, chartOutlives ? prefix + "serial id 0 obj type UNKN"
                                                   : prefix + "serial id " + std::to_string(serial) + " obj type ChDt");
            if (chartOutlives) {
                uint32_t count = 0;
                EXPECT_EQ(zuGetRetainCount(chart, &count), 0);
                EXPECT_EQ(count, 1u);
                EXPECT_EQ(zuRelease(chart), 0);
            }
        }
        // Without a source chart: no line of its own.
        log.Clear();
        EXPECT_EQ(zuRelease(cls.make(nullptr)), 0);
        EXPECT_TRUE(log.Starting(prefix).empty()) << cls.name;
    }
    EXPECT_EQ(zuLiveHandles(), live);
}

TEST(zuHandleObjects, TypeCodesKeepLookAlikeClassesApart) {
    zuHandle* fwdm = zuHoPublish<zuForwardModel>(qvForwardModelPtr(zuHoTestModel()), nullptr);
    zuHandle* ascf = zuHoPublish<zuAscf>(qvForwardModelPtr(zuHoTestModel()), nullptr);
    zuHandle* fwds = zuHoPublish<zuAdjustableForwardModel>(zuHoTestModel(), nullptr);
    EXPECT_EQ(zuCheckHandle(zuTypeAscf, fwdm), -103);
    EXPECT_EQ(zuCheckHandle(zuTypeForwardModel, ascf), -103);
    EXPECT_EQ(zuCheckHandle(zuTypeForwardModel, fwds), -103);
    EXPECT_EQ(zuCheckHandle(zuTypeAscf, ascf), 0);
    EXPECT_EQ(zuCheckHandle(zuTypeAdjustableModel, fwds), 0);
    // Same layout, distinct classes: the downcast tells them apart too.
    EXPECT_EQ(zuHandleObject<zuAscf>(fwdm), nullptr);
    EXPECT_EQ(zuHandleObject<zuForwardModel>(ascf), nullptr);
    EXPECT_NE(zuHandleObject<zuAscf>(ascf), nullptr);
    EXPECT_EQ(ZU_TYPE_ASCF_MODEL, zuTypeAscf);
    EXPECT_EQ(ZU_TYPE_ADJUSTABLE_MODEL, zuTypeAdjustableModel);
    EXPECT_EQ(ZU_TYPE_CURVE, zuTypeCurve);
    EXPECT_EQ(ZU_TYPE_TRANSFER_CURVES, zuTypeTransferCurves);
    for (zuHandle* h : {fwdm, ascf, fwds}) EXPECT_EQ(zuRelease(h), 0);
}

TEST(zuHandleObjects, CurvesShareOrAdoptTheirEngineObject) {
    // Shared: the object adds one holder and gives it back.
    qvCountedPointer<qvCurve> shared(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    qvCountedPointer<qvCurveSet> set(new qvCurveSet());
    zuHandle* curve = zuCreateHandle(zuTypeCurve, new zuCurve(shared), "zuHandleObjectsTest");
    zuHandle* curves = zuCreateHandle(zuTypeTransferCurves, new zuTransferCurveSet(set), "zuHandleObjectsTest");
    EXPECT_EQ(zuCheckHandle(zuTypeTransferCurves, curve), -103);
    EXPECT_EQ(zuHandleObject<zuCurve>(curve)->GetObject().Get(), shared.Get());
    EXPECT_EQ(zuRelease(curve), 0);
    EXPECT_EQ(zuRelease(curves), 0);
    EXPECT_FALSE(shared.IsEmpty());

    // Adopted: a counted pointer copied from the object keeps the curve alive
    // after the release; without one the release deletes it (ASan checks).
    zuCurve* adopting = new zuCurve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    const qvCountedPointer<qvCurve> kept = adopting->GetObject();
    zuHandle* adopted = zuCreateHandle(zuTypeCurve, adopting, "zuHandleObjectsTest");
    EXPECT_EQ(zuRelease(adopted), 0);
    EXPECT_NO_THROW(kept->Evaluate(0.5));
    EXPECT_EQ(zuRelease(zuCreateHandle(zuTypeCurve, new zuCurve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)), "zuHandleObjectsTest")), 0);
}
