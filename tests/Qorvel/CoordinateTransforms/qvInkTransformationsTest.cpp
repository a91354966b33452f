// The TAC-surface ("ctts") and fixed-black-fraction ("ctkf") transformations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CoordinateTransforms/qvAddFixedKFracDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvTACSurfaceTransformation.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord InkCoord(std::vector<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i) d[i] = values[i];
    return d;
}

// The saved form of a TAC surface from CMY (or the given input) to CMYK.
qvDictionary InkTACDictionary(double tac, double blackLimit,
                              const qvDeviceSpace& input = qvDeviceSpace::FromSignature(0x434D5920u)) {
    struct Base : qvDeviceCoordTransformation {
        using qvDeviceCoordTransformation::qvDeviceCoordTransformation;
        // Never used for converting: the struct exists because the base class needs its virtual
        // operations overridden before an object can be made, and only its Save is wanted.
        bool DeviceToDevice(const qvDeviceCoord&, qvDeviceCoord&) const override { return false; }
        qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& p) const override { return p; }
    } base(input, qvDeviceSpace::CMYKSpace);
    qvDictionary b;
    base.Save(b);
    qvDictionary d;
    // Written key by key in the form the dictionary constructor reads. SavedAndRestored spoils the
    // version and the limits one at a time and expects a refusal for each.
    d.AddUInt32("id", qvTACSurfaceTransformation::kClassCode);
    d.AddUInt32("version", 1);
    d.AddDictionary("base", b);
    d.AddDouble("TACLimit", tac, false);
    d.AddDouble("BlackLimit", blackLimit, false);
    return d;
}

TEST(qvTACSurfaceTransformation, AddsTheRemainderAsBlack) {
    struct Case {
        double tac, blackLimit;
        std::vector<double> in, out;
    };
    // Black is what the colour inks leave of the total: 3.0 - 2.4 = 0.6 in the first row. In the
    // second the inks alone exceed 2.5, so black is 0 and the colours stay as they are. In the
    // fourth the remainder is 2.0 - 1.2 = 0.8 against a black limit of 0.6; black stops at 0.6 and
    // the surplus 0.2 comes off the largest ink, 0.9 to 0.7. In the fifth only black is cut and
    // cyan stays at 0.9.
    const Case cases[] = {
        {3.0, 1.0, {0.8, 0.8, 0.8}, {0.8, 0.8, 0.8, 0.6}},
        {2.5, 1.0, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 0.0}},
        {3.0, 1.0, {0.5, 0.6, 0.7}, {0.5, 0.6, 0.7, 1.0}},
        {2.0, 0.6, {0.9, 0.2, 0.1}, {0.7, 0.2, 0.1, 0.6}},
        {3.0, 0.3, {0.9, 0.2, 0.1}, {0.9, 0.2, 0.1, 0.3}},
        // A tie with black reduces black: cyan 1.0 stays, as 0.999 does.
        {3.0, 1.0, {1.0, 0.2, 0.1}, {1.0, 0.2, 0.1, 1.0}},
        {3.0, 1.0, {0.999, 0.2, 0.1}, {0.999, 0.2, 0.1, 1.0}},
        // Chromatic ties: the first is reduced.
        {1.9, 0.2, {0.8, 0.8, 0.0}, {0.7, 0.8, 0.0, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tac << " " << c.blackLimit << " " << c.in[0]);
        qvTACSurfaceTransformation t(InkTACDictionary(c.tac, c.blackLimit));
        qvDeviceCoord out(4);
        EXPECT_TRUE(t.DeviceToDevice(InkCoord(c.in), out));
        // Differences such as 3.0 - 2.4 are not exact in doubles, hence the small tolerance.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << i;
    }
    // A narrower input: the channels it does not give count as 0, whatever
    // came before.
    qvTACSurfaceTransformation t(InkTACDictionary(1.5, 1.0));
    // Starts without a size; the conversion itself has to bring it to the four output channels.
    qvDeviceCoord out;
    t.DeviceToDevice(InkCoord({0.9, 0.9, 0.9}), out);
    ASSERT_EQ(out.GetNumChannels(), 4u);
    t.DeviceToDevice(InkCoord({0.2, 0.1}), out);
    // The third channel must be 0 and not the 0.9 left by the call before. The remainder 1.5 - 0.3
    // = 1.2 is cut to the black limit of 1.0, so exact comparison holds.
    EXPECT_EQ(out.GetCoords(), (std::vector<double>{0.2, 0.1, 0.0, 1.0}));
    // Wider than the output space: refused.
    EXPECT_EQ(Failure([&] { t.DeviceToDevice(InkCoord({0.1, 0.1, 0.1, 0.1, 0.1}), out); }).first, 27);
    EXPECT_EQ(Failure([&] { t.InvertDiscontinuities(InkCoord({0.1, 0.1, 0.1})); }),
              std::make_pair(24, std::string("Attempt to InvertDiscontinuities on a TAC Surface Transformation")));
    EXPECT_FALSE(t.IsPerChannel());
}

