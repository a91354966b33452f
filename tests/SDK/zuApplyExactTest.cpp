// The byte-list calls and the matrix/TRC separation keep their results to
// the last bit. Each case converts a fixed pseudo-random sample and compares
// a hash of every output byte (or every bit of every output double) with the
// hash recorded from the plain per-colour conversion: the model's Evaluate,
// then the separator's Separate and the byte rule, colour by colour (a
// device link's doubles: its table point by point, through a link that
// LittleCMS writes from two profiles). The
// sample goes through in one long list and again in short lists, which take
// different paths inside the calls.
//
// With QV_APPLY_EXACT_DIR set to a folder, every case also converts its full
// input set (every RGB byte triple; CMYK bytes on a 52-level grid; 2^24 Lab
// values) and compares every output with <folder>/<case>.bin, writing that
// file first where it is missing. Meant for an optimised build.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../qvTestRecording.h"
#include "zuPeerLink.h"
#include "zuTestSupport.h"

namespace {

// Absolute paths, so a case runs only where its profiles are installed; a load that fails in SetUp
// skips the case instead of failing it. The recorded hashes depend on the contents of these files
// as well as on the code under test.
const char* const kExactSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kExactAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kExactProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
const char* const kExactRec709 = "/usr/share/color/argyll/ref/Rec709.icm";
const char* const kExactCompatible = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kExactFreeSRGB = "/usr/share/color/icc/sRGB.icc";
const char* const kExactCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kExactXYZCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// The sample size is part of what the hashes cover, so changing it invalidates each sampleHash.
// The short list length is not, because its output is only compared with the long run: 300000
// points make 300 lists of 1000.
constexpr uint32_t kExactSample = 300000;
constexpr uint32_t kExactShortList = 1000;

uint64_t ExactHash(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A linear congruential generator with a fixed seed. Each sample function creates its own, so a
// sample does not depend on which tests ran before or on the standard library's random facilities.
class ExactRandom {
public:
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half is returned because the low bits of such a generator repeat after short
        // periods.
        return static_cast<uint32_t>(state >> 32);
    }
    // Dividing by 2^32 gives a fraction from 0 up to but not including 1. A draw of 2^31 becomes
    // 0.5, so Uniform(-2, 102) returns 50.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() / 4294967296.0); }

private:
    uint64_t state = 0x5DEECE66Dull;
};

// Selects the library call in Convert, and with it whether input and output are bytes or doubles.
enum class ExactCall { Bytes, LabBytes, Separate, Link };

struct ExactCase {
    const char* name;
    ExactCall call;
    const char* source;  // null for Separate; Link: the link's first profile
    int32_t sourceIntent;
    // LabBytes also keeps its only profile here and leaves source null, although its input bytes
    // are device values of that profile.
    const char* destination;  // the profile of Separate; Link: the link's last
    int32_t destinationIntent;
    uint32_t inChannels, outChannels;
    uint64_t sampleHash;
    // googletest finds this by argument-dependent lookup when it prints the parameter; without it,
    // the message would show the raw bytes of the struct, pointers included.
    friend void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }
};

// The pseudo-random sample: bytes, or Lab triples a little beyond the usual
// ranges (L* -2..102, a* and b* -140..140).
std::vector<uint8_t> ExactByteSample(uint32_t channels) {
    ExactRandom random;
    std::vector<uint8_t> in(size_t(kExactSample) * channels);
    // Takes the top 8 bits of each draw, in memory order. A 3-channel sample is therefore the
    // beginning of the 4-channel one, grouped differently.
    for (uint8_t& v : in) v = static_cast<uint8_t>(random.Next() >> 24);
    return in;
}

// Device values of a link's sample: random values in 0..1.
std::vector<double> ExactDeviceSample(uint32_t channels) {
    ExactRandom random;
    std::vector<double> in(size_t(kExactSample) * channels);
    for (double& v : in) v = random.Uniform(0.0, 1.0);
    return in;
}

std::vector<double> ExactLabSample() {
    ExactRandom random;
    std::vector<double> in(size_t(kExactSample) * 3);
    for (size_t i = 0; i < in.size(); i += 3) {
        // The three draws stand in separate statements, which fixes their order; swapping them
        // would change the sample and the hash of each Separate case.
        in[i] = random.Uniform(-2.0, 102.0);
        in[i + 1] = random.Uniform(-140.0, 140.0);
        in[i + 2] = random.Uniform(-140.0, 140.0);
    }
    return in;
}

