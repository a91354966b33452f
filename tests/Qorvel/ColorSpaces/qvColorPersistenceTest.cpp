// Saving and restoring the colour classes through the dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvConnectSpace.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "Utilities/qvDictionary.h"

namespace {

// A missing key and a null item both give an empty string, so a type comparison fails with a
// readable message instead of dereferencing nothing.
std::string TypeOf(const qvDictionary& d, const std::string& key) {
    auto found = d.GetItems().find(key);
    if (found == d.GetItems().end() || !found->second) return "";
    return found->second->GetTypeName();
}

// Status 0 means success. GoogleTest's ASSERT macros cannot be used in a function that returns a
// value, so a failed lookup is recorded with its key and the caller goes on with 0.
uint32_t UInt(const qvDictionary& d, const char* key) {
    uint32_t v = 0;
    EXPECT_EQ(d.GetUInt32(key, v), 0) << key;
    return v;
}

// Runs the restore and checks that it fails with the class's file-format message.
void ExpectRefused(const std::function<void()>& restore, const std::string& message) {
    // Only the file-format exception is caught. An exception of an unrelated type leaves this
    // helper and ends the calling test as a failure, so a restore that fails in another way does
    // not pass unnoticed.
    try {
        restore();
        ADD_FAILURE() << "restored: " << message;
    } catch (const qvFileFormatException& e) {
        EXPECT_EQ(e.GetMessage(), message);
    }
}

// Works on a copy, so one saved dictionary can serve several damaged variants within a test.
qvDictionary Without(const qvDictionary& d, const char* key) {
    qvDictionary copy(d);
    copy.RemoveItem(key);
    return copy;
}

qvDictionary WithVersion(const qvDictionary& d, uint32_t version) {
    qvDictionary copy(d);
    // The old entry has to go first: as the last test shows with Save, a key that is already taken
    // makes adding fail.
    copy.RemoveItem("version");
    copy.AddUInt32("version", version);
    return copy;
}

TEST(ColorPersistence, XYZ) {
    qvDictionary d;
    // One third has no exact binary or short decimal form, so the exact comparison below passes
    // only if the stored form keeps every bit of the double.
    qvXYZ(0.1, 1.0 / 3.0, 82.49053955078125).Save(d);
    EXPECT_EQ(TypeOf(d, "x"), "binaryDouble");
    qvXYZ restored;
    restored.Load(d);
    EXPECT_EQ(restored.y, 1.0 / 3.0);
    EXPECT_EQ(restored.z, 82.49053955078125);
    ExpectRefused([&] { qvXYZ().Load(Without(d, "z")); }, "qvXYZ dictionary malformed");
}

TEST(ColorPersistence, CIELabConvert) {
    qvCIELabConvert convert(qvXYZ(95.0, 100.0, 108.0));
    // 1.0 differs from the default of 100, so finding it after the restore proves that it was read
    // from the dictionary.
    convert.SetYscale(1.0);
    convert.SetVisualCorrection(qvVisualCorrectionPtr(new qvVisualCorrection));
    qvDictionary d;
    convert.Save(d);
    EXPECT_EQ(UInt(d, "id"), 0x63736C62u);
    EXPECT_EQ(UInt(d, "version"), 1u);
    // Unlike the XYZ components, the scale is stored as a plain "double"; the test value 1.0 has
    // to come back exactly from that form.
    EXPECT_EQ(TypeOf(d, "Yscale"), "double");
    EXPECT_EQ(TypeOf(d, "visualCorrection"), "dictionary");

    qvCIELabConvert restored;
    restored.Load(d);
    EXPECT_EQ(restored.GetReferenceWhite().z, 108.0);
    EXPECT_EQ(restored.GetYscale(), 1.0);
    EXPECT_FALSE(restored.GetVisualCorrection().IsEmpty());
    const qvXYZ xyz(0.3, 0.4, 0.5);
    // In CIELAB b depends on Y and Z, so exact equality here ties the restored white and scale to
    // those of the original converter.
    EXPECT_EQ(restored.XYZtoLab(xyz).b, convert.XYZtoLab(xyz).b);

    // A stored inverse white is taken as it is.
    qvDictionary skewed(Without(d, "invReferenceWhite"));
    qvDictionary inverse;
    // The true inverse of 95 is about 0.0105. Storing 0.02 instead makes a recomputed inverse
    // distinguishable from one that was read.
    qvXYZ(0.02, 0.01, 0.01).Save(inverse);
    skewed.AddDictionary("invReferenceWhite", inverse);
    restored.Load(skewed);
    EXPECT_EQ(restored.GetInvReferenceWhite().x, 0.02);

    // Without "Yscale" the default 100 holds.
    restored.Load(Without(d, "Yscale"));
    // The same object held 1.0 after the previous load, so 100 also shows that Load puts the
    // default back rather than leaving the old value in place.
    EXPECT_EQ(restored.GetYscale(), 100.0);

    ExpectRefused([&] { qvCIELabConvert().Load(WithVersion(d, 2)); },
                  "Invalid qvCIELabConvert dictionary version");
    // A missing "id" is reported with the version message; the "malformed" message below belongs
    // to the fields of the body.
    ExpectRefused([&] { qvCIELabConvert().Load(Without(d, "id")); },
                  "Invalid qvCIELabConvert dictionary version");
    ExpectRefused([&] { qvCIELabConvert().Load(Without(d, "referenceWhite")); },
                  "qvCIELabConvert dictionary malformed");
    qvDictionary badCorrection(Without(d, "visualCorrection"));
    qvDictionary unknown;
    // The nested correction carries an id that is not recognised. This surfaces as an argument
    // error, not as a file-format error, so ExpectRefused does not fit here.
    unknown.AddUInt32("id", 0x12345678);
    badCorrection.AddDictionary("visualCorrection", unknown);
    EXPECT_THROW(qvCIELabConvert().Load(badCorrection), qvArgumentInvalidException);
}

TEST(ColorPersistence, Spectrum) {
    std::vector<double> values(36);
    // The reciprocals run from 1/3 to 1/38, so no two samples are equal and a shifted or swapped
    // sample changes the spectrum.
    for (int i = 0; i < 36; ++i) values[i] = 1.0 / (i + 3);
    const qvStdSpectrum s(values);
    qvDictionary d;
    s.Save(d);
    EXPECT_EQ(TypeOf(d, "spectrum"), "binaryDoubleList");
    EXPECT_EQ(qvStdSpectrum(d), s);

    // 31 stored values are expanded to the 36 that every reader of a spectrum uses.
    qvDictionary short31;
    std::vector<double> values31(31);
    // The expected entries fit stored value k landing at index k + 2: value 30, which is 0.3, is
    // read at 32 and repeated up to 35, while index 1 in front of the stored range reads 0.0.
    for (int k = 0; k < 31; ++k) values31[k] = k * 0.01;
    short31.AddDoubleList("spectrum", values31, false);
    const qvStdSpectrum expanded(short31);
    EXPECT_EQ(expanded.GetNumSamples(), 36u);
    EXPECT_EQ(expanded[1], 0.0);
    EXPECT_EQ(expanded[32], 0.3);
    EXPECT_EQ(expanded[35], 0.3);
    // Nothing is compared; the call passes if the converter can read the expanded spectrum without
    // throwing.
    qvSpectralConvert().SpectralToXYZ(expanded);

    // 35 and 37 sit directly beside the accepted length 36. The other accepted length, 31, is
    // tested above.
    for (size_t n : {0u, 5u, 35u, 37u, 1000u}) {
        qvDictionary bad;
        bad.AddDoubleList("spectrum", std::vector<double>(n, 0.5), true);
        qvStdSpectrum kept(0.25);
        ExpectRefused([&] { kept.Load(bad); }, "qvStdSpectrum dictionary malformed");
        // A refused load leaves the earlier samples alone, so Load has to check the list before it
        // overwrites anything.
        EXPECT_EQ(kept, qvStdSpectrum(0.25));
    }
    qvDictionary wrongKind;
    // The right key with an item of the wrong kind is treated like a missing one, and the
    // dictionary constructor reports it in the same way as Load.
    wrongKind.AddString("spectrum", "0.5");
    ExpectRefused([&] { qvStdSpectrum spectrum(wrongKind); }, "qvStdSpectrum dictionary malformed");
}

TEST(ColorPersistence, SpectralConvert) {
    qvSpectralConvert d65(qvStdIlluminants[1], qvStdObservers[1]);
    qvDictionary d;
    d65.Save(d);
    EXPECT_EQ(UInt(d, "id"), 0x63737273u);
    EXPECT_EQ(UInt(d, "version"), 1u);
    // This converter writes no "base" entry, and the Load below has to accept its absence.
    EXPECT_FALSE(d.FindItem("base"));
    qvSpectralConvert restored;
    restored.Load(d);
    std::vector<double> values(36);
    for (int i = 0; i < 36; ++i) values[i] = 0.02 * i;
    const qvStdSpectrum s(values);
    const qvXYZ expected = d65.SpectralToXYZ(s);
    const qvXYZ& got = restored.SpectralToXYZ(s);
    // No tolerance is given, so the restored tables must lead to the same sums bit for bit.
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.z, expected.z);

