// The options of a spot-colour recipe search on top of the separation
// settings: how many colorants a recipe may combine, minimum dots, fixed and
// excluded channels, the colour-difference weights, the rendering intent and
// gamut technique, the media white of the spot values and the preference
// switches. Reading reports each bad value through the engine log (errors
// and warnings always; one information line per option with "verbose").
#pragma once

#include <cstdint>
#include <vector>

#include "Separators/qvColorantSelectionSettings.h"

class qvDictionary;

class qvSpotColorantSelectionSettings : public qvColorantSelectionSettings {
public:
    qvSpotColorantSelectionSettings();
    ~qvSpotColorantSelectionSettings() override;

    // The separation settings' keys first, then the recipe keys. Everything
    // but mediaWhitePointMissing is reset before it is read, so an absent key
    // gives its default. Never fails on a bad value: it is replaced and logged.
    void Read(const qvDictionary& dictionary);

    // Set when a relative intent needs "SpotValuesMediaWhitePoint" and it is
    // absent; never cleared by reading.
    bool mediaWhitePointMissing = false;
    bool verbose = false;
    bool matchClosestSeedCMYK = false;
    bool noOpposingColors = false;
    bool numSecondaryAllow1 = false;
    bool preferKSolutions = false;
    bool kbSameScreenAngle = false;
    bool cmyLast = false;
    bool cmykCombinationsFirst = false;
    int32_t maxNumColorants = 0;
    std::vector<double> minimumDotPercentages;
    std::vector<double> distanceMeasureWeights;
    std::vector<int32_t> excludedChannels;
    std::vector<double> fixedChannelValues;
    // 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute.
    uint32_t renderingIntent = 1;
    uint32_t gamutTechnique = 1;
    uint32_t subGamutList = 0;
    // L*, a*, b*.
    double mediaWhitePoint[3] = {0.0, 0.0, 0.0};
};
