// The ASCF builder's work from one ink's CxF data: updating a separation of
// an existing model, and extending a model by the CxF ink. The CxF patches
// carry five device values; their fourth (black) goes to channel 3 and their
// fifth (the ink) to the separation, so a model needs at least four
// separations.
#include <cmath>
#include <vector>

#include "ChartReaders/qvCXFFile.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvException.h"

namespace {

// The black index is used on both sides, in the CxF patch and in the model, which is why the
// separation check measures the model's size against it.
constexpr uint32_t kAscfCxFBlack = 3;
constexpr uint32_t kAscfCxFInk = 4;
// From this many spectra on, the chart is built from spectra; with fewer it is built from the Lab
// values of the same patches.
constexpr size_t kAscfCxFSpectralChart = 5;

// The separation is zero-based and signed, so a negative value is refused before the cast could
// turn it into a large unsigned one. With four separations 3 passes and 4 throws; with three
// separations the first test throws whatever the index is.
void AscfCxFCheckSeparation(uint32_t separations, int32_t separation) {
    if (separations <= kAscfCxFBlack) {
        throw qvArgumentOutOfRangeException("CxF data need a model of at least four separations", QV_HERE);
    }
    if (separation < 0 || static_cast<uint32_t>(separation) >= separations) {
        throw qvArgumentOutOfRangeException("Separation outside the model", QV_HERE);
    }
}

}  // namespace

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::CreateUpdatedModelFromCxF(
    const qvCountedPointer<qvForwardModel>& model, const CXFFile& cxf, int32_t& separation, bool spotBase,
    qvProgressFunction* progress) {
    ProgressScope scope(*this);
    PrepareModelUpdate(model, spotBase, progress);
    // The check reads m_Model, so it has to follow PrepareModelUpdate.
    AscfCxFCheckSeparation(m_Model->GetNumSeps(), separation);
    ReportProgress(1.0);
    m_ProgressStart = 0.0;
    m_ProgressEnd = 100.0;
    ReportProgress(0.0);
    // A false from the update becomes an exception here, whereas AddCxFChannel answers the same
    // result with an empty pointer.
    if (!UpdateFromCxF(cxf, separation, spotBase, progress)) {
        throw qvUnknownException("Unable to update the separation from the CxF data", QV_HERE);
    }
    FinishUpdatedModel();
    ReportProgress(m_ProgressEnd);
    return m_ResultModel;
}

