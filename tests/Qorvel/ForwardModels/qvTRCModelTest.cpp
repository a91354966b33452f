// Matrix/TRC, grey TRC and connected models: construction from profiles and
// dictionaries, their messages, copies, threads and allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvGrayTRCForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Qorvel/ForwardModels/TRCProfiles.h"
#include "Separators/qvGrayTRCSeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Values are passed on without clamping; the tests below also use inputs outside 0..1 and
// not-a-number.
qvDeviceCoord RGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

qvDeviceCoord Grey(double v) {
    qvDeviceCoord d(1);
    d[0] = v;
    return d;
}

TEST(qvMatrixTRCForwardModel, ProfileRefusalsAndWhites) {
    struct Case {
        // Each case starts from a good RGB profile, gets the device class and then the edit, and
        // builds a model under the intent. Code 0 with an empty message means that the model must
        // build.
        const char* what;
        void (*edit)(qvICCProfile&);
        const char* deviceClass;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    // Intent 1 is relative and 3 absolute colorimetric. The scanner builds under 1 but lacks a tag
    // under 3, while the display builds under 3. A colorant tag that is absent and one of the
    // wrong type give different messages.
    const Case cases[] = {
        {"display", [](qvICCProfile&) {}, "mntr", 3, 0, ""},
        {"CMYK", [](qvICCProfile& p) { p.GetHeader().SetColorSpace(qvICCSignature("CMYK")); },
         "mntr", 1, 27, "Not an ICC Matrix/TRC profile"},
        {"printer", [](qvICCProfile&) {}, "prtr", 1, 27, "Not an supported ICC profile"},
        {"no gXYZ", [](qvICCProfile& p) { p.RemoveTag(qvICCSignature("gXYZ")); }, "mntr", 1, 25,
         "Required tag not found in ICC profile"},
        {"rXYZ curve",
         [](qvICCProfile& p) { p.SetTag(qvICCSignature("rXYZ"), qvICCTagPtr(qvICCCurveTag::Create(2.0))); },
         "mntr", 1, 25, "Invalid colorant tag in ICC profile"},
        {"bTRC XYZ", [](qvICCProfile& p) { p.SetTag(qvICCSignature("bTRC"), XYZTag(1, 1, 1)); },
         "mntr", 1, 25, "Invalid curve tag in ICC profile"},
        {"scanner absolute", [](qvICCProfile&) {}, "scnr", 3, 25,
         "Required tag not found in ICC profile"},
        {"scanner relative", [](qvICCProfile&) {}, "scnr", 1, 0, ""},
        {"zero Y sum",
         [](qvICCProfile& p) {
             // The second value of each colorant is its Y. They add up to 0.5 - 0.5 + 0 = 0, so
             // device white would have no luminance to scale by.
             p.SetTag(qvICCSignature("rXYZ"), XYZTag(0.4, 0.5, 0.01));
             p.SetTag(qvICCSignature("gXYZ"), XYZTag(0.4, -0.5, 0.1));
             p.SetTag(qvICCSignature("bXYZ"), XYZTag(0.2, 0.0, 0.7));
         },
         "mntr", 1, 31, "Bad matrix in ICC profile"},
    };
    for (const Case& c : cases) {
        qvICCProfilePtr profile = RGBProfile();
        const char* k = c.deviceClass;
        // An ICC signature keeps its first letter in the highest byte, so "mntr" becomes
        // 0x6D6E7472.
        profile->GetHeader().SetDeviceClass(static_cast<uint32_t>(k[0]) << 24 |
                                            static_cast<uint32_t>(k[1]) << 16 |
                                            static_cast<uint32_t>(k[2]) << 8 |
                                            static_cast<uint32_t>(k[3]));
        c.edit(*profile);
        // Code and message are compared as a pair, so a refusal for another reason does not pass.
        EXPECT_EQ(Failure([&] { qvMatrixTRCForwardModel m(*profile, c.intent); }),
                  std::make_pair(c.code, std::string(c.message)))
            << c.what;
    }

    qvMatrixTRCForwardModel model(*RGBProfile(), 3);
    qvLabTriple lab;
    // Full red, green and blue must land on the Lab reference white even under the absolute
    // intent, since this profile is for a display.
    EXPECT_TRUE(model.Evaluate(RGB(1, 1, 1), lab));
    EXPECT_NEAR(lab.L, 100, 1e-9);
    EXPECT_NEAR(lab.a, 0, 1e-9);
    EXPECT_NEAR(lab.b, 0, 1e-9);
    qvXYZ xyz;
    EXPECT_TRUE(model.EvaluateXYZ(RGB(0, 0, 0), xyz));
    // An exact 0 is expected, with no tolerance: black must not pick up a residue from the curves
    // or the matrix.
    EXPECT_EQ(xyz.y, 0.0);
    EXPECT_EQ(model.m_MediaWhite.y, model.m_ConvertXYZLab.GetReferenceWhite().y);

    // A zero illuminant component keeps D50; beyond 0..1 the gamma goes on.
    qvICCProfilePtr odd = RGBProfile();
    // Y is 0 here, so the X of 0.9 is not used either; the whole white falls back to D50.
    odd->GetHeader().SetIlluminant(qvICCFixedXYZNumber(0.9, 0, 0.8));
    qvMatrixTRCForwardModel d50(*odd, 1);
    EXPECT_EQ(d50.m_ConvertXYZLab.GetReferenceWhite().x, qvD50White.x);
    qvXYZ above;
    d50.EvaluateXYZ(RGB(1.2, 0, 0), above);
    // matrix[3] is red's share of Y, the first entry of the second row. Green and blue are 0, so Y
    // is that entry times 1.2 to the power 2.2, about 1.49 times it.
    EXPECT_NEAR(above.y, d50.matrix[3] * std::pow(1.2, 2.2), 1e-9);
}

TEST(qvMatrixTRCForwardModel, ChartTextFromTargOrCIED) {
    qvICCProfilePtr p = RGBProfile();
    p->SetTag(qvICCSignature("CIED"), qvICCTagPtr(qvICCTextTag::Create("CIED text")));
    // With no "targ" text set by the test, the "CIED" text is used.
    EXPECT_EQ(*qvMatrixTRCForwardModel(*p, 1).GetChartData(), "CIED text");
    p->SetTag(qvICCSignature("targ"), XYZTag(1, 1, 1));
    // A "targ" tag that is not text yields no chart text, and "CIED" is not tried instead,
    // although it is still in the profile.
    EXPECT_TRUE(qvMatrixTRCForwardModel(*p, 1).GetChartData().IsEmpty());
    p->SetTag(qvICCSignature("targ"), qvICCTagPtr(qvICCTextTag::Create("targ text")));
    // Both tags hold text now, and "targ" wins.
    EXPECT_EQ(*qvMatrixTRCForwardModel(*p, 1).GetChartData(), "targ text");
}

TEST(qvMatrixTRCForwardModel, DictionaryFormAndCopies) {
    qvMatrixTRCForwardModel model(*RGBProfile(), 1);
    qvDictionary saved;
    model.Save(saved);
    const std::string text = DictionaryText(saved);
    qvCountedPointer<qvForwardModel> restored =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    qvDictionary again;
    restored->Save(again);
    // Comparing texts covers the whole saved form, so an entry lost or altered on loading shows up
    // here.
    EXPECT_EQ(DictionaryText(again), text);

    // Bad counts are refused; a missing curve names itself.
    struct Case {
        void (*edit)(qvDictionary&);
        const char* message;
    };
    // The model needs three curves and a nine-entry matrix: curve counts of 2 and 4 and a matrix
    // of 8 entries are refused. Most refusals carry the code alone, with an empty message.
    const Case cases[] = {
        {[](qvDictionary& d) { d.AddUInt32("curveCount", 2); }, ""},
        {[](qvDictionary& d) { d.AddUInt32("curveCount", 4); }, ""},
        {[](qvDictionary& d) { d.AddDoubleList("matrix", std::vector<double>(8, 1.0), true); }, ""},
        {[](qvDictionary& d) { d.RemoveItem("renderingIntent"); }, ""},
        {[](qvDictionary& d) { d.AddUInt32("version", 2); }, ""},
        {[](qvDictionary& d) { d.RemoveItem("curve1"); }, "COULDN'T GET curve1 of 3"},
    };
    for (const Case& c : cases) {
        qvDictionary d = saved;
        c.edit(d);
        EXPECT_EQ(Failure([&] { qvMatrixTRCForwardModel m(d); }),
                  std::make_pair(210000, std::string(c.message)));
    }
    // -1 stands for leaving the entry out. Both that and a stored 2 must read as false, so a
    // nonzero number is not enough to switch the scaling on.
    for (int32_t flag : {2, -1}) {
        qvDictionary d = saved;
        d.RemoveItem("isScaledToMediaWhite");
        if (flag >= 0) d.AddSInt32("isScaledToMediaWhite", flag);
        EXPECT_FALSE(qvMatrixTRCForwardModel(d).isScaledToMediaWhite);
    }

    qvMatrixTRCForwardModel empty;
    qvDictionary emptySaved;
    empty.Save(emptySaved);
    // The starting values differ from the expected ones, so an entry that could not be read would
    // fail the checks.
    int32_t initialized = 5, intent = 0;
    emptySaved.GetSInt32("initialized", initialized);
    emptySaved.GetSInt32("renderingIntent", intent);
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(intent, 1061109567);
    // Starts at 1 so that the check below can see the output being set to 0 although the
    // evaluation returns false.
    qvXYZ xyz(1, 1, 1);
    EXPECT_FALSE(empty.EvaluateXYZ(RGB(1, 1, 1), xyz));
    EXPECT_EQ(xyz.x, 0.0);

    // Copies own their curves; SetColorants shares the caller's.
    qvCountedPointer<qvForwardModel> clone = model.Clone();
    // The clone has the dynamic type of the model, so the cast holds; clone must outlive this
    // reference.
    auto& copy = static_cast<qvMatrixTRCForwardModel&>(*clone);
    // Separate curve objects let one model's curves change without touching the other's, and the
    // results compared next must still be equal.
    for (int i = 0; i < 3; ++i) EXPECT_NE(copy.curves[i].Get(), model.curves[i].Get());
    qvLabTriple a, b;
    model.Evaluate(RGB(0.3, 0.6, 0.9), a);
    copy.Evaluate(RGB(0.3, 0.6, 0.9), b);
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(a.b, b.b);
    qvCountedPointer<qv1DFunction> curve(new qv1DGammaCurve(1.0));
    // The colorants add up to (90, 90, 82), but white is expected at X 80 and Z 70. They are
    // therefore scaled to the media white (80, 85, 70) given as the second argument. The curve is
    // linear, so it leaves full values at 1.
    model.SetColorants(qvD50White, qvXYZ(80, 85, 70), qvXYZ(40, 20, 2), curve, qvXYZ(30, 60, 10),
                       curve, qvXYZ(20, 10, 70), curve, true);
    EXPECT_EQ(model.curves[0].Get(), curve.Get());
    qvXYZ white;
    model.EvaluateXYZ(RGB(1, 1, 1), white);
    EXPECT_NEAR(white.x, 80, 1e-12);
    EXPECT_NEAR(white.z, 70, 1e-12);
}

// The model saved (into saved), read back through its text form and the
// factory; saved again it gives the same text.
qvCountedPointer<qvForwardModel> GreyRestored(const qvForwardModel& model, qvDictionary& saved) {
    // saved stays filled for the caller, who can look into it or damage it for a test of refusals.
    model.Save(saved);
    qvCountedPointer<qvForwardModel> restored =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(DictionaryText(saved)));
    qvDictionary again;
    restored->Save(again);
    EXPECT_EQ(DictionaryText(again), DictionaryText(saved));
    return restored;
}

