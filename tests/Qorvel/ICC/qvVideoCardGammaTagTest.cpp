/*
 * Checks the 'vcgt' video card gamma tag in both of its forms, a table of entries per channel
 * (gamma type 0) and a formula with gamma, minimum and maximum (type 1). Hand-built elements go
 * through Read and Write and must come back byte for byte, while a list of malformed sizes and
 * layouts must fail with fixed codes. The later tests put the tag into whole profiles and, where
 * LittleCMS is available, compare its curves with the engine's. Profile tests register the default
 * tag factory with the shared registry first and clear the registry at the end.
 */
#include "ICC/qvVideoCardGammaTag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICCInstalledProfiles.h"
#include "qvICCTagBytes.h"

#ifdef QV_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

std::vector<uint16_t> VcgtRamp(size_t count, uint16_t offset) {
    std::vector<uint16_t> ramp(count);
    for (size_t i = 0; i < count; ++i) {
        // The ramp climbs from 0 to 65535 and the offset wraps at 16 bits: with 256 entries the
        // step is 257, and offset 3 turns the last entry into 2. A single entry divides by 1
        // instead of 0.
        ramp[i] = static_cast<uint16_t>((i * 65535 / (count > 1 ? count - 1 : 1) + offset) & 0xFFFF);
    }
    return ramp;
}

// A table element: header, then the three channels' entries of entrySize bytes.
Bytes VcgtTableBytes(uint16_t channels, uint16_t entrySize, const std::vector<uint32_t>& entries) {
    ByteBuilder b;
    // The header takes 18 bytes. The entry count is a third of the list whatever channels says, so
    // a wrong channel count can be built; the list holds all of one channel before the next.
    b.Head("vcgt").U32(0).U16(channels).U16(static_cast<uint16_t>(entries.size() / 3)).U16(entrySize);
    for (uint32_t e : entries) {
        if (entrySize == 1) b.U8(static_cast<uint8_t>(e));
        else b.U16(static_cast<uint16_t>(e));
    }
    return b;
}

Bytes VcgtFormulaBytes() {
    ByteBuilder b;
    // With nine 32-bit values after the 12 bytes of header the element has 48 bytes. Values are
    // fixed-point with 16 fraction bits: 0x00023333 / 65536 is about 2.2.
    b.Head("vcgt").U32(1);
    // gamma, minimum, maximum per channel
    for (uint32_t v : {0x00023333u, 0x00000CCCu, 0x0000F333u, 0x00024000u, 0u, 0x00010000u,
                       0x0001E666u, 0x00001000u, 0x0000FFFFu})
        b.U32(v);
    return b;
}

TEST(qvVideoCardGammaTag, DefaultIsAUnitFormula) {
    const qvVideoCardGammaTagPtr tag = qvVideoCardGammaTag::Create();
    ByteBuilder expected;
    expected.Head("vcgt").U32(1);
    // 0x00010000 is 1.0 in this notation, so gamma 1 between 0 and 1 is the identity curve.
    for (int c = 0; c < 3; ++c) expected.U32(0x00010000).U32(0).U32(0x00010000);
    EXPECT_EQ(TagBytesOf(*tag), Bytes(expected));
    EXPECT_EQ(tag->GetGammaType(), 1u);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(tag->GetGamma(c), 1.0);
        EXPECT_EQ(tag->GetMin(c), 0.0);
        EXPECT_EQ(tag->GetMax(c), 1.0);
    }
    // Channels are numbered 0 to 2; 3 is the first index refused.
    EXPECT_THROW(tag->GetGamma(3), qvArgumentOutOfRangeException);
    EXPECT_EQ(tag->GetTypeSignature(), 0x76636774u);
}

