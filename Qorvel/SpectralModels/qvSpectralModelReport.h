// Text reports of a fitted spectral reflectance model: the parameter report
// (colorants, laydown sequence, opacity, trap and ink-film-thickness curves,
// alpha spectra, the predicted overprints) and the prediction-error report
// (the model against a measured spectral chart, patch by patch, with the
// average, standard deviation and maximum colour difference). Both are
// tab-separated files with numbers in the C locale.
#pragma once

#include <string>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "System/qvCountedPointer.h"

class qvSpectralModelReport {
public:
    qvSpectralModelReport();
    ~qvSpectralModelReport();

    // Without a model both raise qvArgumentNullException. A report is made
    // whole in memory and stored through the engine's writer
    // (qvWriteBytesAtomically: the old file keeps its bytes until the new
    // one is complete, and its mode and access list pass to the new one; a
    // new file gets what a plain create gives). A file that cannot be stored
    // is logged with its path and the system's reason, raises nothing, and
    // gives false; true once stored.
    bool WriteModelParameters(const std::string& path);
    // The CIE 1976 differences of m_Chart's Lab values from the model's
    // predictions: their average, maximum and (population) standard
    // deviation; the report is written unless the path is empty (true then).
    // An empty chart gives zeros and a logged warning.
    bool WritePredictionErrors(const std::string& path, double& average, double& maximum,
                               double& deviation);

    qvCountedPointer<qvSpectralReflectanceModel> m_Model;
    qvSpectralChartData m_Chart;
    qvSpectralConvert m_SpectralConvert;
};