// Works in place on m_Model: it refits the spectra, builds a chart from the same CxF data, then
// either fits the tone parameters of the separation or borrows them from the original model. It
// returns false for an unusable paper or when the linear device space cannot be set up, and throws
// for CxF data it cannot use. After a false or an exception the model may already be partly
// changed.
bool qvAscfModelBuilder::UpdateFromCxF(const CXFFile& cxf, int32_t& separation, bool spotBase,
                                       qvProgressFunction* progress) {
    // CreateChartFromCxF takes this flag from the member and not from a parameter, so it must be
    // set before the chart is built.
    m_UpdateModelWithSpotBase = spotBase;
    AttachProgress(progress);
    const uint32_t n = m_Model->GetNumSeps();
    AscfCxFCheckSeparation(n, separation);
    const uint32_t s = static_cast<uint32_t>(separation);
    qvXYZ paperXYZ;
    // A paper the model cannot predict, or one without light in some
    // component, takes no measurements onto it.
    if (!m_Model->EvaluateXYZ(qvDeviceCoord(n), paperXYZ) ||
        !std::isfinite(paperXYZ.x + paperXYZ.y + paperXYZ.z) || !(paperXYZ.x > 0.0) || !(paperXYZ.y > 0.0) ||
        !(paperXYZ.z > 0.0)) {
        return false;
    }

    qvSpectralReflectanceModelBuilder spectralBuilder;
    spectralBuilder.m_ProgressOwner = this;
    // The refit gets a clone, so the model keeps its own spectral model until the result has been
    // tested for being empty.
    const qvCountedPointer<qvSpectralReflectanceModel> refitted =
        spectralBuilder.UpdateFromCxF(m_Model->GetSpectralReflectanceModel()->Clone(), cxf, s, spotBase);
    if (refitted.IsEmpty()) throw qvFileFormatException("", QV_HERE);
    qvAscfModel& model = *m_Model;
    model.ReplaceSpectralReflectanceModel(refitted);
    // Read again once the spectral model is replaced, because ShiftChannelCorrection runs its loop
    // up to this count.
    m_NumCombinations = model.GetNumPermutations();
    AttachProgress(progress);
    m_ProgressStart = 0.0;
    m_ProgressEnd = 100.0;
    ReportProgress(0.0);
    // The flags are numbered like the model's separations, from 1, with entry 0 left false. For
    // four separations and s = 3 there are five entries and only entry 4 is true.
    m_EnabledChannels.assign(size_t{n} + 1, false);
    m_EnabledChannels[size_t{s} + 1] = true;
    // Comes after the spectral model is replaced, since the chart is read against a clone of
    // whatever spectral model m_Model holds at that moment.
    const qvCountedPointer<qvChartData> chart = CreateChartFromCxF(cxf, s);
    TakeUpdateChart(chart, *chart);

    bool enoughTints = false;
    bool fourthChannelSolid = false;
    m_AllChannelsHaveTints = ScanSeparationTints(m_TrainingPatches, enoughTints, fourthChannelSolid, s);
    if (!model.InitializeLinearDeviceCoordSpace(false)) return false;
    // Installs a spectral model derived from the refitted one. With enough tints it runs only
    // after the curve and correction fits, so those fits see the refitted spectra as they are.
    const auto restoreBlack = [&] {
        model.ReplaceSpectralReflectanceModel(spectralBuilder.RestoreBlackBackground(refitted, s, spotBase));
    };
    if (enoughTints) {
        RefitChannelCurves();
        // The range from s to s + 1 covers one channel, and false limits the fit to that channel's
        // own ramp.
        FitDotGainRGBCorrection(s, s + 1, false);
        if (fourthChannelSolid) {
            // The combination is a bit mask of the other inked channels, bit 3 (value 8) being the
            // fourth. A separation is not combined with itself, so when s is the fourth channel
            // the mask names the third one, value 4. It must be set here because the preceding
            // correction fit uses the same member as its loop counter.
            m_CurrentCombination = s == kAscfCxFBlack ? 4u : 8u;
            FitCombinationRGBCorrection(s);
        }
        // After a fit the model is left without an original; the other branch still needs the
        // original as the source of the transferred parameters.
        model.SetOriginalAscf(qvCountedPointer<qvForwardModel>());
    } else {
        restoreBlack();
        TransferModelParameters(model.GetOriginalAscf(), m_Model);
    }
    restoreBlack();
    // The spectra and tone parameters have changed since the first call, so the linear space is
    // set up anew before the spectra update and the inverse tables.
    if (!model.InitializeLinearDeviceCoordSpace(false)) return false;
    if (enoughTints) UpdateSeparationSpectra(s);
    model.InitializeInverseLuts();
    TakeSeparationsFromModel();
    // BumpUpperBound reads this flag to decide whether later fits may move the bump or must hold
    // it at the minimum dot.
    m_Discontinuous = model.IsMinDotBumpActive();
    AttachProgress(progress);
    ReportProgress(m_ProgressEnd);
    return true;
}

// Maps the five-value CxF patches into the model's device space, leaving channels other than black
// and the separation at their initial value. With six channels and separation 5, a patch with
// black 0.2 and ink 0.7 gets 0.2 in channel 3 and 0.7 in channel 5.
qvCountedPointer<qvChartData> qvAscfModelBuilder::CreateChartFromCxF(const CXFFile& cxf, uint32_t separation) {
    const qvDeviceSpace space = m_Model->m_DeviceSpace;
    const uint32_t n = space.GetNumChannels();
    AscfCxFCheckSeparation(n, static_cast<int32_t>(separation));
    qvSpectralReflectanceModelBuilder spectralBuilder;
    if (!spectralBuilder.LoadCxFMeasurements(cxf, m_Model->GetSpectralReflectanceModel()->Clone(),
                                             m_UpdateModelWithSpotBase)) {
        throw qvFileFormatException("", QV_HERE);
    }
    std::vector<qvDeviceCoord> coords;
    for (const qvDeviceCoord& v : spectralBuilder.m_CxFDeviceCoords) {
        // Index 4 is read below, so a patch needs at least five values.
        if (v.GetNumChannels() <= kAscfCxFInk) throw qvFileFormatException("", QV_HERE);
        qvDeviceCoord d(n);
        d[kAscfCxFBlack] = v[kAscfCxFBlack];
        // For separation 3 both assignments reach the same channel, and the ink value, written
        // last, stands.
        d[separation] = v[kAscfCxFInk];
        coords.push_back(d);
    }
    if (spectralBuilder.m_CxFSpectra.size() < kAscfCxFSpectralChart) {
        qvCountedPointer<qvChartData> chart(new qvChartData());
        if (!chart->SetLabData(space, coords, spectralBuilder.m_CxFLabs)) throw qvFileFormatException("", QV_HERE);
        return chart;
    }
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    if (!chart->SetSpectralData(space, coords, spectralBuilder.m_CxFSpectra)) throw qvFileFormatException("", QV_HERE);
    return qvCountedPointer<qvChartData>(chart);
}