TEST(qvGrayTRCForwardModel, GammaTwoAndItsRefusals) {
    qvGrayTRCForwardModel model(*GreyProfile(), 1);
    qvXYZ xyz;
    EXPECT_TRUE(model.EvaluateXYZ(Grey(0.5), xyz));
    const qvXYZ& w = model.m_ConvertXYZLab.GetReferenceWhite();
    // Gamma 2 turns 0.5 into 0.25, and the same factor applies to X, Y and Z, which keeps the grey
    // neutral against the reference white.
    EXPECT_NEAR(xyz.x, 0.25 * w.x, 1e-12);
    EXPECT_NEAR(xyz.y, 0.25 * w.y, 1e-12);
    EXPECT_NEAR(xyz.z, 0.25 * w.z, 1e-12);
    qvLabTriple lab;
    model.Evaluate(Grey(1.0), lab);
    EXPECT_NEAR(lab.L, 100, 1e-9);
    EXPECT_NEAR(lab.a, 0, 1e-9);

    struct Case {
        qvICCProfilePtr profile;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    qvICCProfilePtr xyzKTRC = GreyProfile();
    // The tag is there but has the wrong type, so the curve check refuses it rather than the
    // search for the tag.
    xyzKTRC->SetTag(qvICCSignature("kTRC"), XYZTag(1, 1, 1));
    qvICCProfilePtr printerWithWhite = GreyProfile("prtr");
    printerWithWhite->SetTag(qvICCSignature("wtpt"), XYZTag(0.9, 0.95, 0.8));
    // A grey profile may connect through Lab but not through "RGB ". A printer needs its white
    // point tag under intent 3 and not under 1; a display does without it under 3 as well.
    const Case cases[] = {
        {GreyProfile("mntr", "Lab "), 1, 0, ""},
        {GreyProfile("mntr", "RGB "), 1, 27, "Not an ICC TRC profile"},
        {RGBProfile(), 1, 27, "Not an ICC TRC profile"},
        {GreyProfile("prtr"), 3, 25, "Required tag not found in ICC profile"},
        {GreyProfile("prtr"), 1, 0, ""},
        {GreyProfile("mntr"), 3, 0, ""},
        {xyzKTRC, 1, 25, "Invalid curve tag in ICC profile"},
        {printerWithWhite, 3, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { qvGrayTRCForwardModel m(*c.profile, c.intent); }),
                  std::make_pair(c.code, std::string(c.message)));
    }
    // The tag holds 0.95 and the model works on a scale to 100. ICC stores such numbers in steps
    // of 1/65536, so rounding can shift the result by about 0.0008, hence the wider tolerance.
    EXPECT_NEAR(qvGrayTRCForwardModel(*printerWithWhite, 3).m_MediaWhite.y, 95, 1e-3);

    qvDictionary saved;
    // Called for its round-trip check and to fill saved; the restored model is dropped.
    GreyRestored(model, saved);
    saved.RemoveItem("curve");
    EXPECT_EQ(Failure([&] { qvGrayTRCForwardModel m(saved); }),
              std::make_pair(210000, std::string("Couldn't get curve")));
}

