/*
 * Exercises the base class of the device coordinate transformations through a minimal subclass
 * that only copies its input. The fixture holds one CMYK-to-CMYK object; the tests change its
 * public discontinuity fields and then either save it to a dictionary or build a channel subset
 * from it. Loads go into a separate target that starts with different spaces, so what it holds
 * afterwards must have come from the dictionary. The refusal cases also check how much of the
 * target had been written when the load stopped.
 */
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

#include <gtest/gtest.h>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// The smallest concrete transformation: copies what fits.
class PassThrough : public qvDeviceCoordTransformation {
public:
    using qvDeviceCoordTransformation::qvDeviceCoordTransformation;
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override {
        out = in;
        return true;
    }
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& p) const override { return p; }
};

qvDeviceCoord TransformCoord(std::initializer_list<double> values) {
    qvDeviceCoord c(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) c[i++] = v;
    return c;
}

class qvDeviceCoordTransformationTest : public ::testing::Test {
protected:
    PassThrough cmyk{qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace};
    // Saves cmyk as it stands at the call, so a test must set the discontinuity fields first.
    qvDictionary Saved() const {
        qvDictionary d;
        cmyk.Save(d);
        return d;
    }
};

TEST_F(qvDeviceCoordTransformationTest, BaseAnswersOfTheVirtualOperations) {
    EXPECT_FALSE(cmyk.IsPerChannel());
    try {
        cmyk.CloneReference();
        // Reached only if CloneReference() returns; without it a call that does not throw would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const qvNotImplementedException& e) {
        EXPECT_EQ(e.GetCode(), 11);
        EXPECT_EQ(e.GetMessage(), "CloneReference() not implemented");
    }
}

TEST_F(qvDeviceCoordTransformationTest, SaveAndLoadReproduceTheFields) {
    cmyk.DiscontinuityType = 1;
    cmyk.XDiscontinuities = TransformCoord({0.1, 0.2, 0.3, 0.4});
    PassThrough target(qvDeviceSpace::RGBSpace, qvDeviceSpace::GraySpace);
    target.Load(Saved());
    EXPECT_EQ(target.inputDeviceSpace, qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(target.outputDeviceSpace, qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(target.DiscontinuityType, 1u);
    EXPECT_EQ(target.XDiscontinuities, cmyk.XDiscontinuities);

    cmyk.DiscontinuityType = 0;
    cmyk.XDiscontinuities = qvDeviceCoord(0);
    // The same target is loaded again: the four positions from the first load must give way to an
    // empty coordinate, not linger.
    target.Load(Saved());
    EXPECT_EQ(target.XDiscontinuities.GetNumChannels(), 0u);
}

TEST_F(qvDeviceCoordTransformationTest, LoadCases) {
    cmyk.DiscontinuityType = 0;
    cmyk.XDiscontinuities = TransformCoord({0.1, 0.2, 0.3, 0.4});
    struct Case {
        const char* name;
        void (*edit)(qvDictionary&);
        bool fails;
        const char* message;
        // The DiscontinuityType expected in the target after Load, on failure too. In the failing
        // cases 9 means the load stopped before storing the type, and 1 that it stored the type
        // and then failed on the positions.
        uint32_t type;
    };
    const Case cases[] = {
        {"type 0 ignores positions", [](qvDictionary&) {}, false, "", 0},
        {"type missing", [](qvDictionary& d) { d.RemoveItem("DiscontinuityType"); }, false, "", 0},
        {"type 2 without positions",
         [](qvDictionary& d) {
             d.AddUInt32("DiscontinuityType", 2);
             d.RemoveItem("XDiscontinuities");
         },
         false, "", 2},
        {"type 1 without positions",
         [](qvDictionary& d) {
             d.AddUInt32("DiscontinuityType", 1);
             d.RemoveItem("XDiscontinuities");
         },
         true, "", 1},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, true,
         "Invalid qvDeviceCoordTransformation dictionary version", 9},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); }, true,
         "Invalid qvDeviceCoordTransformation dictionary version", 9},
        {"no output space", [](qvDictionary& d) { d.RemoveItem("outputDeviceSpace"); }, true,
         "qvDeviceCoordTransformation dictionary malformed", 9},
        {"type of another kind",
         [](qvDictionary& d) {
             // The key is present but holds a string. That is refused, whereas a missing key is
             // read as type 0.
             d.RemoveItem("DiscontinuityType");
             d.AddString("DiscontinuityType", "1");
         },
         true, "qvDeviceCoordTransformation dictionary malformed", 9},
        {"planar positions of the wrong count",
         [](qvDictionary& d) {
             qvDictionary positions;
             // Three positions against the four input channels of the saved CMYK space.
             qvDeviceCoord(3).Save(positions);
             d.AddUInt32("DiscontinuityType", 1);
             d.AddDictionary("XDiscontinuities", positions);
         },
         true, "qvDeviceCoordTransformation dictionary malformed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own new dictionary, so no edit reaches the next case.
        qvDictionary d = Saved();
        c.edit(d);
        PassThrough target(qvDeviceSpace::RGBSpace, qvDeviceSpace::RGBSpace);
        // A marker that none of the dictionaries contains; they hold 0, 1 or 2.
        target.DiscontinuityType = 9;
        if (c.fails) {
            try {
                target.Load(d);
                ADD_FAILURE();
            } catch (const qvFileFormatException& e) {
                EXPECT_EQ(e.GetMessage(), c.message);
            }
        } else {
            target.Load(d);
            EXPECT_EQ(target.XDiscontinuities.GetNumChannels(), 0u);
        }
        EXPECT_EQ(target.DiscontinuityType, c.type);
    }
}

TEST_F(qvDeviceCoordTransformationTest, ChannelSubset) {
    cmyk.DiscontinuityType = 1;
    cmyk.XDiscontinuities = TransformCoord({0.1, 0.2, 0.3, 0.4});
    // The mask applies to the input side only: channel 1 goes, and its position 0.2 with it, while
    // the output keeps four channels.
    PassThrough sub(cmyk, {true, false, true, true});
    EXPECT_EQ(sub.inputDeviceSpace.GetNumChannels(), 3u);
    EXPECT_EQ(sub.outputDeviceSpace.GetNumChannels(), 4u);
    EXPECT_EQ(sub.XDiscontinuities, TransformCoord({0.1, 0.3, 0.4}));

    // With no positions there is nothing to pick from: the subset stays empty and keeps the type.
    cmyk.XDiscontinuities = qvDeviceCoord(0);
    PassThrough withoutPositions(cmyk, {true, false, true, true});
    EXPECT_EQ(withoutPositions.XDiscontinuities.GetNumChannels(), 0u);
    EXPECT_EQ(withoutPositions.DiscontinuityType, 1u);

    struct Case {
        std::vector<bool> keep;
        const char* message;
    };
    // The first mask has the right length but keeps a single channel; the second has three entries
    // for four input channels.
    const Case cases[] = {
        {{false, false, true, false}, "Incorrect specification of channels to keep"},
        {{true, true, true}, "Incorrect number of channels specified"},
    };
    for (const Case& c : cases) {
        try {
            PassThrough bad(cmyk, c.keep);
            ADD_FAILURE() << c.message;
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

}  // namespace
