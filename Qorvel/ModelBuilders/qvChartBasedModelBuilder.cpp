#include "ModelBuilders/qvChartBasedModelBuilder.h"

#include <algorithm>
#include <cmath>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "Utilities/qvException.h"

namespace {

double qvChartBasedModelBuilderClamp(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace

qvChartBasedModelBuilder::qvChartBasedModelBuilder()
    : m_DiscontinuityAutoDetect(false),
      m_ProgressFunction(nullptr),
      m_Progress(0.0),
      m_ProgressStepRate(1.0),
      m_ProgressMinimumStep(0.4),
      m_LastProgressClock(0),
      m_ProgressTarget(0.0) {}

qvChartBasedModelBuilder::~qvChartBasedModelBuilder() = default;

bool qvChartBasedModelBuilder::IsChartSupported(const qvChartData& chart) {
    return chart.GetPatchCount() > 0;
}

void qvChartBasedModelBuilder::Report(double percent) {
    if (m_ProgressFunction == nullptr) return;
    const double start = m_ProgressFunction->m_RangeStart;
    const double end = m_ProgressFunction->m_RangeEnd;
    const double value = start + (end - start) * percent / 100.0;
    m_ProgressFunction->Update(value);
}

void qvChartBasedModelBuilder::ResetProgress() {
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
    m_ProgressFunction = nullptr;
}

qvCountedPointer<qvForwardModel> qvChartBasedModelBuilder::BuildForwardModel(
    const qvChartData& chart, qvProgressFunction& progress) {
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
    m_ProgressFunction = &progress;
    try {
        if (m_DiscontinuityTransformation.IsEmpty() &&
            (m_DiscontinuityAutoDetect || !m_XDiscontinuities.empty())) {
            std::vector<double> x = m_XDiscontinuities;
            std::vector<double> y;
            if (DetectDiscontinuities(chart, x, y)) {
                SetDiscontinuities(chart.GetDeviceSpace(), true, x, y);
            }
        }
        if (m_Progress != 1.0) {
            m_Progress = 1.0;
            Report(1.0);
        }
        qvCountedPointer<qvForwardModel> model = Build(chart);
        if (!model.IsEmpty()) model->SetChartData(chart.GetChartText());
        m_ProgressTarget = 100.0;
        if (m_Progress != 100.0) {
            m_Progress = 100.0;
            Report(100.0);
        }
        ResetProgress();
        return model;
    } catch (...) {
        ResetProgress();
        throw;
    }
}

void qvChartBasedModelBuilder::SetDiscontinuities(const qvDeviceSpace& space, bool enabled,
                                                  const std::vector<double>& x,
                                                  const std::vector<double>& y) {
    m_XDiscontinuities.clear();
    m_DiscontinuityTransformation = qvCountedPointer<qvDeviceCoordTransformation>();
    if (!enabled) return;
    if (static_cast<uint32_t>(y.size()) != static_cast<uint32_t>(x.size())) {
        m_XDiscontinuities = x;
        return;
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (size_t i = 0; i < x.size(); ++i) {
        curves.push_back(qvCountedPointer<qvCurve>(
            new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0,
                        qvChartBasedModelBuilderClamp(x[i], 0.0, 1.0),
                        qvChartBasedModelBuilderClamp(y[i], 0.0, 1.0), 1.0)));
    }
    m_DiscontinuityTransformation = qvCountedPointer<qvDeviceCoordTransformation>(
        new qvCurveDeviceCoordTransformation(space, curves));
}

bool qvChartBasedModelBuilder::DetectDiscontinuities(const qvChartData&, std::vector<double>&,
                                                     std::vector<double>&) {
    throw qvNotImplementedException("Discontinuity detection is not available", QV_HERE);
}

void qvChartBasedModelBuilder::SetProgress(double percent) {
    if (m_ProgressFunction == nullptr || percent == m_Progress) return;
    m_Progress = qvChartBasedModelBuilderClamp(percent, 0.0, 100.0);
    Report(m_Progress);
}

void qvChartBasedModelBuilder::SetProgressTarget(double percent) {
    m_ProgressTarget = qvChartBasedModelBuilderClamp(percent, 0.0, 100.0);
}

void qvChartBasedModelBuilder::SetProgressStepSize(double rate, double minimumStep) {
    m_ProgressStepRate = qvChartBasedModelBuilderClamp(rate, 0.0, 100.0);
    m_ProgressMinimumStep = qvChartBasedModelBuilderClamp(minimumStep, 0.0, 1.0);
}

void qvChartBasedModelBuilder::StepProgress() {
    if (m_ProgressFunction == nullptr) return;
    const uint64_t now = static_cast<uint64_t>(std::clock());
    if (now - m_LastProgressClock < 33334) return;
    m_Progress = qvChartBasedModelBuilderClamp(
        m_Progress + (m_ProgressTarget - m_Progress) * m_ProgressStepRate / 100.0 +
            m_ProgressMinimumStep,
        0.0, 100.0);
    Report(m_Progress);
    m_LastProgressClock = now;
}

bool qvChartBasedModelBuilder::GetAverageLabAt(const qvChartData& chart,
                                               const qvDeviceCoord& coord, qvLabTriple& lab,
                                               double tolerance) {
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    const size_t n = std::min<size_t>({chart.GetPatchCount(), coords.size(), labs.size()});
    double sum[3] = {0, 0, 0};
    size_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        bool match = true;
        for (uint32_t i = 0; i < coord.GetNumChannels() && match; ++i) {
            const double v = i < coords[p].GetNumChannels() ? coords[p][i] : NAN;
            match = coord[i] - tolerance <= v && v <= coord[i] + tolerance;
        }
        if (!match) continue;
        sum[0] += labs[p].L;
        sum[1] += labs[p].a;
        sum[2] += labs[p].b;
        ++count;
    }
    if (count == 0) {
        lab = qvLabTriple();
        return false;
    }
    lab = {sum[0] / count, sum[1] / count, sum[2] / count};
    return true;
}

void qvChartBasedModelBuilder::ComputeAverageAndMaxDeltaE(const qvChartData& chart,
                                                          qvForwardModel& model, double& average,
                                                          double& maximum) {
    average = 0.0;
    maximum = 0.0;
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    const uint32_t n = chart.GetPatchCount();
    if (coords.size() < n || labs.size() < n) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    for (uint32_t p = 0; p < n; ++p) {
        qvLabTriple lab;
        model.Evaluate(coords[p], lab);
        const double d = std::sqrt((lab.L - labs[p].L) * (lab.L - labs[p].L) +
                                   (lab.a - labs[p].a) * (lab.a - labs[p].a) +
                                   (lab.b - labs[p].b) * (lab.b - labs[p].b));
        if (d > maximum) maximum = d;
        average += d;
    }
    if (n > 0) average /= n;
}

bool qvChartBasedModelBuilder::IsModelWithinLimits(const qvChartData& chart, qvForwardModel& model,
                                                   double averageLimit, double maximumLimit) {
    double average = 0.0, maximum = 0.0;
    ComputeAverageAndMaxDeltaE(chart, model, average, maximum);
    return average < averageLimit && maximum < maximumLimit;
}
