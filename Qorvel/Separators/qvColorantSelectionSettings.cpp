/*
 * Moves separation options between a dictionary and a value object. Read takes items over one at a
 * time, so a bad item costs only its own member, and some keys count only under certain
 * strategies. Write applies its own conditions on the strategy and turns the stored 2 of the
 * strict options back into the dictionary's 1. Both copy operations go through CopyValues.
 */
#include "Separators/qvColorantSelectionSettings.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvDictionary.h"

namespace {

// NaN fails both comparisons and would come back unchanged, which is why the callers test for it
// first.
double ColorantSettingsClamp(double value, double lo, double hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

// A double item of the key, clamped into the member; a missing key, another
// kind of item or a value that is no number leaves the member.
void ColorantSettingsReadClamped(const qvDictionary& dictionary, const char* key, double lo,
                                 double hi, double& member) {
    double value = 0.0;
    if (dictionary.GetDouble(key, value) == 0 && !std::isnan(value))
        member = ColorantSettingsClamp(value, lo, hi);
}

// The not-given marker 999 is outside this set, so a dictionary cannot reset an option to it.
bool ColorantSettingsIsOption(int32_t value) { return value == 0 || value == 1 || value == 2; }

}  // namespace

qvColorantSelectionSettings::qvColorantSelectionSettings() = default;

qvColorantSelectionSettings::qvColorantSelectionSettings(const qvDictionary& dictionary) {
    Read(dictionary);
}

qvColorantSelectionSettings::qvColorantSelectionSettings(const qvColorantSelectionSettings& other) {
    CopyValues(other);
}

qvColorantSelectionSettings& qvColorantSelectionSettings::operator=(
    const qvColorantSelectionSettings& other) {
    if (this != &other) CopyValues(other);
    return *this;
}

qvColorantSelectionSettings::~qvColorantSelectionSettings() = default;

// Copying is written out by hand, so a new member has to be added here or copies will keep their
// old or default value for it.
void qvColorantSelectionSettings::CopyValues(const qvColorantSelectionSettings& other) {
    ChannelLimits = other.ChannelLimits;
    TAC = other.TAC;
    BlackMax = other.BlackMax;
    BlackStart = other.BlackStart;
    BlackStrength = other.BlackStrength;
    BlackWidth = other.BlackWidth;
    BendPosition = other.BendPosition;
    NeutralThreshold = other.NeutralThreshold;
    RestrictedGamutSurface = other.RestrictedGamutSurface;
    BlackGenType = other.BlackGenType;
    PureBlack = other.PureBlack;
    PureChromatic = other.PureChromatic;
    PureRichChromatic = other.PureRichChromatic;
    NoAddBlack = other.NoAddBlack;
    PureYellow = other.PureYellow;
    MaintainBlack100 = other.MaintainBlack100;
    PureBlackNeutral = other.PureBlackNeutral;
}

void qvColorantSelectionSettings::Read(const qvDictionary& dictionary) {
    int32_t option = 0;
    double value = 0.0;

    // Read first, because the strategy held after this line decides which later keys are looked
    // at. The getters report success with 0, and option is used only after such a success.
    if (dictionary.GetSInt32("BlackGenType", option) == 0 && ColorantSettingsIsOption(option))
        BlackGenType = option;
    ColorantSettingsReadClamped(dictionary, "TAC", 0.5, 7.0, TAC);
    ColorantSettingsReadClamped(dictionary, "BlackMax", 0.3, 1.0, BlackMax);
    ColorantSettingsReadClamped(dictionary, "BlackStart", 0.0, 0.6, BlackStart);
    ColorantSettingsReadClamped(dictionary, "BlackStrength", 0.0, 1.0, BlackStrength);
    ColorantSettingsReadClamped(dictionary, "BlackWidth", 0.0, 1.0, BlackWidth);
    if (dictionary.GetDouble("BendPosition", value) == 0 && !std::isnan(value))
        BendPosition = value < 0.0 ? -1.0 : ColorantSettingsClamp(value, 0.5, 1.0);

    if (dictionary.GetSInt32("PureBlack", option) == 0 && ColorantSettingsIsOption(option))
        PureBlack = option;
    // Tests the member, not the key: a strategy set before this call counts when the dictionary
    // gives none.
    const bool maintainOrSaver = BlackGenType == 1 || BlackGenType == 2;
    if (maintainOrSaver) {
        if (dictionary.GetSInt32("PureChromatic", option) == 0 && ColorantSettingsIsOption(option))
            PureChromatic = option;
        if (dictionary.GetSInt32("PureRichChromatic", option) == 0 &&
            ColorantSettingsIsOption(option))
            PureRichChromatic = option;
    }
    if (BlackGenType == 1 && dictionary.GetSInt32("NoAddBlack", option) == 0 &&
        ColorantSettingsIsOption(option))
        NoAddBlack = option;
    if (maintainOrSaver) {
        if (dictionary.GetSInt32("PureYellow", option) == 0 && ColorantSettingsIsOption(option))
            PureYellow = option;
        // The dictionary speaks 0 or 1 here. A 2 is the internal form and is turned down.
        if (dictionary.GetSInt32("MaintainBlack100", option) == 0 && (option == 0 || option == 1))
            MaintainBlack100 = option == 1 ? 2 : 0;
    }
    if (dictionary.GetSInt32("PureBlackNeutral", option) == 0 && (option == 0 || option == 1))
        PureBlackNeutral = option == 1 ? 2 : 0;
    ColorantSettingsReadClamped(dictionary, "NeutralThreshold", 0.3, 5.0, NeutralThreshold);

    const std::vector<double>* limits = nullptr;
    // One NaN rejects the whole list, leaving the earlier limits in place.
    if (dictionary.GetDoubleList("ChannelLimits", limits) == 0 && limits != nullptr &&
        std::none_of(limits->begin(), limits->end(), [](double v) { return std::isnan(v); })) {
        std::vector<double> clamped(*limits);
        for (double& limit : clamped) limit = ColorantSettingsClamp(limit, 0.0, 1.0);
        // The fourth limit may not exceed BlackMax, which has to be read before this point. With
        // BlackMax 0.6, the list 1.2, 0.9, 0.8, 0.95 is stored as 1.0, 0.9, 0.8, 0.6.
        if (clamped.size() >= 4) clamped[3] = std::min(clamped[3], BlackMax);
        ChannelLimits.swap(clamped);
    }

    if (dictionary.GetSInt32("RestrictedGamutSurface", option) == 0) {
        RestrictedGamutSurface = option == 1;
        // The copy is taken whenever the key is readable, also when its value switches the surface
        // off.
        RestrictedGamutOptions = qvCountedPointer<qvDictionary>(dictionary.Clone());
    }
}

void qvColorantSelectionSettings::Write(qvDictionary& dictionary) const {
    dictionary.AddSInt32("BlackGenType", BlackGenType);
    dictionary.AddDouble("TAC", TAC, false);
    dictionary.AddDouble("BlackMax", BlackMax, false);
    if (BlackGenType == 0 || BlackGenType == 2) {
        dictionary.AddDouble("BlackStart", BlackStart, false);
        dictionary.AddDouble("BlackStrength", BlackStrength, false);
    }
    if (BlackGenType == 0) {
        dictionary.AddDouble("BlackWidth", BlackWidth, false);
        // A missing key stands for no bend: read into a fresh object, it leaves the default -1.0.
        if (BendPosition >= 0.0) dictionary.AddDouble("BendPosition", BendPosition, false);
    }
    const std::pair<const char*, int32_t> options[] = {
        {"PureBlack", PureBlack},   {"PureChromatic", PureChromatic},
        {"PureRichChromatic", PureRichChromatic}, {"NoAddBlack", NoAddBlack},
        {"PureYellow", PureYellow}};
    for (const auto& [key, member] : options)
        if (member != kOptionNotGiven) dictionary.AddSInt32(key, member);
    if (MaintainBlack100 != kOptionNotGiven)
        dictionary.AddSInt32("MaintainBlack100", MaintainBlack100 == 2 ? 1 : 0);
    if (BlackGenType == 0 && PureBlackNeutral != kOptionNotGiven) {
        dictionary.AddSInt32("PureBlackNeutral", PureBlackNeutral == 2 ? 1 : 0);
        if (PureBlackNeutral == 2) dictionary.AddDouble("NeutralThreshold", NeutralThreshold, false);
    }
    dictionary.AddSInt32("RestrictedGamutSurface", RestrictedGamutSurface ? 1 : 0);
    // Limits that are all 1.0 restrict nothing and are left out. The empty test comes first
    // because min_element of an empty list has no element to read.
    if (!ChannelLimits.empty() &&
        *std::min_element(ChannelLimits.begin(), ChannelLimits.end()) < 1.0)
        dictionary.AddDoubleList("ChannelLimits", ChannelLimits, false);
}
