/*
 * Manages the reference a model object holds on its source chart, which each model destructor
 * gives back.
 */
#include "ObjectClasses/zuForwardModel.h"

#include <cstdio>

#include "Utilities/qvLogger.h"

void zuSourceChart::Set(zuHandle* chart) {
    if (chart == chart_) return;
    // The new chart is retained before the old one is released. If that fails, the new handle
    // counts as null and the old chart is still let go.
    if (chart != nullptr && zuRetainHandle(chart) != 0) chart = nullptr;
    uint64_t serial = 0;
    if (chart_ != nullptr) zuReleaseHandle(chart_, nullptr, &serial);
    chart_ = chart;
}

void zuSourceChart::Release(const char* className) {
    if (chart_ == nullptr) return;
    uint32_t type = zuFourCC("UNKN");
    uint64_t serial = 0;
    zuReleaseHandle(chart_, &type, &serial);
    // Cleared before the log level is tested, so a second call finds no chart to release.
    chart_ = nullptr;
    if (!qvLogger::IsLogged(3)) return;
    const std::string letters = zuTypeText(type);
    char line[128];
    std::snprintf(line, sizeof line, "~%s serial id %ld obj type %s", className, static_cast<long>(serial),
                  letters.c_str());
    qvLogger::Log(3, line);
}

zuForwardModel::~zuForwardModel() { sourceChart_.Release("zuForwardModel"); }

zuAdjustableForwardModel::~zuAdjustableForwardModel() { sourceChart_.Release("zuAdjustableForwardModel"); }

zuAscf::~zuAscf() { sourceChart_.Release("zuAscf"); }