// With a Lab connection the grey curve gives L* / 100 of a neutral grey, on
// every kind of device: gamma 2 puts grey 0.5 at L* 25 (relative); a printer
// under intent 3 scales by its media white, as with an XYZ connection. The
// dictionary form keeps the connection, and says so in its version.
TEST(qvGrayTRCForwardModel, LabConnectionGivesLightness) {
    qvICCProfilePtr printer = GreyProfile("prtr", "Lab ");
    // Without this tag the printer would be refused under intent 3.
    printer->SetTag(qvICCSignature("wtpt"), XYZTag(0.9, 0.95, 0.8));
    struct Case {
        qvICCProfilePtr profile;
        uint32_t intent;
        double whiteY;  // the media white's Y
    };
    // Under intent 1 the white's Y is 100 even for a printer; only the last case, a printer under
    // intent 3, takes it from the tag.
    const Case cases[] = {
        {GreyProfile("mntr", "Lab "), 1, 100.0},
        {GreyProfile("scnr", "Lab "), 3, 100.0},
        {GreyProfile("prtr", "Lab "), 1, 100.0},
        {printer, 3, 95.0},
    };
    for (const Case& c : cases) {
        qvGrayTRCForwardModel model(*c.profile, c.intent);
        const qvXYZ white = model.m_MediaWhite;
        EXPECT_NEAR(white.y, c.whiteY, 1e-3);
        // Lab is computed against the model's own media white, so device white has L* 100 in each
        // case, also where the white's Y is 95.
        qvCIELabConvert onWhite(white);
        for (const double grey : {0.0, 0.05, 0.25, 0.5, 0.8, 1.0}) {
            qvXYZ xyz;
            EXPECT_TRUE(model.EvaluateXYZ(Grey(grey), xyz));
            const qvLabTriple relative = onWhite.XYZtoLab(xyz);
            // Gamma 2 makes L* equal to 100 times the square of the grey: 0.25 gives 6.25 and 0.8
            // gives 64. The greys fall on both sides of L* 8, where CIELAB passes from its linear
            // part to the cube root.
            EXPECT_NEAR(relative.L, 100.0 * grey * grey, 1e-9) << grey;
            EXPECT_NEAR(relative.a, 0.0, 1e-9) << grey;
            EXPECT_NEAR(relative.b, 0.0, 1e-9) << grey;
        }
        qvDictionary saved;
        const qvCountedPointer<qvForwardModel> restored = GreyRestored(model, saved);
        uint32_t version = 0;
        // GetUInt32 returns 0 when the entry was read; version starts at 0, so a failed read is
        // not mistaken for the expected value.
        EXPECT_EQ(saved.GetUInt32("version", version), 0);
        EXPECT_EQ(version, qvGrayTRCForwardModel::kLightnessVersion);
        qvXYZ a, b;
        model.EvaluateXYZ(Grey(0.3), a);
        restored->EvaluateXYZ(Grey(0.3), b);
        EXPECT_EQ(a.y, b.y);
        // A copy keeps the connection.
        qvXYZ copied;
        model.Clone()->EvaluateXYZ(Grey(0.3), copied);
        EXPECT_EQ(copied.y, a.y);
    }
    // A lightness form without its connection, or with another, is refused.
    qvDictionary saved;
    qvGrayTRCForwardModel(*GreyProfile("mntr", "Lab "), 1).Save(saved);
    for (const uint32_t pcs : {0u, qvICCSignature("XYZ ")}) {
        // Going through the text gives each case a dictionary of its own, with the connection
        // entry still in it.
        qvDictionary changed = DictionaryFromText(DictionaryText(saved));
        changed.RemoveItem("pcs");
        // 0 stands for no entry at all. The other value is a valid ICC connection space, but not
        // one that fits a lightness curve.
        if (pcs != 0) changed.AddUInt32("pcs", pcs);
        EXPECT_EQ(Failure([&] { qvGrayTRCForwardModel m(changed); }).first, 210000) << pcs;
    }
}

