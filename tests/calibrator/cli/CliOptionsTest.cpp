// The values `settings set` takes, against the values the system settings
// file holds: one rule, whichever element of the file holds a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "SLNumberText.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "qvpPlist.h"

namespace {

// A key's value as the file holds it in element, read as every reader of the
// file reads it.
std::optional<double> ReadAs(const char* key, const std::string& element, const std::string& text) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                            std::string(key) + "</key><" + element + ">" + text + "</" + element +
                            "></dict></plist>\n";
    qvpPlist settings;
    std::string error;
    EXPECT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), settings, &error))
        << key << " <" << element << ">" << text << ": " << error;
    return SLXSystemSettingNumber(key, settings.Find(key));
}

std::string Shown(const std::optional<double>& v) {
    if (!v) return "no setting";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", *v);
    return text;
}

}  // namespace

// A sweep of values a person may type into either place: each is read alike
// from a <string>, an <integer> and a <real>; a value `settings set` takes
// is a setting of the file, and what it writes reads back as that value; a
// setting of the file that `settings set` can keep is one it takes.
TEST(CliSettingValue, SetAndEveryElementOfTheFileAgreeValueForValue) {
    const std::vector<std::string> signs = {"", "+", "-", "+-"};
    const std::vector<std::string> leads = {"", " ", "0"};
    const std::vector<std::string> bodies = {
        "0",    "1",   "2",     "3",      "7",     "9",       "10",     "14",     "15",     "120",   "160",
        "10000", "10001", "0.5", "1.5",  "2.0",   "2.",      "120.5",  ".5",     "1e1",    "1e+1",  "20e-1",
        "1E2",  "1e-7", "0.0000004", "0x0C", "0x10", "abc", "nan", "inf", "1,5", "", "1e400", "9999999999", "7 days",
        "1 1"};
    const std::vector<std::string> tails = {"", " ", "\n", " cd", ".0", "e0", ",5"};
    const struct {
        const char* key;  // of the file
        const char* set;  // its `settings set` key when that takes a number
    } keys[] = {{"TargetY", "target-luminance"}, {"lifeSpan", "lifespan"}, {"LuminosityMode", nullptr},
                {"measurementDevice", nullptr},  {"lightSource", nullptr},  {"colorTarget", nullptr},
                {"systemCheckSource", nullptr}};
    size_t values = 0, settings = 0;
    for (const auto& k : keys) {
        for (const std::string& sign : signs)
            for (const std::string& lead : leads)
                for (const std::string& body : bodies)
                    for (const std::string& tail : tails) {
                        const std::string text = sign + lead + body + tail;
                        SCOPED_TRACE(std::string(k.key) + " \"" + text + "\"");
                        ++values;
                        const std::optional<double> asString = ReadAs(k.key, "string", text);
                        const std::optional<double> asInteger = ReadAs(k.key, "integer", text);
                        const std::optional<double> asReal = ReadAs(k.key, "real", text);
                        ASSERT_EQ(Shown(asInteger), Shown(asString));
                        ASSERT_EQ(Shown(asReal), Shown(asString));
                        if (asString) ++settings;
                        if (!k.set) continue;
                        std::string error;
                        const bool taken = CliSettingValue(k.set, text, error);
                        // What `settings set` writes for the value it takes.
                        std::optional<double> written;
                        if (taken) {
                            ASSERT_TRUE(asString) << "taken by settings set, no setting of the file";
                            const std::optional<double> number = CliSettingNumber(k.set, text);
                            ASSERT_TRUE(number);
                            written = ReadAs(k.key, "string",
                                             std::string(k.key) == "TargetY" ? SLFormatFixed(*number)
                                                                             : SLFormatInt(static_cast<long long>(*number)));
                            ASSERT_EQ(Shown(written), Shown(asString)) << "settings set writes what reads back otherwise";
                        } else if (asString && *asString > 0) {
                            // A target is set with the fixed mode, more than 0;
                            // one the file's six decimals cannot keep is refused.
                            const bool kept = std::string(k.key) != "TargetY" ||
                                              SLDoubleValue(SLFormatFixed(*asString)) == *asString;
                            ASSERT_FALSE(kept) << "a setting of the file that settings set refuses: " << error;
                            ASSERT_FALSE(error.empty());
                        }
                    }
    }
    EXPECT_GT(settings, 1000u) << "of " << values;
}
