// The AToB and BToA pipeline evaluators on small tags built in memory.
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "Interpolation/qvLutBtoAInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ICC/qvICCTagFactory.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

// out_j = (sum_i w_ij x_i) / sum of weights, distinct per output.
LutNodeFunction Mixed(uint8_t outputs) {
    return [outputs](const std::vector<double>& x) {
        std::vector<double> v(outputs, 0.0);
        for (uint8_t o = 0; o < outputs; ++o) {
            double s = 0.0, w = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                const double wi = 1.0 + double((i + o) % 3);
                s += wi * x[i] * x[i];
                w += wi;
            }
            v[o] = s / w;
        }
        return v;
    };
}

std::vector<uint8_t> TagBytes(const qvICCTag& tag) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    tag.Write(qvICCWriterPtr(new qvICCWriter(stream)));
    qvMemoryHandlePtr h = stream->GetHandle();
    return std::vector<uint8_t>(h->GetData(), h->GetData() + h->GetSize());
}

std::vector<double> Eval(qvLutAtoBInterpolator& e, const std::vector<double>& in) {
    std::vector<double> out(e.GetNumOutputChannels(), -1.0);
    EXPECT_TRUE(e.Interpolate(in, out));
    return out;
}

}  // namespace

TEST(qvLutAtoBInterpolator, DefaultEvaluatorFailsWithZeros) {
    qvLutAtoBInterpolator e;
    std::vector<double> out(5, 7.0);
    EXPECT_FALSE(e.Interpolate({0.5, 0.5}, out));
    EXPECT_EQ(out, std::vector<double>(5, 0.0));
    out.assign(2, 7.0);
    EXPECT_FALSE(e.InterpolateStage({0.5}, out, true, false, false));
    EXPECT_EQ(out, std::vector<double>(2, 0.0));
}

TEST(qvLutAtoBInterpolator, MatricesAndRefusedTags) {
    // lut16: the identity matrix gives no matrix stage; any other is refused.
    qvICCLut16TagPtr lut = LutTest16(3, 3, 5, Mixed(3));
    qvLutAtoBInterpolator e;
    e.SetLutTag(*lut);
    EXPECT_TRUE(e.GetMatrix().empty());
    lut->SetMatrix(qvICCMatrix(1.0, 0.1, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0));
    auto f = Failure([&] { e.SetLutTag(*lut); });
    EXPECT_EQ(f, std::make_pair(23, std::string("Matrix not supported in V2 A2B tables")));
    EXPECT_FALSE(e.IsInitialized());

    // lutAtoB: a matrix with one offset off the identity is kept whole and
    // applied after the M curves, from the offset on.
    qvICCLutAtoBTagPtr ab = LutTestAtoB(3, 3, 5, Mixed(3));
    for (uint8_t o = 0; o < 3; ++o) ab->SetMCurve(o, qvICCCurveTag::Create(2.0));
    std::vector<double> m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.125};
    ab->SetMatrix(qvICCMatrix(m));
    e.SetLutTag(*ab);
    ASSERT_EQ(e.GetMatrix(), m);
    qvLutAtoBInterpolator plain;
    qvICCLutAtoBTagPtr noM = LutTestAtoB(3, 3, 5, Mixed(3));
    plain.SetLutTag(*noM);
    const std::vector<double> in = {0.2, 0.7, 0.4};
    const std::vector<double> table = Eval(plain, in);
    const std::vector<double> full = Eval(e, in);
    EXPECT_NEAR(full[0], table[0] * table[0], 1e-12);
    EXPECT_NEAR(full[2], table[2] * table[2] + 0.125, 1e-12);
    // The identity with zero offsets is no matrix stage at all.
    ab->SetMatrix(qvICCMatrix::GetIdentity());
    e.SetLutTag(*ab);
    EXPECT_TRUE(e.GetMatrix().empty());

    // No table: equal counts pass values straight on; unequal are refused,
    // and so is a matrix stage on other than three channels.
    qvICCLutAtoBTagPtr bOnly = qvICCLutAtoBTag::Create(3, 3);
    for (uint8_t o = 0; o < 3; ++o) bOnly->SetOutputCurve(o, qvICCCurveTag::Create(1.0));
    e.SetLutTag(*bOnly);
    EXPECT_EQ(Eval(e, in), in);
    qvICCLutAtoBTagPtr wide = qvICCLutAtoBTag::Create(3, 4);
    for (uint8_t o = 0; o < 4; ++o) wide->SetOutputCurve(o, qvICCCurveTag::Create(1.0));
    EXPECT_EQ(Failure([&] { e.SetLutTag(*wide); }), std::make_pair(25, std::string("Invalid A2B tag")));
    qvICCLutAtoBTagPtr four = LutTestAtoB(3, 4, 3, Mixed(4));
    for (uint8_t o = 0; o < 4; ++o) four->SetMCurve(o, qvICCCurveTag::Create());
    four->SetMatrix(qvICCMatrix(m));
    EXPECT_EQ(Failure([&] { e.SetLutTag(*four); }), std::make_pair(25, std::string("Invalid A2B tag")));
}

