// Evaluation of the lookup-table evaluators, models and device links
// allocates nothing, and clones evaluated on four threads give the results of
// one. This program replaces the global operator new with a counting one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "qvAllocationCounter.h"

namespace {

LutNodeFunction Smooth(uint8_t outputs) {
    return [outputs](const std::vector<double>& x) {
        std::vector<double> v(outputs);
        for (uint8_t o = 0; o < outputs; ++o) {
            double s = 0.0;
            for (size_t i = 0; i < x.size(); ++i) s += x[(i + o) % x.size()] * x[i] / double(x.size());
            v[o] = 0.05 + 0.9 * s;
        }
        return v;
    };
}

// Gives the same kind of printer through one of two table formats, so that both evaluators are
// covered.
qvForwardModelPtr PrinterModel(bool lutAtoB) {
    qvICCProfilePtr p = LutTestProfile("prtr", qvICCSignature("CMYK"), "Lab ");
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90, 93, 80));
    if (lutAtoB) {
        qvICCLutAtoBTagPtr t = LutTestAtoB(4, 3, 17, Smooth(3));
        // The curves and the matrix are set to something other than identity, so evaluation has
        // real work in every one of these stages.
        for (uint8_t i = 0; i < 4; ++i) t->SetInputCurve(i, qvICCParametricCurveTag::Create(0, {1.8}));
        for (uint8_t o = 0; o < 3; ++o) t->SetMCurve(o, LutTestRamp(256));
        // Nine coefficients, then three offsets. The coefficients sum to 0.95 for each output and
        // the largest offset is 0.01, so values from 0 to 1 stay in that range.
        t->SetMatrix(qvICCMatrix(std::vector<double>{0.9, 0.05, 0, 0, 0.9, 0.05, 0.05, 0, 0.9, 0.01, 0, 0}));
        p->SetTag(qvICCSignature("A2B0"), t);
    } else {
        p->SetTag(qvICCSignature("A2B0"), LutTest16(4, 3, 9, Smooth(3), 4096, 4096));
    }
    return qvForwardModelPtr(new qvLutAtoBForwardModel(*p, 3));
}

// A device link has device colours on both sides, so CMYK is also entered where other profiles
// name their connection space.
qvDeviceCoordTransformationPtr CMYKLink() {
    qvICCProfilePtr p = qvICCProfile::Create();
    p->GetHeader().SetDeviceClass(qvICCSignature("link"));
    p->GetHeader().SetColorSpace(qvICCSignature("CMYK"));
    p->GetHeader().SetPCS(qvICCSignature("CMYK"));
    p->SetTag(qvICCSignature("A2B0"), LutTest16(4, 4, 9, Smooth(4), 1024, 1024));
    return qvDeviceCoordTransformationPtr(new qvDeviceLinkTransformation(*p));
}

// A fixed pattern instead of random numbers. For k = 1 the inks are 0.37, 0.48, 0.59 and 0.70. As
// 101 is prime, each channel passes through all levels from 0 to 1, both ends included, before the
// pattern repeats after 101 coordinates.
std::vector<qvDeviceCoord> Coords(uint32_t count) {
    std::vector<qvDeviceCoord> coords;
    for (uint32_t k = 0; k < count; ++k) {
        qvDeviceCoord c(4);
        for (uint32_t i = 0; i < 4; ++i) c[i] = double((k * 37 + i * 11) % 101) / 100.0;
        coords.push_back(c);
    }
    return coords;
}

}  // namespace

