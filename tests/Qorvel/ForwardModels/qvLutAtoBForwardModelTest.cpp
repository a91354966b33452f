// The lookup-table forward model on small profiles built in memory.
#include "ForwardModels/qvLutAtoBForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

// A signature is four bytes, so a shorter name keeps its trailing blank: "RGB " and not "RGB".
const uint32_t kCMYK = qvICCSignature("CMYK");
const uint32_t kRGB = qvICCSignature("RGB ");

// A constant table: every node holds the same output.
LutNodeFunction Constant(std::vector<double> v) {
    // The values are captured by copy, so the returned function outlives this call. As the node's
    // position is ignored, interpolation between nodes gives back the same output whatever device
    // value is evaluated.
    return [v](const std::vector<double>&) { return v; };
}

// From dark (all zero inputs) to white (all one), along the mean.
LutNodeFunction Ramp(std::vector<double> dark, std::vector<double> white) {
    // The mean of the inputs picks a point on the line from dark to white: inputs (1, 0, 0.5) have
    // mean 0.5, and Ramp({0, 0.5, 0.5}, {1, 0.5, 0.5}) gives 0.5 for the first output. Both end
    // vectors need three entries, and x must not be empty because its size is the divisor. The
    // function is linear, so linear interpolation reproduces it between nodes, apart from the
    // rounding of stored values.
    return [dark, white](const std::vector<double>& x) {
        double m = 0.0;
        for (double v : x) m += v;
        m /= double(x.size());
        std::vector<double> out(3);
        for (int i = 0; i < 3; ++i) out[i] = dark[i] + m * (white[i] - dark[i]);
        return out;
    };
}

// Copies the device values into a coordinate of the same length and evaluates it. A refused
// evaluation is recorded with EXPECT_TRUE, since the ASSERT macros can't be used in a function
// that returns a value; the test then goes on with whatever lab holds.
qvLabTriple Lab(qvForwardModel& model, std::vector<double> device) {
    qvDeviceCoord c(static_cast<uint32_t>(device.size()));
    for (uint32_t i = 0; i < device.size(); ++i) c[i] = device[i];
    qvLabTriple lab;
    EXPECT_TRUE(model.Evaluate(c, lab));
    return lab;
}

}  // namespace

// The two tables hold different constants, so L* tells which tag the constructor took: 50 means
// A2B0 and 60 means A2B1. The second half covers the white point: when it is required, and what
// happens when a profile that needs none is asked for the absolute intent.
TEST(qvLutAtoBForwardModel, IntentChoosesTagAndWhite) {
    qvICCProfilePtr p = LutTestProfile("prtr", kRGB, "Lab ");
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, Constant({0.5, 0.5, 0.5})));
    p->SetTag(qvICCSignature("A2B1"), LutTestAtoB(3, 3, 2, Constant({0.6, 0.5, 0.5})));
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90.0, 93.0, 80.0));
    struct Case { uint32_t intent; double L; bool absolute; };
    // Intent 2 expects 50 because the profile has no A2B2 and the model falls back to A2B0. Intent
    // 3 reads the same A2B1 table as intent 1 and then applies the media white, so its L* of 60 is
    // only an upper bound.
    for (const Case& c : {Case{0, 50, false}, Case{1, 60, false}, Case{2, 50, false}, Case{3, 60, true}}) {
        qvLutAtoBForwardModel model(*p, c.intent);
        const qvLabTriple lab = Lab(model, {0.2, 0.3, 0.4});
        if (!c.absolute) {
            EXPECT_NEAR(lab.L, c.L, 2e-3) << c.intent;
        } else {
            // The media-relative colour scaled in XYZ by white / illuminant.
            EXPECT_NEAR(model.m_MediaWhite.y, 93.0, 1e-3);
            // L* 60 corresponds to a relative Y of 0.2812. Scaled by 93/100 that is 0.2615, which
            // is L* 58.2, so a darker media white must push the result below the table's value.
            EXPECT_LT(lab.L, c.L);
        }
    }
    // Intents run from 0 to 3, so 4 is the first value past the range. Failure hands back the
    // exception's code and message as a pair, which lets one comparison check both.
    EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*p, 4); }),
              std::make_pair(27, std::string("Invalid rendering intent specified")));

    // A printer profile without 'wtpt' fails for every intent.
    qvICCProfilePtr noWhite = LutTestProfile("prtr", kRGB, "Lab ");
    // A2B0 alone is enough for the four intents, because the others fall back to it. What is
    // refused here is therefore the absent white point and not an absent table, also for the
    // relative intents that do no white scaling.
    noWhite->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, Constant({0.5, 0.5, 0.5})));
    for (uint32_t intent = 0; intent < 4; ++intent)
        EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*noWhite, intent); }),
                  std::make_pair(25, std::string("Required white point tag not found in ICC profile")));
    // A display profile needs none, and intent 3 equals intent 1.
    qvICCProfilePtr display = LutTestProfile("mntr", kRGB, "Lab ");
    // Only L* varies in this table, with the mean of the inputs: (0.3, 0.1, 0.9) has mean 0.4333
    // and so gives L* of about 43.3.
    display->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 3, Ramp({0, 0.5, 0.5}, {1, 0.5, 0.5})));
    qvLutAtoBForwardModel relative(*display, 1), absolute(*display, 3);
    const qvLabTriple r = Lab(relative, {0.3, 0.1, 0.9}), a = Lab(absolute, {0.3, 0.1, 0.9});
    // Exact equality is expected: both models read the same A2B0 table, and without a media white
    // nothing is scaled between them.
    EXPECT_EQ(r.L, a.L);
    EXPECT_EQ(r.b, a.b);
}

