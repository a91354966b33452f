// The lookup-table separator on small profiles built in memory.
#include "Separators/qvLutBtoASeparator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// ICC signatures are always four characters, hence the trailing space in the RGB one.
const uint32_t kCMYK = qvICCSignature("CMYK");
const uint32_t kRGB = qvICCSignature("RGB ");

// The table input on the first three outputs, a constant on the others.
LutNodeFunction LutBtoASeparatorEcho(uint8_t outputs, double rest) {
    // outputs and rest are captured by value because the returned function outlives this call.
    // With 4 outputs and rest 0.5, the input (1, 0.2, 0.3) gives (1, 0.2, 0.3, 0.5).
    return [outputs, rest](const std::vector<double>& x) {
        std::vector<double> out(outputs, rest);
        for (size_t i = 0; i < 3 && i < out.size(); ++i) out[i] = x[i];
        return out;
    };
}

// The curves are meant to pass values through, so whatever f computes at the nodes is what comes
// out. Being linear, the echo function also survives interpolation between nodes.
qvICCLutBtoATagPtr LutBtoASeparatorTable(uint8_t outputs, const LutNodeFunction& f) {
    qvICCLutBtoATagPtr tag = qvICCLutBtoATag::Create(3, outputs);
    for (uint8_t i = 0; i < 3; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create());
    tag->SetCLUT(LutTestTable(3, outputs, 5, 2, f));
    for (uint8_t o = 0; o < outputs; ++o) tag->SetOutputCurve(o, qvICCCurveTag::Create());
    return tag;
}

// A CMYK printer profile: an AToB table of the mean, BToA tables that echo
// their input (B2A0 with black 0.5, B2A1 with black 0.25).
qvICCProfilePtr LutBtoASeparatorPrinter(const char (&pcs)[5] = "Lab ") {
    // The tables stay the same whatever pcs says, which lets a test change the header coding
    // alone. The array reference accepts only four characters plus the terminator.
    qvICCProfilePtr p = LutTestProfile("prtr", kCMYK, pcs);
    // This paper white is not D50, so absolute and relative intents give different results.
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(90.0, 93.0, 80.0));
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(4, 3, 3, LutTestMean(3)));
    // The differing black constants mark the tables: the fourth output tells a test which one was
    // read.
    p->SetTag(qvICCSignature("B2A0"), LutBtoASeparatorTable(4, LutBtoASeparatorEcho(4, 0.5)));
    p->SetTag(qvICCSignature("B2A1"), LutBtoASeparatorTable(4, LutBtoASeparatorEcho(4, 0.25)));
    return p;
}

qvDeviceCoord LutBtoASeparatorRun(qvSeparator& s, const qvLabTriple& lab) {
    // The result is sized from the separator's own device space, since Separate fills a coordinate
    // that the caller provides. A return value other than 0.0 is reported as a failure.
    qvDeviceCoord d(s.deviceSpace.GetNumChannels());
    EXPECT_EQ(s.Separate(lab, d), 0.0);
    return d;
}

}  // namespace

