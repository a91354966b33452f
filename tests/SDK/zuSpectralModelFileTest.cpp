// Spectral Neugebauer models, bare and behind a transformation, and ASCF
// models go through model files: save, load and save again give the same
// file, and the loaded model evaluates as the saved one (bit for bit, or to
// the six decimals in which an ASCF file keeps its own values).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "SpectralModels/qvSpectralRBFForwardModel.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Qorvel/ForwardModels/ScannerTestModel.h"
#include "Qorvel/SpectralModels/SpectralRBFTestChart.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Reads the raw bytes, in binary mode so that no line ending is translated before the comparison.
// A file that cannot be opened gives an empty vector, and two empty vectors compare equal, so the
// tests assert that both saves returned 0 before they compare.
std::vector<char> ZuSpectralFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(zuSpectralModelFile, SpectralNeugebauerModelsRoundTripThroughFiles) {
    // The process id keeps test processes that run at the same time apart. A failed ASSERT returns
    // before the remove_all at the end, so a directory of the same name may be left from an
    // earlier run and is cleared first.
    const fs::path dir = fs::temp_directory_path() / ("zu_spectral_files_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    zuTestKey key;
    qvCountedPointer<qvSpectralNeugebauerForwardModel> neugebauer(
        new qvSpectralNeugebauerForwardModel(qvDeviceSpace::CMYKSpace));
    // One primary for each on/off combination of the four inks, 2^4 = 16.
    std::vector<qvStdSpectrum> primaries(16);
    for (uint32_t k = 0; k < 16; ++k) {
        // Each primary stays between 0 and 1. Primary 0 is flat at 0.85, and the higher ones get
        // darker and fall with the band: primary 15 runs from 0.85 / 4 = 0.2125 at band 0 to 0.85
        // / 9.25, about 0.092, at band 35.
        for (uint32_t j = 0; j < 36; ++j) primaries[k][j] = 0.85 / (1.0 + k * (0.2 + 0.01 * j));
    }
    neugebauer->SetPrimaries(primaries);
    neugebauer->SetNFactor(1.8);
    const qvDeviceCoordTransformationPtr identity(
        new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    // So do the spectral radial-basis-function model, here on the {0, 0.5, 1}
    // grid, whose device values the file's six decimals keep exactly, and the
    // scanner model.
    const RBFChart chart = RBFTestChart(0, 1);
    qvCountedPointer<qvSpectralRBFForwardModel> rbf(new qvSpectralRBFForwardModel(qvDeviceSpace::CMYKSpace, 2.0));
    rbf->Initialize(chart.coords, chart.spectra);
    // The index shown in a failure's trace follows this order: 0 is the bare Neugebauer model, 1
    // the transformed one, 2 the radial-basis-function model, 3 the scanner model. The clone is
    // taken here, after the primaries and the n factor have been set, so the wrapped model starts
    // from the finished state.
    const qvCountedPointer<qvForwardModel> models[4] = {
        neugebauer,
        qvCountedPointer<qvForwardModel>(new qvTransformedSpectralForwardModel(
            identity, qvCountedPointerCast<qvSpectralForwardModel>(neugebauer->Clone()))),
        rbf,
        qvForwardModelFactory::CreateFromDictionary(ScannerDictionary()),
    };
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        zuHandle* model = zuNewHandle(std::make_unique<zuForwardModel>(models[m]), "test");
        const std::string first = (dir / ("first" + std::to_string(m) + ".fwd")).string();
        const std::string second = (dir / ("second" + std::to_string(m) + ".fwd")).string();
        ASSERT_EQ(zuSaveForwardModel(key, model, first.c_str()), 0) << key.Message();
        zuHandle* loaded = nullptr;
        ASSERT_EQ(zuLoadForwardModel(key, first.c_str(), &loaded), 0) << key.Message();
        // The second file is written from the loaded model, so a value that is written but read
        // back wrongly shows up as a byte difference. A value the writer leaves out would be
        // absent from both files alike; the evaluation below covers that case.
        ASSERT_EQ(zuSaveForwardModel(key, loaded, second.c_str()), 0) << key.Message();
        EXPECT_EQ(ZuSpectralFileBytes(first), ZuSpectralFileBytes(second));
        std::vector<double> device;
        // The channel count is asked of the model, so the same loop serves models with differing
        // numbers of channels.
        const uint32_t channels = models[m]->GetNumChannels();
        // Spreads 100 points over the device space without a random generator. Values are
        // multiples of 0.01 from 0 to 1: point 10, channel 1 gives (10 * 12 + 3) % 101 = 22, so
        // 0.22. The step differs by channel, so the channels do not move together.
        for (int i = 0; i < 100; ++i)
            for (uint32_t c = 0; c < channels; ++c) device.push_back(((i * (7 + 5 * c) + 3 * c) % 101) / 100.0);
        std::vector<double> a(300), b(300);
        zuDoubleList in{channels, 100, device.data()};
        zuDoubleList outA{3, 100, a.data()}, outB{3, 100, b.data()};
        ASSERT_EQ(zuEvalForwardModel(key, model, &in, &outA), 0) << key.Message();
        ASSERT_EQ(zuEvalForwardModel(key, loaded, &in, &outB), 0) << key.Message();
        // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 would count as different.
        // The length is in bytes, hence the sizeof.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
        zuRelease(loaded);
        zuRelease(model);
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(zuSpectralModelFile, AscfModelsRoundTripThroughFiles) {
    const fs::path dir = fs::temp_directory_path() / ("zu_ascf_files_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    zuTestKey key;
    qvCountedPointer<qvSpectralReflectanceModel> press(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
    std::vector<qvStdSpectrum> solids(4);
    qvStdSpectrum paper;
    for (uint32_t j = 0; j < 36; ++j) {
        paper[j] = 0.88 - 0.002 * j;
        // Each solid is a sine wave between 0.05 and 0.45, shifted by 1.7 per ink so that the four
        // differ. The paper falls only from 0.88 to 0.81, so it stays lighter than each ink in
        // every band.
        for (uint32_t k = 0; k < 4; ++k) solids[k][j] = 0.05 + 0.4 * (1.0 + std::sin(0.2 * j + 1.7 * k)) / 2.0;
    }
    press->SetPrimarySpectra(paper, solids);
    qvCountedPointer<qvAscfModel> ascf(new qvAscfModel(4, qvDeviceSpace::CMYKSpace));
    ascf->SetSpectralReflectanceModel(press);
    ascf->SetDotGain(0.15, 2);
    zuHandle* model = zuNewHandle(std::make_unique<zuForwardModel>(qvCountedPointer<qvForwardModel>(ascf)), "test");
    const std::string first = (dir / "first.fwd").string();
    const std::string second = (dir / "second.fwd").string();
    ASSERT_EQ(zuSaveForwardModel(key, model, first.c_str()), 0) << key.Message();
    zuHandle* loaded = nullptr;
    ASSERT_EQ(zuLoadForwardModel(key, first.c_str(), &loaded), 0) << key.Message();
    // Rounding happens in the first save. The loaded model already holds six-decimal values, so
    // writing them again gives the same digits and the files can match byte for byte although the
    // models differ slightly.
    ASSERT_EQ(zuSaveForwardModel(key, loaded, second.c_str()), 0) << key.Message();
    EXPECT_TRUE(ZuSpectralFileBytes(first) == ZuSpectralFileBytes(second));
    std::vector<double> device;
    for (int i = 0; i < 50; ++i)
        for (uint32_t c = 0; c < 4; ++c) device.push_back(((i * (7 + 5 * c) + 3 * c) % 101) / 100.0);
    std::vector<double> a(150), b(150);
    zuDoubleList in{4, 50, device.data()};
    zuDoubleList outA{3, 50, a.data()}, outB{3, 50, b.data()};
    ASSERT_EQ(zuEvalForwardModel(key, model, &in, &outA), 0) << key.Message();
    ASSERT_EQ(zuEvalForwardModel(key, loaded, &in, &outB), 0) << key.Message();
    // The saved model still has its unrounded values, sin() results among them, while the loaded
    // one has the rounded ones. The results are therefore compared within a tolerance and not bit
    // for bit.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-3) << i;
    zuRelease(loaded);
    zuRelease(model);
    fs::remove_all(dir);
}

}  // namespace
