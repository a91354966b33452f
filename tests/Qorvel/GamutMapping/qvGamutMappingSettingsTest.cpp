// The gamut-mapping settings: method numbers, measures, kernel fraction, copies.
#include "GamutMapping/qvGamutMappingSettings.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

namespace {

// Passes a dictionary through its saved text, so what comes back was parsed and not copied. The
// codes are checked with EXPECT, so a failed save or load is reported and the caller still gets a
// dictionary.
qvDictionary GamutSettingsThroughText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    // Save and Load share one stream position; without the rewind, loading would begin where
    // saving stopped.
    stream->SetPosition(0);
    qvDictionary loaded;
    EXPECT_EQ(loaded.Load(stream), 0);
    return loaded;
}

// Gives the class of the measure object itself. The comparison is exact: a derived measure does
// not equal qvDistanceMeasure. The settings must hold a measure, since the pointer is dereferenced
// unchecked.
const std::type_info& GamutSettingsMeasureType(const qvGamutMappingSettings& s) {
    const qvDistanceMeasure& measure = *s.distanceMeasure;
    return typeid(measure);
}

TEST(qvGamutMappingSettings, Defaults) {
    qvGamutMappingSettings settings;
    EXPECT_EQ(settings.mappingMethod, 0u);
    EXPECT_EQ(settings.distanceMeasureType, 0u);
    // Type 0 is an object of the base class, not a null pointer.
    EXPECT_EQ(GamutSettingsMeasureType(settings), typeid(qvDistanceMeasure));
    EXPECT_TRUE(settings.distanceMeasureWeights.empty());
    EXPECT_EQ(settings.kernelFraction, 1.0);
    qvDictionary written;
    settings.Write(written);
    ASSERT_EQ(written.GetItems().size(), 1u);
    // Starts at a value no case expects, so a getter that leaves it alone shows up.
    int32_t method = -1;
    EXPECT_EQ(written.GetSInt32("GamutMapping", method), 0);
    EXPECT_EQ(method, 0);
}

