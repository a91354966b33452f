// The adjustments that shape the perceptual rendering of a profile or device
// link: a tone-adjust method, brightness, contrast, saturation and three colour
// balances. A plain value object read from and written to option dictionaries.
#pragma once

#include <cstdint>

class qvDictionary;

class qvPerceptualSettings {
public:
    qvPerceptualSettings() = default;
    // The defaults, then Read.
    explicit qvPerceptualSettings(const qvDictionary& dictionary);
    qvPerceptualSettings(const qvPerceptualSettings& other) = default;
    qvPerceptualSettings& operator=(const qvPerceptualSettings& other) = default;
    virtual ~qvPerceptualSettings();

    // Reads the keys the dictionary gives; others keep their values. Numbers
    // are clamped to their ranges; a tone-adjust method other than 0 or 1 is 0.
    void Read(const qvDictionary& dictionary);
    // Adds all seven keys, the doubles as plain (text) items.
    void Write(qvDictionary& dictionary) const;

    int32_t ToneAdjustMethod = 0;
    double Brightness = 0.0;          // -1.0..3.0
    double Contrast = 0.0;            // -1.0..2.0
    double Saturation = 0.0;          // -1.0..1.0
    double YellowGreenBalance = 0.0;  // -1.0..1.0
    double RedYellowBalance = 0.0;    // -1.0..1.0
    double CyanMagentaBalance = 0.0;  // -1.0..1.0
};
