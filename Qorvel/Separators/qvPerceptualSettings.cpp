/*
 * Moves perceptual rendering options between an option dictionary and a plain settings object.
 * Read passes the doubles through one helper that looks up the key, rejects unusable values and
 * clamps the rest to the range given at the call; the method number is handled separately. Write
 * uses the same key names, so written settings can be read back.
 */
#include "Separators/qvPerceptualSettings.h"

#include <cmath>

#include "Utilities/qvDictionary.h"

namespace {

// A double item of the key clamped into the member; a missing key, another
// kind of item or a value that is no number leaves the member.
void PerceptualSettingsRead(const qvDictionary& dictionary, const char* key, double lo, double hi,
                            double& member) {
    double value = 0.0;
    // The NaN test has to come before the clamp: both comparisons below are false for NaN, so it
    // would otherwise be stored unchanged.
    if (dictionary.GetDouble(key, value) != 0 || std::isnan(value)) return;
    // For Brightness, 5.0 is stored as 3.0 and -2.0 as -1.0.
    member = value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace

qvPerceptualSettings::qvPerceptualSettings(const qvDictionary& dictionary) { Read(dictionary); }

qvPerceptualSettings::~qvPerceptualSettings() = default;

void qvPerceptualSettings::Read(const qvDictionary& dictionary) {
    int32_t method = 0;
    if (dictionary.GetSInt32("ToneAdjustMethod", method) == 0)
        ToneAdjustMethod = method == 1 ? 1 : 0;
    PerceptualSettingsRead(dictionary, "Brightness", -1.0, 3.0, Brightness);
    PerceptualSettingsRead(dictionary, "Contrast", -1.0, 2.0, Contrast);
    PerceptualSettingsRead(dictionary, "Saturation", -1.0, 1.0, Saturation);
    PerceptualSettingsRead(dictionary, "YellowGreenBalance", -1.0, 1.0, YellowGreenBalance);
    PerceptualSettingsRead(dictionary, "RedYellowBalance", -1.0, 1.0, RedYellowBalance);
    PerceptualSettingsRead(dictionary, "CyanMagentaBalance", -1.0, 1.0, CyanMagentaBalance);
}

void qvPerceptualSettings::Write(qvDictionary& dictionary) const {
    dictionary.AddSInt32("ToneAdjustMethod", ToneAdjustMethod);
    dictionary.AddDouble("Brightness", Brightness, false);
    dictionary.AddDouble("Contrast", Contrast, false);
    dictionary.AddDouble("Saturation", Saturation, false);
    dictionary.AddDouble("YellowGreenBalance", YellowGreenBalance, false);
    dictionary.AddDouble("RedYellowBalance", RedYellowBalance, false);
    dictionary.AddDouble("CyanMagentaBalance", CyanMagentaBalance, false);
}
