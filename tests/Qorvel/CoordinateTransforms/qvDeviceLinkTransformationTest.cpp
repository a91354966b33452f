// The device-link transformation, the transformation factory and chains.
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CoordinateTransforms/qv1DTransformation.h"
#include "CoordinateTransforms/qvCompositeDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "ICC/qvICCMatrix.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

const uint32_t kCMYK = qvICCSignature("CMYK");

// out_j = the mean of the inputs, shifted per output.
LutNodeFunction Blend(uint8_t outputs) {
    return [outputs](const std::vector<double>& x) {
        std::vector<double> v(outputs);
        for (uint8_t o = 0; o < outputs; ++o) {
            double s = 0.0;
            // The weights 1 to n are rotated by the output number and divided by their sum
            // n(n+1)/2. For {0.1, 0.2, 0.3, 0.4}, output 0 is (0.1 + 0.4 + 0.9 + 1.6) / 10 = 0.3
            // and output 1 is (0.2 + 0.6 + 1.2 + 0.4) / 10 = 0.24. Since the result is linear in
            // the inputs, interpolating between table nodes reproduces it.
            for (size_t i = 0; i < x.size(); ++i) s += x[(i + o) % x.size()] * double(i + 1);
            v[o] = s / double(x.size() * (x.size() + 1) / 2);
        }
        return v;
    };
}

// Builds the smallest profile the link constructor accepts: device class, two spaces and one A2B0
// table. Refusal cases start from it and spoil one property, so that the failure has a single
// cause.
qvICCProfilePtr Link(uint32_t in, uint32_t out, const qvICCLookupTableTagPtr& table) {
    qvICCProfilePtr p = qvICCProfile::Create();
    p->GetHeader().SetDeviceClass(qvICCSignature("link"));
    p->GetHeader().SetColorSpace(in);
    // In a device link the PCS field of the header names the output device space.
    p->GetHeader().SetPCS(out);
    p->SetTag(qvICCSignature("A2B0"), table);
    return p;
}

qvDeviceCoord LinkCoord(std::vector<double> v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

}  // namespace

TEST(qvDeviceLinkTransformation, SpacesAndRefusals) {
    qvICCLut16TagPtr table = LutTest16(4, 4, 5, Blend(4));
    qvDeviceLinkTransformation link(*Link(kCMYK, kCMYK, table));
    EXPECT_EQ(link.inputDeviceSpace, qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(link.outputDeviceSpace, qvDeviceSpace::CMYKSpace);
    qvDeviceCoord out(4);
    ASSERT_TRUE(link.DeviceToDevice(LinkCoord({0.1, 0.2, 0.3, 0.4}), out));
    const std::vector<double> expected = Blend(4)({0.1, 0.2, 0.3, 0.4});
    // The node values are rounded to 16 bits, where one step is about 1.5e-5, hence a tolerance
    // instead of equality.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 2e-5);
    // A coordinate of another size is no crash: false and zeros.
    EXPECT_FALSE(link.DeviceToDevice(LinkCoord({0.1, 0.2}), out));
    // out still held about 0.3 here from the successful call, so the zero shows that the refused
    // call cleared it.
    EXPECT_EQ(out[0], 0.0);

    // Six inks named by 'clrt'; five names keep the generic colorants.
    qvICCProfilePtr six = Link(qvICCSignature("6CLR"), kCMYK, LutTest16(6, 4, 2, Blend(4)));
    six->SetTag(qvICCSignature("clrt"),
                LutTestColorants({"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"}));
    EXPECT_EQ(qvDeviceLinkTransformation(*six).inputDeviceSpace.GetColorants(),
              (std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                       qvColorantBlack, qvColorantOrange, qvColorantGreen}));
    six->SetTag(qvICCSignature("clrt"), LutTestColorants({"Cyan", "Magenta", "Yellow", "Black", "Orange"}));
    EXPECT_TRUE(qvDeviceLinkTransformation(*six).inputDeviceSpace.HasGenericColorants());

    qvICCProfilePtr display = Link(kCMYK, kCMYK, table);
    // Only the class changes; the table and the spaces still fit each other.
    display->GetHeader().SetDeviceClass(qvICCSignature("mntr"));
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(*display); }),
              std::make_pair(27, std::string("Not an ICC device link profile")));
    qvICCProfilePtr empty = Link(kCMYK, kCMYK, table);
    empty->RemoveTag(qvICCSignature("A2B0"));
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(*empty); }),
              std::make_pair(25, std::string("Requested A2B0 tag not found in ICC device link profile")));
    // A table of other counts than the header's spaces.
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(*Link(kCMYK, kCMYK, LutTest16(3, 4, 2, Blend(4)))); }),
              std::make_pair(25, std::string("Invalid A2B0 tag in ICC device link profile")));
    // A link built without trouble refuses this too: the operation is not available for this
    // class, whatever the coordinate.
    EXPECT_EQ(Failure([&] { link.InvertDiscontinuities(LinkCoord({0, 0, 0, 0})); }),
              std::make_pair(24, std::string("Attempt to InvertDiscontinuities on a Devicelink Transformation")));
}