TEST(qvForwardModelFactory, ProfilesChooseTheirModel) {
    qvICCProfilePtr withTable = RGBProfile();
    // The tag has the wrong type on purpose: its mere presence makes the factory choose the table
    // model.
    withTable->SetTag(qvICCSignature("A2B0"), XYZTag(1, 1, 1));
    qvICCProfilePtr link = RGBProfile();
    link->GetHeader().SetDeviceClass(qvICCSignature("link"));
    qvICCProfilePtr eight = NewProfile("prtr", "8CLR", "Lab ");
    qvICCProfilePtr onlyB2A = NewProfile("prtr", "CMYK", "Lab ");
    // A "B2A0" tag describes the way from colour to device, the opposite of what a forward model
    // needs, so nothing can be built from it.
    onlyB2A->SetTag(qvICCSignature("B2A0"), XYZTag(1, 1, 1));
    struct Case {
        qvICCProfilePtr profile;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {link, 27, "Not an ICC device profile"},
        {eight, 23, "Unsupported ICC profile"},
        {onlyB2A, 27, "Unable to construct model from ICC profile"},
        // The table model's constructor decides, never matrix/TRC.
        {withTable, 25, "Invalid A2B tag in ICC profile"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromProfile(*c.profile); }),
                  std::make_pair(c.code, std::string(c.message)));
    }
    // The counted pointer is kept in a variable so that the reference taken from it stays valid.
    const qvCountedPointer<qvForwardModel> rgbModel = qvForwardModelFactory::CreateFromProfile(*RGBProfile());
    const qvForwardModel& rgbRef = *rgbModel;
    // typeid on the reference gives the dynamic type and asks for exactly this class; a cast would
    // also accept a class derived from it.
    EXPECT_EQ(typeid(rgbRef), typeid(qvMatrixTRCForwardModel));
    qvICCProfilePtr printer = GreyProfile("prtr");
    // The factory is called without an intent and then uses 3, as the last check of this test
    // shows, and a printer needs its white point for that.
    printer->SetTag(qvICCSignature("wtpt"), XYZTag(0.9, 0.95, 0.8));
    const qvCountedPointer<qvForwardModel> greyModel = qvForwardModelFactory::CreateFromProfile(*printer);
    const qvForwardModel& greyRef = *greyModel;
    EXPECT_EQ(typeid(greyRef), typeid(qvGrayTRCForwardModel));
    EXPECT_EQ(static_cast<qvMatrixTRCForwardModel&>(
                  *qvForwardModelFactory::CreateFromProfile(*RGBProfile()))
                  .renderingIntent,
              3u);
}

