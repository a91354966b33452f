// The separation settings and the perceptual settings: reading with clamps
// and ignored values, writing by strategy, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvPerceptualSettings.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

namespace {

// Sends a dictionary through its saved form and returns the copy, so a test can tell what survives
// being stored. The checks are EXPECT_EQ because gtest's ASSERT macros cannot be used in a
// function that returns a value; after a failed save or load the function still returns what it
// has.
qvDictionary SeparationSettingsThroughText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    // Rewound so that loading starts at the first byte written.
    stream->SetPosition(0);
    qvDictionary loaded;
    EXPECT_EQ(loaded.Load(stream), 0);
    return loaded;
}

// The written items as "key=value" in key order; doubles must be plain items.
std::string SeparationSettingsItems(const qvDictionary& d) {
    std::string text;
    for (const auto& [key, item] : d.GetItems()) {
        if (!text.empty()) text += ' ';
        text += key + '=';
        int32_t i = 0;
        const std::vector<double>* list = nullptr;
        // The getters return 0 on success, so the kind of an item is found by trying: integer
        // first, then list, then single double.
        if (d.GetSInt32(key, i) == 0) {
            text += std::to_string(i);
        } else if (d.GetDoubleList(key, list) == 0) {
            for (size_t k = 0; k < list->size(); ++k) {
                char buffer[32];
                // The format %g keeps six significant digits and drops trailing zeros, so 7.0
                // becomes "7" and 0.75 stays "0.75". A list has commas only between its values:
                // {1.0, 1.0, 0.9, 1.0} gives "1,1,0.9,1".
                std::snprintf(buffer, sizeof buffer, "%s%g", k ? "," : "", (*list)[k]);
                text += buffer;
            }
        } else {
            double v = 0.0;
            // Last kind tried: an item that is no integer, list or double fails the test here
            // under its key, and its text then shows 0.
            EXPECT_EQ(d.GetDouble(key, v), 0) << key;
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", v);
            text += buffer;
        }
    }
    return text;
}

// Fixes the set of keys that untouched settings write. Options such as BendPosition,
// NeutralThreshold, PureBlack and ChannelLimits are absent from the text, so a reader of the
// output must not count on finding them.
TEST(qvColorantSelectionSettings, DefaultsWritten) {
    qvColorantSelectionSettings settings;
    qvDictionary written;
    settings.Write(written);
    EXPECT_EQ(SeparationSettingsItems(written),
              "BlackGenType=0 BlackMax=1 BlackStart=0 BlackStrength=0.8 BlackWidth=0.75 "
              "RestrictedGamutSurface=0 TAC=7");
    // Doubles are text items, never binary ones.
    EXPECT_EQ(written.GetItems().at("TAC")->GetTypeName(), "double");
    // The options object exists only after a read has met the RestrictedGamutSurface key; neither
    // construction nor Write creates it.
    EXPECT_TRUE(settings.RestrictedGamutOptions.IsEmpty());
}

// One row of the read table: before prepares the settings, fill builds the dictionary, and check
// looks at the settings after Read.
struct SeparationReadCase {
    const char* name;
    std::function<void(qvDictionary&)> fill;
    // May be null. It is needed where the default would hide the result: BlackStart starts at 0.3
    // for the input -0.2, because from its default 0 a clamp to 0.0 would look the same as an
    // ignored value.
    std::function<void(qvColorantSelectionSettings&)> before;
    std::function<void(const qvColorantSelectionSettings&)> check;
};

