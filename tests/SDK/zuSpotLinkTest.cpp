// The spot device-link call: a spot ink reproduced on the CMYK test model
// through a link that LittleCMS applies, with and without a white channel,
// and the call's refusals and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SDK/zuSpotLinkChecks.h"
#include "zuTestSupport.h"

namespace {

// A dark brand red, printed with all four inks.
const std::vector<double> kSolidInks = {0.2, 0.9, 0.8, 0.55};

// The models and the solid recipe are built once for the suite and shared, while each test gets
// its own key and its own list of handles. Tests pass their own key together with the shared
// models, and read messages from that key.
class zuSpotLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key_ = zuCreateKey();
        setUp_ = new zuSpotLinkSetUp(zuMakeSpotLinkSetUp(key_, kSolidInks));
    }
    // Set-up may have stopped early, so either model can be null. The struct does not release its
    // handles when deleted, so they are released first, and the key that made them goes last.
    static void TearDownTestSuite() {
        if (setUp_->cmyk) zuRelease(setUp_->cmyk);
        if (setUp_->spot) zuRelease(setUp_->spot);
        delete setUp_;
        zuRelease(key_);
    }
    // A fatal failure here skips the test body, so tests may use the shared set-up unchecked. The
    // CMYK model needs no check of its own, because the spot model is made only after it exists.
    void SetUp() override {
        ASSERT_NE(setUp_->spot, nullptr);
        ASSERT_EQ(setUp_->solidRecipe.size(), 4u);
    }
    // Runs also after an ASSERT has left the test early, and before the members are destroyed, so
    // the test's key still exists while its handles are released.
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    // Registers a handle for release in TearDown and returns it, so that a call can be wrapped in
    // place. Null passes through unregistered.
    zuHandle* Keep(zuHandle* h) {
        if (h) handles_.push_back(h);
        return h;
    }
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value.
    zuHandle* Dictionary() {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &d), 0);
        return Keep(d);
    }

    // Static, because GoogleTest makes a new fixture object for each test and these two must
    // outlive them.
    static zuHandle* key_;
    static zuSpotLinkSetUp* setUp_;
    zuTestKey key;
    std::vector<zuHandle*> handles_;
};

zuHandle* zuSpotLinkTest::key_ = nullptr;
zuSpotLinkSetUp* zuSpotLinkTest::setUp_ = nullptr;

// With the generator's solid recipe the link reproduces the spot at every
// node within 0.05 ΔE00 and between nodes within 0.3; its black fraction
// starts at the solid recipe's and drifts to the substrate's (0 without a
// substrate recipe) at tint 0. A substrate recipe moves the end of the drift.
TEST_F(zuSpotLinkTest, LinkReproducesTheSpotOnTheTestModel) {
    const zuSpotLinkSetUp& s = *setUp_;
    // With a black fraction near 0 at the solid, the drift from 0 would be flat and the fraction
    // checks below would prove little.
    EXPECT_GT(s.solidFraction, 0.01);
    // The black fraction of this substrate recipe is 0.01 / (0.03 + 0.02 + 0.02 + 0.01) = 0.125,
    // the kSub of the second row. The solid recipe is copied because the shared set-up is const
    // and the list takes a writable pointer.
    std::vector<double> recipe = s.solidRecipe, substrate = {0.03, 0.02, 0.02, 0.01};
    const zuDoubleList solid{4, 1, recipe.data()}, paper{4, 1, substrate.data()};
    // The spot's paper is the test model's: the media-relative link matches
    // as well.
    zuHandle* relative = Dictionary();
    ASSERT_EQ(zuAddDictionarySInt32(key, relative, "RenderingIntent", 1), 0);
    struct Row {
        const char* what;
        const zuDoubleList* substrate;
        zuHandle* options;
        double kSub;
    } rows[] = {{"no substrate recipe", nullptr, nullptr, 0.0},
                {"substrate recipe", &paper, nullptr, 0.125},
                {"relative colorimetric", nullptr, relative, 0.0}};
    for (const Row& r : rows) {
        zuHandle* link = nullptr;
        ASSERT_EQ(zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, r.substrate, r.options, nullptr, nullptr,
                                                &link),
                  0)
            << key.Message();
        Keep(link);
        // The 129 must be the link's real grid size, since the check places node i at the tint
        // where the input curve gives i / 128. The expected fraction moves by harmonic sums, so it
        // changes fastest near the paper: H(1) / H(128) is about 1 / 5.43, so node 1 has already
        // covered 18% of the way from kSub to the solid's fraction.
        const zuSpotLinkFigures f =
            zuCheckSpotLink(key, s, zuNColorProfileBytes(link), 129, s.solidFraction, r.kSub);
        // The worst errors start at 1e9 and drop only once both models have been evaluated, so a
        // check that stops half-way fails the limits below and cannot pass by default.
        ASSERT_TRUE(f.opened) << r.what;
        EXPECT_EQ(f.outputs, 4u) << r.what;
        EXPECT_EQ(f.colorants, 0u) << r.what;
        EXPECT_LE(f.worstNodeDE00, 0.05) << r.what;
        EXPECT_LE(f.worstBetweenDE00, 0.3) << r.what;
        EXPECT_NEAR(f.fractionAtSolid, s.solidFraction, 1e-3) << r.what;
        // Covers only nodes whose inks add up to at least 0.1 and whose black is below 0.999. With
        // less ink than that, a tiny error in black would swing the ratio.
        EXPECT_LE(f.worstFractionError, 0.01) << r.what;
        ASSERT_EQ(f.nodeK.size(), 129u) << r.what;
        // Holds for the substrate row too, although that recipe itself has 0.01 black: the recipe
        // sets the proportion the black drifts to, not an amount of ink laid down at tint 0. The
        // size check above must come first, as nodeK is empty when the evaluation failed.
        EXPECT_LE(f.nodeK[0], 2e-3) << r.what;
    }
}