TEST(qvAddFixedKFracDeviceCoordTransformation, BlackAsAFractionOfTheInk) {
    struct Case {
        double fraction;
        std::vector<double> in;
        double black;
    };
    // Black K is chosen so that K / (K + C + M + Y) is the fraction, which gives K = f / (1 - f) *
    // (C + M + Y), at most 1. For 0.25 and a sum of 0.9 that is 0.9 / 3 = 0.3; for 0.8 and 1.5 it
    // would be 6 and is cut to 1. A fraction of 1 would divide by zero, so it is fixed at full
    // black, even with no other ink.
    const Case cases[] = {{0.5, {0.2, 0.3, 0.1}, 0.6}, {0.8, {0.5, 0.5, 0.5}, 1.0},
                          {1.0, {0.0, 0.0, 0.0}, 1.0}, {1.0, {0.3, 0.1, 0.0}, 1.0},
                          {0.0, {0.7, 0.7, 0.7}, 0.0}, {0.25, {0.3, 0.3, 0.3}, 0.3}};
    for (const Case& c : cases) {
        qvAddFixedKFracDeviceCoordTransformation t(c.fraction);
        EXPECT_EQ(t.inputDeviceSpace.GetNumChannels(), 3u);
        EXPECT_EQ(t.outputDeviceSpace, qvDeviceSpace::CMYKSpace);
        qvDeviceCoord out(4);
        EXPECT_TRUE(t.DeviceToDevice(InkCoord(c.in), out));
        // The coloured inks pass through unchanged, so these comparisons are exact.
        EXPECT_EQ(out[0], c.in[0]);
        EXPECT_EQ(out[2], c.in[2]);
        EXPECT_NEAR(out[3], c.black, 1e-12) << c.fraction;
    }
    // Wrong channel counts: false, out untouched, the line in the log.
    struct Lines : qvLogger {
        // Points at the vector of the test, which must therefore outlive the registration of the
        // logger.
        std::vector<std::string>* lines;
        explicit Lines(std::vector<std::string>* l) : lines(l) {}
        void Write(int32_t, const std::string& line) override { lines->push_back(line); }
    };
    std::vector<std::string> lines;
    qvLogger::RegisterLogger(new Lines(&lines));
    qvAddFixedKFracDeviceCoordTransformation t(0.5);
    // Nines lie outside the ink range, so a write to any channel would show.
    qvDeviceCoord out = InkCoord({9, 9, 9, 9});
    const bool ok = t.DeviceToDevice(InkCoord({0.1, 0.1, 0.1, 0.1}), out);
    qvDeviceCoord three(3);
    const bool ok3 = t.DeviceToDevice(InkCoord({0.1, 0.1, 0.1}), three);
    // Comes before the checks because ASSERT_EQ leaves the test at once on failure, which would
    // otherwise leave a registered logger pointing at a vector that is gone.
    qvLogger::RemoveAllLoggers();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ok3);
    EXPECT_EQ(out.GetCoords(), (std::vector<double>{9, 9, 9, 9}));
    // One line for each refused call: the four-channel input, then the three-channel output.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("*** qvAddFixedKFracDeviceCoordTransformation::DeviceToDevice failed ***"),
              std::string::npos);
    // Fractions outside 0..1 are refused everywhere.
    for (double bad : {-0.1, 1.5, std::nan("")}) {
        // NaN is in the list because every ordered comparison with it is false: a check that only
        // asked for below 0 or above 1 would let it in.
        EXPECT_EQ(Failure([&] { qvAddFixedKFracDeviceCoordTransformation{bad}; }).first, 27) << bad;
        EXPECT_EQ(Failure([&] { t.SetKFraction(bad); }).first, 27) << bad;
    }
    // The refused calls have left the earlier fraction in place.
    EXPECT_EQ(t.GetKFraction(), 0.5);
    t.SetKFraction(0.2);
    EXPECT_EQ(t.GetKFraction(), 0.2);
    EXPECT_EQ(Failure([&] { t.InvertDiscontinuities(InkCoord({0.1, 0.1, 0.1})); }),
              std::make_pair(24, std::string("Attempt to InvertDiscontinuities on a "
                                             "qvAddFixedKFracDeviceCoordTransformation")));
}