// All refusals come from the constructor, so each case builds a separator and compares both the
// error code and the exact message.
TEST(qvLutBtoASeparator, RefusedProfiles) {
    struct Case { const char* cls; uint32_t space; const char* pcs; int32_t code; const char* message; };
    const Case cases[] = {
        {"scnr", kRGB, "Lab ", 27, "Not an ICC device profile"},
        {"link", kCMYK, "Lab ", 27, "Not an ICC device profile"},
        {"prtr", qvICCSignature("Luv "), "Lab ", 23, "ICC profile device space not supported"},
        {"prtr", qvICCSignature("8CLR"), "Lab ", 23, "ICC profile device space not supported"},
        {"prtr", qvICCSignature("MCH4"), "Lab ", 27, "ICC profile device space not recognized"},
        {"prtr", kCMYK, "RGB ", 27, "ICC profile PCS not recognized"},
    };
    for (const Case& c : cases) {
        // Starts from a valid printer and overwrites three header fields, so the field under test
        // is the only reason for a refusal. The tags stay as they were.
        qvICCProfilePtr p = LutBtoASeparatorPrinter();
        // The signature takes a reference to an array of five characters, but the table stores
        // plain pointers. The cast is valid because every string here has four characters plus its
        // terminator.
        p->GetHeader().SetDeviceClass(qvICCSignature(*reinterpret_cast<const char(*)[5]>(c.cls)));
        p->GetHeader().SetColorSpace(c.space);
        p->GetHeader().SetPCS(qvICCSignature(*reinterpret_cast<const char(*)[5]>(c.pcs)));
        EXPECT_EQ(Failure([&] { qvLutBtoASeparator s(*p, 0); }), std::make_pair(c.code, std::string(c.message)))
            << c.cls;
    }
    struct TagCase { const char* change; uint32_t intent; int32_t code; const char* message; };
    // The white point cases use intent 3, the one that reads this tag on a printer. The table
    // cases use intent 0, which reads B2A0 directly. Intent 4 is just past the valid range of 0 to
    // 3.
    const TagCase tagCases[] = {
        {"", 4, 27, "Invalid rendering intent specified"},
        {"no wtpt", 3, 25, "Required white point tag not found in ICC profile"},
        {"two whites", 3, 25, "Invalid white point tag in ICC profile"},
        {"no B2A0", 0, 25, "Requested B2A tag not found in ICC profile"},
        {"XYZ B2A0", 0, 25, "Invalid B2A tag in ICC profile"},
        {"RGB B2A0", 0, 25, "Invalid B2A tag in ICC profile"},
        {"no A2B0", 0, 25, "Requested A2B tag not found in ICC profile"},
    };
    for (const TagCase& c : tagCases) {
        qvICCProfilePtr p = LutBtoASeparatorPrinter();
        const std::string change = c.change;
        if (change == "no wtpt") p->RemoveTag(qvICCSignature("wtpt"));
        if (change == "two whites") {
            qvICCXYZArrayTagPtr two = LutTestXYZTag(90, 93, 80);
            // Adds the first white again: the tag keeps its type, but two values make it invalid
            // as a white point.
            two->AddXYZ(two->GetXYZ(0));
            p->SetTag(qvICCSignature("wtpt"), two);
        }
        if (change == "no B2A0") p->RemoveTag(qvICCSignature("B2A0"));
        if (change == "XYZ B2A0") p->SetTag(qvICCSignature("B2A0"), LutTestXYZTag(1, 1, 1));
        // A table with three outputs has the right tag type but doesn't match the four CMYK
        // channels.
        if (change == "RGB B2A0")
            p->SetTag(qvICCSignature("B2A0"), LutBtoASeparatorTable(3, LutBtoASeparatorEcho(3, 0)));
        if (change == "no A2B0") p->RemoveTag(qvICCSignature("A2B0"));
        EXPECT_EQ(Failure([&] { qvLutBtoASeparator s(*p, c.intent); }),
                  std::make_pair(c.code, std::string(c.message)))
            << c.change;
    }
}