TEST(qvColorantSelectionSettings, ReadClampsAndIgnores) {
    // A NaN compares false with both ends of a range, so it needs a rule of its own: the value is
    // ignored and the field stays as it was. In a list one NaN discards the whole list, so {0.9,
    // NaN} leaves an earlier {0.5} in place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two outcomes must be kept apart. A double outside its range moves to the nearer end, as TAC
    // 0.2 to 0.5 and 9.0 to 7.0, while an item of another kind or an integer that is not allowed
    // changes nothing. BendPosition has a further rule: 0.2 rises to 0.5, but the negative -0.25
    // becomes -1.0.
    const std::vector<SeparationReadCase> cases = {
        {"TAC low", [](qvDictionary& d) { d.AddDouble("TAC", 0.2, false); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.TAC, 0.5); }},
        {"TAC high, binary item", [](qvDictionary& d) { d.AddDouble("TAC", 9.0, true); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.TAC, 7.0); }},
        {"TAC not a number", [nan](qvDictionary& d) { d.AddDouble("TAC", nan, false); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.TAC, 7.0); }},
        {"TAC of another kind", [](qvDictionary& d) { d.AddSInt32("TAC", 3); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.TAC, 7.0); }},
        {"BlackMax low", [](qvDictionary& d) { d.AddDouble("BlackMax", 0.1, false); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.BlackMax, 0.3); }},
        {"BlackStart high and low",
         [](qvDictionary& d) { d.AddDouble("BlackStart", 0.9, false); },
         [](auto& s) { s.BlackStart = 0.3; }, [](const auto& s) { EXPECT_EQ(s.BlackStart, 0.6); }},
        {"BlackStart negative", [](qvDictionary& d) { d.AddDouble("BlackStart", -0.2, false); },
         [](auto& s) { s.BlackStart = 0.3; }, [](const auto& s) { EXPECT_EQ(s.BlackStart, 0.0); }},
        {"NeutralThreshold low", [](qvDictionary& d) { d.AddDouble("NeutralThreshold", 0.1, false); },
         nullptr, [](const auto& s) { EXPECT_EQ(s.NeutralThreshold, 0.3); }},
        {"NeutralThreshold high", [](qvDictionary& d) { d.AddDouble("NeutralThreshold", 8.0, false); },
         nullptr, [](const auto& s) { EXPECT_EQ(s.NeutralThreshold, 5.0); }},
        {"BendPosition negative", [](qvDictionary& d) { d.AddDouble("BendPosition", -0.25, false); },
         [](auto& s) { s.BendPosition = 0.7; }, [](const auto& s) { EXPECT_EQ(s.BendPosition, -1.0); }},
        {"BendPosition low", [](qvDictionary& d) { d.AddDouble("BendPosition", 0.2, false); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.BendPosition, 0.5); }},
        {"BendPosition high", [](qvDictionary& d) { d.AddDouble("BendPosition", 1.5, false); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.BendPosition, 1.0); }},
        {"BlackGenType 3 ignored", [](qvDictionary& d) { d.AddSInt32("BlackGenType", 3); },
         [](auto& s) { s.BlackGenType = 2; }, [](const auto& s) { EXPECT_EQ(s.BlackGenType, 2); }},
        {"type 0 ignores the maintain-K options",
         [](qvDictionary& d) {
             // All five get the value 1, so the type alone decides that they are ignored; no
             // BlackGenType is given and the default 0 applies.
             for (const char* k : {"PureChromatic", "PureRichChromatic", "PureYellow",
                                   "MaintainBlack100", "NoAddBlack"})
                 d.AddSInt32(k, 1);
             d.AddSInt32("PureBlack", 2);
         },
         nullptr,
         [](const auto& s) {
             // PureBlack is accepted with type 0, unlike the five options below.
             EXPECT_EQ(s.PureBlack, 2);
             // 999 is what these fields hold in new settings, so finding it after Read shows that
             // the key had no effect.
             for (int32_t v : {s.PureChromatic, s.PureRichChromatic, s.PureYellow,
                               s.MaintainBlack100, s.NoAddBlack})
                 EXPECT_EQ(v, 999);
         }},
        {"type 2 ignores NoAddBlack",
         [](qvDictionary& d) {
             // The type arrives in the same dictionary as the options it governs. Read must settle
             // BlackGenType first, otherwise PureChromatic would be judged by the default type 0
             // and dropped.
             d.AddSInt32("BlackGenType", 2);
             d.AddSInt32("NoAddBlack", 1);
             d.AddSInt32("PureChromatic", 0);
             // Not an accepted value: PureYellow keeps 999, whereas the 0 given for PureChromatic
             // is a real setting and is stored.
             d.AddSInt32("PureYellow", 5);
         },
         nullptr,
         [](const auto& s) {
             EXPECT_EQ(s.NoAddBlack, 999);
             EXPECT_EQ(s.PureChromatic, 0);
             EXPECT_EQ(s.PureYellow, 999);
         }},
        {"type 1 MaintainBlack100 1 stored as 2",
         [](qvDictionary& d) {
             d.AddSInt32("BlackGenType", 1);
             // The dictionary and the field use different numbers for this option: 1 in the
             // dictionary is 2 in the field, and Write turns it back into 1. NoAddBlack has no
             // such shift, and its 2 is stored as 2.
             d.AddSInt32("MaintainBlack100", 1);
             d.AddSInt32("NoAddBlack", 2);
         },
         nullptr,
         [](const auto& s) {
             EXPECT_EQ(s.MaintainBlack100, 2);
             EXPECT_EQ(s.NoAddBlack, 2);
         }},
        {"type 1 MaintainBlack100 2 ignored",
         [](qvDictionary& d) {
             d.AddSInt32("BlackGenType", 1);
             // 2 is the number used in the field, not one the dictionary may give, so the key is
             // ignored.
             d.AddSInt32("MaintainBlack100", 2);
         },
         nullptr, [](const auto& s) { EXPECT_EQ(s.MaintainBlack100, 999); }},
        {"PureBlackNeutral 1 stored as 2",
         [](qvDictionary& d) { d.AddSInt32("PureBlackNeutral", 1); }, nullptr,
         [](const auto& s) { EXPECT_EQ(s.PureBlackNeutral, 2); }},
        {"ChannelLimits clamped, black limited",
         [](qvDictionary& d) {
             // BlackMax also caps the fourth channel limit. First each entry is held within 0 to
             // 1, so 1.2 becomes 1.0 and -0.1 becomes 0.0; then 0.95 in fourth place drops to 0.8.
             d.AddDouble("BlackMax", 0.8, false);
             d.AddDoubleList("ChannelLimits", {1.2, 0.9, -0.1, 0.95}, true);
         },
         nullptr,
         [](const auto& s) {
             EXPECT_EQ(s.ChannelLimits, (std::vector<double>{1.0, 0.9, 0.0, 0.8}));
         }},
        {"three ChannelLimits get no black limit",
         [](qvDictionary& d) {
             // The cap belongs to the fourth entry only. With three entries none is lowered,
             // although 0.9 is above this BlackMax of 0.5.
             d.AddDouble("BlackMax", 0.5, false);
             d.AddDoubleList("ChannelLimits", {0.9, 0.9, 0.9}, false);
         },
         nullptr,
         [](const auto& s) { EXPECT_EQ(s.ChannelLimits, (std::vector<double>{0.9, 0.9, 0.9})); }},
        {"ChannelLimits with a NaN ignored",
         [nan](qvDictionary& d) { d.AddDoubleList("ChannelLimits", {0.9, nan}, false); },
         [](auto& s) { s.ChannelLimits = {0.5}; },
         [](const auto& s) { EXPECT_EQ(s.ChannelLimits, (std::vector<double>{0.5})); }},
        {"RestrictedGamutSurface 2 keeps the options",
         [](qvDictionary& d) {
             // The value 2 switches the flag off, which is visible because it starts as true. The
             // key being present is still enough for Read to keep the options.
             d.AddSInt32("RestrictedGamutSurface", 2);
             d.AddString("Other", "x");
         },
         [](auto& s) { s.RestrictedGamutSurface = true; },
         [](const auto& s) {
             EXPECT_FALSE(s.RestrictedGamutSurface);
             // ASSERT, since the next lines go through the pointer. It leaves only this lambda, so
             // the remaining cases still run.
             ASSERT_FALSE(s.RestrictedGamutOptions.IsEmpty());
             // The kept dictionary also holds keys that the settings themselves do not use.
             EXPECT_TRUE(s.RestrictedGamutOptions->FindItem("Other"));
             EXPECT_TRUE(s.RestrictedGamutOptions->FindItem("RestrictedGamutSurface"));
         }},
    };
    for (const SeparationReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvColorantSelectionSettings settings;
        // Calling an empty std::function throws, so rows with a null before skip this step.
        if (c.before) c.before(settings);
        qvDictionary d;
        c.fill(d);
        settings.Read(d);
        c.check(settings);
    }
}

