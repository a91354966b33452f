// The separation options of a CMYK or N-colour separation: the black-generation
// strategy and its shape, the ink limits, the colorant constraints to switch
// on and the restricted gamut surface. A plain value object: every holder keeps
// its own copy, reads the caller's option dictionary into it and writes it
// back into build information.
#pragma once

#include <cstdint>
#include <vector>

#include "System/qvCountedPointer.h"

class qvDictionary;

class qvColorantSelectionSettings {
public:
    // The value of a constraint option that was never given.
    static constexpr int32_t kOptionNotGiven = 999;

    qvColorantSelectionSettings();
    // The defaults, then Read.
    explicit qvColorantSelectionSettings(const qvDictionary& dictionary);
    // Copies every value but not the restricted-gamut options: the copy holds none.
    qvColorantSelectionSettings(const qvColorantSelectionSettings& other);
    // Copies the same values as the copy constructor; the target keeps its own
    // restricted-gamut options.
    qvColorantSelectionSettings& operator=(const qvColorantSelectionSettings& other);
    virtual ~qvColorantSelectionSettings();

    // Reads the keys the dictionary gives; a missing key, an item of another
    // kind or a value outside the accepted set leaves the member as it was,
    // numbers are clamped to their ranges. Throws nothing of its own.
    void Read(const qvDictionary& dictionary);
    // Adds the keys the strategy uses, doubles as plain (text) items.
    void Write(qvDictionary& dictionary) const;

    double TAC = 7.0;
    double BlackMax = 1.0;
    double BlackStart = 0.0;
    double BlackStrength = 0.8;
    double BlackWidth = 0.75;
    // Negative: the black curve has no bend (held as -1.0).
    double BendPosition = -1.0;
    double NeutralThreshold = 1.0;
    // Per-channel maxima in device channel order; empty: no limits.
    std::vector<double> ChannelLimits;
    bool RestrictedGamutSurface = false;
    // A copy of the whole dictionary RestrictedGamutSurface was read from.
    qvCountedPointer<qvDictionary> RestrictedGamutOptions;
    // 0 colorimetric GCR, 1 maintain K, 2 ink saver.
    int32_t BlackGenType = 0;
    // Constraint options: 999 not given, 0 off, 1 on, 2 on with the strict flag.
    int32_t PureBlack = kOptionNotGiven;
    int32_t PureChromatic = kOptionNotGiven;
    int32_t PureRichChromatic = kOptionNotGiven;
    int32_t NoAddBlack = kOptionNotGiven;
    int32_t PureYellow = kOptionNotGiven;
    // Only 999, 0 or 2: a dictionary value 1 is stored as 2.
    int32_t MaintainBlack100 = kOptionNotGiven;
    int32_t PureBlackNeutral = kOptionNotGiven;

private:
    void CopyValues(const qvColorantSelectionSettings& other);
};