TEST(qvLutAtoBForwardModel, RefusedProfiles) {
    struct Case { const char* cls; uint32_t space; const char* pcs; int32_t code; const char* message; };
    // The rows separate two kinds of refusal for the device space: code 23 for a space that is
    // known but not supported, and 27 for a signature that isn't recognized. 8CLR falls in the
    // first group although 5CLR and 7CLR are accepted in the tests below, and MCH5 is not taken as
    // another spelling of 5CLR.
    const Case cases[] = {
        {"nmcl", kRGB, "Lab ", 27, "Not an ICC device profile"},
        {"prtr", qvICCSignature("Lab "), "Lab ", 23, "ICC profile device space not supported"},
        {"prtr", qvICCSignature("8CLR"), "Lab ", 23, "ICC profile device space not supported"},
        {"prtr", qvICCSignature("MCH5"), "Lab ", 27, "ICC profile device space not recognized"},
        {"prtr", kRGB, "RGB ", 27, "ICC profile PCS not recognized"},
    };
    // No tags are set on these profiles. The expected messages are about the header, so the header
    // checks have to come before the search for the white point and the tables; otherwise a
    // missing-tag error would appear instead.
    for (const Case& c : cases) {
        qvICCProfilePtr p = qvICCProfile::Create();
        // qvICCSignature takes a reference to an array of five characters, while the struct holds
        // a plain pointer. The cast fits because each string in the table has four characters and
        // its terminator; a new row must keep to that length.
        p->GetHeader().SetDeviceClass(qvICCSignature(*reinterpret_cast<const char(*)[5]>(c.cls)));
        p->GetHeader().SetColorSpace(c.space);
        p->GetHeader().SetPCS(qvICCSignature(*reinterpret_cast<const char(*)[5]>(c.pcs)));
        for (uint32_t intent = 0; intent < 4; ++intent)
            EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*p, intent); }),
                      std::make_pair(c.code, std::string(c.message)))
                << c.cls << " " << intent;
    }
    // A table of other channel counts than the profile's spaces.
    qvICCProfilePtr p = LutTestProfile("prtr", kCMYK, "Lab ");
    // With a white point present, the refusals that follow can only come from the A2B tag.
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    // Three inputs don't match the four channels of the CMYK header, so the table is refused
    // although it is well formed in itself.
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, Constant({0.5, 0.5, 0.5})));
    EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*p, 0); }),
              std::make_pair(25, std::string("Invalid A2B tag in ICC profile")));
    // An XYZ tag stored under the table's signature gives the same error as a table with wrong
    // channel counts: the tag exists but can't serve as a lookup table.
    p->SetTag(qvICCSignature("A2B0"), LutTestXYZTag(1, 1, 1));
    EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*p, 0); }),
              std::make_pair(25, std::string("Invalid A2B tag in ICC profile")));
    // With the tag gone the message changes from "Invalid" to "not found", so callers can tell a
    // bad table from an absent one.
    p->RemoveTag(qvICCSignature("A2B0"));
    EXPECT_EQ(Failure([&] { qvLutAtoBForwardModel(*p, 0); }),
              std::make_pair(25, std::string("Requested A2B tag not found in ICC profile")));
}