TEST(qvVideoCardGammaTag, BothFormsRoundTripByteForByte) {
    const Bytes formula = VcgtFormulaBytes();
    const qvVideoCardGammaTagPtr f = ReadAs<qvVideoCardGammaTag>(formula);
    EXPECT_EQ(TagBytesOf(*f), formula);
    // The three channels hold different values, so reading a parameter from the wrong channel
    // would show.
    EXPECT_DOUBLE_EQ(f->GetGamma(0), 0x00023333 / 65536.0);
    EXPECT_DOUBLE_EQ(f->GetMin(2), 0x1000 / 65536.0);
    EXPECT_DOUBLE_EQ(f->GetMax(2), 0xFFFF / 65536.0);

    // Different offsets make the channels distinguishable, so swapped channels would not go
    // unnoticed.
    const qvVideoCardGammaTagPtr set =
        qvVideoCardGammaTag::Create(VcgtRamp(256, 0), VcgtRamp(256, 3), VcgtRamp(256, 7));
    const Bytes table = TagBytesOf(*set);
    // 18 bytes of header and 3 * 256 entries of 2 bytes make 1554.
    ASSERT_EQ(table.size(), 1554u);
    const qvVideoCardGammaTagPtr t = ReadAs<qvVideoCardGammaTag>(table);
    EXPECT_EQ(TagBytesOf(*t), table);
    EXPECT_EQ(TagBytesOf(*t->Clone()), table);
    EXPECT_EQ(t->GetEntryCount(), 256);

    // One-byte entries are read and written as one byte; k reads as k / 255.
    const Bytes small = VcgtTableBytes(3, 1, {0, 128, 255, 1, 2, 3, 255, 254, 0});
    const qvVideoCardGammaTagPtr s = ReadAs<qvVideoCardGammaTag>(small);
    EXPECT_EQ(TagBytesOf(*s), small);
    // The nine bytes split into red 0, 128, 255, green 1, 2, 3 and blue 255, 254, 0, which is why
    // b[0] is 1.0.
    std::vector<double> r, g, b;
    s->GetTable(r, g, b);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_DOUBLE_EQ(r[1], 128 / 255.0);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
}

TEST(qvVideoCardGammaTag, TablesAndSetTable) {
    qvVideoCardGammaTag tag;
    // The three lists must have equal length.
    EXPECT_FALSE(tag.SetTable(VcgtRamp(256, 0), VcgtRamp(256, 0), VcgtRamp(255, 0)));
    // 65536 entries are one too many for the 16-bit entry count of the element.
    EXPECT_FALSE(tag.SetTable(VcgtRamp(65536, 0), VcgtRamp(65536, 0), VcgtRamp(65536, 0)));
    // Both refusals leave the tag a formula, as it was created.
    EXPECT_EQ(tag.GetGammaType(), 1u);
    // Create reports lists of unequal length by no error: the result is the default formula, so a
    // caller has to look at the gamma type.
    EXPECT_EQ(qvVideoCardGammaTag::Create(VcgtRamp(2, 0), VcgtRamp(3, 0), VcgtRamp(3, 0))->GetGammaType(), 1u);

    // A successful SetTable turns the formula tag into a table, and its 16-bit entries read back
    // as value / 65535.
    ASSERT_TRUE(tag.SetTable({65535, 32768}, {0, 1}, {2, 3}));
    EXPECT_EQ(tag.GetGammaType(), 0u);
    std::vector<double> r, g, b;
    tag.GetTable(r, g, b);
    EXPECT_EQ(r, (std::vector<double>{1.0, 32768 / 65535.0}));
    EXPECT_EQ(b, (std::vector<double>{2 / 65535.0, 3 / 65535.0}));
    // Three empty lists are equal in length and accepted; the element is then just its 18-byte
    // header.
    ASSERT_TRUE(tag.SetTable({}, {}, {}));
    EXPECT_EQ(TagBytesOf(tag).size(), 18u);
}

