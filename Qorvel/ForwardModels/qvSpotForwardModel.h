// Forward model of one spot ink on one substrate. The device value is the
// tint, from 0 (bare substrate) to 1 (solid). The colour is the linear XYZ
// mix of substrate and solid, bent by per-component deviation curves where
// tint colours were measured, or driven by an effective tint (dot gain)
// where only gains were measured.
//
// Once made the model never changes: evaluation only reads it, allocates
// nothing and may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvDictionary;

class qvSpotForwardModel : public qvForwardModel {
public:
    // "fmsp"
    static constexpr uint32_t kClassCode = 0x666D7370u;
    static constexpr uint32_t kVersion = 1;

    // A model of the solid and substrate colours; the options may add gains
    // ("SpotGainTints", "SpotGains"), tint colours ("SpotLabTints",
    // "SpotLabs" as Lab triples), "SpotSolidOpacity" and "SpotName". Tints
    // must lie strictly between 0 and 1 and must not repeat
    // (qvArgumentInvalidException), and must ascend.
    qvSpotForwardModel(const qvLabTriple& solidLab, const qvLabTriple& paperLab,
                       const qvCountedPointer<qvDictionary>& options);
    // Restores a saved model; a malformed dictionary raises qvFileFormatException.
    explicit qvSpotForwardModel(const qvDictionary& dictionary);
    qvSpotForwardModel(const qvSpotForwardModel& other);
    ~qvSpotForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    // From the first device value; always true.
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    // The opacity of the ink layer at the tint.
    double GetOpacity(const qvDeviceCoord& device) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // The gain-shape correction of a mid gain m at tint t: zero at both ends
    // and m at t = 0.5.
    static double GainShape(double m, double t);

    qvXYZ solidXYZ;
    double solidOpacity = 0.0;
    std::vector<double> gainTints;
    std::vector<double> gains;
    uint64_t gainCount = 0;
    bool hasMidGain = false;
    double midGain = 0.0;
    qv1DHermiteInterpolator gainCurve;
    double lowTintOffset = 0.0;
    double lowTintScale = 0.0;
    double lowTintRate = 0.0;
    std::vector<double> XYZTints;
    std::vector<qvXYZ> XYZs;
    uint64_t tintCount = 0;
    qv1DHermiteInterpolator tintDeviationX;
    qv1DHermiteInterpolator tintDeviationY;
    qv1DHermiteInterpolator tintDeviationZ;
    std::string name;

private:
    void SetupGainCurve();
    void SetupTintColors();
    // Whether tints below the first colour tint are remapped.
    bool RemapsLowTints() const;
    // The effective tint of the nominal tint t (0 < t < 1).
    double EffectiveTint(double t) const;
    void ClearState();
};
