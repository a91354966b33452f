// Tristimulus values and the engine-wide D50 white.
#pragma once

class qvDictionary;

class qvXYZ {
public:
    constexpr qvXYZ() = default;
    constexpr qvXYZ(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    // Reads "x", "y" and "z" (either double kind); a missing or mistyped
    // component throws qvFileFormatException "qvXYZ dictionary malformed".
    void Load(const qvDictionary& dictionary);
    // Adds "x", "y" and "z" as binary doubles.
    void Save(qvDictionary& dictionary) const;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// 100 times the ICC D50 illuminant as an ICC profile holds it (s15Fixed16).
inline constexpr qvXYZ qvD50White(96.4202880859375, 100.0, 82.49053955078125);