// Saved, through the text form and the factory, and back; the messages.
TEST(qvInkTransformations, SavedAndRestored) {
    const std::vector<qvDeviceCoordTransformationPtr> originals = {
        qvDeviceCoordTransformationPtr(new qvTACSurfaceTransformation(InkTACDictionary(2.8, 0.85))),
        qvDeviceCoordTransformationPtr(new qvAddFixedKFracDeviceCoordTransformation(0.375))};
    for (const qvDeviceCoordTransformationPtr& original : originals) {
        qvDictionary saved;
        original->Save(saved);
        // The dictionary goes to text and is parsed again before the factory sees it, so the text
        // form has to carry the numbers without loss too.
        const qvDeviceCoordTransformationPtr restored =
            qvCoordinateTransformationFactory::CreateFromDictionary(DictionaryFromText(DictionaryText(saved)));
        const qvDeviceCoordTransformation& a = *original;
        const qvDeviceCoordTransformation& b = *restored;
        EXPECT_EQ(typeid(a), typeid(b));
        qvDictionary again;
        restored->Save(again);
        // Saving the restored object must give the same text, which also catches a field that is
        // saved but not read back.
        EXPECT_EQ(DictionaryText(again), DictionaryText(saved));
        qvDeviceCoord x(4), y(4);
        original->DeviceToDevice(InkCoord({0.7, 0.6, 0.5}), x);
        restored->DeviceToDevice(InkCoord({0.7, 0.6, 0.5}), y);
        // Compared exactly: a limit or fraction off by its last digits could already show here.
        EXPECT_EQ(x.GetCoords(), y.GetCoords());
    }
    struct Case {
        const char* name;
        uint32_t id;
        std::function<void(qvDictionary&)> change;
        // 210000 marks a dictionary that does not fit. A KFraction that reads well but lies
        // outside 0 to 1 gives 27, the code the constructor and SetKFraction also use.
        int32_t code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"tac version", qvTACSurfaceTransformation::kClassCode,
         [](qvDictionary& d) { d.AddUInt32("version", 2); }, 210000,
         "Invalid qvTACSurfaceTransformation dictionary version"},
        {"tac limit missing", qvTACSurfaceTransformation::kClassCode,
         [](qvDictionary& d) { d.RemoveItem("BlackLimit"); }, 210000,
         "qvTACSurfaceTransformation dictionary malformed"},
        {"tac limit a string", qvTACSurfaceTransformation::kClassCode,
         [](qvDictionary& d) {
             d.RemoveItem("TACLimit");
             d.AddString("TACLimit", "3");
         },
         210000, "qvTACSurfaceTransformation dictionary malformed"},
        {"fraction version", qvAddFixedKFracDeviceCoordTransformation::kClassCode,
         [](qvDictionary& d) { d.AddUInt32("version", 0); }, 210000,
         "Invalid qvAddFixedKFracDeviceCoordTransformation dictionary version"},
        {"fraction missing", qvAddFixedKFracDeviceCoordTransformation::kClassCode,
         [](qvDictionary& d) { d.RemoveItem("KFraction"); }, 210000,
         "Invalid qvAddFixedKFracDeviceCoordTransformation dictionary version"},
        {"fraction above 1", qvAddFixedKFracDeviceCoordTransformation::kClassCode,
         [](qvDictionary& d) { d.AddDouble("KFraction", 1.25, false); }, 27,
         "Black fraction must lie between 0 and 1"},
    };
    for (const Case& c : cases) {
        // Saved anew from the original of the class under test, then changed in one respect, so a
        // refusal has one cause.
        qvDictionary d;
        (c.id == qvTACSurfaceTransformation::kClassCode ? originals[0] : originals[1])->Save(d);
        c.change(d);
        EXPECT_EQ(Failure([&] { qvCoordinateTransformationFactory::CreateFromDictionary(d); }),
                  std::make_pair(c.code, std::string(c.message)))
            << c.name;
    }
}

