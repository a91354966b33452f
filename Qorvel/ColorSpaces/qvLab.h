// CIELab values: the plain Lab triple, its polar form and the lazily
// converting Lab colour.
#pragma once

#include <vector>

// L*, a*, b*: the Lab side of every conversion of the engine.
struct qvLabTriple {
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// Lightness, chroma and hue angle in radians.
class qvLCh {
public:
    constexpr qvLCh() = default;
    explicit constexpr qvLCh(double all) : lightness(all), chroma(all), hue(all) {}
    constexpr qvLCh(double l, double c, double h) : lightness(l), chroma(c), hue(h) {}
    explicit qvLCh(const double values[3]);
    // The first three values of the list; missing ones stay 0.
    explicit qvLCh(const std::vector<double>& values);
    ~qvLCh() {}

    // Wraps the hue into [0, 2 pi).
    void NormalizeHue();

    double lightness = 0.0;
    double chroma = 0.0;
    double hue = 0.0;
};

// A Lab colour that keeps its polar form and recomputes whichever form is
// stale when it is read. Reading writes into the object.
class qvLab {
public:
    qvLab() = default;
    explicit qvLab(const qvLabTriple& lab);
    explicit qvLab(const qvLCh& lch);

    qvLab& SetLab(const qvLabTriple& lab);
    qvLab& SetLCh(const qvLCh& lch);

    void UpdateLab();
    void UpdateLCh();

    double GetL();
    double GetA();
    double GetB();
    qvLabTriple GetLab();
    // The polar form with its hue wrapped into [0, 2 pi); the stored hue keeps
    // its own value.
    qvLCh GetLCh();
    // The stored polar form, brought up to date but not wrapped.
    const qvLCh& GetStoredLCh();

    bool IsLabValid() const { return labValid != 0; }
    bool IsLChValid() const { return lchValid != 0; }

private:
    unsigned char labValid = 1;
    unsigned char lchValid = 1;
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
    qvLCh lch;
};

// Squared Euclidean distance of the Lab forms of two polar colours.
double LabDistanceSquared(const qvLCh& lch1, const qvLCh& lch2);
