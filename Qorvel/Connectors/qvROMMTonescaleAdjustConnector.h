// Tone-scale adjustment in linear ROMM RGB: the reference tone curve is
// undone to scene values, scaled (brightness) and reapplied with another
// gamma (contrast), with an optional saturation step before or after; works
// between a black-point and a white-point lightness and can run inverted.
#pragma once

#include "Connectors/qvConnector.h"

class qvROMMTonescaleAdjustConnector : public qvConnector {
public:
    // "cnta"
    static constexpr uint32_t kClassCode = 0x636E7461u;
    static constexpr uint32_t kVersion = 1;

    qvROMMTonescaleAdjustConnector();
    qvROMMTonescaleAdjustConnector(const qvROMMTonescaleAdjustConnector& other);
    ~qvROMMTonescaleAdjustConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // White above 100 (or not a number) or black at or above white:
    // qvArgumentInvalidException, nothing changes; a black below 0 (or not a
    // number) raises after the white is stored, unless that white would not
    // lie above the black point held.
    void SetWhiteAndBlackPoint(const double& whiteL, const double& blackL);
    void SetContrastBoost(const double& boost);    // -1..2
    void SetBrightnessBoost(const double& boost);  // -1..3
    void SetSaturationBoost(const double& boost);  // -1..1, stored divided by 5
    void SetSatBeforeTone(const bool& flag) { satBeforeTone = flag; }
    void SetIsInverse(const bool& flag) { isInverse = flag; }
    // True.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Refuses (qvFileFormatException, nothing stored) a number outside its
    // setter's range ("SatBoost", stored as applied, -1..1) and a white point
    // not above the black point.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // The saturation value that undoes s.
    static double InverseSaturation(double s);
    // The 14-bit saturation step on an RGB triple (each 0..1).
    static void AdjustSaturation(double rgb[3], double value);

    double whiteL = 100.0;
    double blackL = 0.0;
    double contrastBoost = 0.0;
    double brightnessBoost = 0.0;
    double saturationValue = 0.0;
    double inverseSaturationValue = 0.0;
    bool satBeforeTone = true;
    bool isInverse = false;
};
