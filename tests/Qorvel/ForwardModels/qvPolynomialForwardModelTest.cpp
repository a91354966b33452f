/*
 * Checks the forward model that computes L*, a* and b* as polynomials of the device values,
 * optionally after device-value polynomials have replaced each channel. The helpers build
 * repeatable polynomials, models and points from a channel count and a few numbers. Most
 * evaluation tests work out the expected colour from the model's own polynomials, one at a time,
 * and compare it with what Evaluate returns. The rest cover the media white, exact saving and
 * loading, refusal of damaged dictionaries, clones on threads and freedom from allocation.
 */
#include "ForwardModels/qvPolynomialForwardModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// Every tuple of n channels with exponents up to 2 and total degree up to 3,
// with coefficients that depend on the polynomial's index.
qvPolynomial PolyModelPolynomial(uint32_t n, double seed) {
    std::vector<qvPolynomial::Tuple> tuples;
    std::vector<double> coefficients;
    uint32_t total = 1;
    for (uint32_t c = 0; c < n; ++c) total *= 3;
    // q counts through the exponent tuples as a number in base 3, with channel 0 as the lowest
    // digit. For four channels, q = 5 gives (2, 1, 0, 0) with degree 3, which is kept, and q = 8
    // gives (2, 2, 0, 0) with degree 4, which is skipped. Of the 81 tuples 31 remain.
    for (uint32_t q = 0; q < total; ++q) {
        qvPolynomial::Tuple t(n);
        uint32_t rest = q, sum = 0;
        for (uint32_t c = 0; c < n; ++c) {
            t[c] = rest % 3;
            rest /= 3;
            sum += t[c];
        }
        if (sum > 3) continue;
        tuples.push_back(t);
        // The tuple is already stored, so the size counts from 1 and the signs alternate from
        // plus. With seed 7 the first coefficients are 1.37 and -1.74. The seed changes only the
        // coefficients, so polynomials of equal n share their tuples.
        coefficients.push_back(seed * (1.0 + 0.37 * tuples.size()) * (tuples.size() % 2 ? 1 : -1) / 7.0);
    }
    qvPolynomial p;
    p.SetTerms(tuples, coefficients);
    return p;
}

qvPolynomialForwardModel PolyModelMake(uint32_t n, bool dcs, double expansion) {
    qvPolynomialForwardModel model(n == 4 ? qvDeviceSpace::CMYKSpace
                                          : (n == 3 ? qvDeviceSpace::RGBSpace : qvDeviceSpace(n)));
    model.SetLabPolynomials({PolyModelPolynomial(n, 90), PolyModelPolynomial(n, 20), PolyModelPolynomial(n, -15)});
    if (dcs) {
        std::vector<qvPolynomial> corrections;
        for (uint32_t c = 0; c < n; ++c) corrections.push_back(PolyModelPolynomial(n, 0.1 * (c + 1)));
        model.SetDCsPolynomials(corrections);
    }
    model.m_ExpansionFactor = expansion;
    return model;
}

qvDeviceCoord PolyModelPoint(uint32_t n, double base) {
    qvDeviceCoord d(n);
    // The channels are spread by 0.173 and wrapped to stay below 1: base 0.9 gives 0.9 and then
    // 0.073. Unequal channels reveal a mixed-up channel order.
    for (uint32_t c = 0; c < n; ++c) d[c] = std::fmod(base + 0.173 * c, 1.0);
    return d;
}

// Compares the bits of each value, so 0.0 and -0.0 count as different. Going field by field keeps
// any padding in the struct out of the comparison.
bool PolyModelSame(const qvLabTriple& a, const qvLabTriple& b) {
    return std::memcmp(&a.L, &b.L, sizeof(double)) == 0 && std::memcmp(&a.a, &b.a, sizeof(double)) == 0 &&
           std::memcmp(&a.b, &b.b, sizeof(double)) == 0;
}