    ExpectRefused([&] { qvSpectralConvert().Load(WithVersion(d, 2)); },
                  "Invalid qvSpectralConvert dictionary version");
    ExpectRefused([&] { qvSpectralConvert().Load(Without(d, "observer")); },
                  "qvSpectralConvert dictionary malformed");

    const qvDictionary* observer = nullptr;
    // An ASSERT is needed because the pointer is dereferenced below and would still be null after
    // a failed lookup.
    ASSERT_EQ(d.GetDictionary("observer", observer), 0);
    ExpectRefused(
        [&] {
            // Starting from a complete observer shows that its existing tables do not stand in for
            // the missing one.
            qvObserverFunction o = qvStdObservers[0];
            o.Load(Without(*observer, "zObserver"));
        },
        "qvObserverFunction dictionary malformed");
}

TEST(ColorPersistence, ConnectSpace) {
    qvDictionary d;
    qvConnectSpace::LabSpace.Save(d);
    int32_t signature = 0;
    EXPECT_EQ(d.GetSInt32("iccConnectSpace", signature), 0);
    // This is "Lab " packed with the first character in the high byte, 0x4C616220, read as a
    // signed number.
    EXPECT_EQ(signature, 1281450528);
    EXPECT_EQ(UInt(d, "id"), 0x6373636Eu);
    // Signature 0 is not Lab, so the signature and names checked below can only have come from the
    // dictionary.
    qvConnectSpace restored(0u);
    restored.Load(d);
    EXPECT_EQ(restored.GetICCConnectSpace(), qvConnectSpace::kLabSignature);
    EXPECT_EQ(restored.GetChannelNames(), qvConnectSpace::LabSpace.GetChannelNames());

    ExpectRefused([&] { qvConnectSpace(0u).Load(WithVersion(d, 2)); },
                  "Invalid qvConnectSpace dictionary version");
    ExpectRefused([&] { qvConnectSpace(0u).Load(Without(d, "channelNames")); },
                  "qvConnectSpace dictionary malformed");
    qvDictionary inconsistent(Without(d, "numChannels"));
    // Lab stores three channel names, so a count of 4 contradicts them.
    inconsistent.AddUInt32("numChannels", 4);
    ExpectRefused([&] { qvConnectSpace(0u).Load(inconsistent); },
                  "qvConnectSpace dictionary malformed");
}