TEST(qvLutBtoASeparator, IntentsAndPCSEncodings) {
    const qvLabTriple white{100, 0, 0};
    // Intent 0 reads B2A0; 1 and 3 B2A1; 2 falls back to B2A0.
    qvICCProfilePtr p = LutBtoASeparatorPrinter();
    for (uint32_t intent : {0u, 1u, 2u, 3u}) {
        qvLutBtoASeparator s(*p, intent);
        // The black output identifies the table: the odd intents 1 and 3 give 0.25, the even ones
        // 0.5.
        EXPECT_NEAR(LutBtoASeparatorRun(s, white)[3], intent % 2 == 1 ? 0.25 : 0.5, 1e-4) << intent;
        EXPECT_EQ(s.renderingIntent, intent);
    }

    // Lab, lutBtoA: (100, 0, 0) reaches the table as (1, 128/255, 128/255).
    qvLutBtoASeparator lab(*p, 0);
    // The separation has to run first, because GetPCSValues returns the table input left by the
    // last call.
    const qvDeviceCoord d = LutBtoASeparatorRun(lab, white);
    EXPECT_NEAR(lab.GetPCSValues()[0], 1.0, 1e-12);
    // A neutral a of 0 is coded as (0 + 128) / 255, about 0.502, and so lies slightly above the
    // middle of the table.
    EXPECT_NEAR(lab.GetPCSValues()[1], 128.0 / 255.0, 1e-12);
    EXPECT_NEAR(lab.GetPCSValues()[2], 128.0 / 255.0, 1e-12);
    EXPECT_NEAR(d[0], 1.0, 1e-9);
    EXPECT_NEAR(d[1], 128.0 / 255.0, 1e-4);

    // lut16: the version 2 encoding.
    qvICCProfilePtr v2 = LutBtoASeparatorPrinter();
    v2->SetTag(qvICCSignature("B2A0"), LutTest16(3, 4, 5, LutBtoASeparatorEcho(4, 0.5)));
    qvLutBtoASeparator legacy(*v2, 0);
    LutBtoASeparatorRun(legacy, white);
    // The older coding puts L = 100 at 65280 and not at 65535, so the full range reaches 100 *
    // 65535 / 65280 = 100.390625. In the same way 255 becomes 255.99609375. White therefore enters
    // the table at about 0.9961.
    EXPECT_EQ(legacy.GetScaling(), (std::vector<double>{100.390625, 255.99609375, 255.99609375}));
    EXPECT_NEAR(legacy.GetPCSValues()[0], 100.0 / 100.390625, 1e-12);
    EXPECT_NEAR(legacy.GetPCSValues()[1], 128.0 / 255.99609375, 1e-12);

    // XYZ: the D50 white over the top of the 16-bit encoding.
    qvLutBtoASeparator xyz(*LutBtoASeparatorPrinter("XYZ "), 0);
    LutBtoASeparatorRun(xyz, white);
    const qvXYZ& d50 = xyz.whitePoint;
    // The top of the 16-bit XYZ coding is 1 + 32767/32768, or 199.9969482421875 on a scale where
    // white has Y = 100.
    EXPECT_NEAR(xyz.GetPCSValues()[0], d50.x / 199.9969482421875, 1e-12);
    EXPECT_NEAR(xyz.GetPCSValues()[1], d50.y / 199.9969482421875, 1e-12);
    EXPECT_NEAR(xyz.GetPCSValues()[2], d50.z / 199.9969482421875, 1e-12);

    // Intent 3 on a printer: the absolute white becomes the media-relative white.
    qvLutBtoASeparator absolute(*p, 3);
    qvCIELabConvert toAbsolute(qvXYZ(90.0, 93.0, 80.0));
    qvCIELabConvert fromD50(absolute.labConvert.GetReferenceWhite());
    // Takes Lab white relative to the paper, turns it into XYZ and expresses that in Lab against
    // the separator's reference white. This is the colour an absolute request for bare paper would
    // carry.
    const qvLabTriple paper = fromD50.XYZtoLab(toAbsolute.LabtoXYZ(white));
    LutBtoASeparatorRun(absolute, paper);
    EXPECT_NEAR(absolute.GetPCSValues()[0], 1.0, 1e-4);
    EXPECT_NEAR(absolute.GetPCSValues()[1], 128.0 / 255.0, 1e-4);
    // On a display it reads no 'wtpt' and equals intent 1.
    qvICCProfilePtr display = LutBtoASeparatorPrinter();
    display->GetHeader().SetDeviceClass(qvICCSignature("mntr"));
    // On a printer, intent 3 without this tag is refused in the constructor, so building d3
    // already shows that a display doesn't need it.
    display->RemoveTag(qvICCSignature("wtpt"));
    qvLutBtoASeparator d1(*display, 1), d3(*display, 3);
    const qvLabTriple grey{40, 10, -20};
    EXPECT_EQ(LutBtoASeparatorRun(d1, grey), LutBtoASeparatorRun(d3, grey));

    // Results are clamped to 0..1.
    qvICCProfilePtr wide = LutBtoASeparatorPrinter();
    qvICCLutBtoATagPtr offset = LutBtoASeparatorTable(4, LutBtoASeparatorEcho(4, 0.5));
    // Parametric type 1 computes (a * x + b) to the power g. With g = 1, a = 2 and b = 0 it
    // doubles the value, so white's first output of 1.0 would become 2.0 without the clamp.
    offset->SetOutputCurve(0, qvICCParametricCurveTag::Create(1, {1.0, 2.0, 0.0}));
    wide->SetTag(qvICCSignature("B2A0"), offset);
    qvLutBtoASeparator clamped(*wide, 0);
    EXPECT_EQ(LutBtoASeparatorRun(clamped, white)[0], 1.0);
}

