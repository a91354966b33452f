// Refinement of a device link whose output is CMYK: the patches that a target
// chart and a colour-managed proof chart have in common are compared, each
// patch's link output is moved towards the colour the target asks for under
// the proofer's model (qvIterateCMYKPoint), and the corrections are spread
// over the link's AToB0 table, through per-black-level grids when both charts
// share a standard CMYK layout, else through a radial-basis-function fit.
//
// Calling order: construct; set the proofer model and both charts; set the
// device link (which fills in what is missing from the link's own tags:
// 'SC05' as target chart, a proofer model built from 'SC06' on one worker
// thread); Iterate. One pass per Iterate; the link's 'Tbld' dictionary counts
// the passes under "IterationCount". Used by one thread at a time; only the
// proofer-model build runs on a worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qvMDInterpolator.h"
#include "Iteration/qvIterateCMYKPoint.h"
#include "System/qvCountedPointer.h"
#include "System/qvRunnable.h"
#include "System/qvThread.h"
#include "Utilities/qvDictionary.h"

// One patch that both charts hold: the link input, the link's output for it,
// the correction of that output and the mean target and proof colours.
struct qvIterationPatch {
    uint32_t m_TargetCount = 0;
    uint32_t m_ProofCount = 0;
    qvDeviceCoord m_TargetDevice;
    qvDeviceCoord m_LinkDevice;
    qvDeviceCoord m_DeviceDelta;
    qvLabTriple m_TargetLab;
    qvLabTriple m_ProofLab;
};

// The proofer-model build shared with its worker: the worker reads the chart
// and writes the model; the owner touches both only after waiting for it.
struct qvForwardModelBuildJob {
    qvForwardModelBuildJob() = default;
    qvForwardModelBuildJob(const qvForwardModelBuildJob&) = delete;
    qvForwardModelBuildJob& operator=(const qvForwardModelBuildJob&) = delete;
    ~qvForwardModelBuildJob() {
        m_Model.Reset();
        m_Chart.Reset();
        m_Thread.Reset();
    }
    qvCountedPointer<qvThread> m_Thread;
    qvCountedPointer<qvChartData> m_Chart;
    qvCountedPointer<qvForwardModel> m_Model;
};

// Builds the job's model from its chart with the factory's default model.
class qvBuildForwardModelTask : public qvRunnable {
public:
    explicit qvBuildForwardModelTask(qvForwardModelBuildJob* job) : m_Job(job) {}
    void Run() override;

private:
    qvForwardModelBuildJob* m_Job;
};

class qvIterateCMYKDeviceLink {
public:
    // Device values that agree within this on every channel are one patch.
    static constexpr double kMatchTolerance = 0.0025;
    static constexpr uint32_t kSourceChartTag = 0x53433035u;       // 'SC05'
    static constexpr uint32_t kDestinationChartTag = 0x53433036u;  // 'SC06'
    static constexpr uint32_t kBuildInfoTag = 0x54626C64u;         // 'Tbld'

    qvIterateCMYKDeviceLink();
    qvIterateCMYKDeviceLink(const qvIterateCMYKDeviceLink&) = delete;
    qvIterateCMYKDeviceLink& operator=(const qvIterateCMYKDeviceLink&) = delete;
    // Waits for a proofer-model build that still runs.
    virtual ~qvIterateCMYKDeviceLink();

    // "IT8.7/4 chart", "ECI2002 chart" or "[IT8.7/3 chart]" for a CMYK chart
    // that covers that chart's patches (tested in this order), else empty.
    static std::string GetChartType(const qvCountedPointer<qvChartData>& chart);

    // Each reports whether the member now holds its object.
    bool SetTargetChart(const qvCountedPointer<qvChartData>& chart);
    bool SetProofChart(const qvCountedPointer<qvChartData>& chart);
    // Only a model over the CMYK device space is taken.
    bool SetProoferModel(const qvCountedPointer<qvForwardModel>& model);
    // Takes a private copy of a CMYK-output link of intent 1 or 3 and fills
    // in the target chart ('SC05'), the proofer model (built from 'SC06' on a
    // worker, not waited for) and the build information ('Tbld', ignored
    // unless it reads whole). True when the copy is held.
    bool SetDeviceLink(const qvCountedPointer<qvICCProfile>& link);
    // One pass; returns the corrected private copy, never empty. Failures
    // raise qvInvalidOperationException or qvNotSupportedException.
    qvCountedPointer<qvICCProfile> Iterate();

    // The records of the patches both charts hold (appended); false when a
    // chart or the link is missing or nothing is in common.
    bool ExtractCommonPatches(std::vector<qvIterationPatch>& patches);
    // The mid-tone shift of the single-colorant ramps' targets.
    void AdjustRampTargets(std::vector<qvIterationPatch>& patches);

    qvCountedPointer<qvICCProfile> ApplyRBFCorrection(std::vector<qvIterationPatch>& patches);
    qvCountedPointer<qvICCProfile> ApplyGridCorrection(const std::vector<qvIterationPatch>& patches);

    static qvCountedPointer<qvMDInterpolator> BuildLevelCorrection(double kLevel, const std::vector<double>& cmyLevels,
                                                                   const std::vector<qvIterationPatch>& patches);
    static void SmoothCorrection(qvCountedPointer<qvMDInterpolator>& correction);
    static qvCountedPointer<qvMDInterpolator> BuildRampEndCorrection(
        const std::vector<qvIterationPatch>& patches, const qvCountedPointer<qvMDInterpolator>& correction);
    // A new tag: the given table with both corrections added to the link
    // output at every node (the ramp-end correction may be empty).
    qvCountedPointer<qvICCLookupTableTag> ApplyCorrectionsToLut(
        const qvCountedPointer<qvICCLookupTableTag>& lut, const qvCountedPointer<qvMDInterpolator>& correction,
        const qvCountedPointer<qvMDInterpolator>& rampEndCorrection) const;

    // The black levels and their CMY level counts of a common chart subset
    // ("IT8.7/4 chart", "ECI2002 chart", "[IT8.7/3 chart]"); false for any
    // other name.
    static bool GetChartLayout(const std::string& subset, std::vector<double>& blackLevels,
                               std::vector<uint32_t>& levelCounts);
    // The first `count` entries of the CMY level list, sorted.
    static std::vector<double> GetCMYLevels(uint32_t count);

    bool m_SmoothCorrection;
    std::vector<double> m_RampToneShifts;
    std::string m_TargetChartType;
    bool m_TargetChartFromLink;
    qvCountedPointer<qvChartData> m_TargetChart;
    qvForwardModelBuildJob m_ProoferModelJob;
    qvCountedPointer<qvForwardModel> m_ProoferModel;
    std::string m_ProofChartType;
    qvCountedPointer<qvChartData> m_ProofChart;
    qvIterateCMYKPointPtr m_PointIterator;
    qvCountedPointer<qvICCProfile> m_DeviceLink;
    qvDictionary m_LinkBuildInfo;
    uint32_t m_RenderingIntent;

private:
    // Waits for a running proofer-model build and drops its thread.
    void JoinProoferModelBuild();
};