TEST(qvVideoCardGammaTag, SizesAndLayouts) {
    // The exact element has 18 + 3 * 2 * 2 = 30 bytes.
    const Bytes table = VcgtTableBytes(3, 2, {1, 2, 3, 4, 5, 6});
    Bytes padded = table;
    // Six further bytes are tolerated after a table, but 4 are not, as a case below shows. The
    // formula gets no such allowance: 52 bytes are refused.
    padded.insert(padded.end(), 6, 0);
    Bytes formula52 = VcgtFormulaBytes();
    formula52.insert(formula52.end(), 4, 0);
    Bytes wrongSignature = VcgtFormulaBytes();
    wrongSignature[3] = 'u';
    // A gamma type other than 0 and 1 is no error. The 12 bytes up to the type are all there is.
    Bytes otherType = ByteBuilder().Head("vcgt").U32(2);

    struct Case {
        const char* what;
        Bytes bytes;
        // The size is the one declared to Read and may differ from the bytes present. Size 30 with
        // only 28 bytes in the stream passes the layout check and fails with 37 when the data runs
        // out.
        uint32_t size;
        int32_t code;  // 0: reads
    } cases[] = {
        {"6 bytes of padding", padded, uint32_t(padded.size()), 0},
        {"exact table", table, uint32_t(table.size()), 0},
        {"other gamma type", otherType, 12, 0},
        {"formula of 52 bytes", formula52, 52, 121001},
        {"formula of 44 bytes", VcgtFormulaBytes(), 44, 121001},
        {"wrong type signature", wrongSignature, 48, 121001},
        {"one channel", VcgtTableBytes(1, 2, {1, 2, 3}), 24, 121001},
        {"four-byte entries", VcgtTableBytes(3, 4, {}), 18, 121001},
        {"size 2 short of the table", table, uint32_t(table.size()) - 2, 121001},
        {"size 4 over the table", padded, uint32_t(table.size()) + 4, 121001},
        {"header cut short", table, 16, 121001},
        {"size below the header", table, 8, 121001},
        {"size 0", table, 0, 28},
        {"stream shorter than the size", Bytes(table.begin(), table.end() - 2), uint32_t(table.size()), 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reads into a new tag, so the state checked after a failure is the default one:
        // a formula without entries.
        qvVideoCardGammaTag tag;
        if (c.code == 0) {
            EXPECT_NO_THROW(tag.Read(TagReaderOver(c.bytes), c.size));
            continue;
        }
        EXPECT_QV_CODE(tag.Read(TagReaderOver(c.bytes), c.size), c.code);
        // A failed read leaves the tag as it was.
        EXPECT_EQ(tag.GetGammaType(), 1u);
        EXPECT_EQ(tag.GetEntryCount(), 0);
    }
    qvVideoCardGammaTag other;
    other.Read(TagReaderOver(otherType), 12);
    // An unknown type must survive a read and a write unchanged.
    EXPECT_EQ(TagBytesOf(other), otherType);
    // A missing reader raises the same code as a size of 0.
    EXPECT_QV_CODE(qvVideoCardGammaTag().Read(qvICCReaderPtr(), 48), 28);
    EXPECT_QV_CODE(qvVideoCardGammaTag().Write(qvICCWriterPtr()), 28);
}

TEST(qvVideoCardGammaTag, ReadsNothingBeyondTheTag) {
    // The tag is followed by other data: the reader stops at the tag's end.
    for (const Bytes& element : {VcgtTableBytes(3, 2, {1, 2, 3, 4, 5, 6}), VcgtFormulaBytes()}) {
        Bytes stream = element;
        stream.insert(stream.end(), 20, 0xEE);
        const qvICCReaderPtr reader = TagReaderOver(stream);
        qvVideoCardGammaTag tag;
        tag.Read(reader, static_cast<uint32_t>(element.size()));
        // The 20 extra bytes must remain unread, or whatever is read next from the stream would
        // start in the wrong place.
        EXPECT_EQ(reader->GetStream()->GetPosition(), element.size());
    }
}

TEST(qvVideoCardGammaTag, DefaultFactoryMakesIt) {
    const qvICCTagFactoryPtr& factory = qvICCDefaultTagFactory::GetInstance();
    EXPECT_TRUE(factory->IsSupported(qvICCSignature("vcgt")));
    const qvICCTagPtr made = factory->Create(qvICCSignature("vcgt"));
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_FALSE(qvCountedPointerCast<qvVideoCardGammaTag>(made).IsEmpty());
    const qvICCTagFactoryPtr& own = qvICCTagFactoryClass<qvVideoCardGammaTag>::GetInstance();
    // The factory for a single class answers a foreign signature with an empty pointer, not with
    // an exception.
    EXPECT_TRUE(own->Create(qvICCSignature("curv")).IsEmpty());
    EXPECT_FALSE(own->IsSupported(qvICCSignature("curv")));
}

// ---- Installed display profiles and LittleCMS

Bytes VcgtProfileBytes(qvICCProfile& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Write(out, true);
    return StreamBytes(out);
}

#ifdef QV_HAVE_LCMS2
// The three curves LittleCMS reads from the profile's 'vcgt', sampled at its
// table's entries.
std::vector<std::vector<uint16_t>> VcgtLittleCMSTables(const Bytes& profileBytes, size_t entries) {
    std::vector<std::vector<uint16_t>> tables;
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    // An empty result means that LittleCMS could not open the profile or found no curves;
    // comparing it with three tables then fails the test.
    if (profile == nullptr) return tables;
    // The curves belong to the profile handle and are gone once it is closed, so they are sampled
    // first.
    const cmsToneCurve* const* curves = static_cast<const cmsToneCurve* const*>(cmsReadTag(profile, cmsSigVcgtTag));
    if (curves != nullptr) {
        for (int c = 0; c < 3; ++c) {
            std::vector<uint16_t> table(entries);
            for (size_t i = 0; i < entries; ++i) {
                // Inputs fall on the table's own entries: with 256 of them, entry i sits at i *
                // 257. No interpolation can blur the comparison.
                const cmsUInt16Number in = static_cast<cmsUInt16Number>(entries > 1 ? i * 65535 / (entries - 1) : 0);
                table[i] = cmsEvalToneCurve16(curves[c], in);
            }
            tables.push_back(table);
        }
    }
    cmsCloseProfile(profile);
    return tables;
}

std::vector<std::vector<uint16_t>> VcgtEngineTables(const qvVideoCardGammaTag& tag) {
    std::vector<double> r, g, b;
    tag.GetTable(r, g, b);
    std::vector<std::vector<uint16_t>> tables;
    for (const std::vector<double>* t : {&r, &g, &b}) {
        std::vector<uint16_t> table;
        // Adding 0.5 rounds to the nearest value; a bare cast would drop to the number below
        // whenever the product comes out slightly too small.
        for (double v : *t) table.push_back(static_cast<uint16_t>(v * 65535.0 + 0.5));
        tables.push_back(table);
    }
    return tables;
}
#endif

TEST(qvVideoCardGammaTag, InstalledDisplayProfiles) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    int found = 0;
    for (const char* name : {"Bluish.icc", "Gamma5000K.icc", "Gamma5500K.icc", "Gamma6500K.icc"}) {
        const std::string path = std::string("/usr/share/color/icc/colord/") + name;
        const Bytes source = InstalledProfileBytes(path);
        // A profile that is not installed is passed over, and the test is skipped only if none of
        // the four was found.
        if (source.empty()) continue;
        ++found;
        SCOPED_TRACE(name);
        qvICCProfilePtr profile = qvICCProfile::Create(TagStreamOver(source), true);
        const qvVideoCardGammaTagPtr tag =
            qvCountedPointerCast<qvVideoCardGammaTag>(profile->GetTag(qvICCSignature("vcgt")));
        ASSERT_FALSE(tag.IsEmpty());
        EXPECT_EQ(tag->GetGammaType(), 0u);
        EXPECT_EQ(tag->GetEntryCount(), 256);
        // Parsed and written anew, the profile comes back byte for byte.
        EXPECT_TRUE(profile->IsModified());
        EXPECT_EQ(VcgtProfileBytes(*profile), source);
#ifdef QV_HAVE_LCMS2
        EXPECT_EQ(VcgtEngineTables(*tag), VcgtLittleCMSTables(source, tag->GetEntryCount()));
#endif
    }
    // The registry is cleared before the skip below, because GTEST_SKIP leaves the function at
    // once.
    qvICCTagRegistry::GetInstance()->Clear();
    if (found == 0) GTEST_SKIP() << "colord-data is not installed";
}