TEST(qvForwardModelFactory, DictionaryIdsOutsideTheTableAreRefused) {
    const char* kMessage = "Dictionary does not contain a qvForwardModel derived object";
    struct Case {
        bool asSigned;
        uint32_t id;
        int32_t code;
        std::string message;
    };
    // The empty message in the second case shows how far the factory got: the id was known, and
    // the model's own constructor refused the dictionary because nothing but the id was in it.
    const Case cases[] = {
        {false, 0x666D7362u, 210000, kMessage},  // fmsb: only ever a base
        {false, 0x666D6D76u, 210000, ""},        // fmmv restores, and refuses a bare id
        {true, 0x666D6D78u, 210000, kMessage},   // fmmx as sint32
    };
    for (const Case& c : cases) {
        qvDictionary d;
        if (c.asSigned) {
            // The same bits stored as a signed number are not accepted as an id; the type of the
            // entry counts as well.
            d.AddSInt32("id", static_cast<int32_t>(c.id));
        } else {
            d.AddUInt32("id", c.id);
        }
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromDictionary(d); }),
                  std::make_pair(c.code, c.message));
    }
}

TEST(qvConnectedForwardModel, ConnectorBehindModel) {
    qvCountedPointer<qvForwardModel> inner(new qvMatrixTRCForwardModel(*RGBProfile(), 1));
    const std::string chart(129, 'x');
    // The text needs a first line of its own, because the connected model puts its notice between
    // that line and the rest.
    std::string text = "CGATS.17\r\n" + chart;
    inner->SetChartData(qvCountedPointer<std::string>(new std::string(text)));
    qvCountedPointer<qvConnector> plain(new qvRelativeToAbsoluteConnector());
    // A connector built without whites changes nothing, so both models must agree up to rounding.
    qvConnectedForwardModel same(inner, plain);
    qvLabTriple a, b;
    inner->Evaluate(RGB(0.2, 0.5, 0.7), a);
    same.Evaluate(RGB(0.2, 0.5, 0.7), b);
    EXPECT_NEAR(a.L, b.L, 1e-9);
    EXPECT_NEAR(a.a, b.a, 1e-9);
    EXPECT_EQ(*same.GetChartData(),
              "CGATS.17\r\n#A Connector has been applied to the color after characterization "
              "with this chart\r\n" +
                  chart);
    // The notice goes into a copy; the inner model keeps the text it was given.
    EXPECT_EQ(*inner->GetChartData(), text);

    qvCountedPointer<qvConnector> media(
        new qvRelativeToAbsoluteConnector(inner->m_ConvertXYZLab.GetReferenceWhite(), qvXYZ(80, 85, 70)));
    // Replacing the connector must also renew the media white: the inner model's white is taken
    // through the new connector and arrives at (80, 85, 70).
    same.SetConnector(media);
    EXPECT_NEAR(same.m_MediaWhite.x, 80, 1e-9);
    EXPECT_NEAR(same.m_MediaWhite.y, 85, 1e-9);

    qvDictionary saved;
    same.Save(saved);
    const std::string savedText = DictionaryText(saved);
    qvCountedPointer<qvForwardModel> restored =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(savedText));
    qvDictionary again;
    restored->Save(again);
    EXPECT_EQ(DictionaryText(again), savedText);
    // The restored text equals the saved one, so loading does not insert the notice a second time.
    EXPECT_EQ(*restored->GetChartData(), *same.GetChartData());

    // Either part being null is refused in the constructor, each with its own message.
    EXPECT_EQ(Failure([&] { qvConnectedForwardModel m(qvCountedPointer<qvForwardModel>(), plain); }),
              std::make_pair(26, std::string("Invalid Forward Model specified")));
    EXPECT_EQ(Failure([&] { qvConnectedForwardModel m(inner, qvCountedPointer<qvConnector>()); }),
              std::make_pair(26, std::string("Invalid Connector specified")));
    qvDictionary partial = saved;
    // The connector is a required entry; without it the dictionary does not load as a plain model.
    partial.RemoveItem("connector");
    EXPECT_EQ(Failure([&] { qvConnectedForwardModel m(partial); }).first, 210000);

    qvCountedPointer<qvForwardModel> clone = same.Clone();
    auto& copy = static_cast<qvConnectedForwardModel&>(*clone);
    // The clone owns copies of both parts. With a shared inner model, clones used on different
    // threads would work on the same object.
    EXPECT_NE(copy.forwardModel.Get(), same.forwardModel.Get());
    EXPECT_NE(copy.connector.Get(), same.connector.Get());
}