TEST(qvLutAtoBInterpolator, StagesClampingAndSwitches) {
    qvICCLutAtoBTagPtr ab = LutTestAtoB(2, 2, 3, Mixed(2));
    for (uint8_t i = 0; i < 2; ++i) ab->SetInputCurve(i, qvICCCurveTag::Create(2.0));
    qvLutAtoBInterpolator e;
    e.SetLutTag(*ab);
    std::vector<double> out(2, 9.0);
    // A curves only, even when the table is asked for as well.
    ASSERT_TRUE(e.InterpolateStage({0.5, 0.2}, out, true, true, false));
    EXPECT_NEAR(out[0], 0.25, 1e-12);
    EXPECT_NEAR(out[1], 0.04, 1e-12);
    out.assign(2, 9.0);
    EXPECT_FALSE(e.InterpolateStage({0.5, 0.2}, out, false, false, false));
    EXPECT_EQ(out, std::vector<double>(2, 9.0));
    // Inputs beyond the grid take the boundary's values.
    std::vector<double> edge(2), beyond(2);
    e.InterpolateStage({1.0, 0.0}, edge, false, true, false);
    e.InterpolateStage({1.7, -3.0}, beyond, false, true, false);
    EXPECT_EQ(edge, beyond);
    // Without the A curves the values go straight to the table.
    std::vector<double> viaTable(2);
    e.InterpolateStage({0.5, 0.2}, viaTable, false, true, false);
    e.doACurveEval = false;
    EXPECT_EQ(Eval(e, {0.5, 0.2}), viaTable);
}

TEST(qvLutAtoBInterpolator, SubChannelsHoldDroppedChannelsAtFirstNode) {
    qvICCLutAtoBTagPtr ab = LutTestAtoB(4, 3, 5, Mixed(3));
    qvLutAtoBInterpolator source;
    source.SetLutTag(*ab);
    qvLutAtoBInterpolator sub;
    sub.SetSubChannels(source, {true, false, true, false});
    EXPECT_EQ(sub.GetNumInputChannels(), 2u);
    EXPECT_TRUE(sub.GetLutTag().IsEmpty());
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 50; ++k) {
        const double a = u(random), b = u(random);
        const std::vector<double> whole = Eval(source, {a, 0.0, b, 0.0});
        const std::vector<double> part = Eval(sub, {a, b});
        for (int o = 0; o < 3; ++o) EXPECT_NEAR(part[o], whole[o], 1e-12);
    }
    // The matrix of the source comes along.
    for (uint8_t o = 0; o < 3; ++o) ab->SetMCurve(o, qvICCCurveTag::Create());
    ab->SetMatrix(qvICCMatrix(std::vector<double>{2, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0}));
    source.SetLutTag(*ab);
    sub.SetSubChannels(source, {true, false, true, false});
    EXPECT_EQ(sub.GetMatrix(), source.GetMatrix());
    EXPECT_NEAR(Eval(sub, {0.3, 0.6})[0], Eval(source, {0.3, 0.0, 0.6, 0.0})[0], 1e-12);
}