// Builds a model with one more separation, fills it from the input model and its original, then
// runs the ordinary separation update on the new last channel. Unusable CxF data and a full model
// throw; a failed linear space or update gives an empty pointer.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::AddCxFChannel(const qvCountedPointer<qvForwardModel>& model,
                                                                   const CXFFile& cxf, bool spotBase,
                                                                   qvProgressFunction* progress) {
    ProgressScope scope(*this);
    AttachProgress(progress);
    ReportProgress(1.0);
    m_ProgressStart = 0.0;
    m_ProgressEnd = 100.0;
    ReportProgress(0.0);
    // A full model is refused before it is copied.
    if (!model.IsEmpty() && model->GetNumChannels() >= qvAscfModel::kMaxSeparations) {
        throw qvArgumentOutOfRangeException("The model holds as many separations as it can", QV_HERE);
    }
    InitializeFromModel(model);
    const uint32_t n = m_Model->GetNumSeps();
    // Only the count matters here: index 0 is within any model that passes the first test, so this
    // call asks for four separations or more.
    AscfCxFCheckSeparation(n, 0);
    if (n >= qvAscfModel::kMaxSeparations) {
        throw qvArgumentOutOfRangeException("The model holds as many separations as it can", QV_HERE);
    }
    m_UpdateModelWithSpotBase = spotBase;
    qvCountedPointer<qvSpectralReflectanceModel> extended;
    {
        qvSpectralReflectanceModelBuilder spectralBuilder;
        extended = spectralBuilder.AddChannelFromCxF(m_Model->GetSpectralReflectanceModel(), cxf, spotBase);
    }
    if (extended.IsEmpty()) throw qvFileFormatException("", QV_HERE);
    qvCountedPointer<qvAscfModel> added(new qvAscfModel(n + 1, extended->GetDeviceSpace()));
    added->SetSpectralReflectanceModel(extended);
    // Must precede the next line, which hands the original to the extended model as the source of
    // its parameters.
    EnsureOriginalAscf();
    added->SetOriginalAscf(qvCountedPointer<qvForwardModel>(m_Model->GetOriginalAscf()));
    if (!added->InitializeLinearDeviceCoordSpace(false)) return qvCountedPointer<qvForwardModel>();
    TransferModelParameters(added->GetOriginalAscf(), added);
    // The old separations stay as the input has them; the new one starts
    // from the parameters of the solids it resembles.
    const qvCountedPointer<qvAscfModel> input = m_Model;
    CarrySeparations(*input, *added);
    if (!added->InitializeLinearDeviceCoordSpace(false)) return qvCountedPointer<qvForwardModel>();
    // UpdateFromCxF works on m_Model, so the extended model has to be in place first. The input
    // pointer keeps the old model alive for the second carry.
    m_Model = added;
    // The old count n is the zero-based index of the added separation. It needs a variable because
    // the update takes it by non-const reference.
    int32_t channel = static_cast<int32_t>(n);
    if (!UpdateFromCxF(cxf, channel, spotBase, progress)) return qvCountedPointer<qvForwardModel>();
    // The refit of the new ink (or, with few tints, its transfer from the
    // original) leaves the old separations as they were carried.
    CarrySeparations(*input, *m_Model);
    if (!m_Model->InitializeLinearDeviceCoordSpace(false)) return qvCountedPointer<qvForwardModel>();
    // The tables built inside UpdateFromCxF date from before the second carry, so they are built
    // again.
    m_Model->InitializeInverseLuts();
    FinishUpdatedModel();
    ReportProgress(m_ProgressEnd);
    return m_ResultModel;
}
