// The emissive conversion's dictionary form "cses".
#include <gtest/gtest.h>

#include <string>

#include "ColorSpaces/qvEmissiveSpectralConvert.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

// The dictionary written as text and read back.
qvDictionary EmissiveThroughText(const qvDictionary& d) {
    // Both steps must report 0. EXPECT rather than ASSERT is used because this helper returns a
    // value, so a failed step is recorded and the test goes on with whatever was loaded.
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    // Writing and reading share one stream position, so it goes back to the start for Load to see
    // the text just written.
    stream->SetPosition(0);
    qvDictionary loaded;
    EXPECT_EQ(loaded.Load(stream), 0);
    return loaded;
}

// A missing key and a null item both give an empty string, so a comparison with a type name fails
// cleanly instead of dereferencing nothing.
std::string EmissiveItemType(const qvDictionary& d, const std::string& key) {
    auto found = d.GetItems().find(key);
    if (found == d.GetItems().end() || !found->second) return "";
    return found->second->GetTypeName();
}

// Samples rise from 0.5 to 0.85, so the spectrum is not flat and the XYZ result depends on how
// illuminant and observer weight each sample.
qvStdSpectrum EmissiveTestSpectrum() {
    qvStdSpectrum s;
    for (uint32_t i = 0; i < 36; ++i) s[i] = 0.5 + 0.01 * i;
    return s;
}

TEST(qvEmissiveSpectralConvert, SavesAndRestoresItsDictionary) {
    qvEmissiveSpectralConvert source(qvStdIlluminants[2], qvStdObservers[1]);
    source.SetEmissiveUnits(250.0);
    qvDictionary d;
    source.Save(d);
    uint32_t id = 0, version = 0;
    EXPECT_EQ(d.GetUInt32("id", id), 0);
    EXPECT_EQ(d.GetUInt32("version", version), 0);
    EXPECT_EQ(id, 0x63736573u);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(EmissiveItemType(d, "emissiveUnits"), "double");
    const qvDictionary* base = nullptr;
    // ASSERT stops the test here, because base would still be null when it is dereferenced next.
    ASSERT_EQ(d.GetDictionary("base", base), 0);
    EXPECT_EQ(base->GetUInt32("id", id), 0);
    EXPECT_EQ(id, 0x63737273u);

    const qvXYZ expected = source.SpectralToXYZ(EmissiveTestSpectrum());
    // The same checks run on the dictionary in memory and on its text form. The comparisons are
    // exact, so the text must carry every double in them without rounding.
    for (const qvDictionary& form : {d, EmissiveThroughText(d)}) {
        // Starts from the default converter, so the illuminant, observer and units given to the
        // source can only arrive through Load.
        qvEmissiveSpectralConvert restored;
        restored.Load(form);
        EXPECT_EQ(restored.GetEmissiveUnits(), 250.0);
        const qvXYZ& got = restored.SpectralToXYZ(EmissiveTestSpectrum());
        EXPECT_EQ(got.x, expected.x);
        EXPECT_EQ(got.y, expected.y);
        EXPECT_EQ(got.z, expected.z);
    }
}

TEST(qvEmissiveSpectralConvert, RefusedDictionariesChangeNothing) {
    qvEmissiveSpectralConvert tenDegree(qvStdIlluminants[2], qvStdObservers[1]);
    qvDictionary good;
    tenDegree.Save(good);
    // Each case is a copy of the good dictionary with one key changed. The key is removed first so
    // that the replacement finds it free; drop adds nothing and leaves it missing.
    auto edited = [&good](const char* key, auto add) {
        qvDictionary d(good);
        d.RemoveItem(key);
        add(d, key);
        return d;
    };
    auto drop = [](qvDictionary&, const char*) {};
    const std::string version = "Invalid qvEmissiveSpectralConvert dictionary version";
    const std::string malformed = "qvEmissiveSpectralConvert dictionary malformed";
    // Code 210000 stands for a wrong or incomplete structure, while 27 is the refusal of a
    // well-formed value that is not above zero.
    const struct {
        const char* what;
        qvDictionary dictionary;
        int32_t code;
        std::string message;
    } cases[] = {
        {"no id", edited("id", drop), 210000, version},
        {"base class id", edited("id", [](qvDictionary& d, const char* k) { d.AddUInt32(k, 0x63737273); }), 210000, version},
        {"version 2", edited("version", [](qvDictionary& d, const char* k) { d.AddUInt32(k, 2); }), 210000, version},
        {"no base", edited("base", drop), 210000, malformed},
        {"no units", edited("emissiveUnits", drop), 210000, malformed},
        {"units as text", edited("emissiveUnits", [](qvDictionary& d, const char* k) { d.AddString(k, "1000"); }), 210000, malformed},
        {"units 0", edited("emissiveUnits", [](qvDictionary& d, const char* k) { d.AddDouble(k, 0.0, false); }), 27, "Scale factor must be greater than 0.0"},
        {"negative units", edited("emissiveUnits", [](qvDictionary& d, const char* k) { d.AddDouble(k, -5.0, true); }), 27, "Scale factor must be greater than 0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvEmissiveSpectralConvert target;
        // Units of 500 mark the target's state before the failed Load, so a partial load would
        // show.
        target.SetEmissiveUnits(500.0);
        EXPECT_EQ(Failure([&] { target.Load(c.dictionary); }), std::make_pair(c.code, c.message));
        // Neither the units nor the base (its 2 degree observer) were touched.
        EXPECT_EQ(target.GetEmissiveUnits(), 500.0);
        EXPECT_EQ(target.GetObserver().GetY()[5], qvStdObservers[0].GetY()[5]);
    }
    // Guards the check in the loop: if both observers had the same value at sample 5, a replaced
    // base would go unnoticed.
    EXPECT_NE(qvStdObservers[0].GetY()[5], qvStdObservers[1].GetY()[5]);
}

}  // namespace