TEST(qvPolynomialForwardModel, EvaluatesItsPolynomials) {
    struct Case {
        const char* name;
        uint32_t channels;
        bool dcs;
        double expansion;
        double fourth;
        double divisor;  // of a* and b* against the bare Lab polynomials
    };
    const Case cases[] = {
        {"no expansion", 4, false, 0.0, 1.0, 1.0},
        {"expansion 10 at full black halves a* and b*", 4, false, 10.0, 1.0, 2.0},
        {"expansion 10 at no black", 4, false, 10.0, 0.0, 1.0},
        {"three channels ignore the expansion", 3, false, 10.0, 0.0, 1.0},
        {"device-value polynomials ignore the expansion", 4, true, 10.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPolynomialForwardModel model = PolyModelMake(c.channels, c.dcs, c.expansion);
        qvDeviceCoord x = PolyModelPoint(c.channels, 0.31);
        // The fourth channel is the black that drives the expansion, so it is set apart from the
        // other channels; three-channel cases have no such entry and skip it.
        if (c.channels >= 4) x[3] = c.fourth;
        std::vector<double> y = x.GetCoords();
        std::vector<qvPolynomial> labs = model.GetLabPolynomials();
        if (c.dcs) {
            std::vector<qvPolynomial> dcs = model.GetDCsPolynomials();
            // Every corrected channel is computed from the original x, never from channels already
            // replaced in y. The Lab polynomials then see only y.
            for (uint32_t k = 0; k < c.channels; ++k) y[k] = dcs[k].Evaluate(x.GetCoords());
        }
        qvLabTriple lab;
        EXPECT_TRUE(model.Evaluate(x, lab));
        // L* is untouched by the expansion and must match exactly. a* and b* may have gone through
        // a scaling step, so they are allowed a few units of rounding.
        EXPECT_EQ(lab.L, labs[0].Evaluate(y));
        EXPECT_DOUBLE_EQ(lab.a, labs[1].Evaluate(y) / c.divisor);
        EXPECT_DOUBLE_EQ(lab.b, labs[2].Evaluate(y) / c.divisor);
        // A coordinate of another channel count is refused.
        EXPECT_FALSE(model.Evaluate(qvDeviceCoord(c.channels + 1), lab));
    }
}

// The model forms each monomial from a shorter one and sums several
// polynomials at once; every result equals each polynomial's own evaluation
// bit for bit: full bases with device-value polynomials (4 and 6 channels:
// four sums at a time and the rest), sparse tuples whose shorter monomials
// are no terms, repeated tuples, and inputs outside 0..1, 0 and negative 0.
TEST(qvPolynomialForwardModel, SharedMonomialsGiveEachPolynomialsBits) {
    // (2, 1, 3) is listed twice and both coefficients must count: with seed 90 they are -112.5 and
    // 3, together -109.5. (0, 3, 1) has no shorter tuple such as (0, 3, 0) beside it, so the model
    // must form that monomial without a term for it.
    const auto sparse = [](double seed) {
        qvPolynomial p;
        p.SetTerms({{0, 0, 0}, {2, 1, 3}, {0, 3, 1}, {2, 1, 3}, {1, 0, 0}, {0, 0, 4}},
                   {seed, -1.25 * seed, 0.5, 3.0, -seed / 3.0, 0.1});
        return p;
    };
    struct Case {
        const char* name;
        uint32_t channels;
        bool dcs, sparse;
    };
    const Case cases[] = {{"CMYK with device-value polynomials", 4, true, false},
                          {"six channels with device-value polynomials", 6, true, false},
                          {"sparse and repeated tuples", 3, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expansion factor is 0, so no scaling of a* and b* comes between the model and the
        // bare polynomials.
        qvPolynomialForwardModel model = PolyModelMake(c.channels, c.dcs, 0.0);
        if (c.sparse) model.SetLabPolynomials({sparse(90), sparse(-20), sparse(7)});
        std::vector<qvPolynomial> dcs = model.GetDCsPolynomials();
        // The polynomials are read back only after the sparse ones may have been put in, so that
        // they are the ones the model evaluates.
        std::vector<qvPolynomial> labs = model.GetLabPolynomials();
        size_t wrong = 0;
        for (int i = 0; i < 400; ++i) {
            qvDeviceCoord x = PolyModelPoint(c.channels, 0.0137 * i);
            // Stretches 0..1 to -0.8..1.8. The two zeros below are set after this step, since a
            // zero put in before it would become -0.8.
            for (uint32_t k = 0; k < c.channels; ++k) x[k] = 2.6 * x[k] - 0.8;
            if (i == 0) x[0] = 0.0;
            if (i == 1) x[0] = -0.0;
            std::vector<double> y = x.GetCoords();
            if (c.dcs) {
                for (uint32_t k = 0; k < c.channels; ++k) y[k] = dcs[k].Evaluate(x.GetCoords());
            }
            qvLabTriple lab;
            ASSERT_TRUE(model.Evaluate(x, lab));
            const qvLabTriple own{labs[0].Evaluate(y), labs[1].Evaluate(y), labs[2].Evaluate(y)};
            // Mismatches are counted, so a broken case reports one number instead of up to 400
            // failures.
            wrong += !PolyModelSame(lab, own);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(qvPolynomialForwardModel, MediaWhiteIsTheLighterEnd) {
    // CMYK: paper is lighter than the full overprint; RGB: all-1 is lighter.
    for (uint32_t n : {4u, 3u}) {
        qvPolynomialForwardModel model(n == 4 ? qvDeviceSpace::CMYKSpace : qvDeviceSpace::RGBSpace);
        qvPolynomial l;
        qvPolynomial::Tuple constant(n, 0), first(n, 0);
        first[0] = 1;
        // Only the first channel matters. CMYK gives L* 95 with no ink and 95 - 80 = 15 at full
        // ink; RGB gives 5 at 0 and 5 + 90 = 95 at 1.
        l.SetTerms({constant, first}, {n == 4 ? 95.0 : 5.0, n == 4 ? -80.0 : 90.0});
        qvPolynomial zero;
        zero.SetTerms({constant}, {0.0});
        model.SetLabPolynomials({l, zero, zero});
        // The white is taken from the polynomials, so they have to be set first.
        model.SetMediaWhiteFromModel();
        qvDeviceCoord lighter(n);
        // The commas keep all the assignments under the if; for CMYK the coordinate stays as
        // constructed and stands for bare paper.
        if (n == 3) lighter = PolyModelPoint(3, 0.0), lighter[0] = lighter[1] = lighter[2] = 1.0;
        qvXYZ expected;
        model.EvaluateXYZ(lighter, expected);
        EXPECT_EQ(model.m_MediaWhite.y, expected.y) << n;
    }
}

TEST(qvPolynomialForwardModel, SavesAndLoadsExactly) {
    for (bool dcs : {false, true}) {
        SCOPED_TRACE(dcs ? "with device-value polynomials" : "Lab polynomials only");
        // 1/3 has no finite binary or decimal form, so the factor survives the trip through text
        // only if all its bits are kept.
        qvPolynomialForwardModel model = PolyModelMake(4, dcs, 1.0 / 3.0);
        qvDictionary saved;
        model.Save(saved);
        // 9 is neither of the two expected values, so a getter that fills in nothing is noticed.
        uint16_t uses = 9;
        ASSERT_EQ(saved.GetUInt16("UsesDCsPolynomials", uses), 0);
        EXPECT_EQ(uses, dcs ? 1 : 0);
        const std::vector<uint32_t>* dcTerms = nullptr;
        saved.GetUInt32List("NroTuplesDCsPolynomial", dcTerms);
        EXPECT_EQ(dcTerms->empty(), !dcs);
        const std::string text = DictionaryText(saved);
        qvCountedPointer<qvForwardModel> loaded =
            qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
        qvDictionary again;
        loaded->Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        // The cast to a reference throws if the factory created another kind of model, so this
        // also checks the choice of type.
        EXPECT_EQ(dynamic_cast<qvPolynomialForwardModel&>(*loaded).m_ExpansionFactor, 1.0 / 3.0);
        for (double base : {0.0, 0.2, 0.77}) {
            qvLabTriple a, b;
            model.Evaluate(PolyModelPoint(4, base), a);
            loaded->Evaluate(PolyModelPoint(4, base), b);
            EXPECT_TRUE(PolyModelSame(a, b));
        }
        // The plain double form of the expansion factor is read as well.
        qvDictionary plain = saved;
        // The saved form is removed first, so that the plain double is the only value under this
        // key.
        plain.RemoveItem("ExpansionFactor");
        plain.AddDouble("ExpansionFactor", 2.5, false);
        EXPECT_EQ(qvPolynomialForwardModel(plain).m_ExpansionFactor, 2.5);
    }
}

TEST(qvPolynomialForwardModel, LoadRefusesBadCounts) {
    // The model is saved with device-value polynomials, because the last two cases damage their
    // entries.
    qvPolynomialForwardModel model = PolyModelMake(4, true, 0.0);
    qvDictionary saved;
    model.Save(saved);
    const std::vector<uint32_t>* list = nullptr;
    saved.GetUInt32List("LabPolynomialExponents", list);
    // The lists are copied because the same pointer is used again for the next key, and the cases
    // below need both.
    const std::vector<uint32_t> exponents = *list;
    saved.GetUInt32List("NroTuplesLabPolynomial", list);
    const std::vector<uint32_t> terms = *list;
    const std::vector<double>* coefficients = nullptr;
    saved.GetDoubleList("DCsPolynomialCoefficients", coefficients);
    const std::vector<double> dcCoefficients = *coefficients;

    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> change;
    };
    const Case cases[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }},
        {"wrong id", [](qvDictionary& d) { d.AddUInt32("id", 0x666D6D6Fu); }},
        {"missing key", [](qvDictionary& d) { d.RemoveItem("LabPolynomialCoefficients"); }},
        {"mistyped key", [](qvDictionary& d) {
             d.RemoveItem("UsesDCsPolynomials");
             d.AddUInt32("UsesDCsPolynomials", 1);
         }},
        {"two Lab polynomials", [](qvDictionary& d) { d.AddUInt32("NumLabs", 2); }},
        {"channel count not the space's", [](qvDictionary& d) { d.AddUInt32("NumChannels", 3); }},
        {"unequal term counts", [&](qvDictionary& d) {
             std::vector<uint32_t> t = terms;
             // The counts become 31, 30 and 31, whereas the three Lab polynomials must have
             // equally many terms.
             t[1] -= 1;
             d.AddUInt32List("NroTuplesLabPolynomial", t);
         }},
        {"too many terms for the lists", [&](qvDictionary& d) {
             // Here the counts agree with each other, at 32 each, but the stored lists hold only
             // 31 terms per polynomial.
             d.AddUInt32List("NroTuplesLabPolynomial", {terms[0] + 1, terms[0] + 1, terms[0] + 1});
         }},
        {"short exponent list", [&](qvDictionary& d) {
             d.AddUInt32List("LabPolynomialExponents",
                             std::vector<uint32_t>(exponents.begin(), exponents.end() - 1));
         }},
        {"huge exponent", [&](qvDictionary& d) {
             std::vector<uint32_t> e = exponents;
             // An exponent near the top of the 32-bit range must be refused while loading, before
             // any evaluation could try to use it.
             e[5] = 0xFFFFFFF0u;
             d.AddUInt32List("LabPolynomialExponents", e);
         }},
        {"no term", [](qvDictionary& d) { d.AddUInt32List("NroTuplesLabPolynomial", {0, 0, 0}); }},
        {"missing device-value polynomial", [](qvDictionary& d) {
             // Three counts are given where the four channels need one each.
             d.AddUInt32List("NroTuplesDCsPolynomial", {1, 1, 1});
         }},
        {"short device-value coefficients", [&](qvDictionary& d) {
             d.AddDoubleList("DCsPolynomialCoefficients",
                             std::vector<double>(dcCoefficients.begin(), dcCoefficients.end() - 2), true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case damages a fresh copy, so the error comes from its own change and not from an
        // earlier one.
        qvDictionary broken = saved;
        c.change(broken);
        EXPECT_EQ(Failure([&] { qvPolynomialForwardModel m(broken); }).first, 210000);
    }
}

TEST(qvPolynomialForwardModel, ClonesEvaluateAloneOnThreads) {
    qvPolynomialForwardModel model = PolyModelMake(4, true, 0.0);
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 400; ++i) points.push_back(PolyModelPoint(4, i / 400.0));
    std::vector<qvLabTriple> expected(points.size());
    // The expected colours are computed on one thread before the workers start, and serve as the
    // reference for all four.
    for (size_t i = 0; i < points.size(); ++i) model.Evaluate(points[i], expected[i]);
    std::vector<std::vector<qvLabTriple>> got(4, std::vector<qvLabTriple>(points.size()));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            qvCountedPointer<qvForwardModel> clone = model.Clone();
            for (int pass = 0; pass < 5; ++pass) {
                // Five passes over the same slots lengthen the time the clones run side by side.
                // Each pass overwrites the one before, so the last one is checked.
                for (size_t i = 0; i < points.size(); ++i) clone->Evaluate(points[i], got[w][i]);
            }
        });
    }
    // The results may be read only after every worker has been joined.
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 4; ++w) {
        for (size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(PolyModelSame(got[w][i], expected[i]));
    }
}

TEST(qvPolynomialForwardModel, EvaluateAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    for (bool dcs : {false, true}) {
        qvPolynomialForwardModel model = PolyModelMake(4, dcs, 3.0);
        const qvDeviceCoord x = PolyModelPoint(4, 0.4);
        qvLabTriple lab;
        // One call before counting leaves out anything set up on first use; the 100 calls that
        // follow must not allocate at all, with or without device-value polynomials.
        model.Evaluate(x, lab);
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (int i = 0; i < 100; ++i) model.Evaluate(x, lab);
                  }),
                  0);
    }
}

}  // namespace