// Four workers, each on its own clone, give what one thread gives.
TEST(qvForwardModelThreads, ClonesEvaluateIdentically) {
    qvCountedPointer<qvForwardModel> inner(new qvMatrixTRCForwardModel(*RGBProfile(), 1));
    qvConnectedForwardModel model(
        inner, qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector(qvD50White, qvXYZ(80, 85, 70))));
    constexpr int n = 4000;
    // The same code runs for the reference and in the threads, so the results can differ only
    // through the model.
    auto run = [](qvForwardModel& m, std::vector<double>& out) {
        out.resize(3 * n);
        qvDeviceCoord d(3);
        qvLabTriple lab;
        for (int i = 0; i < n; ++i) {
            // Red steps through 17 values, green moves on each time red has gone round, and blue
            // steps through 13. As 13 and 17 share no factor, all 17 * 17 * 13 = 3757 combinations
            // occur within the 4000 colours.
            d[0] = (i % 17) / 16.0;
            d[1] = ((i / 17) % 17) / 16.0;
            d[2] = (i % 13) / 12.0;
            m.Evaluate(d, lab);
            out[3 * i] = lab.L;
            out[3 * i + 1] = lab.a;
            out[3 * i + 2] = lab.b;
        }
    };
    std::vector<double> reference;
    run(model, reference);
    std::vector<qvCountedPointer<qvForwardModel>> clones;
    // The clones are all made before a thread starts, so no model is copied while it is being
    // evaluated.
    for (int t = 0; t < 4; ++t) clones.push_back(model.Clone());
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> workers;
    // t is captured by value, and each thread has its own clone and its own result vector.
    for (int t = 0; t < 4; ++t) workers.emplace_back([&, t] { run(*clones[t], results[t]); });
    for (auto& w : workers) w.join();
    // Exact equality of all doubles, with no tolerance.
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