// The full sets: every RGB byte triple, CMYK on every fifth byte, and a
// 256-level Lab grid over the sample's ranges.
std::vector<uint8_t> ExactByteFull(uint32_t channels) {
    std::vector<uint8_t> in;
    if (channels == 3) {
        in.resize(size_t(3) << 24);
        for (uint32_t v = 0; v < (1u << 24); ++v) {
            // The cast keeps the low 8 bits after the shift: v = 0x123456 gives 0x12, 0x34, 0x56.
            // The files written by FullSetMatchesRecord store only outputs, so this order must
            // stay as it is for them to remain comparable.
            in[3 * size_t(v)] = uint8_t(v >> 16);
            in[3 * size_t(v) + 1] = uint8_t(v >> 8);
            in[3 * size_t(v) + 2] = uint8_t(v);
        }
        return in;
    }
    // Steps of 5 reach both 0 and 255, giving 52 levels per channel and 52^4 = 7311616 colours,
    // with the last channel changing fastest.
    for (uint32_t c = 0; c < 256; c += 5)
        for (uint32_t m = 0; m < 256; m += 5)
            for (uint32_t y = 0; y < 256; y += 5)
                for (uint32_t k = 0; k < 256; k += 5) {
                    in.push_back(uint8_t(c));
                    in.push_back(uint8_t(m));
                    in.push_back(uint8_t(y));
                    in.push_back(uint8_t(k));
                }
    return in;
}

std::vector<double> ExactLabFull() {
    std::vector<double> in(size_t(3) << 24);
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        // Level 0 maps to the low end and level 255 to the high end. Level 51, a fifth of the way,
        // gives L* = -2 + 20.8 = 18.8 and a* = -140 + 56 = -84. No level lands on a* or b* = 0,
        // which would need level 127.5.
        in[3 * size_t(v)] = -2.0 + 104.0 * (v >> 16) / 255.0;
        in[3 * size_t(v) + 1] = -140.0 + 280.0 * ((v >> 8) & 0xFF) / 255.0;
        in[3 * size_t(v) + 2] = -140.0 + 280.0 * (v & 0xFF) / 255.0;
    }
    return in;
}

// googletest builds a new fixture for each test and case, so the key and profile handles are never
// shared between cases.
class ApplyExact : public ::testing::TestWithParam<ExactCase> {
protected:
    void SetUp() override {
        key = zuCreateKey();
        const ExactCase& c = GetParam();
        // A link is built in memory from the two profiles and loaded into destination; source
        // stays null, and the intents of the case are not used.
        if (c.call == ExactCall::Link) {
            std::vector<uint8_t> bytes =
                zuPeerLinkBytes(c.source, c.inChannels == 4 ? TYPE_CMYK_DBL : TYPE_RGB_DBL, c.destination);
            zuByteList list{static_cast<uint32_t>(bytes.size()), 0, bytes.data()};
            // An empty buffer counts as a missing profile and is tested first, so it never reaches
            // the loader. The skip returns from SetUp and keeps the test body from running.
            if (bytes.empty() || zuLoadProfileFromBuffer(key, &list, &destination) != 0)
                GTEST_SKIP() << "profile not installed";
            return;
        }
        if ((c.source != nullptr && zuLoadProfile(key, c.source, &source) != 0) ||
            zuLoadProfile(key, c.destination, &destination) != 0) {
            GTEST_SKIP() << "profile not installed";
        }
    }
    // Also runs after a skip in SetUp, when either profile may still be null or only source may
    // have loaded; hence the checks.
    void TearDown() override {
        if (source != nullptr) zuRelease(source);
        if (destination != nullptr) zuRelease(destination);
        zuRelease(key);
    }

