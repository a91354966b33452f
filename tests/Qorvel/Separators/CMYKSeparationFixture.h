// A colorimetric GCR selection initialised once per test program on the
// packaged default CMYK profile: its initialisation (neutral axis, black
// curve, potential gamut) is the costly part of a CMYK separation, so the
// tests share it; tests that change settings work on a clone. (The spectral
// test model, whose gamut takes far longer to build, is separated in the
// benchmark.)
#pragma once

#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Separators/qvColorimetricGCRSelection.h"

struct CMYKSeparationFixtureModel {
    std::string name;
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvColorimetricGCRSelection> gcr;
    double tac;
};

inline qvCountedPointer<qvPolytopeBounds> CMYKSeparationFixtureBounds(double maxK, double tac) {
    return qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, maxK}, 4, tac));
}

// The default CMYK profile's relative colorimetric model with TAC 3.0; the
// spectral test model when the profile is missing.
inline std::vector<CMYKSeparationFixtureModel>& CMYKSeparationFixtureModels() {
    static std::vector<CMYKSeparationFixtureModel> models = [] {
        std::vector<CMYKSeparationFixtureModel> list;
        const std::vector<uint8_t> bytes = SeparationOracleFile(SeparationOracleDefaultCMYK());
        if (!bytes.empty()) {
            qvICCProfilePtr profile = LutOracleRead(bytes);
            list.push_back({"default_cmyk.icc",
                            qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*profile, 1)), {}, 3.0});
        } else {
            list.push_back({"test model",
                            qvCountedPointer<qvForwardModel>(new qvTestModel(
                                {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack})),
                            {}, 3.0});
        }
        for (CMYKSeparationFixtureModel& m : list) {
            m.gcr = qvCountedPointer<qvColorimetricGCRSelection>(new qvColorimetricGCRSelection());
            m.gcr->SetForwardModel(m.model, CMYKSeparationFixtureBounds(1.0, m.tac));
            m.gcr->Initialize();
        }
        return list;
    }();
    return models;
}
