/*
 * Tests what the forward model base class does for its derived models, through a small model whose
 * colours follow from a formula. Base entries are saved to a dictionary, altered one at a time and
 * loaded again, which shows what a load requires and what it tolerates. Further tests reduce a
 * model to some of its channels, follow the ownership of the chart text and compare the linear
 * evaluation paths with the direct one. Cloning restores a model by its id, so the fixture
 * registers the test model with the factory before its tests run and removes it afterwards.
 */
#include "ForwardModels/qvForwardModel.h"

#include <gtest/gtest.h>

#include "ChartData/qvChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// An analytic model: L falls with the channel sum, a and b follow the first
// two channels. Restorable through the factory under a test id.
class LinearModel : public qvForwardModel {
public:
    static constexpr uint32_t kId = 0x746C696Eu;  // "tlin"
    explicit LinearModel(const qvDeviceSpace& space)
        : qvForwardModel(space, qvConnectSpace::LabSpace) {}
    // The space is a placeholder until Load replaces it with the saved one. Being called from the
    // constructor, Load resolves to this class's version.
    explicit LinearModel(const qvDictionary& dictionary)
        : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
        Load(dictionary);
    }
    LinearModel(const LinearModel& source, const std::vector<bool>& keep)
        : qvForwardModel(source, keep) {}

    // For inks 0.3 and 0.6 the sum is 0.9, giving L = 95 - 18 = 77, a = 9 and b = -15. A sum above
    // 3 returns false but still fills in the colour: four full inks give L = 15. The test of
    // failed evaluations depends on this.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        double sum = 0.0;
        for (uint32_t i = 0; i < device.GetNumChannels(); ++i) sum += device[i];
        lab.L = 95.0 - 20.0 * sum;
        lab.a = device.GetNumChannels() > 0 ? 30.0 * device[0] : 0.0;
        lab.b = device.GetNumChannels() > 1 ? -25.0 * device[1] : 0.0;
        return sum <= 3.0;
    }
    void Load(const qvDictionary& dictionary) override {
        const qvDictionary* base = nullptr;
        // Stays 0 when the entry is missing or of another type, so the comparison with kId covers
        // those cases too.
        uint32_t id = 0;
        dictionary.GetUInt32("id", id);
        if (id != kId || dictionary.GetDictionary("base", base) != 0) {
            throw qvFileFormatException("", QV_HERE);
        }
        qvForwardModel::Load(*base);
    }
    // The base entries go into a dictionary of their own because the base class also writes an
    // "id"; in one flat dictionary the two would collide.
    void Save(qvDictionary& dictionary) const override {
        qvDictionary base;
        qvForwardModel::Save(base);
        dictionary.AddUInt32("id", kId);
        dictionary.AddDictionary("base", base);
    }
};

// The factory stores a plain function pointer, hence a free function. The new object belongs to
// the caller.
qvForwardModel* MakeLinear(const qvDictionary& d) { return new LinearModel(d); }

// Inks are in percent. Patch 3 is the one with black, so dropping the black channel must leave
// three of the four patches.
const char* const kChart =
    "CGATS.17\nORIGINATOR\t\"test\"\nNUMBER_OF_FIELDS 9\nBEGIN_DATA_FORMAT\n"
    "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
    "NUMBER_OF_SETS 4\nBEGIN_DATA\n"
    "1 0 0 0 0 90 92 80\n2 100 0 0 0 20 30 60\n3 0 0 0 100 3 3 3\n4 50 50 0 0 30 25 20\n"
    "END_DATA\n";

class qvForwardModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The registration is shared by the whole process, so it is undone after the last test by
        // registering a null pointer for the same id.
        qvForwardModelFactory::RegisterDictionaryConstructor(LinearModel::kId, &MakeLinear);
    }
    static void TearDownTestSuite() {
        qvForwardModelFactory::RegisterDictionaryConstructor(LinearModel::kId, nullptr);
    }
    LinearModel cmyk{qvDeviceSpace::CMYKSpace};
};

// The qualified call skips LinearModel's override and gives the base entries without the wrapper,
// ready to be edited and loaded by the base class.
qvDictionary BaseOf(const qvForwardModel& model) {
    qvDictionary d;
    model.qvForwardModel::Save(d);
    return d;
}