TEST(ColorPersistence, DeviceCoord) {
    qvDeviceCoord c(3);
    c[0] = 0.1;
    c[1] = 1.0 / 3.0;
    qvDictionary d;
    c.Save(d);
    EXPECT_EQ(TypeOf(d, "coords"), "binaryDoubleList");
    qvDeviceCoord restored;
    restored.Load(d);
    // The stored values are compared directly, because the == of qvDeviceCoord tolerates tiny
    // differences and could hide a lost bit.
    EXPECT_EQ(restored.GetCoords(), c.GetCoords());
    EXPECT_EQ(restored.GetNumChannels(), 3u);

    qvDictionary empty;
    qvDeviceCoord().Save(empty);
    // The target still holds three channels here, so loading an empty coordinate must also clear
    // the old values.
    restored.Load(empty);
    EXPECT_EQ(restored.Data(), nullptr);

    qvDictionary inconsistent(Without(d, "numChannels"));
    // Three coordinates are stored against a count of 4. The check after it shows that the refused
    // load did not touch the target.
    inconsistent.AddUInt32("numChannels", 4);
    qvDeviceCoord kept(c);
    ExpectRefused([&] { kept.Load(inconsistent); }, "qvDeviceCoord dictionary malformed");
    EXPECT_EQ(kept.GetCoords(), c.GetCoords());
    ExpectRefused([&] { kept.Load(Without(d, "coords")); }, "qvDeviceCoord dictionary malformed");
}