TEST(qvLutAtoBInterpolator, CreateLutTagByVersion) {
    qvICCLut16TagPtr lut = LutTest16(3, 3, 9, Mixed(3), 256, 1024);
    qvLutAtoBInterpolator e;
    e.SetLutTag(*lut);
    struct Case { uint32_t version; uint32_t type; };
    for (const Case& c : {Case{0x04000000u, qvICCSignature("mAB ")},
                          Case{0x02100000u, qvICCSignature("mft2")}}) {
        qvICCLookupTableTagPtr made = e.CreateLutTag(c.version);
        EXPECT_EQ(made->GetTypeSignature(), c.type);
        qvLutAtoBInterpolator back;
        back.SetLutTag(*made);
        for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            const std::vector<double> a = Eval(e, {t, 1 - t, t * t});
            const std::vector<double> b = Eval(back, {t, 1 - t, t * t});
            for (int o = 0; o < 3; ++o) EXPECT_NEAR(a[o], b[o], 1.0 / 65535.0);
        }
    }
    // Below version 4 a table cannot hold a matrix, M curves, curves other
    // than tables, or no lookup table.
    qvICCLutAtoBTagPtr ab = LutTestAtoB(3, 3, 5, Mixed(3));
    e.SetLutTag(*ab);  // identity 'curv' curves are knot interpolators without knots
    EXPECT_EQ(Failure([&] { e.CreateLutTag(0x02000000); }).first, 23);
    for (uint8_t o = 0; o < 3; ++o) ab->SetMCurve(o, qvICCCurveTag::Create());
    ab->SetMatrix(qvICCMatrix(std::vector<double>{2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    e.SetLutTag(*ab);
    EXPECT_EQ(Failure([&] { e.CreateLutTag(0x02000000); }),
              std::make_pair(23, std::string("Matrix not supported in V2 A2B tables")));
    EXPECT_NO_THROW(e.CreateLutTag(0x04000000));
}

TEST(qvLutAtoBInterpolator, DictionaryForms) {
    qvICCLut16TagPtr lut = LutTest16(3, 3, 5, Mixed(3), 16, 16);
    qvLutAtoBInterpolator e;
    e.SetLutTag(*lut);
    // Version 2: the tag's bytes; save, load, save again gives the same bytes.
    qvDictionary d;
    e.Save(d);
    uint32_t version = 0;
    d.GetUInt32("version", version);
    EXPECT_EQ(version, 2u);
    qvLutAtoBInterpolator back;
    back.Load(d);
    qvDictionary again;
    back.Save(again);
    uint32_t s1 = 0, s2 = 0;
    const uint8_t *b1 = nullptr, *b2 = nullptr;
    ASSERT_EQ(d.GetRawData("lutAtoBTag", s1, b1), 0);
    ASSERT_EQ(again.GetRawData("lutAtoBTag", s2, b2), 0);
    EXPECT_EQ(std::vector<uint8_t>(b1, b1 + s1), std::vector<uint8_t>(b2, b2 + s2));
    EXPECT_EQ(std::vector<uint8_t>(b1, b1 + s1), TagBytes(*lut));
    EXPECT_EQ(Eval(back, {0.1, 0.5, 0.9}), Eval(e, {0.1, 0.5, 0.9}));

    // Version 1: an evaluator without a held tag; loading it drops a held tag.
    qvLutAtoBInterpolator sub;
    sub.SetSubChannels(e, {true, true, false});
    qvDictionary v1;
    sub.Save(v1);
    v1.GetUInt32("version", version);
    EXPECT_EQ(version, 1u);
    back.Load(v1);
    EXPECT_TRUE(back.GetLutTag().IsEmpty());
    EXPECT_EQ(Eval(back, {0.3, 0.6}), Eval(sub, {0.3, 0.6}));

    qvDictionary bad;
    bad.AddUInt32("id", qvLutAtoBInterpolator::kClassCode);
    bad.AddUInt32("version", 3);
    EXPECT_EQ(Failure([&] { back.Load(bad); }),
              std::make_pair(210000, std::string("Invalid qvLutAtoBInterpolator dictionary version")));
    qvDictionary noTag;
    noTag.AddUInt32("id", qvLutAtoBInterpolator::kClassCode);
    noTag.AddUInt32("version", 2);
    EXPECT_EQ(Failure([&] { back.Load(noTag); }).second, "qvLutAtoBInterpolator dictionary malformed");
    // A version 1 form whose curve counts do not fit its channels.
    qvDictionary wrong;
    wrong.AddUInt32("id", qvLutAtoBInterpolator::kClassCode);
    wrong.AddUInt32("version", 1);
    qvDictionary clut;
    sub.GetCLUT().Save(clut);
    wrong.AddDictionary("clut", clut);
    wrong.AddUInt32("numInputChannels", 5);
    wrong.AddUInt32("numOutputChannels", 3);
    wrong.AddSInt32("initialized", 1);
    wrong.AddSInt32("doACurveEval", 1);
    wrong.AddSInt32("hasCLUT", 1);
    wrong.AddUInt32("ACurveCount", 0);
    wrong.AddUInt32("MCurveCount", 0);
    wrong.AddUInt32("BCurveCount", 0);
    wrong.AddDoubleList("matrix", {}, true);
    EXPECT_EQ(Failure([&] { back.Load(wrong); }).first, 210000);
}

// Copies (one per worker thread) share the curves and the table, read only,
// and keep their own work fields: copies evaluated at once on two threads give
// the original's values, and a new table in the original leaves them alone.
TEST(qvLutAtoBInterpolator, CopiesShareTheStages) {
    // An even grid (the table read in place), and a version 1 form whose
    // first channel's grid is uneven (the table's interpolator, copied).
    qvLutAtoBInterpolator even;
    even.SetLutTag(*LutTest16(3, 3, 9, Mixed(3), 256, 256));
    qvMDSimplexInterpolator uneven(2, 3);
    uneven.SetChannelGridSpec(0, {0.0, 0.3, 1.0});
    uneven.SetKnotValues({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.2, 0.9, 0.1, 0.7, 0.3, 0.5, 1.0, 0.0, 0.4, 0.6, 0.6, 0.8});
    qvDictionary form, clut;
    uneven.Save(clut);
    form.AddUInt32("id", qvLutAtoBInterpolator::kClassCode);
    form.AddUInt32("version", 1);
    form.AddDictionary("clut", clut);
    form.AddUInt32("numInputChannels", 2);
    form.AddUInt32("numOutputChannels", 3);
    form.AddSInt32("initialized", 1);
    form.AddSInt32("doACurveEval", 1);
    form.AddSInt32("hasCLUT", 1);
    form.AddUInt32("ACurveCount", 0);
    form.AddUInt32("MCurveCount", 0);
    form.AddUInt32("BCurveCount", 0);
    form.AddDoubleList("matrix", {}, true);
    qvLutAtoBInterpolator irregular;
    irregular.Load(form);
    // The uneven table: node (0.3, 1) is the fourth.
    const std::vector<double> node = Eval(irregular, {0.3, 1.0});
    for (int o = 0; o < 3; ++o) EXPECT_NEAR(node[o], (std::vector<double>{0.7, 0.3, 0.5})[o], 1e-12);

    for (qvLutAtoBInterpolator* original : {&even, &irregular}) {
        const uint32_t n = original->GetNumInputChannels();
        std::mt19937 random(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<std::vector<double>> points(2000, std::vector<double>(n));
        for (auto& p : points)
            for (double& x : p) x = u(random);
        std::vector<std::vector<double>> expected;
        for (const auto& p : points) expected.push_back(Eval(*original, p));

        qvLutAtoBInterpolator first(*original), second;
        second = *original;
        EXPECT_EQ(first.GetStages().get(), original->GetStages().get());
        EXPECT_EQ(second.GetStages().get(), original->GetStages().get());
        std::vector<std::vector<double>> got[2];
        auto run = [&](qvLutAtoBInterpolator* e, std::vector<std::vector<double>>* out) {
            std::vector<double> o(3);
            for (const auto& p : points) {
                e->Interpolate(p, o);
                out->push_back(o);
            }
        };
        std::thread a(run, &first, &got[0]), b(run, &second, &got[1]);
        a.join();
        b.join();
        EXPECT_EQ(got[0], expected);
        EXPECT_EQ(got[1], expected);
    }
    qvLutAtoBInterpolator copy(even);
    const std::vector<double> before = Eval(copy, {0.2, 0.4, 0.6});
    even.SetLutTag(*LutTest16(3, 3, 5, LutTestMean(3), 256, 256));
    EXPECT_NE(even.GetStages().get(), copy.GetStages().get());
    EXPECT_EQ(Eval(copy, {0.2, 0.4, 0.6}), before);
}

TEST(qvLutBtoAInterpolator, StagesAndForms) {
    // lut16 with an XYZ-style matrix: applied to the raw input before the
    // input tables, without offsets.
    qvICCLut16TagPtr lut = LutTest16(3, 4, 5, Mixed(4), 2, 2);
    lut->SetMatrix(qvICCMatrix(0.5, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0));
    qvLutBtoAInterpolator e(*lut);
    ASSERT_EQ(e.GetMatrix().size(), 9u);
    qvICCLut16TagPtr plainTag = LutTest16(3, 4, 5, Mixed(4), 2, 2);
    qvLutBtoAInterpolator plain(*plainTag);
    std::vector<double> a(4), b(4);
    ASSERT_TRUE(e.Interpolate({0.8, 0.3, 0.6}, a));
    ASSERT_TRUE(plain.Interpolate({0.4, 0.3, 0.6}, b));
    for (int o = 0; o < 4; ++o) EXPECT_NEAR(a[o], b[o], 1e-12);

    // lutBtoA: offsets after the B curves, before the M curves; a 'para'
    // output curve marks the A curves parametric.
    qvICCLutBtoATagPtr ba = qvICCLutBtoATag::Create(3, 3);
    for (uint8_t i = 0; i < 3; ++i) {
        ba->SetInputCurve(i, qvICCCurveTag::Create(2.0));
        ba->SetMCurve(i, qvICCCurveTag::Create());
    }
    ba->SetMatrix(qvICCMatrix(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25, 0, 0}));
    ba->SetCLUT(LutTestTable(3, 3, 2, 2, [](const std::vector<double>& x) { return x; }));
    ba->SetOutputCurve(0, qvICCParametricCurveTag::Create(0, {1.0}));
    ba->SetOutputCurve(1, qvICCCurveTag::Create());
    ba->SetOutputCurve(2, qvICCCurveTag::Create());
    qvLutBtoAInterpolator p(*ba);
    EXPECT_TRUE(p.GetACurvesAreParametric());
    std::vector<double> out(3);
    p.Interpolate({0.5, 0.5, 0.5}, out);
    EXPECT_NEAR(out[0], 0.25 + 0.25, 1e-9);
    EXPECT_NEAR(out[1], 0.25, 1e-9);
    p.doBCurveEval = false;
    p.Interpolate({0.5, 0.5, 0.5}, out);
    EXPECT_NEAR(out[0], 0.75, 1e-9);

    // Dictionary: round trip; "doBCurveEval" is optional.
    qvDictionary d;
    p.Save(d);
    qvLutBtoAInterpolator back;
    back.Load(d);
    EXPECT_FALSE(back.doBCurveEval);
    std::vector<double> again(3);
    back.Interpolate({0.5, 0.5, 0.5}, again);
    EXPECT_EQ(again, out);

    // No table with other counts; a matrix on other than three inputs.
    qvICCLutBtoATagPtr wide = qvICCLutBtoATag::Create(3, 4);
    for (uint8_t i = 0; i < 3; ++i) wide->SetInputCurve(i, qvICCCurveTag::Create());
    EXPECT_EQ(Failure([&] { back.SetLutTag(*wide); }),
              std::make_pair(25, std::string("Invalid B2A tag")));
    qvDictionary bad;
    bad.AddUInt32("id", qvLutBtoAInterpolator::kClassCode);
    bad.AddUInt32("version", 2);
    EXPECT_EQ(Failure([&] { back.Load(bad); }).second,
              "Invalid qvLutBtoAInterpolator dictionary version");
}

// The evaluators' own form of the parametric curves gives exactly what the
// curve object gives, on both sides of each type's threshold and off range.
TEST(qvLutFastPath, ParametricCurvesMatchTheCurveObjects) {
    const std::vector<std::pair<uint16_t, std::vector<double>>> curves = {
        {0, {2.2}},
        {1, {2.4, 1.1, -0.1}},
        {2, {1.8, 0.9, -0.05, 0.02}},
        {3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}},
        {4, {2.6, 0.95, 0.04, 0.07, 0.06, 0.01, 0.003}}};
    qvLutCurveList list;
    for (const auto& c : curves)
        list.push_back(qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(c.first, c.second)));
    qvLutFastPath fast;
    std::vector<qvLutFastPath::Curve> prepared;
    fast.PrepareCurves(list, prepared);
    ASSERT_EQ(prepared.size(), curves.size());
    const double xs[] = {-0.5, 0.0, 0.003, 0.04045, 0.06, 0.0909, 0.3, 0.5, 0.999, 1.0, 1.7};
    for (size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ(prepared[i].para, int32_t(curves[i].first));
        for (double x : xs) {
            const double expected = list[i]->Evaluate(x);
            const double got = qvLutFastPath::Evaluate(prepared[i], x);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << i << " " << x;
            else
                EXPECT_EQ(got, expected) << "type " << curves[i].first << " at " << x;
        }
    }
}

