/*
 * Turns a four-channel chart into a lookup-table model in two stages: a spectral model is fitted
 * to the chart, then a printer profile is built from it and the table model is made from that
 * profile. The factory reaches the builder through a creation function registered during static
 * initialisation. Build repeats the support check itself, so callers need not ask first.
 */
#include "SpectralModels/qvDVNManifoldModelBuilder.h"

#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "SpectralModels/qvSpectralRBFModelBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// The comma expression performs the registration and yields true; the constant exists only to run
// it during static initialisation.
const bool kDVNManifoldBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kDVNManifoldBuilder,
                                                 &qvDVNManifoldModelBuilder::CreateForChart),
     true);

}  // namespace

qvDVNManifoldModelBuilder::qvDVNManifoldModelBuilder() = default;

qvDVNManifoldModelBuilder::~qvDVNManifoldModelBuilder() = default;

qvChartBasedModelBuilder* qvDVNManifoldModelBuilder::CreateForChart(uint32_t) {
    return new qvDVNManifoldModelBuilder();
}

bool qvDVNManifoldModelBuilder::IsChartSupported(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetNumChannels() != 4) return false;
    qvSpectralRBFModelBuilder spectral;
    return spectral.IsChartSupported(chart);
}

qvCountedPointer<qvForwardModel> qvDVNManifoldModelBuilder::Build(const qvChartData& chart) {
    if (!IsChartSupported(chart)) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    qvCountedPointer<qvForwardModel> model;
    {
        // The spectral builder is destroyed at the end of this block, before the profile build
        // starts; the counted pointer keeps the model.
        qvSpectralRBFModelBuilder spectral;
        qvProgressFunction silent(0.0, 100.0);
        model = spectral.BuildForwardModel(chart, silent);
    }
    if (model.IsEmpty()) throw qvInvalidOperationException("Unable to instantiate forward model", QV_HERE);
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    const qvICCProfilePtr profile =
        qvBuildPrinterProfile(model, options, qvProgressFunctionPtr(new qvProgressFunction(0.0, 100.0)));
    return qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*profile, 3));
}