TEST(qvDeviceLinkTransformation, PixelPaths) {
    // Five inputs: out0 = input 4, out1 = 0.5, out2 = input 0, out3 = 1.001
    // (a B curve that overshoots).
    qvICCLutAtoBTagPtr t = qvICCLutAtoBTag::Create(5, 4);
    for (uint8_t i = 0; i < 5; ++i) t->SetInputCurve(i, qvICCCurveTag::Create());
    // Output 0 copies the fifth input and output 2 the first, so each shows how its channel was
    // converted from bytes; the two constants test rounding and clamping.
    t->SetCLUT(LutTestTable(5, 4, 2, 2, [](const std::vector<double>& x) {
        return std::vector<double>{x[4], 0.5, x[0], 1.0};
    }));
    for (uint8_t o = 0; o < 3; ++o) t->SetOutputCurve(o, qvICCCurveTag::Create());
    // Parametric type 2 is (aX + b)^g + c with the parameters in the order g, a, b, c. Here that
    // is X + 0.001, which lifts the table's 1.0 to 1.001.
    t->SetOutputCurve(3, qvICCParametricCurveTag::Create(2, {1.0, 1.0, 0.0, 0.001}));
    qvDeviceLinkTransformation link(*Link(qvICCSignature("5CLR"), kCMYK, t));

    // Two pixels of five interleaved channels: the first is full on the fifth channel only, the
    // second on the first channel only.
    const uint8_t in8[10] = {0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    uint8_t out8[8] = {};
    ASSERT_TRUE(link.TransformPixels8(in8, out8, 5, 4, 2));
    // The fifth channel is inverted: byte 255 reaches the table as 0.
    EXPECT_EQ(out8[0], 0);
    // 0.5 * 255 = 127.5, which rounds up.
    EXPECT_EQ(out8[1], 128);  // 0.5 -> 128
    EXPECT_EQ(out8[2], 0);
    EXPECT_EQ(out8[3], 255);  // 1.001 clamped, not wrapped
    EXPECT_EQ(out8[4], 255);  // byte 0 on the fifth channel is 1
    // Third output of the second pixel: its first input byte is 255, and the first four channels
    // are not inverted.
    EXPECT_EQ(out8[6], 255);
    const uint16_t in16[5] = {65535, 0, 0, 0, 65535};
    uint16_t out16[4] = {};
    ASSERT_TRUE(link.TransformPixels16(in16, out16, 5, 4, 1));
    EXPECT_EQ(out16[0], 0);
    // 0.5 * 65535 = 32767.5, again rounded up.
    EXPECT_EQ(out16[1], 32768);
    EXPECT_EQ(out16[2], 65535);
    // Here the clamp decides: 1.001 * 65535 is about 65600, past the 16-bit range, and cutting off
    // the high bits would leave a value near 65.
    EXPECT_EQ(out16[3], 65535);

    // With no pixels to convert, null buffers are accepted and the call succeeds.
    EXPECT_TRUE(link.TransformPixels8(nullptr, nullptr, 5, 4, 0));
    // One pixel is enough to make the null output an error. Channel counts that differ from the
    // link's, on the input or the output side, have a code of their own, 27.
    EXPECT_EQ(Failure([&] { link.TransformPixels8(in8, nullptr, 5, 4, 1); }).first, 28);
    EXPECT_EQ(Failure([&] { link.TransformPixels8(in8, out8, 4, 4, 1); }).first, 27);
    EXPECT_EQ(Failure([&] { link.TransformPixels16(in16, out16, 5, 5, 1); }).first, 27);
    // A default-constructed link has no table. It answers false instead of throwing, although the
    // buffers are good.
    qvDeviceLinkTransformation unbuilt;
    EXPECT_FALSE(unbuilt.TransformPixels8(in8, out8, 5, 4, 1));
}

TEST(qvDeviceLinkTransformation, DiscontinuitiesStagesAndDictionary) {
    qvICCLut16TagPtr table = LutTest16(4, 4, 9, Blend(4), 4081, 2);
    std::vector<double> jump(4081);
    // Flat at 0 up to index 2039, then from 0.4 at index 2040 up to 1.0 at index 4080. The jump
    // thus sits at 2040 / 4080 = 0.5, the position expected below for channel 1. The curve has
    // 4081 points because a lut16 tag has one length for all its input curves, and the table was
    // made with that length.
    for (size_t i = 0; i < jump.size(); ++i) jump[i] = i < 2040 ? 0.0 : 0.4 + 0.6 * (i - 2040) / 2040.0;
    table->SetInputCurve(1, qvICCCurveTag::Create(jump));
    qvDeviceLinkTransformation link(*Link(kCMYK, kCMYK, table));
    ASSERT_EQ(link.DiscontinuityType, 2u);
    EXPECT_EQ(link.XDiscontinuities[1], 0.5);
    // A channel whose curve has no jump reports 0.
    EXPECT_EQ(link.XDiscontinuities[0], 0.0);
    link.SetUseDiscontinuities(false);
    // Switching off a second time must do no harm. If it stored the already cleared type and
    // positions as the ones to bring back, switching on again below could not restore type 2,
    // which the copy made from the dictionary is later expected to have.
    link.SetUseDiscontinuities(false);
    EXPECT_EQ(link.DiscontinuityType, 0u);
    EXPECT_EQ(link.XDiscontinuities.GetNumChannels(), 0u);

    // The three stages make the whole table.
    link.SetUseDiscontinuities(true);
    // Channel 1 at 0.6 lies above the jump: index 2448 of its curve gives 0.4 + 0.6 * 408 / 2040 =
    // 0.52.
    const qvDeviceCoord in = LinkCoord({0.2, 0.6, 0.3, 0.9});
    qvDeviceCoord a(4), b(4), c(4), whole(4);
    // Each stage takes the result of the one before, so the order of the three calls is fixed.
    ASSERT_TRUE(link.ApplyInputCurves(in, a));
    ASSERT_TRUE(link.ApplyTable(a, b));
    ASSERT_TRUE(link.ApplyOutputStages(b, c));
    ASSERT_TRUE(link.DeviceToDevice(in, whole));
    // Exact equality: the separate stages have to do the same arithmetic as the whole conversion,
    // not merely come close.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], whole[i]);

    // Through the factory and back, and the channel subset as a link.
    qvDictionary d;
    link.Save(d);
    qvDeviceCoordTransformationPtr back = qvCoordinateTransformationFactory::CreateFromDictionary(d);
    // The factory returns a base pointer, so the cast is what shows that the saved id led to the
    // right class.
    ASSERT_NE(dynamic_cast<qvDeviceLinkTransformation*>(back.Get()), nullptr);
    qvDeviceCoord again(4);
    back->DeviceToDevice(in, again);
    // The saved tag holds the curves at 16 bits.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(again[i], whole[i], 1e-4);
    EXPECT_EQ(back->DiscontinuityType, 2u);
    qvDeviceCoordTransformationPtr sub =
        qvCoordinateTransformationFactory::CreateSubChannelTransformation(link, {true, true, true, false});
    // A subset of a link is again a link; for other classes the factory makes a chain, as the
    // factory test further down shows.
    ASSERT_NE(dynamic_cast<qvDeviceLinkTransformation*>(sub.Get()), nullptr);
    EXPECT_EQ(sub->inputDeviceSpace.GetNumChannels(), 3u);

    // A saved type of 2 without saved positions is refused; 0 is not.
    for (uint32_t type : {2u, 0u}) {
        qvDictionary e;
        link.Save(e);
        e.RemoveItem("SavedXDiscontinuities");
        e.RemoveItem("SavedDiscontinuityType");
        // The type is removed and added anew, so the dictionary holds the type under test and no
        // positions to go with it.
        e.AddUInt32("SavedDiscontinuityType", type);
        auto f = Failure([&] { qvDeviceLinkTransformation t(e); });
        // Failure gives the code and the message of what was thrown, and 0 with an empty message
        // when nothing was. Type 2 needs its positions; type 0 has no use for them.
        EXPECT_EQ(f.first, type == 2 ? 210000 : 0);
        EXPECT_EQ(f.second, "");
    }
    // A table whose counts differ from the saved spaces is refused.
    qvDictionary mismatched;
    link.Save(mismatched);
    qvDictionary otherBase;
    // The qualified call bypasses virtual dispatch and writes only the base part of a
    // three-channel link. Put in place of the original base, it claims three inputs while the
    // saved table still has four.
    qvDeviceLinkTransformation(*Link(qvICCSignature("RGB "), kCMYK, LutTest16(3, 4, 2, Blend(4))))
        .qvDeviceCoordTransformation::Save(otherBase);
    mismatched.RemoveItem("base");
    mismatched.AddDictionary("base", otherBase);
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(mismatched); }),
              std::make_pair(210000, std::string("qvDeviceCoordTransformation dictionary malformed")));

    qvDictionary wrong;
    // The same dictionary serves both checks: first it has an id but no version, then a version
    // that is not accepted, and the two have different messages.
    wrong.AddUInt32("id", qvDeviceLinkTransformation::kClassCode);
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(wrong); }).second, "Missing File id or version");
    wrong.AddUInt32("version", 2);
    EXPECT_EQ(Failure([&] { qvDeviceLinkTransformation t(wrong); }).second, "Incorrect File id or version");
}