// A white channel makes a '5CLR' link that LittleCMS reads with its colorant
// table; the white tint follows the spot's opacity (0 for this spot: the
// white tint at opacity 0). "Quality" 0 gives 99 nodes.
TEST_F(zuSpotLinkTest, WhiteChannelLinkReadsInLittleCMS) {
    const zuSpotLinkSetUp& s = *setUp_;
    std::vector<double> recipe = s.solidRecipe;
    const zuDoubleList solid{4, 1, recipe.data()};
    zuHandle* options = Dictionary();
    // The table is read from opacity to tint. Opacity 0 belongs to tint 0.25 and not to tint 0, so
    // the expected white is 25 and cannot be confused with a channel left empty.
    const double tints[3] = {0.25, 0.5, 1.0}, opacities[3] = {0.0, 0.5, 1.0};
    ASSERT_EQ(zuAddDictionaryDoubles(key, options, "WhiteOpacityTints", 3, tints), 0);
    ASSERT_EQ(zuAddDictionaryDoubles(key, options, "WhiteOpacities", 3, opacities), 0);
    ASSERT_EQ(zuAddDictionarySInt32(key, options, "Quality", 0), 0);
    zuHandle* link = nullptr;
    ASSERT_EQ(zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, nullptr, options, nullptr, nullptr, &link),
              0)
        << key.Message();
    Keep(link);
    const std::vector<uint8_t> bytes = zuNColorProfileBytes(link);
    // The grid size has to agree with "Quality" 0 above; with 129 the check would look for the
    // nodes at the wrong tints.
    const zuSpotLinkFigures f = zuCheckSpotLink(key, s, bytes, 99, s.solidFraction, 0.0);
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.outputs, 5u);
    EXPECT_EQ(f.colorants, 5u);
    EXPECT_LE(f.worstNodeDE00, 0.05);

    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(h, nullptr);
    // In a device link the PCS field of the header names the output space, here five colorants,
    // and the colour space field names the input, here the grey tint.
    EXPECT_EQ(cmsGetPCS(h), cmsSig5colorData);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigGrayData);
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigLinkClass);
    const cmsNAMEDCOLORLIST* clot = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(h, cmsSigColorantTableOutTag));
    ASSERT_NE(clot, nullptr);
    // The colorant list belongs to the profile, so the names are copied out before it is closed.
    // Their order matters as well: White comes fifth, which is channel 4 of the output read below.
    std::vector<std::string> names;
    for (cmsUInt32Number i = 0; i < cmsNamedColorCount(clot); ++i) {
        char name[cmsMAX_PATH] = {};
        cmsNamedColorInfo(clot, i, name, nullptr, nullptr, nullptr, nullptr);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "White"}));
    cmsHTRANSFORM t =
        cmsCreateTransform(h, TYPE_GRAY_DBL, nullptr, kSpotLinkFiveInksDouble, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    // Two tints, paper and solid, give two pixels of five inks each, so the white values sit at
    // out[4] and out[9]. Inks come out as 0 to 100, so the tint 0.25 reads 25 in both.
    double in[2] = {0.0, 1.0}, out[10] = {};
    cmsDoTransform(t, in, out, 2);
    EXPECT_NEAR(out[4], 25.0, 0.01);
    EXPECT_NEAR(out[9], 25.0, 0.01);
    cmsDeleteTransform(t);
    cmsCloseProfile(h);
}