TEST(qvLutAtoBForwardModel, PCSEncodings) {
    // Version 4 Lab: (1, 0.5, 0.5) is L* 100, a* and b* -0.5.
    for (bool lut8 : {false, true}) {
        qvICCProfilePtr p = LutTestProfile("mntr", kRGB, "Lab ");
        const LutNodeFunction white = Constant({1.0, 0.5, 0.5});
        if (lut8) p->SetTag(qvICCSignature("A2B0"), LutTest8(3, 3, 2, white));
        else p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, white));
        qvLutAtoBForwardModel model(*p, 0);
        // The scaling holds the factor for each output before the offset of 128 is taken from a*
        // and b*: 255 x 0.5 - 128 = -0.5, and 100 x 1.0 = 100.
        EXPECT_EQ(model.GetScaling(), (std::vector<double>{100, 255, 255}));
        EXPECT_FALSE(model.GetLegacyLabEncoding());
        const qvLabTriple lab = Lab(model, {0.5, 0.5, 0.5});
        EXPECT_NEAR(lab.L, 100.0, 1e-3);
        // 8-bit tables hold 0.5 as 128/255.
        const double a = lut8 ? 128.0 - 128.0 : -0.5;
        // The tolerance leaves room for 16-bit rounding: 32768/65535 x 255 - 128 = -0.49805, which
        // is 0.00195 away from -0.5.
        EXPECT_NEAR(lab.a, a, 2e-3);
        EXPECT_NEAR(lab.b, a, 2e-3);
    }

    // lut16: the three white cases.
    struct Case { std::vector<double> white; bool normalised; bool legacy; };
    // This is the neutral value of the version 4 encoding in 16 bits: 0x8080 is 32896, and
    // 32896/65535 x 255 = 128 exactly, so a* and b* become 0. The legacy encoding has its neutral
    // at 0x8000 instead, since 32768/65535 x 255.99609375 = 128.
    const double w8080 = double(0x8080) / 65535.0;
    // The model judges the encoding by the table's output at full input. A white of 0.98 is L*
    // 98.4 in legacy terms, too far from 100 to be adjusted. 0.996 is close to the legacy full
    // scale of 65280/65535 = 0.9961, and 1.0 with neutral 0x8080 fits the version 4 encoding even
    // though the profile is version 2.1.
    const Case cases[] = {{{0.98, 0.5, 0.5}, false, true},
                          {{0.996, 0.5, 0.5}, true, true},
                          {{1.0, w8080, w8080}, true, false}};
    for (const Case& c : cases) {
        qvICCProfilePtr p = LutTestProfile("mntr", kRGB, "Lab ", 0x02100000);
        p->SetTag(qvICCSignature("A2B0"), LutTest16(3, 3, 2, Ramp({0.1, 0.5, 0.5}, c.white)));
        qvLutAtoBForwardModel model(*p, 0);
        EXPECT_EQ(model.GetLegacyLabEncoding(), c.legacy) << c.white[0];
        const std::vector<double>& s = model.GetScaling();
        if (!c.normalised) {
            // These are the plain legacy factors: 100 x 65535/65280 and 65535/256.
            EXPECT_EQ(s, (std::vector<double>{100.390625, 255.99609375, 255.99609375}));
            qvICCProfilePtr q = LutTestProfile("mntr", kRGB, "Lab ", 0x02100000);
            q->SetTag(qvICCSignature("A2B0"), LutTest16(3, 3, 2, Constant({1.0, 0.5, 0.5})));
            // At the legacy factor an output of 1.0 would be L* 100.39, above the valid range.
            // Evaluating through a clone also shows that the copy carries what the evaluation
            // needs.
            EXPECT_EQ(Lab(*qvLutAtoBForwardModel(*q, 0).Clone(), {1, 1, 1}).L, 100.0);  // clamped
        } else {
            const qvLabTriple lab = Lab(model, {1, 1, 1});
            // The legacy factor alone would turn 0.996 into 99.989, so a tolerance of 1e-9 is met
            // only if the model maps its own white to exactly L* 100 with a* and b* 0.
            EXPECT_NEAR(lab.L, 100.0, 1e-9);
            EXPECT_NEAR(lab.a, 0.0, 1e-9);
            EXPECT_NEAR(lab.b, 0.0, 1e-9);
        }
    }

    // XYZ: 65535/32768 on the 0..100 scale; intent 3 folds in wtpt / illuminant.
    qvICCProfilePtr p = LutTestProfile("prtr", kRGB, "XYZ ");
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90.0, 93.0, 80.0));
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, Constant({0.4, 0.45, 0.35})));
    qvLutAtoBForwardModel relative(*p, 1), absolute(*p, 3);
    EXPECT_EQ(relative.GetScaling(), std::vector<double>(3, 199.9969482421875));
    const qvXYZ& ill = absolute.m_ConvertXYZLab.GetReferenceWhite();
    const qvXYZ& w = absolute.m_MediaWhite;
    // For the absolute intent the white ratio is multiplied into the factors, so one scaling step
    // does both jobs. With an illuminant X of 96.42 the first factor is 199.997 x 90 / 96.42 =
    // 186.68.
    EXPECT_DOUBLE_EQ(absolute.GetScaling()[0], 199.9969482421875 * w.x / ill.x);
    EXPECT_DOUBLE_EQ(absolute.GetScaling()[2], 199.9969482421875 * w.z / ill.z);
}