    // Converts count points of in, in lists of at most `list` points; the
    // outputs as bytes (the bits of doubles for Separate).
    std::vector<uint8_t> Convert(const void* in, uint32_t count, uint32_t list) {
        const ExactCase& c = GetParam();
        const bool doubles = c.call == ExactCall::Separate || c.call == ExactCall::Link;
        const size_t width = doubles ? sizeof(double) : 1;
        // Starts out zeroed, so after a failed call the points from that list on read as zero.
        std::vector<uint8_t> out(size_t(count) * c.outChannels * width);
        for (uint32_t first = 0; first < count; first += list) {
            // The last list takes what remains: 2500 points in lists of 1000 would go as 1000,
            // 1000 and 500.
            const uint32_t n = std::min(list, count - first);
            zuStatus status = -1;
            if (c.call == ExactCall::Link) {
                const double* from = static_cast<const double*>(in) + size_t(first) * c.inChannels;
                // The list needs a non-const pointer, so it gets a copy of its slice and the
                // caller's input stays untouched for the next run.
                std::vector<double> device(from, from + size_t(n) * c.inChannels);
                std::vector<double> result(size_t(n) * c.outChannels);
                zuDoubleList l{c.inChannels, n, device.data()}, d{c.outChannels, n, result.data()};
                status = zuApplyDeviceLink(key, &l, destination, &d);
                // The offset is in bytes: with 3 channels, point 1000 starts at 1000 * 3 * 8 =
                // 24000. memcpy carries the doubles over bit for bit.
                std::memcpy(out.data() + size_t(first) * c.outChannels * width, result.data(),
                            result.size() * width);
            } else if (c.call == ExactCall::Separate) {
                std::vector<double> lab(static_cast<const double*>(in) + size_t(first) * 3,
                                        static_cast<const double*>(in) + size_t(first + n) * 3);
                std::vector<double> device(size_t(n) * c.outChannels);
                zuDoubleList l{3, n, lab.data()}, d{c.outChannels, n, device.data()};
                status = zuApplyProfileBAx(key, &l, destination, c.destinationIntent, &d);
                std::memcpy(out.data() + size_t(first) * c.outChannels * width, device.data(),
                            device.size() * width);
            } else {
                // Here the caller's buffer itself is passed, without a copy. The second run in
                // SampleKeepsEveryBit sees the same input only as long as the call does not write
                // to it.
                zuByteList i{c.inChannels, n,
                             const_cast<uint8_t*>(static_cast<const uint8_t*>(in)) + size_t(first) * c.inChannels};
                zuByteList o{c.outChannels, n, out.data() + size_t(first) * c.outChannels};
                status = c.call == ExactCall::LabBytes
                             ? zuApplyProfilesABxByteBuffer(key, &i, destination, c.destinationIntent, &o)
                             : zuApplyProfilesABxBAxByteBuffer(key, source, c.sourceIntent, &i, destination,
                                                               c.destinationIntent, &o);
            }
            // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded here and the loop left, which avoids repeating it for each remaining list.
            EXPECT_EQ(status, 0);
            if (status != 0) break;
        }
        return out;
    }

    zuHandle* key = nullptr;
    zuHandle* source = nullptr;
    zuHandle* destination = nullptr;
};

TEST_P(ApplyExact, SampleKeepsEveryBit) {
    const ExactCase& c = GetParam();
    const bool doubles = c.call == ExactCall::Separate || c.call == ExactCall::Link;
    const std::vector<uint8_t> bytes = doubles ? std::vector<uint8_t>() : ExactByteSample(c.inChannels);
    const std::vector<double> labs = c.call == ExactCall::Separate ? ExactLabSample()
                                     : c.call == ExactCall::Link   ? ExactDeviceSample(c.inChannels)
                                                                   : std::vector<double>();
    // Only one of the two vectors is filled. The cast gives both branches a common type, and the
    // vectors must outlive the pointer.
    const void* in = doubles ? static_cast<const void*>(labs.data()) : bytes.data();
    const std::vector<uint8_t> whole = Convert(in, kExactSample, kExactSample);
    EXPECT_EQ(ExactHash(whole.data(), whole.size()), c.sampleHash);
    // Compared with the long run directly rather than by hash, so a difference caused by list
    // length shows apart from a departure from the recorded hash.
    const std::vector<uint8_t> pieces = Convert(in, kExactSample, kExactShortList);
    EXPECT_TRUE(pieces == whole);
}

