// FOGRA39L's whole chart and the forward-model factory's model of it (the
// cellular builder's, as the chart passes the cellular test), built once per
// test program: the cellular builder's fit case and the factory's choice case
// only read it. The model is one thread's: readers evaluate a Clone.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"

// Catches the warnings a build logs (without the thread prefix).
class CellCapture : public qvLogger {
public:
    explicit CellCapture(std::vector<std::string>* lines) : lines(lines) {}
    void Write(int32_t level, const std::string& line) override {
        if (level != 2) return;
        const size_t end = line.find("] ");
        lines->push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    std::vector<std::string>* lines;
};

// The warnings logged while it lives; the loggers and level as they were after.
struct CellLog {
    std::vector<std::string> lines;
    int32_t level;
    CellLog() : level(qvLogger::GetLevel()) {
        qvLogger::SetLevel(2);
        qvLogger::RegisterLogger(new CellCapture(&lines));
    }
    ~CellLog() {
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(level);
    }
};

struct qvFogra39CellularModel {
    qvCountedPointer<qvChartData> chart;
    qvCountedPointer<qvForwardModel> model;
    // The warnings the build logged (without the thread prefix).
    std::vector<std::string> warnings;
    double seconds = 0.0;

    // Null when FOGRA39L.ti3 is not installed.
    static const qvFogra39CellularModel* Get() {
        static const qvFogra39CellularModel* made = []() -> const qvFogra39CellularModel* {
            const char* const path = "/usr/share/color/icc/FOGRA39L.ti3";
            if (!std::filesystem::exists(path)) return nullptr;
            auto* f = new qvFogra39CellularModel();
            qvCGATSReader reader;
            f->chart = reader.ReadChartData(qvPath(path));
            qvProgressFunction progress(0.0, 100.0);
            const std::clock_t start = std::clock();
            {
                CellLog log;
                f->model = qvForwardModelFactory::CreateFromChart(*f->chart, progress);
                f->warnings = log.lines;
            }
            f->seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
            return f;
        }();
        return made;
    }
};