// Tables of three and four inputs and three outputs between x^1 curves
// (the tables LittleCMS writes into device links) run through their own
// loops, four points at a time where the processor allows: every bit of
// every value is the one the evaluator gives point by point, for values
// outside 0..1, NaN, signed zeros, grid nodes, equal fractions, table values
// beyond 0..1, a count that is no multiple of four, and with either curve
// stage switched off.
TEST(qvLutAtoBInterpolator, PlainTablesGiveThePointByPointBits) {
    for (uint8_t inputs : {3, 4}) {
        const LutNodeFunction overshoot = [](const std::vector<double>& x) {
            std::vector<double> v(3);
            for (size_t o = 0; o < 3; ++o) {
                double s = 0.0, w = 0.0;
                for (size_t i = 0; i < x.size(); ++i) {
                    s += (1.0 + double((i + o) % 3)) * x[i];
                    w += 1.0 + double((i + o) % 3);
                }
                v[o] = 2.0 * s / w - 0.5 + 0.1 * double(o);
            }
            return v;
        };
        qvICCLutAtoBTagPtr tag = LutTestAtoB(inputs, 3, inputs == 3 ? 9 : 5, overshoot);
        for (uint8_t i = 0; i < inputs; ++i) tag->SetInputCurve(i, qvICCParametricCurveTag::Create(0, {1.0}));
        for (uint8_t o = 0; o < 3; ++o) tag->SetOutputCurve(o, qvICCParametricCurveTag::Create(0, {1.0}));
        qvLutAtoBInterpolator e;
        e.SetLutTag(*tag);
        ASSERT_EQ(e.PlainInputs(), inputs);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> any(-0.1, 1.1);
        const double special[] = {std::nan(""), -0.0, 0.0, -0.3, 1.0, 1.2, 0.25, 0.5, 0.75, 1.0 / 3.0};
        const uint32_t count = 103;
        std::vector<double> in(size_t(count) * inputs);
        for (uint32_t p = 0; p < count; ++p)
            for (uint32_t c = 0; c < inputs; ++c) {
                double& v = in[size_t(p) * inputs + c];
                // Early points: specials, and points whose channels share
                // one fraction; later ones random.
                v = p < 40 ? special[(p + c * (p / 10)) % 10] : p < 60 ? 0.125 + 0.25 * double(c % 2) : any(random);
            }
        for (int stages = 0; stages < 3; ++stages) {
            e.doACurveEval = stages != 1;
            e.doBCurveEval = stages != 2;
            // Whole (four at a time) and one by one (the plain loop alone).
            std::vector<double> many(size_t(count) * 3, -9.0), ones(many), single(many);
            e.InterpolateMany(in.data(), many.data(), count);
            for (uint32_t p = 0; p < count; ++p) {
                e.InterpolateMany(&in[size_t(p) * inputs], &ones[size_t(p) * 3], 1);
                e.InterpolatePoint(&in[size_t(p) * inputs], &single[size_t(p) * 3]);
            }
            for (size_t i = 0; i < many.size(); ++i) {
                EXPECT_EQ(std::memcmp(&many[i], &single[i], sizeof(double)), 0)
                    << int(inputs) << " inputs, stages " << stages << ", value " << i << ": " << many[i] << " "
                    << single[i];
                EXPECT_EQ(std::memcmp(&ones[i], &single[i], sizeof(double)), 0)
                    << int(inputs) << " inputs, stages " << stages << ", value " << i << ": " << ones[i] << " "
                    << single[i];
            }
        }
    }
}