// BlackGenType decides which keys are written. Type 0 writes BlackStart, BlackStrength and
// BlackWidth, type 1 none of these, and type 2 all but BlackWidth.
TEST(qvColorantSelectionSettings, WrittenByStrategy) {
    struct Case {
        const char* name;
        std::function<void(qvColorantSelectionSettings&)> set;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"GCR with bend and neutral",
         [](auto& s) {
             s.BendPosition = 0.75;
             // Field value 2 is written as 1, the reverse of what Read does with this key.
             s.PureBlackNeutral = 2;
             s.NeutralThreshold = 2.5;
             s.PureBlack = 1;
         },
         "BendPosition=0.75 BlackGenType=0 BlackMax=1 BlackStart=0 BlackStrength=0.8 "
         "BlackWidth=0.75 NeutralThreshold=2.5 PureBlack=1 PureBlackNeutral=1 "
         "RestrictedGamutSurface=0 TAC=7"},
        {"maintain K",
         [](auto& s) {
             s.BlackGenType = 1;
             s.MaintainBlack100 = 2;
             s.NoAddBlack = 0;
             // Set on purpose although type 1 does not write it; the expected text has no
             // PureBlackNeutral.
             s.PureBlackNeutral = 2;
             s.RestrictedGamutSurface = true;
             // A single limit below 1 is enough for the whole list to be written, including its
             // entries of 1.
             s.ChannelLimits = {1.0, 1.0, 0.9, 1.0};
         },
         "BlackGenType=1 BlackMax=1 ChannelLimits=1,1,0.9,1 MaintainBlack100=1 NoAddBlack=0 "
         "RestrictedGamutSurface=1 TAC=7"},
        {"ink saver, limits all 1",
         [](auto& s) {
             s.BlackGenType = 2;
             s.TAC = 3.2;
             // Limits that are all 1 restrict nothing and are left out of the text.
             s.ChannelLimits = {1.0, 1.0, 1.0, 1.0};
             s.PureBlackNeutral = 0;
         },
         "BlackGenType=2 BlackMax=1 BlackStart=0 BlackStrength=0.8 RestrictedGamutSurface=0 "
         "TAC=3.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvColorantSelectionSettings settings;
        c.set(settings);
        qvDictionary written;
        settings.Write(written);
        EXPECT_EQ(SeparationSettingsItems(written), c.written);
        // Written, saved as text and read back into defaults: the same text again.
        qvColorantSelectionSettings back(SeparationSettingsThroughText(written));
        qvDictionary again;
        back.Write(again);
        EXPECT_EQ(SeparationSettingsItems(again), c.written);
        // The text comparison sees only six digits, so the field is also compared exactly after
        // its trip through the saved form.
        EXPECT_EQ(back.TAC, settings.TAC);
        // Both texts show 1 for a stored 2, so only the field itself proves that reading restored
        // the 2.
        EXPECT_EQ(back.MaintainBlack100, settings.MaintainBlack100);
    }
    // PureBlackNeutral 1 with type 2: stored, not written.
    qvDictionary options;
    options.AddSInt32("BlackGenType", 2);
    options.AddSInt32("PureBlackNeutral", 1);
    qvColorantSelectionSettings saver(options);
    EXPECT_EQ(saver.PureBlackNeutral, 2);
    qvDictionary written;
    saver.Write(written);
    EXPECT_FALSE(written.FindItem("PureBlackNeutral"));
}