TEST(qvCoordinateTransformationFactory, RefusedIdsAndChains) {
    for (const char* id : {"ctdv", "ctrg", "ctpr"}) {
        qvDictionary d;
        // The loop variable is a plain pointer, so the cast gives back the array type of the
        // literal. It holds only while each id in the list is four letters and a terminator, five
        // characters in all.
        d.AddUInt32("id", qvICCSignature(*reinterpret_cast<const char(*)[5]>(id)));
        EXPECT_EQ(Failure([&] { qvCoordinateTransformationFactory::CreateFromDictionary(d); }),
                  std::make_pair(210000, std::string("Dictionary does not contain a "
                                                     "qvDeviceCoordTransformation derived object")));
    }
    qvDictionary none;
    // An empty dictionary, with no id at all, gives the same code as an id that is refused.
    EXPECT_EQ(Failure([&] { qvCoordinateTransformationFactory::CreateFromDictionary(none); }).first, 210000);

    // A chain of a per-channel transformation and a link: not invertible.
    qvDeviceLinkTransformation link(*Link(kCMYK, kCMYK, LutTest16(4, 4, 5, Blend(4))));
    qvDeviceCoordTransformationPtr curves(new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    // The chain converts in list order, curves first and then a clone of the link.
    qvCompositeDeviceCoordTransformation chain({curves, link.CloneReference()});
    // One member that cannot invert is enough to make the whole chain not invertible; here it is
    // the link, which throws from InvertDiscontinuities.
    EXPECT_FALSE(chain.AllInvertible());
    EXPECT_EQ(Failure([&] { chain.InvertDiscontinuities(LinkCoord({0, 0, 0, 0})); }).second,
              "qvCompositeDeviceCoordTransformation::InvertDiscontinuities b with non-invertible "
              "DCT in list not implemented");
    // 11 is the code of the not-implemented exception: a chain does not let a member be removed.
    EXPECT_EQ(Failure([&] { chain.RemoveChild(curves); }).first, 11);
    const qvDeviceCoord in = LinkCoord({0.3, 0.1, 0.8, 0.5});
    qvDeviceCoord viaChain(4), viaLink(4);
    ASSERT_TRUE(chain.DeviceToDevice(in, viaChain));
    link.DeviceToDevice(in, viaLink);
    // The curves were given no data and leave the coordinate unchanged, so the chain must equal
    // the link alone, bit for bit.
    EXPECT_EQ(viaChain, viaLink);

    // Saved and restored, and cloned: the same conversions.
    qvDictionary d;
    chain.Save(d);
    qvDeviceCoordTransformationPtr back = qvCoordinateTransformationFactory::CreateFromDictionary(d);
    qvDeviceCoord restored(4), cloned(4);
    back->DeviceToDevice(in, restored);
    chain.CloneReference()->DeviceToDevice(in, cloned);
    // Exact, unlike the 1e-4 allowed for the link with the jump curve above: nothing in this chain
    // may change on its way through the dictionary.
    EXPECT_EQ(restored, viaLink);
    EXPECT_EQ(cloned, viaLink);
    qvDictionary wrong;
    wrong.AddUInt32("id", qvCompositeDeviceCoordTransformation::kClassCode);
    EXPECT_EQ(Failure([&] { qvCompositeDeviceCoordTransformation c(wrong); }).second,
              "Missing File id or versionQorvel/CoordinateTransforms/qvCompositeDeviceCoordTransformation");

    // Another class's channel subset is a chain whose first member, the
    // sub-space embedding, holds the dropped channel at 0.
    qvDeviceCoordTransformationPtr masked =
        qvCoordinateTransformationFactory::CreateSubChannelTransformation(*curves, {true, true, true, false});
    auto* maskedChain = dynamic_cast<qvCompositeDeviceCoordTransformation*>(masked.Get());
    ASSERT_NE(maskedChain, nullptr);
    ASSERT_EQ(maskedChain->GetElements().size(), 2u);
    qvDeviceCoord embedded(4);
    maskedChain->GetElements()[0]->DeviceToDevice(LinkCoord({0.2, 0.4, 0.6}), embedded);
    // The three given values keep their places and the dropped fourth channel is filled with 0.
    EXPECT_EQ(embedded.GetCoords(), (std::vector<double>{0.2, 0.4, 0.6, 0.0}));
    EXPECT_EQ(masked->inputDeviceSpace.GetNumChannels(), 3u);
    const qvDeviceCoordTransformation& first = *maskedChain->GetElements()[0];
    // typeid on a reference to a polymorphic object gives its dynamic type, so this demands the
    // class itself, where a dynamic_cast would also accept a derived one.
    EXPECT_EQ(typeid(first), typeid(qvSubCoordTransformation));
    qvDeviceCoord viaMask(4), viaFull(4);
    ASSERT_TRUE(masked->DeviceToDevice(LinkCoord({0.2, 0.4, 0.6}), viaMask));
    curves->DeviceToDevice(LinkCoord({0.2, 0.4, 0.6, 0.0}), viaFull);
    // Leaving out a channel must equal giving it as 0 to the full transformation.
    EXPECT_EQ(viaMask, viaFull);
    // The chain's own sub-space constructor goes through the same embedding.
    qvDeviceCoordTransformationPtr chainMasked =
        qvCoordinateTransformationFactory::CreateSubChannelTransformation(chain, {true, false, true, true});
    qvDeviceCoord viaChainMask(4), viaChainFull(4);
    ASSERT_TRUE(chainMasked->DeviceToDevice(LinkCoord({0.3, 0.8, 0.5}), viaChainMask));
    // Here the dropped channel is the second, so the zero goes between the kept values: {0.3, 0.8,
    // 0.5} becomes {0.3, 0.0, 0.8, 0.5}. An embedding that merely filled the first three places
    // would fail here, though not in the check above.
    chain.DeviceToDevice(LinkCoord({0.3, 0.0, 0.8, 0.5}), viaChainFull);
    EXPECT_EQ(viaChainMask, viaChainFull);
}

namespace {

qvICCCurveTagPtr DeviceLinkPowerCurve(double exponent) {
    std::vector<double> points(4096);
    // Dividing by 4095, the last index, puts the ends at exactly 0 and 1. The 4096 points match
    // the curve lengths passed to LutTest16 wherever this curve is set.
    for (size_t i = 0; i < points.size(); ++i) points[i] = std::pow(i / 4095.0, exponent);
    return qvICCCurveTag::Create(points);
}

// Bent node values: the mean of the inputs raised per output.
LutNodeFunction DeviceLinkBent(uint8_t outputs) {
    return [outputs](const std::vector<double>& x) {
        std::vector<double> v = Blend(outputs)(x);
        // The exponents run 0.7, 1.0, 1.3 and so on up to 2.2 for a sixth output. Except for
        // output 1 the values are no longer linear between nodes, so the result depends on how the
        // table is interpolated, and the byte path has to interpolate as the double path does.
        for (uint8_t o = 0; o < outputs; ++o) v[o] = std::pow(v[o], 0.7 + 0.3 * o);
        return v;
    };
}

}  // namespace

// The 8-bit pixel path (integer where the stages after the table are channel
// curves) against the double result of the same link, rounded: within one
// code everywhere, and equal almost everywhere.
TEST(qvDeviceLinkTransformation, BytePixelsFollowTheDoubleResult) {
    struct Case {
        const char* name;
        // Channel counts, not signatures; the loop below derives the header's spaces from them.
        uint32_t in, out;
        qvICCLookupTableTagPtr table;
    };
    qvICCLut16TagPtr rgb = LutTest16(3, 3, 17, DeviceLinkBent(3), 4096, 4096);
    for (uint8_t i = 0; i < 3; ++i) rgb->SetInputCurve(i, DeviceLinkPowerCurve(0.8 + 0.2 * i));
    for (uint8_t o = 0; o < 3; ++o) rgb->SetOutputCurve(o, DeviceLinkPowerCurve(1.0 / 2.2));
    qvICCLut16TagPtr cmyk = LutTest16(4, 4, 9, DeviceLinkBent(4), 4096, 4096);
    for (uint8_t o = 0; o < 4; ++o) cmyk->SetOutputCurve(o, DeviceLinkPowerCurve(1.2));
    // The input curves keep 2 points here and are not replaced; only the output curves have 4096.
    qvICCLut16TagPtr five = LutTest16(5, 4, 5, DeviceLinkBent(4), 2, 4096);
    for (uint8_t o = 0; o < 4; ++o) five->SetOutputCurve(o, DeviceLinkPowerCurve(0.9));
    // Outputs from the fifth on are inverted on the way to bytes.
    qvICCLut16TagPtr sixOut = LutTest16(4, 6, 5, DeviceLinkBent(6), 2, 4096);
    for (uint8_t o = 0; o < 6; ++o) sixOut->SetOutputCurve(o, DeviceLinkPowerCurve(1.1));
    qvICCLutAtoBTagPtr ab = LutTestAtoB(3, 3, 9, DeviceLinkBent(3));
    qvICCLutAtoBTagPtr mixed = LutTestAtoB(3, 3, 9, DeviceLinkBent(3));
    for (uint8_t o = 0; o < 3; ++o) mixed->SetMCurve(o, qvICCCurveTag::Create());
    // The matrix mixes the channels, so the stages after the table are no longer one curve per
    // channel. Each group of three coefficients adds up to 1, so equal inputs stay equal and
    // within range.
    mixed->SetMatrix(qvICCMatrix(0.8, 0.1, 0.1, 0.05, 0.9, 0.05, 0.0, 0.2, 0.8));
    const uint32_t kRGB = qvICCSignature("RGB ");
    const Case cases[] = {{"lut16 RGB", 3, 3, rgb},
                          {"lut16 CMYK", 4, 4, cmyk},
                          {"lut16 five channels", 5, 4, five},
                          {"lut16 six outputs", 4, 6, sixOut},
                          {"lutAtoB RGB", 3, 3, ab},
                          {"lutAtoB with a matrix", 3, 3, mixed}};
    // The fixed seed gives the same pixels on every run. One generator serves all cases in turn,
    // so adding or moving a case changes the pixels of those after it.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers just the counts in the table above: 3, 4 and 5 inputs, and 3, 4 and 6 outputs. A
        // case with another count needs its own signature, because the last branch takes whatever
        // is left.
        const uint32_t inSpace = c.in == 3 ? kRGB : c.in == 4 ? kCMYK : qvICCSignature("5CLR");
        const uint32_t outSpace = c.out == 3 ? kRGB : c.out == 4 ? kCMYK : qvICCSignature("6CLR");
        const qvDeviceLinkTransformation link(*Link(inSpace, outSpace, c.table));
        // Holds the clone alive; the reference on the next line only gives it its own type.
        const qvCountedPointer<qvDeviceCoordTransformation> copy = link.CloneReference();
        const auto& clone = static_cast<const qvDeviceLinkTransformation&>(*copy);
        const uint32_t pixels = 20000;
        std::vector<uint8_t> in(size_t(pixels) * c.in), out(size_t(pixels) * c.out);
        std::vector<uint8_t> cloned(out.size());
        for (uint32_t p = 0; p < pixels; ++p)
            for (uint32_t i = 0; i < c.in; ++i)
                in[size_t(p) * c.in + i] = p < 256 ? uint8_t(p) : uint8_t(random() & 255);
        ASSERT_TRUE(link.TransformPixels8(in.data(), out.data(), c.in, c.out, pixels));
        ASSERT_TRUE(clone.TransformPixels8(in.data(), cloned.data(), c.in, c.out, pixels));
        EXPECT_EQ(cloned, out);
        qvDeviceCoord x(c.in), y(c.out);
        uint32_t equal = 0, worst = 0;
        for (uint32_t p = 0; p < pixels; ++p) {
            for (uint32_t i = 0; i < c.in; ++i) {
                const double v = in[size_t(p) * c.in + i] / 255.0;
                // Repeats the byte convention of the pixel path: from the fifth channel on, byte
                // 255 stands for 0 and byte 0 for 1. The first 256 pixels carry the same byte on
                // all channels, so each byte value occurs on each channel at least once.
                x[i] = i < 4 ? v : 1.0 - v;
            }
            ASSERT_TRUE(link.DeviceToDevice(x, y));
            bool same = true;
            for (uint32_t o = 0; o < c.out; ++o) {
                // The inversion comes before clamping and rounding. Done after rounding, a value
                // halfway between two codes would go the other way.
                const double w = o < 4 ? y[o] : 1.0 - y[o];
                const int expected = int(std::clamp(w, 0.0, 1.0) * 255.0 + 0.5);
                const int d = std::abs(int(out[size_t(p) * c.out + o]) - expected);
                worst = std::max(worst, uint32_t(d));
                same = same && d == 0;
            }
            // Counts whole pixels: a single differing channel makes the pixel unequal.
            equal += same ? 1 : 0;
        }
        EXPECT_LE(worst, 1u);
        // At least 19800 of the 20000 pixels. Multiplying before dividing keeps the integer
        // arithmetic exact.
        EXPECT_GE(equal, pixels * 99 / 100);
    }
}
