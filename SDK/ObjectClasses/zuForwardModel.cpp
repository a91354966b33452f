#include "ObjectClasses/zuForwardModel.h"

#include <cstdio>

#include "Utilities/qvLogger.h"

zuForwardModel::~zuForwardModel() {
    if (sourceChart_ == nullptr) return;
    uint32_t type = zuFourCC("UNKN");
    uint64_t serial = 0;
    zuReleaseHandle(sourceChart_, &type, &serial);
    sourceChart_ = nullptr;
    if (!qvLogger::IsLogged(3)) return;
    const std::string letters = zuTypeText(type);
    char line[96];
    std::snprintf(line, sizeof line, "~zuForwardModel serial id %ld obj type %s",
                  static_cast<long>(serial), letters.c_str());
    qvLogger::Log(3, line);
}

void zuForwardModel::SetSourceChart(zuHandle* chart) {
    if (chart == sourceChart_) return;
    if (chart != nullptr && zuRetainHandle(chart) != 0) chart = nullptr;
    uint64_t serial = 0;
    if (sourceChart_ != nullptr) zuReleaseHandle(sourceChart_, nullptr, &serial);
    sourceChart_ = chart;
}