TEST(qvLutAtoBForwardModel, ColorantNamesDiscontinuitiesAndChartText) {
    const uint32_t k5 = qvICCSignature("5CLR");
    qvICCProfilePtr p = LutTestProfile("prtr", k5, "Lab ");
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    // 4081-entry input tables; channel 2 holds 0 up to 0.25, then jumps.
    qvICCLut16TagPtr lut = LutTest16(5, 3, 3, Ramp({0, 0.5, 0.5}, {1, 0.5, 0.5}), 4081, 2);
    std::vector<double> jump(4081);
    // Entry i stands for input i/4080. Entries 0 to 1019 are 0, entry 1020 is 0.3 and entry 4080
    // is 0.3 + 0.7 x 3060/3060 = 1, so the one step that stands out lies between 1019 and 1020.
    for (size_t i = 0; i < jump.size(); ++i) jump[i] = i < 1020 ? 0.0 : 0.3 + 0.7 * (i - 1020) / 3060.0;
    lut->SetInputCurve(2, qvICCCurveTag::Create(jump));
    p->SetTag(qvICCSignature("A2B0"), lut);
    p->SetTag(qvICCSignature("clrt"), LutTestColorants({"Cyan", "Magenta", "Yellow", "Black", "Orange"}));
    p->SetTag(qvICCSignature("targ"), qvICCTextTag::Create("CGATS.17\nBEGIN_DATA\nEND_DATA\n"));
    qvLutAtoBForwardModel model(*p, 0);
    // The names from the clrt tag replace the generic ones, in tag order, because their number
    // equals the number of channels.
    EXPECT_EQ(model.m_DeviceSpace.GetColorants(),
              (std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                       qvColorantBlack, qvColorantOrange}));
    ASSERT_EQ(model.m_DiscontinuityType, 1u);
    ASSERT_EQ(model.m_XDiscontinuities.GetNumChannels(), 5u);
    // The recorded position is the first entry after the jump. The tolerance is tight enough to
    // rule out the entry before it, 1019/4080 = 0.24975. Channels without a jump hold 0.0.
    EXPECT_NEAR(model.m_XDiscontinuities[2], 1020.0 / 4080.0, 1e-12);
    EXPECT_EQ(model.m_XDiscontinuities[0], 0.0);
    ASSERT_FALSE(model.GetChartData().IsEmpty());
    EXPECT_EQ(*model.GetChartData(), "CGATS.17\nBEGIN_DATA\nEND_DATA\n");

    // The switch hides the discontinuities and brings them back.
    model.SetUseDiscontinuities(false);
    // Switching off twice is deliberate: the second call must not save the hidden type 0 over the
    // saved 1, or switching on again would bring back nothing.
    model.SetUseDiscontinuities(false);
    EXPECT_EQ(model.m_DiscontinuityType, 0u);
    EXPECT_EQ(model.GetSavedDiscontinuityType(), 1u);
    model.SetUseDiscontinuities(true);
    EXPECT_EQ(model.m_DiscontinuityType, 1u);
    EXPECT_NEAR(model.m_XDiscontinuities[2], 1020.0 / 4080.0, 1e-12);

    // Four names for five channels: the generic names stay.
    p->SetTag(qvICCSignature("clrt"), LutTestColorants({"Cyan", "Magenta", "Yellow", "Black"}));
    qvLutAtoBForwardModel generic(*p, 0);
    // A name count that doesn't match the channels is no error: the model is still built, and none
    // of the four names is used.
    EXPECT_TRUE(generic.m_DeviceSpace.HasGenericColorants());
}