TEST_P(ApplyExact, FullSetMatchesRecord) {
    const char* folder = std::getenv("QV_APPLY_EXACT_DIR");
    if (folder == nullptr) GTEST_SKIP() << "QV_APPLY_EXACT_DIR not set";
    const ExactCase& c = GetParam();
    // Leaves before any conversion, so below this point Separate is the only call that works in
    // doubles.
    if (c.call == ExactCall::Link) GTEST_SKIP() << "the sample covers a link";
    const std::vector<uint8_t> bytes = c.call == ExactCall::Separate ? std::vector<uint8_t>() : ExactByteFull(c.inChannels);
    const std::vector<double> labs = c.call == ExactCall::Separate ? ExactLabFull() : std::vector<double>();
    const uint32_t count = static_cast<uint32_t>(c.call == ExactCall::Separate ? labs.size() / 3 : bytes.size() / c.inChannels);
    const void* in = c.call == ExactCall::Separate ? static_cast<const void*>(labs.data()) : bytes.data();
    const std::vector<uint8_t> out = Convert(in, count, count);
    const std::string path = std::string(folder) + "/" + c.name + ".bin";
    std::vector<uint8_t> recorded;
    if (!qvTestRecording(path, out, recorded)) GTEST_SKIP() << "recorded " << path;
    // Fatal, because the loop below reads as many bytes from recorded as from out.
    ASSERT_EQ(recorded.size(), out.size()) << path;
    // The bytes of one whole point, so a colour with several wrong channels counts once; a
    // Separate point with 3 channels takes 24 bytes.
    const size_t width = (c.call == ExactCall::Separate ? sizeof(double) : 1) * c.outChannels;
    size_t differing = 0;
    for (size_t p = 0; p < count; ++p) {
        if (std::memcmp(out.data() + p * width, recorded.data() + p * width, width) == 0) continue;
        // Each differing point is counted, but only the first five are reported singly; the total
        // follows after the loop.
        if (++differing <= 5) ADD_FAILURE() << c.name << ": point " << p << " differs";
    }
    EXPECT_EQ(differing, 0u) << "of " << count << " points";
}

// Each name serves as test name suffix and as file name, so it must be unique and use only
// letters, digits and underscores. For the LabBytes and Separate rows, the null source and the 0
// after it are placeholders that Convert does not pass on.
const ExactCase kExactCases[] = {
    {"srgb_compatible_bytes", ExactCall::Bytes, kExactSRGB, 1, kExactCompatible, 1, 3, 3, 4723441125375982333ull},
    {"srgb_rec709_absolute_bytes", ExactCall::Bytes, kExactSRGB, 3, kExactRec709, 3, 3, 3, 15956407288140985682ull},
    {"prophoto_rec709_bytes", ExactCall::Bytes, kExactProPhoto, 0, kExactRec709, 0, 3, 3, 10629076997298778128ull},
    {"adobe_freesrgb_bytes", ExactCall::Bytes, kExactAdobe, 1, kExactFreeSRGB, 1, 3, 3, 3240820736107605332ull},
    {"cmyk_srgb_bytes", ExactCall::Bytes, kExactCMYK, 1, kExactFreeSRGB, 1, 4, 3, 1442839301216294687ull},
    {"cmyk_lab_bytes", ExactCall::LabBytes, nullptr, 0, kExactCMYK, 1, 4, 3, 14120192994751879825ull},
    {"cmyk_lab_absolute_bytes", ExactCall::LabBytes, nullptr, 0, kExactCMYK, 3, 4, 3, 6800325751718986087ull},
    {"xyzcmyk_compatible_absolute_bytes", ExactCall::Bytes, kExactXYZCMYK, 3, kExactCompatible, 3, 4, 3, 13585228702733975595ull},
    {"cmyk_compatible_link", ExactCall::Link, kExactCMYK, 0, kExactCompatible, 0, 4, 3, 1856185922946093791ull},
    {"compatible_freesrgb_link", ExactCall::Link, kExactCompatible, 0, kExactFreeSRGB, 0, 3, 3, 5168470423735598325ull},
    {"xyzcmyk_lab_absolute_bytes", ExactCall::LabBytes, nullptr, 0, kExactXYZCMYK, 3, 4, 3, 13859925636218807201ull},
    {"cmyk_xyzcmyk_bytes", ExactCall::Bytes, kExactCMYK, 1, kExactXYZCMYK, 0, 4, 4, 4375736596227211260ull},
    {"srgb_lab_bytes", ExactCall::LabBytes, nullptr, 0, kExactSRGB, 1, 3, 3, 7491584171545015467ull},
    {"compatible_separate", ExactCall::Separate, nullptr, 0, kExactCompatible, 1, 3, 3, 3952595893340097451ull},
    {"rec709_separate_absolute", ExactCall::Separate, nullptr, 0, kExactRec709, 3, 3, 3, 13643151126785902007ull},
    {"freesrgb_separate", ExactCall::Separate, nullptr, 0, kExactFreeSRGB, 0, 3, 3, 4917583099752170118ull},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyExact, ::testing::ValuesIn(kExactCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

}  // namespace