TEST(qvLutAllocation, EvaluationAllocatesNothing) {
    // The counter works by replacing operator new; where that is not possible the count would say
    // nothing, so the test is skipped.
    if (!qvAllocationCountingAvailable()) {
        GTEST_SKIP() << "operator new is the sanitizer's";
    }
    // Everything that may allocate, from models and clones to the result vectors, is set up before
    // the counter is read.
    const std::vector<qvDeviceCoord> coords = Coords(200);
    qvForwardModelPtr lut16 = PrinterModel(false), ab = PrinterModel(true);
    qvDeviceCoordTransformationPtr link = CMYKLink();
    auto* dl = dynamic_cast<qvDeviceLinkTransformation*>(link.Get());
    qvTransformedForwardModel transformed(link, lut16->Clone());
    qvSLForwardModel display(qvDeviceCoordTransformationPtr(new qv1DTransformation(
                                 qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace)),
                             ab->Clone());
    qvICCLut16TagPtr backTag = LutTest16(3, 4, 17, Smooth(4), 256, 256);
    qvLutBtoAInterpolator back(*backTag);
    qvLutAtoBInterpolator evaluator(dynamic_cast<qvLutAtoBForwardModel&>(*ab).GetInterpolator());
    std::vector<uint8_t> in8(4 * 64, 77), out8(4 * 64);
    std::vector<uint16_t> in16(4 * 64, 30000), out16(4 * 64);
    std::vector<double> out(4), lab3(3), in3 = {0.3, 0.6, 0.2};
    qvDeviceCoord linked(4);
    qvLabTriple lab;

    // Nothing has been evaluated up to here, so the first evaluation is counted too: working
    // buffers have to be ready once an object is constructed.
    const uint64_t before = qvTotalAllocations();
    for (const qvDeviceCoord& c : coords) {
        lut16->Evaluate(c, lab);
        ab->Evaluate(c, lab);
        transformed.Evaluate(c, lab);
        display.Evaluate(c, lab);
        link->DeviceToDevice(c, linked);
        evaluator.Interpolate(c.GetCoords(), lab3);
        // The stages are also run one at a time, into vectors of the matching width: four values
        // here, three in the next call.
        evaluator.InterpolateStage(c.GetCoords(), out, true, false, false);
        evaluator.InterpolateStage(c.GetCoords(), lab3, false, true, false);
        back.Interpolate(in3, out);
        dl->ApplyInputCurves(c, linked);
        dl->ApplyTable(c, linked);
        dl->ApplyOutputStages(c, linked);
    }
    // The pixel paths take whole buffers, here 64 pixels of four channels in 8 and 16 bits, and
    // must not allocate either.
    dl->TransformPixels8(in8.data(), out8.data(), 4, 4, 64);
    dl->TransformPixels16(in16.data(), out16.data(), 4, 4, 64);
    EXPECT_EQ(qvTotalAllocations() - before, 0u);
}


TEST(qvLutAllocation, ClonesOnFourThreadsMatchOneThread) {
    const std::vector<qvDeviceCoord> coords = Coords(3000);
    const qvForwardModelPtr model = PrinterModel(true);
    const qvDeviceCoordTransformationPtr link = CMYKLink();
    const qvForwardModelPtr transformed(new qvTransformedForwardModel(link, PrinterModel(false)));
    // One thread: the results every worker must reproduce bit for bit.
    auto run = [&](qvForwardModel& m, qvForwardModel& t, qvDeviceCoordTransformation& l,
                   std::vector<double>& results) {
        qvLabTriple lab;
        qvDeviceCoord out(4);
        for (const qvDeviceCoord& c : coords) {
            m.Evaluate(c, lab);
            results.insert(results.end(), {lab.L, lab.a, lab.b});
            t.Evaluate(c, lab);
            results.insert(results.end(), {lab.L, lab.a, lab.b});
            l.DeviceToDevice(c, out);
            results.insert(results.end(), out.GetCoords().begin(), out.GetCoords().end());
        }
    };
    std::vector<double> expected;
    run(*model, *transformed, *link, expected);
    // Has its final size before a thread starts; growing it later would move the elements the
    // workers write to.
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // Clones are made here on the main thread, before their worker starts. The lambda copies
        // the pointers, which keeps the clones alive after this pass of the loop ends, and copies
        // w because the loop goes on changing it.
        qvForwardModelPtr m = model->Clone(), t = transformed->Clone();
        qvDeviceCoordTransformationPtr l = link->CloneReference();
        workers.emplace_back([&, m, t, l, w] { run(*m, *t, *l, results[w]); });
    }
    for (std::thread& t : workers) t.join();
    // Vector equality compares the doubles exactly, with no tolerance, so any state shared between
    // clones that disturbs a result shows up.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}