#ifdef QV_HAVE_LCMS2
TEST(qvVideoCardGammaTag, CurvesWrittenIntoAProfileReadBackThroughLittleCMS) {
    const Bytes source = InstalledProfileBytes("/usr/share/color/icc/colord/sRGB.icc");
    if (source.empty()) GTEST_SKIP() << "colord-data is not installed";
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    // Three curves of different shape: red reaches only 58981, green is the straight line, and
    // blue bends from 510 up to 65535. A mix-up of channels or a rescaled table would show.
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (size_t i = 0; i < 256; ++i) {
        red[i] = static_cast<uint16_t>(i * 257 * 9 / 10);
        green[i] = static_cast<uint16_t>(i * 257);
        blue[i] = static_cast<uint16_t>(65535 - (255 - i) * (255 - i));
    }
    qvICCProfilePtr profile = qvICCProfile::Create(TagStreamOver(source), false);
    profile->SetTag(qvICCSignature("vcgt"), qvVideoCardGammaTag::Create(red, green, blue));
    const Bytes written = VcgtProfileBytes(*profile);
    EXPECT_EQ(VcgtLittleCMSTables(written, 256), (std::vector<std::vector<uint16_t>>{red, green, blue}));

    // A table of one-byte entries: LittleCMS reads entry k as k x 257, as the tag does.
    std::vector<uint32_t> bytes;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 256; ++i) bytes.push_back((i * (c + 1)) % 256);
    const qvVideoCardGammaTagPtr small = ReadAs<qvVideoCardGammaTag>(VcgtTableBytes(3, 1, bytes));
    // Setting the tag again under the same signature replaces the earlier table, so one profile
    // serves all three forms.
    profile->SetTag(qvICCSignature("vcgt"), small);
    EXPECT_EQ(VcgtLittleCMSTables(VcgtProfileBytes(*profile), 256), VcgtEngineTables(*small));
    // Blue has c = 2, so its entry 2 is 2 * 3 = 6, which widens to 6 * 257 = 1542.
    EXPECT_EQ(VcgtEngineTables(*small)[2][2], 6 * 257);

    // A formula: LittleCMS evaluates the same curve, Min + (Max - Min) t^Gamma.
    const qvVideoCardGammaTagPtr formula = ReadAs<qvVideoCardGammaTag>(VcgtFormulaBytes());
    profile->SetTag(qvICCSignature("vcgt"), formula);
    const Bytes withFormula = VcgtProfileBytes(*profile);
    cmsHPROFILE opened = cmsOpenProfileFromMem(withFormula.data(), static_cast<cmsUInt32Number>(withFormula.size()));
    ASSERT_NE(opened, nullptr);
    const cmsToneCurve* const* curves = static_cast<const cmsToneCurve* const*>(cmsReadTag(opened, cmsSigVcgtTag));
    ASSERT_NE(curves, nullptr);
    for (uint32_t c = 0; c < 3; ++c) {
        // The ends give Min and Max themselves, for red about 0.05 and 0.95; the points between
        // them depend on gamma.
        for (double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
            const double expected = formula->GetMin(c) + (formula->GetMax(c) - formula->GetMin(c)) *
                                                             std::pow(t, formula->GetGamma(c));
            // The formula is evaluated here in double and by LittleCMS in float, so a small
            // tolerance replaces an exact comparison.
            EXPECT_NEAR(cmsEvalToneCurveFloat(curves[c], static_cast<cmsFloat32Number>(t)), expected, 1e-4)
                << c << " " << t;
        }
    }
    // Closing comes after the last evaluation, since the curves live as long as the handle.
    cmsCloseProfile(opened);
    qvICCTagRegistry::GetInstance()->Clear();
}
#endif

}  // namespace
