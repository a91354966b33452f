/*
 * Fills the recipe options from a dictionary, one key after another, once the base class has read
 * its own keys. Small helpers fetch or clamp a value, replace what is out of range and send their
 * complaints through one log function. The order matters in two places: the verbose flag is read
 * first because the later information lines depend on it, and the rendering intent is read before
 * the media white because it decides whether that key is needed. The dictionary getters return 0
 * on success.
 */
#include "Separators/qvSpotColorantSelectionSettings.h"

#include <cmath>
#include <string>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr int32_t kSpotLogError = 1;
constexpr int32_t kSpotLogWarning = 2;
constexpr int32_t kSpotLogInfo = 3;

// "[qvKey_<key>] --> <text>".
void SpotSettingsLog(int32_t level, const char* key, const std::string& text) {
    qvLogger::Log(level, std::string("[qvKey_") + key + "] --> " + text);
}

// The switch is on only when the key holds the integer 1.
bool SpotSettingsSwitch(const qvDictionary& dictionary, const char* key) {
    // A failed read leaves the switch off, and so does another integer such as 2 or -1.
    int32_t value = 0;
    return dictionary.GetSInt32(key, value) == 0 && value == 1;
}

// A value clamped into [lo, hi]; NaN counts as out of range and becomes lo.
double SpotSettingsClamp(double value, double lo, double hi, bool& outside) {
    // Written as a negated range test because both comparisons are false for NaN, which then
    // counts as outside. The limits themselves are inside.
    outside = !(value >= lo && value <= hi);
    if (std::isnan(value) || value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

// An unsigned option of the values 0 .. last, default fallback when absent;
// another value is logged (error) and becomes the fallback.
uint32_t SpotSettingsChoice(const qvDictionary& dictionary, const char* key, uint32_t last,
                            uint32_t fallback, const char* complaint) {
    int32_t value = 0;
    if (dictionary.GetSInt32(key, value) != 0) return fallback;
    // One comparison covers both ends: a negative value such as -1 turns into 4294967295 as
    // unsigned and so exceeds last. The log line below still shows the signed number.
    if (static_cast<uint32_t>(value) <= last) return static_cast<uint32_t>(value);
    SpotSettingsLog(kSpotLogError, key, qvFormatString(complaint, value));
    return fallback;
}

// Each value of the list clamped into [lo, hi] and appended to out; a value
// outside gives the warning complaint (with %f). Returns the text of the
// kept values, each in valueFormat, after the prefix.
std::string SpotSettingsClampList(const std::vector<double>& list, double lo, double hi, const char* key,
                                  const char* complaint, const char* prefix, const char* valueFormat,
                                  std::vector<double>& out) {
    // With the range 0 to 0.25, the list {0.1, 0.4} appends 0.1 and 0.25 and logs one warning, for
    // 0.4. Values are replaced, not dropped, so length and order stay those of the input. The list
    // out is not cleared here; the caller does that.
    std::string text = prefix;
    bool outside = false;
    for (double value : list) {
        const double kept = SpotSettingsClamp(value, lo, hi, outside);
        if (outside) SpotSettingsLog(kSpotLogWarning, key, qvFormatString(complaint, value));
        out.push_back(kept);
        text += qvFormatString(valueFormat, kept);
    }
    return text;
}

}  // namespace

qvSpotColorantSelectionSettings::qvSpotColorantSelectionSettings() = default;

qvSpotColorantSelectionSettings::~qvSpotColorantSelectionSettings() = default;

void qvSpotColorantSelectionSettings::Read(const qvDictionary& dictionary) {
    qvColorantSelectionSettings::Read(dictionary);

    int32_t integer = 0;
    // The presence of a readable integer turns logging on, whatever its value, so 0 does too. The
    // number itself is not used.
    verbose = dictionary.GetSInt32("verbose", integer) == 0;

    matchClosestSeedCMYK = SpotSettingsSwitch(dictionary, "RecipeMatchClosestSeedCMYK");
    if (matchClosestSeedCMYK && verbose)
        SpotSettingsLog(kSpotLogInfo, "RecipeMatchClosestSeedCMYK", "{true}");

    // An absent key gives 4. A value outside 3 to 4 is logged and moved to the nearer limit, so 2
    // becomes 3 and 7 becomes 4.
    maxNumColorants = 4;
    if (dictionary.GetSInt32("RecipeMaxNumColorants", integer) == 0) {
        if (integer > 4 || integer < 3)
            SpotSettingsLog(kSpotLogError, "RecipeMaxNumColorants", "must be either 3 or 4");
        maxNumColorants = integer > 4 ? 4 : integer < 3 ? 3 : integer;
    }
    if (verbose) SpotSettingsLog(kSpotLogInfo, "RecipeMaxNumColorants", qvFormatString("{%d}", maxNumColorants));

    // The getters hand out a pointer to a list that this method does not own; values are copied
    // out of it.
    const std::vector<double>* list = nullptr;
    bool outside = false;
    minimumDotPercentages.clear();
    if (dictionary.GetDoubleList("RecipeMinimumDotPercentage", list) == 0 && list != nullptr) {
        const std::string text = SpotSettingsClampList(
            *list, 0.0, 0.25, "RecipeMinimumDotPercentage",
            "{RecipeMinimumDotPercentage must be in range 0 to 0.25 not %f}", "vd_RecipeMinimumDotPercentage = ",
            " %6.3f ", minimumDotPercentages);
        if (verbose) SpotSettingsLog(kSpotLogInfo, "RecipeMinimumDotPercentage", "{" + text + "}");
    }

    distanceMeasureWeights.clear();
    // Reset so that the pointer of the previous key cannot be taken for this one. The else branch
    // reads a non-null pointer as a list of the wrong length and warns; with a null pointer the
    // defaults are taken without a warning.
    list = nullptr;
    if (dictionary.GetDoubleList("DistanceMeasureWeights", list) == 0 && list != nullptr && list->size() == 3) {
        const std::string text = SpotSettingsClampList(
            *list, 0.0, 30.0, "DistanceMeasureWeights", "{DistanceMeasureWeights must be in range 0 to 30.0 not %f}",
            "m_vd_DistanceMeasureWeights = ", " %6.3f ", distanceMeasureWeights);
        if (verbose) SpotSettingsLog(kSpotLogInfo, "DistanceMeasureWeights", "{" + text + "}");
    } else {
        // After this block there are exactly three weights, either the clamped input or these
        // defaults, so a reader may index 0 to 2.
        distanceMeasureWeights = {2.0, 1.0, 1.5};
        if (list != nullptr)
            SpotSettingsLog(kSpotLogWarning, "DistanceMeasureWeights",
                            "{m_vd_DistanceMeasureWeights = default 2.0, 1.0, 1.5, due to incorrect number submitted}");
    }

    if (verbose) {
        // These four values are inherited and not read in this method; they are logged as the base
        // class left them.
        SpotSettingsLog(kSpotLogInfo, "TAC", qvFormatString("{%f}", TAC));
        SpotSettingsLog(kSpotLogInfo, "BlackMax", qvFormatString("{%f}", BlackMax));
        SpotSettingsLog(kSpotLogInfo, "BlackStart", qvFormatString("{%f}", BlackStart));
        SpotSettingsLog(kSpotLogInfo, "BlackStrength", qvFormatString("{%f}", BlackStrength));
    }

    excludedChannels.clear();
    const std::vector<int32_t>* integers = nullptr;
    if (dictionary.GetSInt32List("ExcludedChannelList", integers) == 0 && integers != nullptr) {
        // A copy, so the settings do not depend on the dictionary once reading is done.
        excludedChannels = *integers;
        if (verbose) {
            std::string text;
            for (int32_t value : excludedChannels) text += qvFormatString(" %d ", value);
            SpotSettingsLog(kSpotLogInfo, "ExcludedChannelList", "{" + text + "}");
        }
    }

    // Clamping keeps each value at its position in the list: {-0.2, 0.5, 1.3} becomes {0, 0.5, 1}.
    // An absent key leaves the list empty.
    fixedChannelValues.clear();
    list = nullptr;
    if (dictionary.GetDoubleList("FixedChannelList", list) == 0 && list != nullptr) {
        const std::string text =
            SpotSettingsClampList(*list, 0.0, 1.0, "FixedChannelList",
                                  "{FixedValue coords must be in range 0 to 1.0 not %f}", "", " %7.4f ", fixedChannelValues);
        if (verbose) SpotSettingsLog(kSpotLogInfo, "FixedChannelList", "{" + text + "}");
    }

    // A value such as 4 is logged and becomes 1, which also makes the media white below required.
    renderingIntent = SpotSettingsChoice(
        dictionary, "RenderingIntent", 3, 1,
        "{RenderingIntent must be Perceptual=0, RelativeColorimetric=1 (default), Saturation=2, "
        "AbsoluteColorimetric=3 not %d}");
    if (verbose) SpotSettingsLog(kSpotLogInfo, "RenderingIntent", qvFormatString("{%d}", static_cast<int32_t>(renderingIntent)));

    gamutTechnique = SpotSettingsChoice(dictionary, "RecipeGamutTechnique", 3, 1,
                                        "{ must be 0 = No Gamut Mapping 1 = Gamut Mapped (default) not %d}");
    if (verbose) SpotSettingsLog(kSpotLogInfo, "RecipeGamutTechnique", qvFormatString("{%d}", static_cast<int32_t>(gamutTechnique)));

    // This white stays in place for intent 3, for an absent key and for a list that does not hold
    // three values.
    mediaWhitePoint[0] = 100.0;
    mediaWhitePoint[1] = 0.0;
    mediaWhitePoint[2] = 0.0;
    if (renderingIntent != 3) {
        list = nullptr;
        if (dictionary.GetDoubleList("SpotValuesMediaWhitePoint", list) != 0 || list == nullptr) {
            // Only an absent list sets the flag. One of the wrong length is logged and leaves both
            // the flag and the default white as they were.
            mediaWhitePointMissing = true;
            SpotSettingsLog(kSpotLogError, "SpotValuesMediaWhitePoint",
                            "{Relative (Perceptual,Saturation) Colorimetric mapping requires media white point "
                            "for the spot color values}");
        } else if (list->size() == 3) {
            // L* is limited to 0 to 100 and a* and b* to -128 to 128, so {104, -1, 3} is stored as
            // {100, -1, 3}.
            mediaWhitePoint[0] = SpotSettingsClamp((*list)[0], 0.0, 100.0, outside);
            mediaWhitePoint[1] = SpotSettingsClamp((*list)[1], -128.0, 128.0, outside);
            mediaWhitePoint[2] = SpotSettingsClamp((*list)[2], -128.0, 128.0, outside);
        } else {
            SpotSettingsLog(kSpotLogError, "SpotValuesMediaWhitePoint", "{media white point array must have 3 doubles}");
        }
    }
    if (verbose)
        SpotSettingsLog(kSpotLogInfo, "SpotValuesMediaWhitePoint",
                        qvFormatString("{%5.2f %5.2f %5.2f}", mediaWhitePoint[0], mediaWhitePoint[1],
                                       mediaWhitePoint[2]));

    subGamutList = SpotSettingsChoice(dictionary, "SpecifySubGamutList", 7, 0,
                                      "{ must be an integer 0 ... 7 not %d}");
    if (verbose) SpotSettingsLog(kSpotLogInfo, "SpecifySubGamutList", qvFormatString("{%d}", static_cast<int32_t>(subGamutList)));

    // Each row binds a key to a member by reference, so the loop writes straight into this object.
    // A further switch needs only one more row.
    struct Switch {
        const char* key;
        bool& member;
    } switches[] = {
        {"NoOpposingColors", noOpposingColors},   {"PreferKSolutions", preferKSolutions},
        {"NumSecondaryAllow1", numSecondaryAllow1}, {"KBSameScreenAngle", kbSameScreenAngle},
        {"CMYLast", cmyLast},                     {"CMYKCombinationsFirst", cmykCombinationsFirst},
    };
    for (Switch& s : switches) {
        // Assigned on each pass, also for an absent key, so a switch left on by an earlier Read
        // goes off again.
        s.member = SpotSettingsSwitch(dictionary, s.key);
        if (s.member && verbose) SpotSettingsLog(kSpotLogInfo, s.key, "{true}");
    }
}