// Refusals, table-driven: the status and message of each, and no handle on
// any failure.
TEST_F(zuSpotLinkTest, RefusalsAndMessages) {
    const zuSpotLinkSetUp& s = *setUp_;
    std::vector<double> recipe = s.solidRecipe;
    std::vector<double> five(5, 0.1), nan = {0.1, std::nan(""), 0.2, 0.3}, beyond = {0.1, 1.2, 0.0, -0.1};
    // The two empty lists differ: noPoints has data but a count of 0, noData claims one point but
    // has a null pointer. Both must give the same message.
    const zuDoubleList solid{4, 1, recipe.data()}, solid5{5, 1, five.data()}, noPoints{4, 0, recipe.data()},
        noData{4, 1, nullptr}, notNumber{4, 1, nan.data()}, outside{4, 1, beyond.data()};
    zuHandle* rgb = Keep(zuNColorTestModel(key, {0, 1, 2}));
    zuHandle* six = Keep(zuNColorTestModel(key, {0, 1, 2, 3, 7, 5}));
    // Each call makes a new dictionary that TearDown releases, so a row of the table can build its
    // options in place.
    auto optionsWith = [&](const char* name, int32_t value) {
        zuHandle* d = Dictionary();
        EXPECT_EQ(zuAddDictionarySInt32(key, d, name, value), 0);
        return d;
    };
    // The two sizes are passed separately, so a row can give lists of different lengths.
    auto whiteOptions = [&](std::vector<double> tints, std::vector<double> opacities) {
        zuHandle* d = Dictionary();
        EXPECT_EQ(zuAddDictionaryDoubles(key, d, "WhiteOpacityTints", static_cast<uint32_t>(tints.size()),
                                         tints.data()),
                  0);
        EXPECT_EQ(zuAddDictionaryDoubles(key, d, "WhiteOpacities", static_cast<uint32_t>(opacities.size()),
                                         opacities.data()),
                  0);
        return d;
    };
    // A non-null value that is only compared, never followed. It shows that a failed call leaves
    // the output alone; starting from null could not tell an untouched handle from one set to
    // null.
    zuHandle* marker = reinterpret_cast<zuHandle*>(&key);
    struct Row {
        const char* what;
        zuHandle* source;
        zuHandle* destination;
        const zuDoubleList* solid;
        const zuDoubleList* substrate;
        zuHandle* options;
        int32_t status;
        std::string message;
    };
    // Each white row has to get past the earlier checks to reach its own: the single knot has one
    // tint and one opacity, so the counts match and only the number of knots is wrong. In the
    // falling row the message speaks of X values because opacity is the axis the table is looked
    // up on, and 0.6 is followed by 0.4.
    const Row rows[] = {
        {"null source", nullptr, s.cmyk, &solid, nullptr, nullptr, 13, ""},
        {"null solid", s.spot, s.cmyk, nullptr, nullptr, nullptr, 13, ""},
        {"dictionary as source", Dictionary(), s.cmyk, &solid, nullptr, nullptr, -103, ""},
        {"model as options", s.spot, s.cmyk, &solid, nullptr, s.cmyk, -103, ""},
        {"three-channel source", rgb, s.cmyk, &solid, nullptr, nullptr, 13,
         "Dynamic linking with spot colorant currently only supports Gray->CMYK(W)"},
        {"six-channel destination", s.spot, six, &solid, nullptr, nullptr, 13,
         "Dynamic linking with spot colorant currently only supports Gray->CMYK(W)"},
        {"four-channel source", s.cmyk, s.cmyk, &solid, nullptr, nullptr, 29, "Unsupported number of source channels"},
        {"five-channel solid", s.spot, s.cmyk, &solid5, nullptr, nullptr, 13,
         "Spot solid recipe does not match number of channels in destination model"},
        {"five-channel substrate", s.spot, s.cmyk, &solid, &solid5, nullptr, 13,
         "Spot substrate recipe does not match number of channels in destination model"},
        {"solid without points", s.spot, s.cmyk, &noPoints, nullptr, nullptr, 13, "Spot solid recipe holds no values"},
        {"solid without data", s.spot, s.cmyk, &noData, nullptr, nullptr, 13, "Spot solid recipe holds no values"},
        {"substrate without data", s.spot, s.cmyk, &solid, &noData, nullptr, 13,
         "Spot substrate recipe holds no values"},
        {"solid not a number", s.spot, s.cmyk, &notNumber, nullptr, nullptr, 13,
         "Spot solid recipe values must lie between 0 and 1"},
        {"substrate beyond 0 to 1", s.spot, s.cmyk, &solid, &outside, nullptr, 13,
         "Spot substrate recipe values must lie between 0 and 1"},
        {"opacity not a number", s.spot, s.cmyk, &solid, nullptr, whiteOptions({0, 1}, {0, std::nan("")}), 27,
         "Opacity vectors hold values that are not numbers"},
        {"version 3", s.spot, s.cmyk, &solid, nullptr, optionsWith("ICCversion", 3), 13, "invalid icc version (3)"},
        {"intent 2", s.spot, s.cmyk, &solid, nullptr, optionsWith("RenderingIntent", 2), 13,
         "invalid rendering intent (2)"},
        {"intent -1", s.spot, s.cmyk, &solid, nullptr, optionsWith("RenderingIntent", -1), 13,
         "invalid rendering intent (-1)"},
        {"quality 2", s.spot, s.cmyk, &solid, nullptr, optionsWith("Quality", 2), 13, "invalid quality setting (2)"},
        {"white lists of 3 and 4", s.spot, s.cmyk, &solid, nullptr, whiteOptions({0, 0.5, 1}, {0, 0.2, 0.5, 1}), 13,
         "Mismatch of number of white opacity tints & values"},
        {"one white knot", s.spot, s.cmyk, &solid, nullptr, whiteOptions({0.5}, {0.5}), 27,
         "At least two knot points required"},
        {"falling opacities", s.spot, s.cmyk, &solid, nullptr, whiteOptions({0, 0.5, 1}, {0, 0.6, 0.4}), 27,
         "X knot values are not monotonically increasing"},
    };
    for (const Row& r : rows) {
        // Set again for each row, so that one row's outcome cannot affect the next.
        zuHandle* out = marker;
        EXPECT_EQ(zuCreateSpotDeviceLinkProfile(key, r.source, r.destination, r.solid, r.substrate, r.options, nullptr,
                                                nullptr, &out),
                  r.status)
            << r.what;
        // An empty expectation needs its own branch, because find("") succeeds in any string and
        // would accept every message.
        if (r.message.empty())
            EXPECT_EQ(key.Message(), "") << r.what;
        else
            EXPECT_NE(key.Message().find(r.message), std::string::npos) << r.what << ": " << key.Message();
        EXPECT_EQ(out, marker) << r.what;
    }
    EXPECT_EQ(zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, nullptr, nullptr, nullptr, nullptr, nullptr),
              13);

    // A callback that answers 0 cancels (14); one white key alone is no
    // white channel; an intent of 3 given explicitly is accepted.
    zuHandle* out = marker;
    auto cancel = [](int32_t, void*) -> int32_t { return 0; };
    EXPECT_EQ(zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, nullptr, nullptr, cancel, nullptr, &out), 14);
    EXPECT_EQ(out, marker);
    // "WhiteOpacityTints" is given without "WhiteOpacities", so the call must succeed with a plain
    // CMYK link and no colorant table, as checked below.
    zuHandle* one = Dictionary();
    const double half[2] = {0.0, 0.5};
    ASSERT_EQ(zuAddDictionaryDoubles(key, one, "WhiteOpacityTints", 2, half), 0);
    ASSERT_EQ(zuAddDictionarySInt32(key, one, "RenderingIntent", 3), 0);
    ASSERT_EQ(zuAddDictionarySInt32(key, one, "Quality", 0), 0);
    // Has to be an ASSERT: if the call failed, out would still hold the marker, and Keep would
    // hand that to zuRelease in TearDown.
    ASSERT_EQ(zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, nullptr, one, nullptr, nullptr, &out), 0)
        << key.Message();
    Keep(out);
    const std::vector<uint8_t> bytes = zuNColorProfileBytes(out);
    cmsHPROFILE link = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(cmsGetPCS(link), cmsSigCmykData);
    EXPECT_FALSE(cmsIsTag(link, cmsSigColorantTableOutTag));
    EXPECT_EQ(cmsGetHeaderRenderingIntent(link), 3u);
    // No "ICCversion" was given, so this is the default version. It is compared with a tolerance
    // because LittleCMS converts the header's version field to a double.
    EXPECT_NEAR(cmsGetProfileVersion(link), 4.2, 1e-9);
    cmsCloseProfile(link);
}

}  // namespace