// A group of colours evaluates to Evaluate's Lab bit for bit, more than one
// group long, with black (XYZ 0), values outside 0..1 and not-a-number.
TEST(qvMatrixTRCForwardModel, ManyColoursEvaluateAsOne) {
    qvMatrixTRCForwardModel model(*RGBProfile(), 1);
    // The special colours stand next to ordinary ones, so a shortcut taken for one of them would
    // show in its neighbours. With the 37 below there are 41 colours.
    std::vector<qvDeviceCoord> colours{RGB(0, 0, 0), RGB(1, 1, 1), RGB(-0.2, 0.5, 1.3), RGB(std::nan(""), 0.2, 0.1)};
    for (int i = 0; i < 37; ++i) colours.push_back(RGB(i / 36.0, std::fmod(i * 0.37, 1.0), std::fmod(i * 0.71, 1.0)));
    std::vector<qvLabTriple> many(colours.size());
    model.EvaluateMany(colours.data(), static_cast<uint32_t>(colours.size()), many.data());
    for (size_t i = 0; i < colours.size(); ++i) {
        qvLabTriple one;
        model.Evaluate(colours[i], one);
        // The bytes are compared because not-a-number is unequal to itself; == would fail on that
        // colour even if both results had the same bits.
        EXPECT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << i;
    }
}

