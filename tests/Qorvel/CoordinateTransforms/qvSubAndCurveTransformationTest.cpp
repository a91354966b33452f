/*
 * Checks two device-coordinate transformations: one that places a few channels in a larger space
 * and fills the rest with defaults, and one that applies a curve to each channel. Each is built,
 * run, saved to a dictionary, restored from that dictionary's text and saved again, so that equal
 * texts prove a full round trip; the factory must restore the same class. Failure returns a pair
 * of error code and message, with code 0 when nothing was thrown. Bad input is made by changing
 * one entry of a valid saved dictionary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The list length sets the channel count, so SubCoord({0.1}) has one channel; the wrong-size
// checks rely on this.
qvDeviceCoord SubCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// One flag for each CMYK channel: {false, true, false, true} keeps channels 1 and 3 and gives a
// two-channel space.
qvDeviceSpace KeptSpace(std::initializer_list<bool> keep) {
    return qvDeviceSpace(qvDeviceSpace::CMYKSpace, std::vector<bool>(keep));
}

TEST(qvSubCoordTransformation, EmbedsTheSubSpace) {
    // index has one entry per output channel: the input channel that feeds it, or kUnfed where
    // defaults supplies the value. In the second case {no, 0, no, 1} turns the input (0.2, 0.9)
    // into (0.5, 0.2, 0.5, 0.9).
    struct Case {
        qvDeviceSpace input;
        qvDeviceCoord defaults;
        std::vector<uint32_t> index;
        qvDeviceCoord in;
        qvDeviceCoord out;
    };
    const uint32_t no = qvSubCoordTransformation::kUnfed;
    const Case cases[] = {
        {KeptSpace({true, true, true, false}), SubCoord({0, 0, 0, 0.4}), {0, 1, 2, no},
         SubCoord({0.1, 0.2, 0.3}), SubCoord({0.1, 0.2, 0.3, 0.4})},
        {KeptSpace({false, true, false, true}), SubCoord({0.5, 0, 0.5, 0}), {no, 0, no, 1},
         SubCoord({0.2, 0.9}), SubCoord({0.5, 0.2, 0.5, 0.9})},
    };
    for (const Case& c : cases) {
        qvSubCoordTransformation t(c.input, qvDeviceSpace::CMYKSpace, c.defaults);
        EXPECT_EQ(t.channelIndex, c.index);
        // The caller must size the output beforehand; a wrong size is refused, as checked below,
        // not corrected.
        qvDeviceCoord out(4);
        EXPECT_TRUE(t.DeviceToDevice(c.in, out));
        EXPECT_EQ(out, c.out);

        qvDictionary saved;
        t.Save(saved);
        const std::string text = DictionaryText(saved);
        qvSubCoordTransformation restored(DictionaryFromText(text));
        EXPECT_EQ(restored.channelIndex, c.index);
        qvDictionary again;
        restored.Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        // The factory restores the same class with the same fields.
        const qvDeviceCoordTransformationPtr made =
            qvCoordinateTransformationFactory::CreateFromDictionary(DictionaryFromText(text));
        // typeid reports the derived class only through a reference to the object; applied to the
        // pointer it would name the pointer type.
        const qvDeviceCoordTransformation& madeRef = *made;
        EXPECT_EQ(typeid(madeRef), typeid(qvSubCoordTransformation));
        qvDictionary fromFactory;
        made->Save(fromFactory);
        EXPECT_EQ(DictionaryText(fromFactory), text);
    }
    qvSubCoordTransformation mk(KeptSpace({false, true, false, true}), qvDeviceSpace::CMYKSpace,
                                SubCoord({0.5, 0, 0.5, 0}));
    // The inverse keeps only the fed channels 1 and 3. The values 0.1 and 0.3 are dropped although
    // they differ from the default 0.5.
    EXPECT_EQ(mk.InvertDiscontinuities(SubCoord({0.1, 0.2, 0.3, 0.4})), SubCoord({0.2, 0.4}));
    qvDeviceCoord out(4);
    // The output has the right size here, so only the single input channel, where two are
    // expected, can be refused.
    EXPECT_EQ(Failure([&] { mk.DeviceToDevice(SubCoord({0.1}), out); }).second,
              "Incorrect number of input channels");
    qvDeviceCoord small(3);
    EXPECT_EQ(Failure([&] { mk.DeviceToDevice(SubCoord({0.1, 0.2}), small); }).second,
              "Incorrect number of output channels");
    EXPECT_EQ(Failure([&] {
                  qvSubCoordTransformation t(KeptSpace({true, true, true, false}),
                                             qvDeviceSpace::CMYKSpace, SubCoord({0, 0, 0}));
              }),
              std::make_pair(27, std::string("Number of channels in default coordinates and  "
                                             "output space must match")));

    // Restoring checks the lists against the spaces.
    qvDictionary saved;
    mk.Save(saved);
    const char* malformed = "qvSubCoordTransformation dictionary malformed";
    // Lambdas without captures convert to plain function pointers, so an edit can reach nothing
    // but the dictionary passed to it.
    struct Edit {
        void (*edit)(qvDictionary&);
        const char* message;
    };
    // The edits follow mk's own index, with -1 in the unfed places. They are refused for a missing
    // list, three entries for four output channels, an input channel 2 where only 0 and 1 exist,
    // two defaults for four channels, and a wrong version.
    const Edit edits[] = {
        {[](qvDictionary& d) { d.RemoveItem("channelIndex"); }, malformed},
        {[](qvDictionary& d) { d.AddSInt32List("channelIndex", {-1, 0, -1}); }, malformed},
        {[](qvDictionary& d) { d.AddSInt32List("channelIndex", {-1, 0, -1, 2}); }, malformed},
        {[](qvDictionary& d) {
             qvDictionary c;
             SubCoord({1, 2}).Save(c);
             d.AddDictionary("defaultCoords", c);
         },
         malformed},
        {[](qvDictionary& d) { d.AddUInt32("version", 2); },
         "Invalid qvSubCoordTransformation dictionary version"},
    };
    for (const Edit& e : edits) {
        // Starting again from the valid dictionary keeps each failure due to one edit.
        qvDictionary d = saved;
        e.edit(d);
        EXPECT_EQ(Failure([&] { qvSubCoordTransformation t(d); }),
                  std::make_pair(210000, std::string(e.message)));
    }
}

// The identity through knots (0, 0) and (1, 1), y0 below x1.
qvCountedPointer<qvCurve> Ramp(double x1, double y0, double top = 1.0) {
    // The knots are set while the concrete type is at hand, since the curve receives them as a
    // qv1DFunction. A top below 1 leaves the upper outputs out of reach.
    auto* knots = new qv1DLinearInterpolator();
    knots->SetKnots({0.0, 1.0}, {0.0, top});
    // The curve takes y0 before x1, the reverse of this helper's order.
    return qvCountedPointer<qvCurve>(
        new qvCurve(qvCountedPointer<qv1DFunction>(knots), false, y0, x1));
}

TEST(qvCurveDeviceCoordTransformation, CurvesAndDiscontinuities) {
    qvCurveDeviceCoordTransformation t(qvDeviceSpace::RGBSpace,
                                       {Ramp(0, 0), Ramp(0.2, 0.05), Ramp(-0.1, 0)});
    EXPECT_EQ(t.DiscontinuityType, 1u);
    // The x1 of each curve is reported in channel order, and the negative one is kept as it is.
    EXPECT_EQ(t.XDiscontinuities, SubCoord({0, 0.2, -0.1}));
    qvDeviceCoord out(3);
    // Channel 1 gets 0.1, below its x1 of 0.2, and so returns y0, 0.05. The next call passes 0.5,
    // beyond the jump, and gets the ramp's own value.
    EXPECT_TRUE(t.DeviceToDevice(SubCoord({0.3, 0.1, 0.5}), out));
    EXPECT_NEAR(out[1], 0.05, 1e-15);
    EXPECT_TRUE(t.DeviceToDevice(SubCoord({0.3, 0.5, 0.5}), out));
    EXPECT_NEAR(out[1], 0.5, 1e-12);
    qvDeviceCoord wrong(2);
    // A wrong output size returns false here, whereas qvSubCoordTransformation throws.
    EXPECT_FALSE(t.DeviceToDevice(SubCoord({0.3, 0.1, 0.5}), wrong));

    qvCurveDeviceCoordTransformation continuous(qvDeviceSpace::RGBSpace,
                                                {Ramp(0, 0), Ramp(0, 0), Ramp(0, 0)});
    EXPECT_EQ(continuous.DiscontinuityType, 0u);
    qvDeviceCoord back;
    // Run through Failure so that a thrown message is printed; the assertion then stops the test
    // before back, still without channels, is indexed.
    const auto failure = Failure([&] { back = continuous.InvertDiscontinuities(SubCoord({0.25, 0.5, 0.9})); });
    ASSERT_EQ(failure.first, 0) << failure.second;
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_LE(std::fabs(back[c] - SubCoord({0.25, 0.5, 0.9})[c]), 1e-13);
    }
    // At x = 0.2 the curve of channel 1 jumps from 0.05 to 0.2. The position 0.1 lies in that gap,
    // so its inverse is the jump itself.
    EXPECT_EQ(t.InvertDiscontinuities(SubCoord({0.5, 0.1, 0.5}))[1], 0.2);

    // A curve that never reaches the position is refused, not walked forever.
    qvCurveDeviceCoordTransformation flat(qvDeviceSpace::GraySpace, {Ramp(0, 0, 0.5)});
    // This ramp ends at 0.5, so no input gives 0.8.
    EXPECT_EQ(Failure([&] { flat.InvertDiscontinuities(SubCoord({0.8})); }).first, 24);

    // The temporary curves live until the end of the whole declaration, so their interpolators
    // stay valid during the constructor call.
    qvCurveDeviceCoordTransformation fromFunctions(
        qvDeviceSpace::RGBSpace, SubCoord({0, 0, 0}),
        {Ramp(0, 0)->interpolator, Ramp(0, 0)->interpolator, Ramp(0, 0)->interpolator});
    EXPECT_EQ(fromFunctions.DiscontinuityType, 0u);
    EXPECT_EQ(Failure([&] { qvCurveDeviceCoordTransformation x(qvDeviceSpace::RGBSpace, {Ramp(0, 0)}); })
                  .second,
              "Mismatch in number of channels in device space and the number of channels in "
              "curve set");

    qvDictionary saved;
    t.Save(saved);
    const std::string text = DictionaryText(saved);
    qvCurveDeviceCoordTransformation restored(DictionaryFromText(text));
    qvDictionary again;
    restored.Save(again);
    EXPECT_EQ(DictionaryText(again), text);
    const qvDeviceCoordTransformationPtr made =
        qvCoordinateTransformationFactory::CreateFromDictionary(DictionaryFromText(text));
    const qvDeviceCoordTransformation& madeRef = *made;
    EXPECT_EQ(typeid(madeRef), typeid(qvCurveDeviceCoordTransformation));
    qvDictionary fromFactory;
    made->Save(fromFactory);
    EXPECT_EQ(DictionaryText(fromFactory), text);
    // A channel subset of a curve transformation is a curve transformation,
    // not a chain.
    const qvDeviceCoordTransformationPtr two =
        qvCoordinateTransformationFactory::CreateSubChannelTransformation(t, {true, false, true});
    const qvDeviceCoordTransformation& twoRef = *two;
    EXPECT_EQ(typeid(twoRef), typeid(qvCurveDeviceCoordTransformation));
    EXPECT_EQ(two->inputDeviceSpace.GetNumChannels(), 2u);
    qvDeviceCoord twoOut(2);
    ASSERT_TRUE(two->DeviceToDevice(SubCoord({0.3, 0.5}), twoOut));
    // The full set gets the same values on the kept channels 0 and 2, so the subset's outputs 0
    // and 1 must equal its outputs 0 and 2 exactly.
    EXPECT_TRUE(t.DeviceToDevice(SubCoord({0.3, 0.1, 0.5}), out));
    EXPECT_EQ(twoOut[0], out[0]);
    EXPECT_EQ(twoOut[1], out[2]);
    // A missing curve gives 10002, while a stored count that disagrees with the space gives 210000
    // below.
    qvDictionary partial = saved;
    partial.RemoveItem("curve2");
    EXPECT_EQ(Failure([&] { qvCurveDeviceCoordTransformation x(partial); }).first, 10002);
    // An empty dictionary fails on the id, before any curve is asked for.
    qvDictionary noId;
    EXPECT_EQ(Failure([&] { qvCurveDeviceCoordTransformation x(noId); }).second,
              "Missing File id or version");
    qvDictionary other = saved;
    other.AddUInt32("id", 0x63747362u);
    EXPECT_EQ(Failure([&] { qvCurveDeviceCoordTransformation x(other); }).second,
              "Incorrect File id or version");
    qvDictionary miscounted = saved;
    miscounted.AddUInt32("m_vcpCurveSize", 2);
    EXPECT_EQ(Failure([&] { qvCurveDeviceCoordTransformation x(miscounted); }).first, 210000);

    // Clones share nothing and give identical results on four threads.
    qvCountedPointer<qvDeviceCoordTransformation> clone = t.CloneReference();
    // Separate curve objects are what lets the clones run at the same time. The cast holds because
    // a clone has the class of t.
    EXPECT_NE(static_cast<qvCurveDeviceCoordTransformation&>(*clone).m_vcpCurve[0].Get(),
              t.m_vcpCurve[0].Get());
    // Sweeps all channels together from 0 to 1 and folds the outputs into one number. The unequal
    // weights 1, 3 and 7 let exchanged channels show up in the sum.
    auto run = [](const qvDeviceCoordTransformation& x, std::vector<double>& r) {
        qvDeviceCoord in(3), o(3);
        for (int i = 0; i < 3000; ++i) {
            in[0] = in[1] = in[2] = i / 2999.0;
            x.DeviceToDevice(in, o);
            r.push_back(o[0] + 3 * o[1] + 7 * o[2]);
        }
    };
    std::vector<double> reference;
    run(t, reference);
    // Sized before the threads start, so each worker appends to its own vector and the outer one
    // never moves.
    std::vector<std::vector<double>> results(4);
    std::vector<qvCountedPointer<qvDeviceCoordTransformation>> clones;
    for (int i = 0; i < 4; ++i) clones.push_back(t.CloneReference());
    std::vector<std::thread> workers;
    // The index is captured by value because the loop changes it while workers are already
    // running; clones and results outlive the threads.
    for (int i = 0; i < 4; ++i) workers.emplace_back([&, i] { run(*clones[i], results[i]); });
    // The results may be read only after the joins, and destroying a thread that is still joinable
    // would end the program.
    for (auto& w : workers) w.join();
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

}  // namespace
