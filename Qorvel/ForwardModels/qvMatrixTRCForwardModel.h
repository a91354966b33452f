// The forward model of a three-channel additive device described the ICC
// matrix/TRC way: each channel passes through its tone curve, and a 3x3
// matrix whose columns are the colorants' XYZ turns the linear values into
// XYZ. Made from an RGB display, input or colour-space profile, filled by the
// matrix/TRC model builder through SetColorants, copied, or restored.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvTRCCurveEvaluator.h"
#include "Interpolation/qv1DFunction.h"

class qvICCProfile;

class qvMatrixTRCForwardModel : public qvForwardModel {
public:
    // "fmmx"
    static constexpr uint32_t kClassCode = 0x666D6D78u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    // Not initialized: three references to one knotless linear interpolator
    // and a zero matrix.
    qvMatrixTRCForwardModel();
    qvMatrixTRCForwardModel(const qvICCProfile& profile, uint32_t intent);
    // The copy gets curve objects of its own.
    qvMatrixTRCForwardModel(const qvMatrixTRCForwardModel& other);
    explicit qvMatrixTRCForwardModel(const qvDictionary& dictionary);
    ~qvMatrixTRCForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    // False with (0, 0, 0) while not initialized or for fewer than three values.
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    // Evaluate of count colours, with Evaluate's results (flags not
    // reported): the XYZ of a few colours first, then their Lab, so that the
    // cube roots of neighbouring colours overlap. Allocates nothing.
    void EvaluateMany(const qvDeviceCoord* devices, uint32_t count, qvLabTriple* labs);
    // EvaluateMany of colours whose first three channels are bytes k, read
    // as the values k / 255 (as the byte-list calls read them): PrepareBytes
    // reads each tone curve at the 256 values once, and EvaluateManyBytes
    // gives EvaluateMany's results from those readings until the next
    // PrepareBytes. False, with nothing prepared, while the model cannot
    // evaluate. Allocates nothing.
    bool PrepareBytes();
    void EvaluateManyBytes(const uint8_t* const* colours, uint32_t count, qvLabTriple* labs);
    // Channel c's curve at the 256 values k / 255, from PrepareBytes.
    const double* ByteLinear(uint32_t c) const { return byteLinear[c]; }
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Stores the caller's curves (shared) and the matrix whose rows are
    // scaled so that (1, 1, 1) maps to the media white (scaleToMediaWhite) or
    // to the reference white.
    void SetColorants(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite, const qvXYZ& red,
                      const qvCountedPointer<qv1DFunction>& redCurve, const qvXYZ& green,
                      const qvCountedPointer<qv1DFunction>& greenCurve, const qvXYZ& blue,
                      const qvCountedPointer<qv1DFunction>& blueCurve, bool scaleToMediaWhite);

    // The one XYZ number of an XYZ tag, times 100.
    static qvXYZ ReadXYZTag(const qvICCProfile& profile, uint32_t signature);
    // The one-dimensional function of a 'curv' or 'para' tag.
    static qvCountedPointer<qv1DFunction> ReadCurveTag(const qvICCProfile& profile,
                                                       uint32_t signature);
    // Registers the tag factories of the given types with the tag registry.
    static void RegisterTagFactories(bool withText);

    bool initialized;
    bool isScaledToMediaWhite;
    uint32_t renderingIntent;
    std::vector<qvCountedPointer<qv1DFunction>> curves;
    std::vector<double> matrix;

private:
    // Lab of count XYZ values (at most 16), as Evaluate converts them.
    void LabOfMany(const qvXYZ* xyz, uint32_t count, qvLabTriple* labs);

    // Evaluation of the three curves, re-attached whenever a curve entry
    // holds another object.
    qvTRCCurveEvaluator trcEvaluators[3];
    // The curves at k / 255, from PrepareBytes.
    double byteLinear[3][256] = {};
};