// Copying and assigning carry the values, but each object keeps its own RestrictedGamutOptions: a
// copy starts without them and an assignment leaves the target's as they are.
TEST(qvColorantSelectionSettings, CopiesLeaveTheRestrictedGamutOptions) {
    qvDictionary options;
    options.AddSInt32("RestrictedGamutSurface", 1);
    options.AddDouble("TAC", 3.0, false);
    options.AddDoubleList("ChannelLimits", {0.9, 0.8}, false);
    qvColorantSelectionSettings source(options);
    ASSERT_FALSE(source.RestrictedGamutOptions.IsEmpty());

    qvColorantSelectionSettings copy(source);
    EXPECT_TRUE(copy.RestrictedGamutSurface);
    EXPECT_EQ(copy.TAC, 3.0);
    EXPECT_TRUE(copy.RestrictedGamutOptions.IsEmpty());
    // The list is a separate copy, so changing one object's limits must not reach the other.
    copy.ChannelLimits[0] = 0.1;
    EXPECT_EQ(source.ChannelLimits[0], 0.9);

    qvDictionary other;
    // Even the value 0 gives the target an options object, which the assignment below could
    // wrongly replace.
    other.AddSInt32("RestrictedGamutSurface", 0);
    qvColorantSelectionSettings target(other);
    // The raw pointer is kept only to compare identity, as equal contents would not show that the
    // object stayed the same.
    qvDictionary* kept = target.RestrictedGamutOptions.Get();
    target = source;
    EXPECT_EQ(target.RestrictedGamutOptions.Get(), kept);
    EXPECT_TRUE(target.RestrictedGamutSurface);
    const qvColorantSelectionSettings& self = target;
    // Self-assignment must keep the values, so TAC is still 3.0 afterwards.
    target = self;
    EXPECT_EQ(target.TAC, 3.0);

    // The builders' pattern: copy, read, assign back; missing keys keep values.
    qvColorantSelectionSettings held(source);
    qvColorantSelectionSettings work(held);
    qvDictionary more;
    more.AddDouble("BlackMax", 0.85, false);
    work.Read(more);
    held = work;
    // TAC came from the source and was in neither later dictionary, so it has to pass through both
    // copies, the read and the assignment.
    EXPECT_EQ(held.TAC, 3.0);
    EXPECT_EQ(held.BlackMax, 0.85);
}