TEST(qvLutAtoBForwardModel, DictionaryFormSubChannelsAndCopies) {
    qvICCProfilePtr p = LutTestProfile("prtr", kCMYK, "Lab ", 0x02100000);
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90, 93, 80));
    p->SetTag(qvICCSignature("A2B0"), LutTest16(4, 3, 5, Ramp({0.1, 0.45, 0.55}, {0.95, 0.5, 0.5}), 256, 256));
    // The absolute intent makes the round trip stricter, as the white point then also affects the
    // result of the restored model.
    qvLutAtoBForwardModel model(*p, 3);
    qvDictionary d;
    model.Save(d);
    int32_t intent = 0;
    d.GetSInt32("renderingIntent", intent);
    EXPECT_EQ(intent, 3);
    qvForwardModelPtr back = qvForwardModelFactory::CreateFromDictionary(d);
    // The factory chooses the class from the dictionary and returns a base pointer. The raw
    // pointer is only borrowed, so back has to stay alive while restored is used.
    auto* restored = dynamic_cast<qvLutAtoBForwardModel*>(back.Get());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetScaling(), model.GetScaling());
    const qvLabTriple a = Lab(model, {0.1, 0.2, 0.3, 0.4}), b = Lab(*back, {0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(a.b, b.b);

    // Dictionaries that do not hang together are refused.
    auto altered = [&](const char* key, auto add) {
        // Starts from a valid dictionary, takes one key out, lets add put something in its place
        // and returns the error code of the construction. A code of 0 means that the dictionary
        // was accepted.
        qvDictionary e;
        model.Save(e);
        e.RemoveItem(key);
        add(e);
        // The model needs a name here: qvLutAtoBForwardModel(e); as a statement would declare a
        // new variable called e instead of building a model from the dictionary.
        return Failure([&] { qvLutAtoBForwardModel m(e); }).first;
    };
    // There are three PCS outputs, so a list of two factors is refused.
    EXPECT_EQ(altered("scaling", [](qvDictionary& e) { e.AddDoubleList("scaling", {1, 2}, true); }), 210000);
    // A type of 1 promises a list of positions, so the type without the list is refused. The next
    // check removes the list but leaves the type as saved, and that is accepted.
    EXPECT_EQ(altered("SavedXDiscontinuities", [](qvDictionary& e) {
                  e.RemoveItem("SavedDiscontinuityType");
                  e.AddUInt32("SavedDiscontinuityType", 1);
              }), 210000);
    EXPECT_EQ(altered("SavedXDiscontinuities", [](qvDictionary&) {}), 0);

    // Channel subset: channels 1 and 3 at 0.
    qvLutAtoBForwardModel sub(model, {true, false, true, false});
    // The mask has one entry per channel of the full model, and the new model's inputs are the
    // kept channels in order: (0.3, 0.7) stands for (0.3, 0, 0.7, 0).
    EXPECT_EQ(sub.GetNumChannels(), 2u);
    const qvLabTriple s = Lab(sub, {0.3, 0.7}), w = Lab(model, {0.3, 0.0, 0.7, 0.0});
    EXPECT_NEAR(s.L, w.L, 1e-12);
    // Version-adapted copy of a matching encoding is a plain copy; another
    // version samples the model into a table of that version's encoding.
    qvLutAtoBForwardModel same(model, 0x02000000);
    // The requested version 2.0 differs from the profile's 2.1, yet the copy is unchanged: what
    // counts is the Lab encoding and not the exact version number.
    EXPECT_EQ(same.GetScaling(), model.GetScaling());
    qvLutAtoBForwardModel resampled(model, 0x04000000);
    EXPECT_NE(resampled.GetLegacyLabEncoding(), model.GetLegacyLabEncoding());
    for (const std::vector<double>& d : std::vector<std::vector<double>>{
             {0, 0, 0, 0}, {1, 1, 1, 1}, {0.3, 0.6, 0.1, 0.2}, {0.8, 0.05, 0.5, 0.9}}) {
        const qvLabTriple a = Lab(resampled, d), b = Lab(model, d);
        // Resampling onto a new grid isn't exact, so the two models may differ by up to 0.5 in Lab
        // distance. The points include both ends of the device range as well as mixed values
        // inside it.
        EXPECT_LT(std::hypot(a.L - b.L, a.a - b.a, a.b - b.b), 0.5);
    }
}

TEST(qvLutAtoBForwardModel, ProfilesWithTablesBecomeTableModels) {
    // A display profile with a table and matrix/TRC tags, and a seven-colour
    // printer: the table model, for the absolute intent.
    qvICCProfilePtr display = LutTestProfile("mntr", kRGB, "Lab ");
    display->SetTag(qvICCSignature("A2B0"), LutTestAtoB(3, 3, 2, Constant({0.5, 0.5, 0.5})));
    display->SetTag(qvICCSignature("rTRC"), qvICCCurveTag::Create(2.2));
    qvICCProfilePtr seven = LutTestProfile("prtr", qvICCSignature("7CLR"), "Lab ");
    seven->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90, 93, 80));
    seven->SetTag(qvICCSignature("A2B1"), LutTestAtoB(7, 3, 2, Constant({0.6, 0.5, 0.5})));
    for (const qvICCProfilePtr& p : {display, seven}) {
        // The factory gets no intent and is expected to build the model for intent 3, which is why
        // the reference below is constructed with 3. For the printer L* can show this: 60
        // relative, about 58.2 with the white Y of 93.
        const qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromProfile(*p);
        const qvForwardModel& ref = *model;
        // typeid on a reference to a polymorphic object gives its dynamic type, so a wrapper or a
        // derived class would fail here where a dynamic_cast might let it pass.
        ASSERT_EQ(typeid(ref), typeid(qvLutAtoBForwardModel));
        qvLutAtoBForwardModel direct(*p, 3);
        qvDeviceCoord zero(model->GetNumChannels());
        qvLabTriple a, b;
        ASSERT_TRUE(model->Evaluate(zero, a));
        ASSERT_TRUE(direct.Evaluate(zero, b));
        EXPECT_EQ(a.L, b.L);
    }
    // 'imn1' alone sends the profile to the table model, which finds no table.
    qvICCProfilePtr marked = LutTestProfile("mntr", kRGB, "Lab ");
    marked->SetTag(qvICCSignature("imn1"), LutTestXYZTag(1, 1, 1));
    marked->SetTag(qvICCSignature("rTRC"), qvICCCurveTag::Create(2.2));
    // The message is the table model's own, which shows that the factory doesn't fall back to the
    // curve tag once the profile has been sent this way.
    EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromProfile(*marked); }),
              std::make_pair(25, std::string("Requested A2B tag not found in ICC profile")));

    // Exactly a table model: its own channel subset, not a wrapper.
    const qvCountedPointer<qvForwardModel> cmyk = qvForwardModelFactory::CreateFromProfile(*seven);
    const qvCountedPointer<qvForwardModel> sub =
        qvForwardModelFactory::CreateSubChannelModel(*cmyk, {true, true, false, true, false, false, true});
    // The mask keeps channels 0, 1, 3 and 6 of the seven, hence four channels below.
    const qvForwardModel& subRef = *sub;
    EXPECT_EQ(typeid(subRef), typeid(qvLutAtoBForwardModel));
    EXPECT_EQ(sub->GetNumChannels(), 4u);
}