// Colours of bytes evaluate to Evaluate's Lab at k / 255 bit for bit, every
// byte of every channel; an empty model prepares nothing.
TEST(qvMatrixTRCForwardModel, ByteColoursEvaluateAsTheirValues) {
    qvMatrixTRCForwardModel model(*RGBProfile(), 1);
    // The preparation comes before EvaluateManyBytes, and ASSERT ends the test if the model
    // declines it.
    ASSERT_TRUE(model.PrepareBytes());
    std::vector<uint8_t> bytes;
    // Each channel takes all 256 values: red rises, green falls, and blue goes in steps of 7. As 7
    // is odd, k * 7 % 256 repeats no value; k = 37 gives 3.
    for (int k = 0; k < 256; ++k) bytes.insert(bytes.end(), {uint8_t(k), uint8_t(255 - k), uint8_t(k * 7 % 256)});
    std::vector<const uint8_t*> colours;
    // The pointers are taken after the vector is complete, since growing it could move the bytes
    // and leave them dangling.
    for (size_t i = 0; i < bytes.size(); i += 3) colours.push_back(&bytes[i]);
    std::vector<qvLabTriple> many(colours.size());
    model.EvaluateManyBytes(colours.data(), static_cast<uint32_t>(colours.size()), many.data());
    for (size_t i = 0; i < colours.size(); ++i) {
        qvLabTriple one;
        // The byte is divided by 255.0 just as a caller would do it, because another way of
        // scaling could differ in the last bit.
        model.Evaluate(RGB(colours[i][0] / 255.0, colours[i][1] / 255.0, colours[i][2] / 255.0), one);
        EXPECT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << i;
    }
    qvMatrixTRCForwardModel empty;
    EXPECT_FALSE(empty.PrepareBytes());
}

TEST(qvForwardModelAllocation, EvaluationAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) {
        GTEST_SKIP() << "allocation operators belong to the thread sanitizer";
    }
    // The models, separators, connector, transformations and output coordinates are all built
    // before the count starts, as construction may allocate.
    qvCountedPointer<qvForwardModel> matrix(new qvMatrixTRCForwardModel(*RGBProfile(), 1));
    qvGrayTRCForwardModel grey(*GreyProfile(), 1);
    qvConnectedForwardModel connected(
        matrix, qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector(qvD50White, qvXYZ(80, 85, 70))));
    qvMatrixTRCSeparator rgbSeparator(*RGBProfile(), 1);
    qvGrayTRCSeparator greySeparator(*GreyProfile(), 1);
    qvRelativeToAbsoluteConnector connector(qvD50White, qvXYZ(80, 85, 70));
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (int i = 0; i < 3; ++i) {
        curves.push_back(qvCountedPointer<qvCurve>(
            new qvCurve(false, {0, 0.5, 1}, {0, 0.4, 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 1, 0)));
    }
    qvCurveDeviceCoordTransformation curve(qvDeviceSpace::RGBSpace, curves);
    qvSubCoordTransformation sub(qvDeviceSpace::RGBSpace, qvDeviceSpace::CMYKSpace, qvDeviceCoord(4));
    const qvDeviceCoord rgb = RGB(0.3, 0.6, 0.9);
    const qvDeviceCoord g = Grey(0.4);
    // The outputs already have the channel counts of their targets: 3 for RGB, 1 for grey and 4
    // for CMYK.
    qvDeviceCoord out3(3), out1(1), out4(4);
    qvLabTriple lab;
    qvXYZ xyz;
    // The test makes no warm-up call, so memory put off until the first evaluation would be
    // counted as well.
    const long count = qvAllocationsOf([&] {
        matrix->Evaluate(rgb, lab);
        matrix->EvaluateXYZ(rgb, xyz);
        grey.Evaluate(g, lab);
        grey.EvaluateXYZ(g, xyz);
        connected.Evaluate(rgb, lab);
        connected.EvaluateXYZ(rgb, xyz);
        // lab holds the connected model's result here, so the separators work on a real colour.
        rgbSeparator.Separate(lab, out3);
        // The cast is needed because matrix is held as the base class.
        static_cast<qvMatrixTRCForwardModel&>(*matrix).EvaluateMany(&rgb, 1, &lab);
        uint8_t bytes[3];
        rgbSeparator.SeparateBytes(lab, bytes);
        greySeparator.Separate(lab, out1);
        // lab is input and output at once, so the conversion is also run in place; the XYZ call
        // below does the same.
        connector.Convert(rgb, lab, lab);
        connector.ConvertXYZ(rgb, xyz, xyz);
        curve.DeviceToDevice(rgb, out3);
        sub.DeviceToDevice(rgb, out4);
    });
    EXPECT_EQ(count, 0);
}

}  // namespace
