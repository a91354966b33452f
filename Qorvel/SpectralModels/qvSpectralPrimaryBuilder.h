// Fits the spectral primary of one ink from a one-channel spectral chart (the
// ink printed in steps from paper to solid): first the primary's tone
// parameters and internal reflection by Levenberg-Marquardt on the CIELAB
// differences of every patch, then 36 band curves through spectra steered
// onto a smoothed colour path at 66 amounts from 0 to 1.3.
//
// A builder serves one thread at a time; it may run any number of builds.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "SpectralModels/qvSpectralPrimary.h"
#include "Minimization/qvObjectiveFunction.h"
#include "System/qvCountedPointer.h"

class qvCompositeParameterVector;
class qvSpectralChartData;

class qvSpectralPrimaryBuilder : public qvObjectiveFunction {
public:
    qvSpectralPrimaryBuilder();
    ~qvSpectralPrimaryBuilder() override;

    // The paper is the robust mean of the patches below 1e-6, the solid that
    // of the patches above 0.999999. A chart of other than one channel
    // raises qvArgumentInvalidException "Must be single channel chart data".
    qvCountedPointer<qvSpectralPrimary> Build(const qvSpectralChartData& chart);
    qvCountedPointer<qvSpectralPrimary> BuildFromPaperAndSolid(const qvStdSpectrum& paper,
                                                               const qvStdSpectrum& solid,
                                                               const qvSpectralChartData& chart);

    // Parameter part 0: the base correction (slopes and exponent free with tone
    // fitting); part 1: the Saunderson coefficients (k2 free with
    // internal-reflection fitting).
    void MakeParameterVector(bool toneFitting, bool internalReflectionFitting,
                             qvCompositeParameterVector& parameters);
    void ApplyParameters(const qvCompositeParameterVector& parameters);
    // Predicted minus measured L*, a*, b* of every patch; the vector must be
    // a composite of two parts.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    void BuildBandCurves();

private:
    qvSpectralConvert m_SpectralConvert;
    qvCountedPointer<qvSpectralPrimary> m_Primary;
    std::vector<double> m_InkAmounts;
    std::vector<qvLabTriple> m_TargetColours;
};