// Clones share nothing and agree on threads; converting allocates nothing.
TEST(qvInkTransformations, ClonesThreadsAndAllocations) {
    const std::vector<qvDeviceCoordTransformationPtr> originals = {
        qvDeviceCoordTransformationPtr(new qvTACSurfaceTransformation(InkTACDictionary(2.6, 0.7))),
        qvDeviceCoordTransformationPtr(new qvAddFixedKFracDeviceCoordTransformation(0.3))};
    std::vector<qvDeviceCoord> inputs;
    // The periods 11, 7 and 5 share no factor, so combinations repeat only after 385 steps and the
    // 200 inputs all differ. Each channel covers 0 to 1, both ends included.
    for (int i = 0; i < 200; ++i)
        inputs.push_back(InkCoord({(i % 11) / 10.0, (i % 7) / 6.0, (i % 5) / 4.0}));
    for (const qvDeviceCoordTransformationPtr& original : originals) {
        std::vector<qvDeviceCoord> expected(inputs.size(), qvDeviceCoord(4));
        // The reference values are computed on one thread before any clone is made.
        for (size_t i = 0; i < inputs.size(); ++i) original->DeviceToDevice(inputs[i], expected[i]);
        std::vector<qvDeviceCoordTransformationPtr> clones;
        for (int t = 0; t < 4; ++t) clones.push_back(original->CloneReference());
        EXPECT_NE(clones[0].Get(), original.Get());
        // Sized in full before the threads start. Each thread writes only to its own row, so no
        // lock is needed and no vector grows while others work.
        std::vector<std::vector<qvDeviceCoord>> results(clones.size(),
                                                        std::vector<qvDeviceCoord>(inputs.size(), qvDeviceCoord(4)));
        std::vector<std::thread> threads;
        for (size_t t = 0; t < clones.size(); ++t)
            threads.emplace_back([&, t] {
                // Repeating the passes lengthens the time the threads overlap; each pass writes
                // the same slots again. The thread index is captured by value because the loop
                // goes on changing it, while the rest is captured by reference and lives until the
                // joins.
                for (int pass = 0; pass < 20; ++pass)
                    for (size_t i = 0; i < inputs.size(); ++i) clones[t]->DeviceToDevice(inputs[i], results[t][i]);
            });
        // The results may be read only after all the threads have ended.
        for (std::thread& thread : threads) thread.join();
        for (const auto& r : results)
            for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(r[i].GetCoords(), expected[i].GetCoords());
        if (qvAllocationCountingAvailable()) {
            // Made outside the counted call and already four channels wide, so its own storage
            // does not count. The 200 conversions must then allocate nothing.
            qvDeviceCoord out(4);
            EXPECT_EQ(qvAllocationsOf([&] {
                          for (const qvDeviceCoord& in : inputs) original->DeviceToDevice(in, out);
                      }),
                      0);
        }
    }
}

}  // namespace
