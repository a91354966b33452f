/*
 * Covers splitting text at delimiter characters and reading lists of numbers. Tokenizing appends
 * to the caller's vector, whereas the number list replaces what was there; the tests start with
 * filled vectors to show the difference. A run of delimiters separates once, and delimiters at
 * either end produce no empty tokens.
 */
#include "Utilities/qvStringTokens.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

TEST(qvTokenize, SplitsAtDelimiterRuns) {
    const struct {
        std::string text;
        std::string delimiters;
        Strings tokens;
    } cases[] = {
        {"", " ", {}},
        {"   \t ", " \t", {}},
        {"  0.1  0.25 3e2 ", " ", {"0.1", "0.25", "3e2"}},
        {"cc:Name", " :\r\t", {"cc", "Name"}},
        {"1 :2", " :\r\t", {"1", "2"}},
        {"whole text", "", {"whole text"}},
        {"a,b", std::string(",\0b", 3), {"a", "b"}},  // used up to the zero byte
        {"0   libfoo.so 0x00ab _Z3foov + 12", " \t",
         {"0", "libfoo.so", "0x00ab", "_Z3foov", "+", "12"}},
    };
    for (const auto& c : cases) {
        // The two entries must survive, and the returned count covers the added tokens alone.
        Strings tokens{"kept1", "kept2"};
        EXPECT_EQ(qvTokenize(c.text, tokens, c.delimiters), static_cast<int32_t>(c.tokens.size()))
            << c.text;
        Strings expected{"kept1", "kept2"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(tokens, expected) << c.text;
    }
}

TEST(qvNextToken, StaysAtTheEndOnceDone) {
    for (const std::string text : {"a b", "a b  "}) {
        // The caller carries both positions from call to call and starts them at 0.
        size_t start = 0, end = 0;
        EXPECT_EQ(qvNextToken(text, " ", start, end), "a");
        EXPECT_EQ(qvNextToken(text, " ", start, end), "b");
        // An empty token signals the end. Asking again must not move the positions, whether the
        // text ends in a token or in delimiters.
        for (int i = 0; i < 2; ++i) {
            const size_t s = start, e = end;
            EXPECT_EQ(qvNextToken(text, " ", start, end), "");
            EXPECT_EQ(start, s);
            EXPECT_EQ(end, e);
        }
    }
}

TEST(qvParseDoubleList, ReadsLeadingNumbers) {
    std::vector<double> values{9.0};
    EXPECT_EQ(qvParseDoubleList("  0.1  0.25 3e2 ", values, " "), 3);
    EXPECT_EQ(values, (std::vector<double>{0.1, 0.25, 300.0}));
    // A token that is no number still takes a place, as 0, so "abc" cannot be told from a real
    // zero. Trailing letters are ignored: "1.5x" gives 1.5.
    EXPECT_EQ(qvParseDoubleList("abc 1.5x -2", values, " "), 3);
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.5, -2.0}));
    EXPECT_EQ(qvParseDoubleList(" ", values, " "), 0);
    EXPECT_TRUE(values.empty());
}

TEST(qvParseDoubleList, IgnoresTheHostLocale) {
    // setlocale returns a pointer to storage that later calls may overwrite, so the name is
    // copied.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    std::vector<double> values;
    qvParseDoubleList("0.5 1,5", values, " ");
    // Restored before any check, so neither a skip nor a failure leaves the locale changed for
    // later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Without a decimal-comma locale the result would prove nothing. With one, a locale-aware
    // reader would turn "1,5" into 1.5 instead of 1.
    if (!switched) GTEST_SKIP() << "no decimal-comma locale installed";
    EXPECT_EQ(values, (std::vector<double>{0.5, 1.0}));
}
