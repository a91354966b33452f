// CxF files of one ink written for tests: a version-0 object collection and
// a version-1 spot-ink characterisation of tints on the substrate and over
// black, from spectra or Lab values of a known press.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ForwardModels/qvTestModel.h"

namespace qvCxFTestFiles {

// One measured patch: black 0 (substrate) or 1, the tint in per cent, the
// spectrum and its Lab value.
struct Patch {
    double black;
    double tint;
    qvStdSpectrum spectrum;
    qvLabTriple lab;
};

inline std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

inline qvLabTriple LabOf(const qvStdSpectrum& s) {
    qvSpectralConvert convert;
    return convert.SpectralToLab(s);
}

// One object's colour values: the Lab value, and the spectrum when given.
inline std::string Values(const qvLabTriple& l, const qvStdSpectrum* spectrum = nullptr) {
    std::string text = "<ColorValues><ColorCIELab><L>" + Number(l.L) + "</L><A>" + Number(l.a) + "</A><B>" +
                       Number(l.b) + "</B></ColorCIELab>";
    if (spectrum != nullptr) {
        text += "<ReflectanceSpectrum ColorSpecification='spec'>";
        for (uint32_t j = 0; j < 36; ++j) text += (j > 0 ? " " : "") + Number((*spectrum)[j]);
        text += "</ReflectanceSpectrum>";
    }
    return text + "</ColorValues>";
}

inline const char* const kSpec =
    "<ColorSpecificationCollection><ColorSpecification Id='spec'><MeasurementSpec><WavelengthRange StartWL='380' "
    "Increment='10'/></MeasurementSpec></ColorSpecification></ColorSpecificationCollection>";

// A version-1 file: a spot-ink characterisation of the patches.
inline std::string SpotFile(const std::vector<Patch>& patches, bool spectra, const std::string& name = "Orange") {
    std::string objects, substrate, black;
    for (size_t i = 0; i < patches.size(); ++i) {
        const std::string id = "p" + std::to_string(i);
        objects += "<Object Id='" + id + "' Name='" + id + "'>" + Values(patches[i].lab, spectra ? &patches[i].spectrum : nullptr) + "</Object>";
        const std::string m = "<Measurement TintLevel='" + Number(patches[i].tint) + "' ObjectRef='" + id + "'/>";
        (patches[i].black == 1.0 ? black : substrate) += m;
    }
    std::string text = "<?xml version='1.0'?><CxF><Resources><ObjectCollection>" + objects + "</ObjectCollection>" +
                       kSpec + "</Resources><CustomResources><SpotInkCharacterisation SpotInkName='" + name + "'>";
    text += "<MeasurementSet Background='Substrate'>" + substrate + "</MeasurementSet>";
    if (!black.empty()) text += "<MeasurementSet Background='Process_Black'>" + black + "</MeasurementSet>";
    return text + "</SpotInkCharacterisation></CustomResources></CxF>";
}

// A version-0 file of the given objects.
inline std::string ObjectFile(const std::vector<std::string>& objects) {
    std::string text = "<?xml version='1.0'?><CxF><Resources><ObjectCollection>";
    for (size_t i = 0; i < objects.size(); ++i) {
        text += "<Object Id='o" + std::to_string(i) + "' Name='Orange'>" + objects[i] + "</Object>";
    }
    return text + "</ObjectCollection>" + kSpec + "</Resources></CxF>";
}

// The known press: the test press's paper and CMYK solids and an orange
// fifth ink; `cyan` above 1 deepens the cyan solid (its reflectance over the
// paper's taken to that power).
inline void PressSpectra(qvStdSpectrum& paper, std::vector<qvStdSpectrum>& solids, double cyan = 1.0) {
    qvTestModel press({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    press.EvaluateSpectrum(qvDeviceCoord(4), paper);
    solids.assign(4, qvStdSpectrum());
    for (uint32_t k = 0; k < 4; ++k) {
        qvDeviceCoord d(4);
        d[k] = 1.0;
        press.EvaluateSpectrum(d, solids[k]);
    }
    for (uint32_t j = 0; j < 36; ++j) solids[0][j] = paper[j] * std::pow(solids[0][j] / paper[j], cyan);
    qvStdSpectrum orange;
    for (uint32_t j = 0; j < 36; ++j) orange[j] = paper[j] * (0.06 + 0.84 / (1.0 + std::exp(-(j - 19.0) / 1.6)));
    solids.push_back(orange);
}

// The known press as an ASCF model of 4 or 5 channels: N2 1.8 and stated
// dot gains, neutral corrections.
inline qvCountedPointer<qvAscfModel> AscfPress(uint32_t channels, double cyan = 1.0) {
    qvStdSpectrum paper;
    std::vector<qvStdSpectrum> solids;
    PressSpectra(paper, solids, cyan);
    solids.resize(channels);
    const std::vector<qvColorant> all = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                         qvColorantOrange};
    const qvDeviceSpace space(std::vector<qvColorant>(all.begin(), all.begin() + channels));
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(paper, solids);
    qvCountedPointer<qvAscfModel> m(new qvAscfModel(channels, space));
    m->SetBaseN2Factor(1.8);
    m->SetSpectralReflectanceModel(srm);
    const double gains[5] = {0.14 + 0.04 * (cyan - 1.0) / 0.15, 0.17, 0.12, 0.2, 0.16};
    for (uint32_t s = 1; s <= channels; ++s) m->SetDotGain(gains[s - 1], s);
    m->InitializeLinearDeviceCoordSpace(true);
    return m;
}

// Patches of the ink of `channel` printed by a model: tints on the substrate
// and over solid black (channel 3) when overBlack; Lab values only.
inline std::vector<Patch> ModelPatches(qvForwardModel& model, uint32_t channel, bool overBlack,
                                       const std::vector<double>& tints) {
    std::vector<Patch> patches;
    for (double black : {0.0, 1.0}) {
        if (black == 1.0 && !overBlack) break;
        for (double t : tints) {
            qvDeviceCoord d(model.GetNumChannels());
            d[3] = black;
            d[channel] = channel == 3 ? std::max(black, t / 100.0) : t / 100.0;
            Patch p{black, t, qvStdSpectrum(), qvLabTriple()};
            model.Evaluate(d, p.lab);
            patches.push_back(p);
        }
    }
    return patches;
}

// Adds to tints on the substrate (the paper first) the same tints over a
// model's black solid, as a transparent ink shows them: the solid seen on the
// tints' paper (the model's paper is modelPaper, its black modelBlack) times
// each tint's colour on the paper, in XYZ.
inline void AddTintsOverBlack(std::vector<Patch>& tints, const qvLabTriple& modelPaper,
                              const qvLabTriple& modelBlack) {
    qvCIELabConvert lab;
    const qvXYZ paper = lab.LabtoXYZ(tints.front().lab);
    const qvXYZ ownPaper = lab.LabtoXYZ(modelPaper);
    const qvXYZ black = lab.LabtoXYZ(modelBlack);
    // The model's black solid, seen on the tints' paper.
    const qvXYZ base(black.x * paper.x / ownPaper.x, black.y * paper.y / ownPaper.y, black.z * paper.z / ownPaper.z);
    for (size_t i = 0, n = tints.size(); i < n; ++i) {
        const qvXYZ t = lab.LabtoXYZ(tints[i].lab);
        const qvXYZ over(base.x * t.x / paper.x, base.y * t.y / paper.y, base.z * t.z / paper.z);
        tints.push_back(Patch{1.0, tints[i].tint, qvStdSpectrum(), lab.XYZtoLab(over)});
    }
}

}  // namespace qvCxFTestFiles