TEST(ColorPersistence, DeviceSpace) {
    qvDictionary d;
    qvDeviceSpace::CMYKSpace.Save(d);
    int32_t signature = 0;
    EXPECT_EQ(d.GetSInt32("iccDeviceSpace", signature), 0);
    EXPECT_EQ(signature, 1129142603);
    EXPECT_EQ(UInt(d, "id"), 0x63736476u);
    EXPECT_EQ(qvDeviceSpace(d), qvDeviceSpace::CMYKSpace);

    // The temporary is first built from the good dictionary, so the refusal comes from the second
    // load into an already valid space.
    ExpectRefused([&] { qvDeviceSpace{d}.Load(WithVersion(d, 2)); },
                  "Invalid qvDeviceSpace dictionary version");
    ExpectRefused([&] { qvDeviceSpace{d}.Load(Without(d, "colorantNames")); },
                  "qvDeviceSpace dictionary malformed");

    // Lists shorter than the channel count, a short letter string and codes
    // outside the colorant table are refused; the space keeps its values.
    struct Bad {
        // Names the good entry that is removed before the function puts a bad one under the same
        // key.
        const char* key;
        std::function<void(qvDictionary&)> add;
    };
    // CMYK has four channels, so three codes, one name or two letters are too few. Code 99 lies
    // beyond 26, the last accepted colorant code, and 40 channels exceed the limit of 15.
    const Bad cases[] = {
        {"colorantEnums", [](qvDictionary& x) { x.AddSInt32List("colorantEnums", {2, 3, 4}); }},
        {"colorantNames", [](qvDictionary& x) { x.AddStringList("colorantNames", {"Cyan"}); }},
        {"deviceSpaceID", [](qvDictionary& x) { x.AddString("deviceSpaceID", "CM"); }},
        {"colorantEnums", [](qvDictionary& x) { x.AddSInt32List("colorantEnums", {2, 3, 4, 99}); }},
        {"numChannels", [](qvDictionary& x) { x.AddUInt32("numChannels", 40); }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.key);
        qvDictionary bad(Without(d, c.key));
        c.add(bad);
        // RGB differs from the CMYK data being loaded, so a partly applied load would show in the
        // comparison.
        qvDeviceSpace kept = qvDeviceSpace::RGBSpace;
        ExpectRefused([&] { kept.Load(bad); }, "qvDeviceSpace dictionary malformed");
        EXPECT_EQ(kept, qvDeviceSpace::RGBSpace);
    }
}

TEST(ColorPersistence, SaveFailuresCarryTheStatus) {
    qvDictionary d;
    d.AddString("x", "taken");
    try {
        qvXYZ(1, 2, 3).Save(d);
        ADD_FAILURE();
    } catch (const qvException& e) {
        // The failure to add "x" reaches the caller as a qvException holding a status code, not as
        // a file-format error.
        EXPECT_EQ(e.GetCode(), 10003);
    }
    qvDictionary e;
    e.AddString("id", "taken");
    EXPECT_THROW(qvDeviceSpace::CMYKSpace.Save(e), qvException);
}

}  // namespace
