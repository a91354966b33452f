// The fixture of the curve-call tests: handles released at the end, a
// scratch folder of the test's own, and curves made and evaluated through
// the exported calls.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zuTestSupport.h"

class zuCurveTestBase : public ::testing::Test {
protected:
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    zuHandle* Keep(zuHandle* h) {
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // The test's scratch folder, made empty on first use.
    const std::filesystem::path& Scratch() {
        if (dir_.empty()) {
            dir_ = std::filesystem::temp_directory_path() /
                   ("zu_curves_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
        }
        return dir_;
    }
    std::filesystem::path Path(const std::string& name) { return Scratch() / name; }
    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    zuHandle* Dict() {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &d), 0);
        return Keep(d);
    }
    // The analytic test model of the colorant codes.
    zuHandle* Model(std::vector<uint32_t> codes) {
        zuUInt32List list{static_cast<uint32_t>(codes.size()), 1, codes.data()};
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateTestForwardModel(key, &list, &h), 0) << key.Message();
        return Keep(h);
    }
    // A knot curve through (x, y) pairs.
    zuHandle* Knots(std::vector<double> xy, zuHandle* options = nullptr) {
        zuDoubleList list{2, static_cast<uint32_t>(xy.size() / 2), xy.data()};
        zuHandle* out = nullptr;
        uint32_t increasing = 7;
        EXPECT_EQ(zuCreateCurveByKnotPoints(key, &list, options, &out, &increasing), 0) << key.Message();
        return Keep(out);
    }
    std::vector<double> Eval(zuHandle* curve, std::vector<double> x, zuHandle* options = nullptr,
                             zuDoubleList* knots = nullptr) {
        std::vector<double> y(x.size(), -9.0);
        zuDoubleList in{1, static_cast<uint32_t>(x.size()), x.data()}, out{1, static_cast<uint32_t>(y.size()), y.data()};
        uint32_t increasing = 7;
        EXPECT_EQ(zuEvalCurve(key, curve, knots, &in, options, &out, &increasing), 0) << key.Message();
        return y;
    }
    double At(zuHandle* curve, double x) { return Eval(curve, {x})[0]; }

    zuTestKey key;
    std::vector<zuHandle*> handles_;

private:
    std::filesystem::path dir_;
};