TEST_F(qvForwardModelTest, NewModelSavesItsDefaultsAndLoadsBackUnchanged) {
    qvDictionary d = BaseOf(cmyk);
    // Starting from 7 shows that the 0 expected below was read from the dictionary and is not left
    // over.
    uint32_t id = 0, type = 7, size = 0;
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(d.GetUInt32("id", id), 0);
    EXPECT_EQ(id, 0x666D2020u);
    EXPECT_EQ(d.GetUInt32("DiscontinuityType", type), 0);
    EXPECT_EQ(type, 0u);
    const qvDictionary* positions = nullptr;
    // The list of positions is written even for type 0, though it is empty. Chart data, on the
    // other hand, has no entry at all when the model has none.
    ASSERT_EQ(d.GetDictionary("XDiscontinuities", positions), 0);
    EXPECT_NE(d.GetRawData("ChartData", size, bytes), 0);

    // Starts as RGB, so that finding CMYK afterwards proves the load replaced the space.
    LinearModel restored(qvDeviceSpace::RGBSpace);
    restored.qvForwardModel::Load(d);
    EXPECT_EQ(restored.m_DeviceSpace, qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(restored.m_XDiscontinuities.GetNumChannels(), 0u);
    EXPECT_DOUBLE_EQ(restored.m_MediaWhite.z, qvD50White.z);
    EXPECT_TRUE(restored.GetChartData().IsEmpty());
}

TEST_F(qvForwardModelTest, ChartTextIsSavedWithATerminatingZeroAndReadBack) {
    cmyk.SetChartData(qvCountedPointer<std::string>(new std::string("abc")));
    qvDictionary d = BaseOf(cmyk);
    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(d.GetRawData("ChartData", size, bytes), 0);
    // Three characters and the terminating zero.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(bytes[3], 0);

    LinearModel restored(qvDeviceSpace::CMYKSpace);
    restored.qvForwardModel::Load(d);
    EXPECT_EQ(*restored.GetChartData(), "abc");
    // A second round trip shows that the zero is dropped on loading. If it became part of the
    // text, the string would grow by one with each save.
    LinearModel again(qvDeviceSpace::CMYKSpace);
    again.qvForwardModel::Load(BaseOf(restored));
    EXPECT_EQ(*again.GetChartData(), "abc");
}

TEST_F(qvForwardModelTest, CopyOwnsItsChartTextWhileSetChartDataShares) {
    qvCountedPointer<std::string> text(new std::string("xyz"));
    cmyk.SetChartData(text);
    EXPECT_EQ(cmyk.GetChartData().Get(), text.Get());
    // The compiler-generated copy constructor hands over to the base class, which duplicates the
    // text. The setter above keeps the very string it was given.
    LinearModel copy(cmyk);
    EXPECT_NE(copy.GetChartData().Get(), text.Get());
    EXPECT_EQ(*copy.GetChartData(), "xyz");
}

TEST_F(qvForwardModelTest, LoadRefusesWrongIdentityAndDiscontinuityData) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Each edit works on a
        // fresh set of valid base entries, so a row tests one change.
        void (*edit)(qvDictionary&);
        bool fails;
    };
    const Case cases[] = {
        {"id fmsp", [](qvDictionary& d) { d.AddUInt32("id", 0x666D7370u); }, true},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, true},
        {"no device space", [](qvDictionary& d) { d.RemoveItem("deviceSpace"); }, true},
        {"media white of another type",
         [](qvDictionary& d) {
             // Removed first, so the name is left with the wrong type alone.
             d.RemoveItem("mediaWhite");
             d.AddUInt32("mediaWhite", 1);
         },
         true},
        {"type 1 without positions",
         [](qvDictionary& d) {
             d.AddUInt32("DiscontinuityType", 1);
             d.RemoveItem("XDiscontinuities");
         },
         true},
        {"type 1 with positions of the wrong length",
         [](qvDictionary& d) { d.AddUInt32("DiscontinuityType", 1); }, true},
        {"type as sint32",
         [](qvDictionary& d) {
             // An entry of the wrong type is refused while a missing one, in the last row, is
             // accepted. The loader therefore has to tell the two apart and cannot treat both as
             // "not found".
             d.RemoveItem("DiscontinuityType");
             d.AddSInt32("DiscontinuityType", 1);
         },
         true},
        {"type 0 with positions", [](qvDictionary&) {}, false},
        {"type 2 without positions",
         [](qvDictionary& d) {
             d.AddUInt32("DiscontinuityType", 2);
             d.RemoveItem("XDiscontinuities");
         },
         false},
        {"type missing", [](qvDictionary& d) { d.RemoveItem("DiscontinuityType"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDictionary d = BaseOf(cmyk);
        c.edit(d);
        LinearModel target(qvDeviceSpace::CMYKSpace);
        if (c.fails) {
            try {
                target.qvForwardModel::Load(d);
                // Without this a load that wrongly succeeds would pass unnoticed. It records the
                // failure and lets the other rows run.
                ADD_FAILURE() << "no exception";
            } catch (const qvFileFormatException& e) {
                EXPECT_EQ(e.GetCode(), 210000);
                EXPECT_EQ(e.GetMessage(), "");
            }
        } else {
            target.qvForwardModel::Load(d);
            EXPECT_EQ(target.m_XDiscontinuities.GetNumChannels(), 0u);
        }
    }
}

TEST_F(qvForwardModelTest, DiscontinuitiesOfTypeOneRoundTrip) {
    cmyk.m_DiscontinuityType = 1;
    // Type 1 needs one position for each channel, or the saved model could not be loaded again.
    cmyk.m_XDiscontinuities = qvDeviceCoord(4);
    cmyk.m_XDiscontinuities[1] = 0.04;
    LinearModel restored(qvDeviceSpace::CMYKSpace);
    restored.qvForwardModel::Load(BaseOf(cmyk));
    EXPECT_EQ(restored.m_DiscontinuityType, 1u);
    EXPECT_EQ(restored.m_XDiscontinuities, cmyk.m_XDiscontinuities);
}

TEST_F(qvForwardModelTest, SubChannelModelKeepsChannelsPositionsAndMatchingPatches) {
    cmyk.m_DiscontinuityType = 1;
    cmyk.m_XDiscontinuities = qvDeviceCoord(4);
    // Four different values, 0.1 to 0.4, so the check below can see which positions were kept:
    // without black, index 2 must still hold 0.3.
    for (uint32_t i = 0; i < 4; ++i) cmyk.m_XDiscontinuities[i] = 0.1 * (i + 1);
    cmyk.SetChartData(qvCountedPointer<std::string>(new std::string(kChart)));

    LinearModel cmy(cmyk, {true, true, true, false});
    ASSERT_EQ(cmy.GetNumChannels(), 3u);
    EXPECT_EQ(cmy.m_DeviceSpace.GetColorant(2), qvColorantYellow);
    ASSERT_EQ(cmy.m_XDiscontinuities.GetNumChannels(), 3u);
    EXPECT_DOUBLE_EQ(cmy.m_XDiscontinuities[2], 0.3);
    EXPECT_EQ(cmy.m_DiscontinuityType, 1u);

    ASSERT_FALSE(cmy.GetChartData().IsEmpty());
    qvCGATSReader reader;
    qvCountedPointer<qvChartData> chart = reader.ReadChartDataFromString(*cmy.GetChartData());
    EXPECT_EQ(chart->GetPatchCount(), 3u);  // the patch with black is gone
    EXPECT_EQ(chart->GetDeviceSpace().GetNumChannels(), 3u);
    // Header lines of the chart survive the filtering, not just its data.
    EXPECT_NE(cmy.GetChartData()->find("ORIGINATOR"), std::string::npos);

    // With type 1 but no positions, the reduced model must not index into the empty list; it keeps
    // the type and stays without positions.
    cmyk.m_XDiscontinuities = qvDeviceCoord(0);
    LinearModel withoutPositions(cmyk, {true, false, true, true});
    EXPECT_EQ(withoutPositions.m_XDiscontinuities.GetNumChannels(), 0u);
    EXPECT_EQ(withoutPositions.m_DiscontinuityType, 1u);
}

TEST_F(qvForwardModelTest, SubChannelModelRefusesBadFlags) {
    struct Case {
        std::vector<bool> keep;
        const char* message;
    };
    // A single kept channel has its own message. Keeping none is reported in the same way as a
    // flag list of the wrong length.
    const Case cases[] = {
        {{false, false, false, true}, "Incorrect specification of channels to keep"},
        {{true, true, true}, "Incorrect number of channels specified"},
        {{false, false, false, false}, "Incorrect number of channels specified"},
    };
    for (const Case& c : cases) {
        try {
            LinearModel sub(cmyk, c.keep);
            ADD_FAILURE() << c.message;
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
}

TEST_F(qvForwardModelTest, LinearPathsEqualTheDirectEvaluation) {
    qvDeviceCoord device(4);
    device[0] = 0.3;
    device[1] = 0.6;
    // A model that does not define a linear space of its own gets identity conversions, so the
    // linear paths must give exactly the direct results.
    EXPECT_FALSE(cmyk.HasLinearDeviceCoordSpace());
    EXPECT_EQ(cmyk.ToLinearDeviceCoord(device), device);
    EXPECT_EQ(cmyk.FromLinearDeviceCoord(device), device);
    qvLabTriple lab;
    ASSERT_TRUE(cmyk.Evaluate(device, lab));
    const qvLabTriple linear = cmyk.EvaluateLinear(device);
    EXPECT_EQ(linear.L, lab.L);
    EXPECT_EQ(linear.b, lab.b);
    qvXYZ xyz;
    ASSERT_TRUE(cmyk.EvaluateXYZ(device, xyz));
    EXPECT_EQ(cmyk.EvaluateLinearXYZ(device).y, xyz.y);
    EXPECT_EQ(cmyk.GetOpacity(device), 0.0);

    // A failed evaluation still yields the converted XYZ.
    for (uint32_t i = 0; i < 4; ++i) device[i] = 1.0;
    EXPECT_FALSE(cmyk.EvaluateXYZ(device, xyz));
    EXPECT_GT(xyz.y, 0.0);
}

TEST_F(qvForwardModelTest, CloneGoesThroughTheFactoryAndIsIndependent) {
    cmyk.SetChartData(qvCountedPointer<std::string>(new std::string(kChart)));
    qvForwardModelPtr clone = cmyk.Clone();
    // Only the factory knows the derived class from the saved id, so getting a LinearModel back
    // shows that the clone took that path.
    ASSERT_NE(dynamic_cast<LinearModel*>(clone.Get()), nullptr);
    qvDictionary a, b;
    cmyk.Save(a);
    clone->Save(b);
    qvDictionary ab = BaseOf(cmyk), bb = BaseOf(*clone);
    uint32_t sa = 0, sb = 0;
    const uint8_t* da = nullptr;
    const uint8_t* db = nullptr;
    ASSERT_EQ(ab.GetRawData("ChartData", sa, da), 0);
    ASSERT_EQ(bb.GetRawData("ChartData", sb, db), 0);
    // Built with the stored sizes, so the terminating zeros are compared as well. The pointers
    // come from the two dictionaries, which must still exist here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(da), sa),
              std::string(reinterpret_cast<const char*>(db), sb));
    EXPECT_NE(clone->GetChartData().Get(), cmyk.GetChartData().Get());
    qvDeviceCoord device(4);
    device[0] = 0.5;
    qvLabTriple l1, l2;
    cmyk.Evaluate(device, l1);
    clone->Evaluate(device, l2);
    EXPECT_EQ(l1.a, l2.a);
}

// Three ways to fail, one message: no id, an id stored as a signed number and an id with no
// constructor registered.
TEST(qvForwardModelFactoryTest, UnknownIdsAreRefused) {
    const char* const kMessage = "Dictionary does not contain a qvForwardModel derived object";
    qvDictionary empty;
    qvDictionary asSigned;
    asSigned.AddSInt32("id", static_cast<int32_t>(LinearModel::kId));
    qvDictionary unknown;
    unknown.AddUInt32("id", 0x666D7372u);
    for (const qvDictionary* d : {&empty, &asSigned, &unknown}) {
        try {
            qvForwardModelFactory::CreateFromDictionary(*d);
            ADD_FAILURE();
        } catch (const qvFileFormatException& e) {
            EXPECT_EQ(e.GetMessage(), kMessage);
        }
    }
}

}  // namespace
