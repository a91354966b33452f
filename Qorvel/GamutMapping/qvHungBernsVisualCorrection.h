// The Hung-Berns visual correction: a hue-linearised Lab space in which the
// hue angle of a colour is the CIELAB hue that its line of constant perceived
// hue has at zero chroma. InverseCorrect turns the hue through the bend of the
// constant-hue lines (interpolated over hue and chroma); Correct solves
// InverseCorrect for a CIELAB value with a Levenberg-Marquardt minimiser.
// Lightness is never changed; InverseCorrect keeps chroma. Saved as "vchb".
#pragma once

#include <vector>

#include "GamutMapping/qvVisualCorrection.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvObjectiveFunction.h"

class qvHungBernsVisualCorrection : public qvVisualCorrection, public qvObjectiveFunction {
public:
    // The measured lines of constant perceived hue: six (C, h) points each,
    // h in degrees, at chroma 0, C2, C3, C4, C5 and 190.
    struct HueLine {
        double chroma[6];
        double hue[6];
    };
    static constexpr uint32_t kLineCount = 15;
    static const HueLine kHueLines[kLineCount];

    // Builds the hue-shift functions and the minimiser.
    qvHungBernsVisualCorrection();
    // Read (which accepts only "vchb" version 1), then Initialize.
    explicit qvHungBernsVisualCorrection(const qvDictionary& dictionary);
    // Rebuilds the functions and gives the copy a minimiser of its own.
    qvHungBernsVisualCorrection(const qvHungBernsVisualCorrection& other);
    qvHungBernsVisualCorrection& operator=(const qvHungBernsVisualCorrection&) = delete;
    ~qvHungBernsVisualCorrection() override;

    qvCountedPointer<qvVisualCorrection> Clone() const override;
    bool Initialize() override;
    // CIELab to hue-linearised Lab. Writes the target and runs the object's
    // own minimiser: one thread at a time.
    qvLabTriple Correct(const qvLabTriple& lab) override;
    // Hue-linearised Lab to CIELab. Reads only and allocates nothing.
    qvLabTriple InverseCorrect(const qvLabTriple& lab) override;
    void Read(const qvDictionary& dictionary) override;
    void Write(qvDictionary& dictionary) const override;

    // (da^2 + db^2) / 1000 between InverseCorrect(target L, a, b) and the target.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // The residuals (da, db); returns the same value as SumOfSquares.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    const std::vector<double>& GetNominalHues() const { return nominalHues; }
    // The shift in turns at hue (in turns) of the function of chroma 5k.
    double HueShift(uint32_t k, double hue) const { return hueShifts[k]->Evaluate(hue); }

private:
    void HueDifference(const qvParameterVector& parameters, double& da, double& db);

    std::vector<double> nominalHues;
    std::vector<qvCountedPointer<qv1DHermiteInterpolator>> hueShifts;
    qvCountedPointer<qvLevenbergMarquardt> minimizer;
    qvLabTriple target{0.0, 0.0, 0.0};
    // The two-parameter search vector, kept between calls.
    qvParameterVector search;
    // A search that ends short of its target is logged once per object.
    bool missLogged = false;
};
