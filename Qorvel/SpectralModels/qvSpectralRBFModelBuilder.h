// The builder of the spectral radial-basis-function model of a printing
// process of 3 to 7 channels from a measured spectral chart. Before the fit
// the overprints of three or more solids that the chart lacks are synthesised
// (a Kubelka-Munk model fitted to the measured Neugebauer primaries predicts
// the colour each further solid adds; a spectral prediction turns that colour
// into a spectrum), and patches of one device value are merged. The builder
// runs no parameter fit of its base: the base's fitting operations are empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SpectralModels/qvSpectralChartBasedModelBuilder.h"

class qvSpectralRBFModelBuilder : public qvSpectralChartBasedModelBuilder {
public:
    // The patches of a chart that share one device key: the device values of
    // the first of them and every spectrum, in chart order.
    struct PatchGroup {
        qvDeviceCoord device;
        std::vector<qvStdSpectrum> spectra;
    };
    // Ordered by key.
    typedef std::map<std::string, PatchGroup> PatchGroupMap;

    qvSpectralRBFModelBuilder();
    ~qvSpectralRBFModelBuilder() override;

    // A spectral chart holding a patch at every Neugebauer primary of at
    // most two solids; the channel count is not looked at.
    bool IsChartSupported(const qvChartData& chart) override;
    // The fitted qvSpectralRBFForwardModel (n factor 2), behind the builder's
    // discontinuity transformation when it has one. An unsupported chart
    // raises qvArgumentInvalidException "Invalid chart", fewer than 3 or more
    // than 7 channels qvArgumentOutOfRangeException "Unsupported number of
    // channels".
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // The base's fitting operations, which this builder never runs.
    ModelPtr CreateInitialModel(const qvCountedPointer<qvSpectralChartData>& chart) override;
    void OptimizeModel(const ModelPtr& model, const ChartPtr& chart, qvCompositeParameterVector& parameters) override;
    void ApplyModelParameters(const qvCompositeParameterVector& parameters, const ModelPtr& model) override;
    uint32_t& GetModelPartCount() override { return modelPartCount; }

    // Per channel a space and three digits of the value clamped to [0, 1]
    // in 8 bits, rounded: (1, 0, 0.5) gives " 255 000 128".
    static std::string DeviceCoordKey(const qvDeviceCoord& device);
    static PatchGroupMap BuildPatchGroupMap(const qvSpectralChartData& chart);
    // A spectral chart (D50, 2 degree observer, Status T) of the groups whose
    // device values are all exactly 0 or 1, each with the robust mean of its
    // spectra, named by its key, in key order.
    static qvCountedPointer<qvSpectralChartData> CreatePrimariesChart(const qvDeviceSpace& space,
                                                                      const PatchGroupMap& groups);
    // Appends to the three lists every primary of three or more solids that
    // the primaries chart lacks, synthesised in rising number of solids.
    static void CompletePrimaries(const qvCountedPointer<qvSpectralChartData>& primaries, uint32_t channels,
                                  std::vector<qvDeviceCoord>& devices, std::vector<qvStdSpectrum>& spectra,
                                  std::vector<std::string>& names);
    // Adds the primary at the target, one solid more than primaries already
    // in the map, with the colour change the model predicts weighted by w.
    static void SynthesizeOverprint(const qvDeviceCoord& target, qvForwardModel& model, double weight,
                                    PatchGroupMap& groups);

    uint32_t modelPartCount;
    double nFactor;
};
