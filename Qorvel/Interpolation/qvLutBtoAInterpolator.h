// Double-precision evaluation of the PCS-to-device pipeline of an ICC BToA
// lookup-table tag ('mft1', 'mft2' or 'mBA '): version 2 matrix, B curves,
// matrix with offsets, M curves, colour lookup table, A curves. The inputs are
// PCS values encoded by the user into 0..1 (see qvLutAtoBInterpolator.h).
//
// Evaluating writes work vectors held in the evaluator; copies share the
// curve objects, which evaluation only reads.
#pragma once

#include <cstdint>
#include <vector>

#include "Interpolation/qvLutAtoBInterpolator.h"

class qvLutBtoAInterpolator {
public:
    // "b2a "
    static constexpr uint32_t kClassCode = 0x62326120u;
    static constexpr uint32_t kVersion = 1;

    qvLutBtoAInterpolator();
    explicit qvLutBtoAInterpolator(const qvICCLookupTableTag& tag);
    qvLutBtoAInterpolator(const qvLutBtoAInterpolator& other);
    qvLutBtoAInterpolator& operator=(const qvLutBtoAInterpolator&) = delete;
    virtual ~qvLutBtoAInterpolator();

    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    // A tag whose element counts do not fit together raises qvFormatException
    // "Invalid B2A tag".
    void SetLutTag(const qvICCLookupTableTag& tag);
    // in: numInputChannels values; out: at least numOutputChannels, never
    // resized. False, out zeroed, when not initialised. Allocates nothing.
    bool Interpolate(const std::vector<double>& in, std::vector<double>& out);

    uint32_t GetNumInputChannels() const { return numInputChannels; }
    uint32_t GetNumOutputChannels() const { return numOutputChannels; }
    bool IsInitialized() const { return initialized; }
    bool HasCLUT() const { return hasCLUT; }
    bool GetACurvesAreParametric() const { return ACurvesAreParametric; }
    const std::vector<double>& GetMatrix() const { return matrix; }
    // The output-side curves (applied last, unless doACurveEval is off).
    const qvLutCurveList& GetACurves() const { return aCurves; }

    bool doACurveEval;
    bool doBCurveEval;

private:
    void Prepare();

    uint32_t numInputChannels;
    uint32_t numOutputChannels;
    bool initialized;
    bool ACurvesAreParametric;
    qvLutCurveList aCurves;
    bool hasCLUT;
    qvMDSimplexInterpolator clut;
    qvLutCurveList mCurves;
    std::vector<double> matrix;
    qvLutCurveList bCurves;
    std::vector<double> firstWork;
    std::vector<double> secondWork;
    // Direct evaluation of the curves and the table, prepared from them.
    qvLutFastPath fast;
};