TEST(qvPerceptualSettings, ReadWrite) {
    qvDictionary written;
    qvPerceptualSettings().Write(written);
    EXPECT_EQ(SeparationSettingsItems(written),
              "Brightness=0 Contrast=0 CyanMagentaBalance=0 RedYellowBalance=0 Saturation=0 "
              "ToneAdjustMethod=0 YellowGreenBalance=0");

    struct Case {
        const char* key;
        double value;  // ToneAdjustMethod: the integer given
        double stored;
    };
    // The doubles are clamped, with upper ends that differ by key: Brightness 4.5 becomes 3.0,
    // Contrast 2.5 becomes 2.0 and CyanMagentaBalance 1.5 becomes 1.0. A ToneAdjustMethod of 2 or
    // -1 becomes 0 instead of moving to the nearest allowed number.
    const Case cases[] = {
        {"ToneAdjustMethod", 2, 0},    {"ToneAdjustMethod", -1, 0}, {"ToneAdjustMethod", 1, 1},
        {"Brightness", 4.5, 3.0},      {"Brightness", -2.0, -1.0},  {"Contrast", 2.5, 2.0},
        {"Contrast", -1.5, -1.0},      {"Saturation", 0.5, 0.5},    {"YellowGreenBalance", -3, -1},
        {"RedYellowBalance", 0.25, 0.25}, {"CyanMagentaBalance", 1.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        qvPerceptualSettings settings;
        // Starting from 1 shows that a bad method is reset to 0; had it been ignored, the 1 would
        // remain.
        settings.ToneAdjustMethod = 1;
        qvDictionary d;
        // The table holds every value as a double, but the method has to be added as an integer
        // item.
        if (std::string(c.key) == "ToneAdjustMethod")
            d.AddSInt32(c.key, static_cast<int32_t>(c.value));
        else
            d.AddDouble(c.key, c.value, true);
        settings.Read(d);
        qvDictionary out;
        settings.Write(out);
        double stored = 0.0;
        int32_t method = 0;
        // The result is looked up by key in the written dictionary, so one table serves all fields
        // without naming them. The integer getter succeeds only for the method; the other keys
        // fall through to the double.
        if (out.GetSInt32(c.key, method) == 0) stored = method;
        else ASSERT_EQ(out.GetDouble(c.key, stored), 0);
        EXPECT_EQ(stored, c.stored);
        const qvPerceptualSettings back(SeparationSettingsThroughText(out));
        qvDictionary again;
        back.Write(again);
        // Compared with what was first written, not with the input, since clamping has already
        // happened by then.
        EXPECT_EQ(SeparationSettingsItems(again), SeparationSettingsItems(out));
    }

    // Only "Saturation" read: the contrast stays.
    qvPerceptualSettings settings;
    settings.Contrast = 1.0;
    qvDictionary saturation;
    saturation.AddDouble("Saturation", 0.5, false);
    saturation.AddString("Brightness", "2");  // another kind: ignored
    settings.Read(saturation);
    EXPECT_EQ(settings.Contrast, 1.0);
    EXPECT_EQ(settings.Saturation, 0.5);
    EXPECT_EQ(settings.Brightness, 0.0);
    // Covers the copy constructor and the assignment, the latter onto settings that hold defaults.
    qvPerceptualSettings copy(settings), assigned;
    assigned = settings;
    EXPECT_EQ(copy.Contrast, 1.0);
    EXPECT_EQ(assigned.Saturation, 0.5);
}

}  // namespace