// Every method written, saved as text and read back; the option number of
// each and which keys go with it.
TEST(qvGamutMappingSettings, MethodsRoundTrip) {
    struct Case {
        uint32_t method;
        int32_t written;
        bool kernel;
        bool measure;
    };
    // The number in memory and the number written differ for two methods: 3 is written as 5, and 5
    // as 3. The kernel fraction goes with method 5 alone, the measure with methods 1 and 3.
    const Case cases[] = {{0, 0, false, false}, {1, 1, false, true}, {2, 2, false, false},
                          {3, 5, false, true},  {4, 4, false, false}, {5, 3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        qvGamutMappingSettings settings;
        settings.mappingMethod = c.method;
        // Fraction and measure get values other than their defaults for every method, so a key
        // absent below is absent because of the method.
        settings.kernelFraction = 0.75;
        settings.SetDistanceMeasureType(2);
        qvDictionary written;
        settings.Write(written);
        int32_t option = -1;
        EXPECT_EQ(written.GetSInt32("GamutMapping", option), 0);
        EXPECT_EQ(option, c.written);
        EXPECT_EQ(written.FindItem("KernelFraction"), c.kernel);
        EXPECT_EQ(written.FindItem("DistanceMeasureType"), c.measure);
        qvGamutMappingSettings back;
        // Reading into new settings shows what was not saved: method 1 brings back measure type 2
        // but kernel fraction 1.0, method 5 brings back 0.75 but measure type 0.
        back.Read(GamutSettingsThroughText(written));
        EXPECT_EQ(back.mappingMethod, c.method);
        EXPECT_EQ(back.kernelFraction, c.kernel ? 0.75 : 1.0);
        EXPECT_EQ(back.distanceMeasureType, c.measure ? 2u : 0u);
        EXPECT_EQ(GamutSettingsMeasureType(back),
                  c.measure ? typeid(qvDeltaE2000Distance) : typeid(qvDistanceMeasure));
    }
    // Option numbers outside the table read as method 0.
    for (int32_t option : {-1, 6, 1000}) {
        qvGamutMappingSettings settings;
        // Starts away from 0, so the 0 expected below has to come from Read.
        settings.mappingMethod = 4;
        qvDictionary d;
        d.AddSInt32("GamutMapping", option);
        settings.Read(d);
        EXPECT_EQ(settings.mappingMethod, 0u) << option;
    }
    // An item of another kind is ignored.
    qvGamutMappingSettings settings;
    settings.mappingMethod = 4;
    qvDictionary d;
    // The value 1 would be a valid option, but it is stored unsigned while the option is a signed
    // item. Unlike an option outside the table, this leaves the method at 4 and does not reset it
    // to 0.
    d.AddUInt32("GamutMapping", 1);
    settings.Read(d);
    EXPECT_EQ(settings.mappingMethod, 4u);
}

TEST(qvGamutMappingSettings, KernelFractionClamped) {
    struct Case {
        int32_t gamutMapping;
        double given;
        double stored;
    };
    // Option 3 is method 5, which uses the fraction and limits it to 0.5 to 1.0: 0.2 becomes 0.5
    // and 1.7 becomes 1.0. Under option 1 the key is not taken up, so 0.6 leaves the default 1.0.
    const Case cases[] = {{3, 0.2, 0.5}, {3, 1.7, 1.0}, {3, 0.6, 0.6}, {1, 0.6, 1.0}};
    for (const Case& c : cases) {
        qvGamutMappingSettings settings;
        qvDictionary d;
        d.AddSInt32("GamutMapping", c.gamutMapping);
        d.AddDouble("KernelFraction", c.given, true);
        settings.Read(d);
        EXPECT_EQ(settings.kernelFraction, c.stored) << c.gamutMapping << " " << c.given;
    }
}

TEST(qvGamutMappingSettings, DistanceMeasures) {
    struct Case {
        int32_t type;
        std::vector<double> weights;
        uint32_t stored;
        // A std::type_info cannot be copied, so the table holds references; what typeid refers to
        // lives until the program ends.
        const std::type_info& measure;
        std::vector<double> storedWeights;
    };
    // Weights belong to type 4 and need three entries. A list of two is replaced as a whole, not
    // filled up: {1.0, 2.0} gives {2.0, 1.0, 1.5}. The types 7 and -1 fall back to type 0 and its
    // base-class measure.
    const Case cases[] = {
        {1, {}, 1, typeid(qvDeltaE1994Distance), {}},
        {2, {}, 2, typeid(qvDeltaE2000Distance), {}},
        {3, {}, 3, typeid(qvDeltaECMCDistance), {}},
        {4, {1.0, 2.0}, 4, typeid(qvWeightedLChDistance), {2.0, 1.0, 1.5}},
        {4, {1.0, 3.0, 0.5}, 4, typeid(qvWeightedLChDistance), {1.0, 3.0, 0.5}},
        {7, {}, 0, typeid(qvDistanceMeasure), {}},
        {-1, {}, 0, typeid(qvDistanceMeasure), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        qvDictionary d;
        d.AddSInt32("GamutMapping", 1);
        d.AddSInt32("DistanceMeasureType", c.type);
        // Rows without weights leave the key out, so they test a missing key and not an empty
        // list.
        if (!c.weights.empty()) d.AddDoubleList("DistanceMeasureWeights", c.weights, true);
        qvGamutMappingSettings settings;
        settings.Read(d);
        EXPECT_EQ(settings.distanceMeasureType, c.stored);
        EXPECT_EQ(GamutSettingsMeasureType(settings), c.measure);
        EXPECT_EQ(settings.distanceMeasureWeights, c.storedWeights);
        if (c.stored == 4) {
            // The weights exist twice, in the settings and in the measure, and must agree. A
            // measure of another class would make this cast throw.
            const auto& weighted = dynamic_cast<const qvWeightedLChDistance&>(*settings.distanceMeasure);
            EXPECT_EQ(weighted.GetWeights(), c.storedWeights);
            qvDictionary written;
            settings.Write(written);
            const std::vector<double>* list = nullptr;
            // The list is dereferenced next, so a failed lookup has to end the test here.
            ASSERT_EQ(written.GetDoubleList("DistanceMeasureWeights", list), 0);
            EXPECT_EQ(*list, c.storedWeights);
            EXPECT_EQ(written.GetItems().at("DistanceMeasureWeights")->GetTypeName(), "doubleList");
        }
    }
    // Setting the type from the settings' own weights keeps them.
    qvGamutMappingSettings own;
    own.SetDistanceMeasure(4, {0.5, 0.5, 0.5});
    // The argument is the very member being set; clearing the member before reading a reference to
    // it would lose the weights.
    own.SetDistanceMeasure(own.distanceMeasureType, own.distanceMeasureWeights);
    EXPECT_EQ(own.distanceMeasureWeights, (std::vector<double>{0.5, 0.5, 0.5}));
    // Leaves two weights, so the length rule is tested on the settings' own list as well.
    own.distanceMeasureWeights.pop_back();
    own.SetDistanceMeasure(4, own.distanceMeasureWeights);
    EXPECT_EQ(own.distanceMeasureWeights, (std::vector<double>{2.0, 1.0, 1.5}));
}

TEST(qvGamutMappingSettings, CopiesOwnTheirMeasure) {
    qvGamutMappingSettings source;
    source.mappingMethod = 5;
    source.kernelFraction = 0.8;
    source.SetDistanceMeasure(4, {1.0, 2.0, 3.0});
    qvGamutMappingSettings copy(source);
    qvGamutMappingSettings assigned;
    assigned = source;
    for (const qvGamutMappingSettings* s : {&copy, &assigned}) {
        EXPECT_EQ(s->mappingMethod, 5u);
        EXPECT_EQ(s->kernelFraction, 0.8);
        // Different pointers with equal weights: both the copy constructor and the assignment make
        // a new measure instead of sharing the source's.
        EXPECT_NE(s->distanceMeasure.Get(), source.distanceMeasure.Get());
        EXPECT_EQ(dynamic_cast<const qvWeightedLChDistance&>(*s->distanceMeasure).GetWeights(),
                  (std::vector<double>{1.0, 2.0, 3.0}));
    }
    qvDistanceMeasure* before = assigned.distanceMeasure.Get();
    const qvGamutMappingSettings& self = assigned;
    // Self-assignment must keep the same measure object. Releasing the old measure before copying
    // from it would read a destroyed one.
    assigned = self;
    EXPECT_EQ(assigned.distanceMeasure.Get(), before);
    // For other types the target's weights stay.
    qvGamutMappingSettings euclidean;
    assigned = euclidean;
    EXPECT_EQ(assigned.distanceMeasureType, 0u);
    // Type 0 is taken over, the source's empty list is not. Weights left in the settings therefore
    // do not show that type 4 is in use; distanceMeasureType does.
    EXPECT_EQ(assigned.distanceMeasureWeights, (std::vector<double>{1.0, 2.0, 3.0}));
}

}  // namespace