TEST(qvLutBtoASeparator, CopiesThreadsAndNoAllocation) {
    qvLutBtoASeparator s(*LutBtoASeparatorPrinter(), 1);
    // A copy separates exactly as its source and owns its forward model.
    qvLutBtoASeparator copy(s);
    // Different pointers show that the copy has a forward model of its own, so the two separators
    // don't share one between threads.
    EXPECT_NE(copy.forwardModel.Get(), s.forwardModel.Get());
    EXPECT_EQ(copy.deviceSpace, s.deviceSpace);
    const qvLabTriple target{63, -12, 31};
    EXPECT_EQ(LutBtoASeparatorRun(copy, target), LutBtoASeparatorRun(s, target));
    // The start point changes nothing while there is no colorant constraint.
    qvDeviceCoord fromStart(4);
    s.Separate(qvDeviceCoord(4), target, fromStart);
    // An all-zero start gives the same result as no start at all, compared exactly.
    EXPECT_EQ(fromStart, LutBtoASeparatorRun(s, target));

    // Runs 2000 fixed colours and appends their inks, 8000 values in all. The three remainders
    // vary L, a and b at different rates: i = 100 gives (100, 28, 44). Each call repeats the same
    // sequence, so runs can be compared exactly.
    auto run = [](qvSeparator& sep, std::vector<double>& out) {
        qvDeviceCoord d(4);
        for (int i = 0; i < 2000; ++i) {
            sep.Separate(qvLabTriple{double(i % 101), (i % 37) * 3.0 - 50.0, (i % 53) * 2.0 - 50.0}, d);
            out.insert(out.end(), d.GetCoords().begin(), d.GetCoords().end());
        }
    };
    // Computed on one thread before the workers start, as the result each of them must reproduce.
    std::vector<double> reference;
    run(s, reference);
    std::vector<std::unique_ptr<qvLutBtoASeparator>> copies;
    // Each thread gets its own copy, because a separator keeps the PCS values of its last call and
    // so changes while it works. The copies are made here, before any thread runs.
    for (int i = 0; i < 4; ++i) copies.emplace_back(new qvLutBtoASeparator(s));
    // Sized before the threads start, so no element moves while a worker holds a reference to it.
    // The index is captured by value because the loop variable goes on changing.
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&, i] { run(*copies[i], results[i]); });
    // All workers must have finished before their results are read.
    for (auto& w : workers) w.join();
    for (const auto& r : results) EXPECT_EQ(r, reference);

    // GTEST_SKIP leaves the test at once, so this stands after the checks that need no counting.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    // An XYZ profile with the absolute intent, so the extra conversions for both are covered by
    // the count as well.
    qvLutBtoASeparator xyz(*LutBtoASeparatorPrinter("XYZ "), 3);
    qvDeviceCoord d(4);
    for (qvLutBtoASeparator* sep : {&s, &xyz}) {
        // A first call outside the count lets any one-time setup happen, so only the repeated
        // calls must be free of allocations.
        sep->Separate(target, d);
        EXPECT_EQ(qvAllocationsOf([&] { sep->Separate(target, d); }), 0);
        // The same object serves as start point and result, so this overload is also run with its
        // input and output aliased.
        EXPECT_EQ(qvAllocationsOf([&] { sep->Separate(d, target, d); }), 0);
    }
}
