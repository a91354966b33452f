// The engine's hot paths beside LittleCMS doing the same work in the same
// program: Lab conversion, CIEDE2000, table interpolation, a 4,096-knot curve,
// reading a large CGATS chart, the matrix/TRC separation, and 8-bit images
// converted between profiles and through device links.
//
// Every benchmark iteration is one round: a stretch of the engine's side and
// a stretch of the peer's side, their order alternating from round to round.
// The best stretch of each side is kept, so a busy machine slows the ratio
// less than it slows either side. Stretches are short (a few milliseconds,
// shorter than a scheduler's time slice) and many, so that on a shared core
// some of each side run undisturbed. Counters: "qorvel" and "lcms" (items per
// second of each side's best stretch) and "ratio" (engine over peer; above 1
// means the engine is faster). Run pinned to one core, for instance
//   taskset -c 5 bench_peer_comparison
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "Curves/qvCurve.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "SDK/zuPeerLink.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

// The rounds of a benchmark: two in a smoke run (QV_BENCH_SMOKE set, as
// CTest's smoke runs set it), one in each order, which shows that both sides
// run, not how fast.
int PeerRounds(int rounds) {
    const char* smoke = std::getenv("QV_BENCH_SMOKE");
    return smoke && *smoke ? 2 : rounds;
}
const int kRounds = PeerRounds(64);
constexpr size_t kPoints = 4096;

// Uniform numbers in [0, 1) from a fixed seed.
class PeerRandom {
public:
    double Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t state = 12345;
};

template <class F>
double PeerSeconds(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

// Runs the rounds and sets the counters; `items` is the work of one stretch.
template <class E, class P>
void PeerRace(benchmark::State& state, double items, E&& engine, P&& peer) {
    double bestEngine = std::numeric_limits<double>::infinity();
    double bestPeer = bestEngine;
    int round = 0;
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            bestEngine = std::min(bestEngine, PeerSeconds(engine));
            bestPeer = std::min(bestPeer, PeerSeconds(peer));
        } else {
            bestPeer = std::min(bestPeer, PeerSeconds(peer));
            bestEngine = std::min(bestEngine, PeerSeconds(engine));
        }
    }
    state.counters["qorvel"] = benchmark::Counter(items / bestEngine);
    state.counters["lcms"] = benchmark::Counter(items / bestPeer);
    state.counters["ratio"] = benchmark::Counter(bestPeer / bestEngine);
}

std::vector<qvXYZ> PeerXYZ() {
    PeerRandom random;
    std::vector<qvXYZ> values;
    for (size_t i = 0; i < kPoints; ++i) {
        const double x = 96.0 * random.Next();
        const double y = 100.0 * random.Next();
        values.emplace_back(x, y, 82.0 * random.Next());
    }
    return values;
}

void BM_XYZtoLab(benchmark::State& state) {
    const std::vector<qvXYZ> input = PeerXYZ();
    std::vector<cmsCIEXYZ> peerInput;
    for (const qvXYZ& v : input) peerInput.push_back({v.x / 100.0, v.y / 100.0, v.z / 100.0});
    qvCIELabConvert convert;
    constexpr int kRepeats = 20;
    PeerRace(
        state, double(kRepeats * kPoints),
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (const qvXYZ& xyz : input) {
                    const qvLabTriple& lab = convert.XYZtoLab(xyz);
                    sum += lab.L + lab.a + lab.b;
                }
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            double sum = 0.0;
            cmsCIELab lab;
            for (int r = 0; r < kRepeats; ++r)
                for (const cmsCIEXYZ& xyz : peerInput) {
                    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
                    sum += lab.L + lab.a + lab.b;
                }
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(BM_XYZtoLab)->Iterations(kRounds);

void BM_CIEDE2000(benchmark::State& state) {
    qvCIELabConvert convert;
    std::vector<qvLabTriple> labs;
    for (const qvXYZ& xyz : PeerXYZ()) labs.push_back(convert.XYZtoLab(xyz));
    std::vector<cmsCIELab> peerLabs;
    for (const qvLabTriple& lab : labs) peerLabs.push_back({lab.L, lab.a, lab.b});
    const qvDeltaE2000Distance metric;
    const qvDistanceMeasure& measure = metric;
    constexpr int kRepeats = 5;
    PeerRace(
        state, double(kRepeats * (kPoints - 1)),
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (size_t i = 0; i + 1 < kPoints; ++i) sum += measure.Distance(labs[i], labs[i + 1]);
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (size_t i = 0; i + 1 < kPoints; ++i)
                    sum += cmsCIE2000DeltaE(&peerLabs[i], &peerLabs[i + 1], 1.0, 1.0, 1.0);
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(BM_CIEDE2000)->Iterations(kRounds);

// A smooth 3-output table of `nodes` nodes per input on 0 to 1.
std::vector<double> PeerTable(uint32_t inputs, uint32_t nodes, qvMDInterpolator& interp) {
    std::vector<double> positions(nodes);
    for (uint32_t i = 0; i < nodes; ++i) positions[i] = double(i) / double(nodes - 1);
    for (uint32_t c = 0; c < inputs; ++c) interp.SetChannelGridSpec(c, positions);
    qvGridIndices grid = interp.GetGrid();
    std::vector<double> knots;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& x = grid.GetNodeCoordinates(e);
        double sum = 0.0;
        for (double v : x) sum += v;
        knots.push_back(std::pow(1.0 - x[0], 1.8) * (1.0 - 0.2 * sum));
        knots.push_back(0.5 + 0.3 * (x[0] - x[1]) + 0.1 * x[inputs - 1]);
        knots.push_back(0.5 + 0.4 * (x[1] - x[2]) * (1.0 - 0.5 * x[inputs - 1]));
    }
    interp.SetKnotValues(knots);
    return knots;
}

template <class T>
void BM_Table(benchmark::State& state) {
    const uint32_t inputs = static_cast<uint32_t>(state.range(0));
    const uint32_t nodes = static_cast<uint32_t>(state.range(1));
    T interp(inputs, 3);
    const std::vector<double> knots = PeerTable(inputs, nodes, interp);

    // The peer's table: the same values in its single-precision CLUT stage.
    std::vector<cmsFloat32Number> table(knots.begin(), knots.end());
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, 3);
    cmsStage* clut = cmsStageAllocCLutFloat(nullptr, nodes, inputs, 3, table.data());
    if (pipeline == nullptr || clut == nullptr || !cmsPipelineInsertStage(pipeline, cmsAT_END, clut)) {
        state.SkipWithError("LittleCMS pipeline not built");
        return;
    }

    PeerRandom random;
    std::vector<double> points(kPoints * inputs);
    for (double& p : points) p = random.Next();
    std::vector<cmsFloat32Number> peerPoints(points.begin(), points.end());
    constexpr int kRepeats = 10;
    // Argument 2: 0 for the raw-pointer form, 1 for the vector form (its
    // inputs copied into the caller's vector first).
    const bool vectorForm = state.range(2) != 0;
    std::vector<double> in(inputs), out(3);
    PeerRace(
        state, double(kRepeats * kPoints),
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (size_t i = 0; i < kPoints; ++i) {
                    if (vectorForm) {
                        for (uint32_t c = 0; c < inputs; ++c) in[c] = points[i * inputs + c];
                        interp.Interpolate(in, out);
                    } else {
                        interp.Interpolate(&points[i * inputs], out.data());
                    }
                    sum += out[0] + out[1] + out[2];
                }
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            double sum = 0.0;
            cmsFloat32Number peerOut[3];
            for (int r = 0; r < kRepeats; ++r)
                for (size_t i = 0; i < kPoints; ++i) {
                    cmsPipelineEvalFloat(&peerPoints[i * inputs], peerOut, pipeline);
                    sum += double(peerOut[0]) + double(peerOut[1]) + double(peerOut[2]);
                }
            benchmark::DoNotOptimize(sum);
        });
    cmsPipelineFree(pipeline);
}
// LittleCMS interpolates its floating-point tables on simplices only; the
// multilinear rows race the same peer.
BENCHMARK(BM_Table<qvMDSimplexInterpolator>)->Name("Simplex/3to3/17")->Args({3, 17, 0})->Args({3, 17, 1})->Iterations(kRounds);
BENCHMARK(BM_Table<qvMDLinearInterpolator>)->Name("Multilinear/3to3/17")->Args({3, 17, 0})->Args({3, 17, 1})->Iterations(kRounds);
BENCHMARK(BM_Table<qvMDSimplexInterpolator>)->Name("Simplex/4to3/9")->Args({4, 9, 0})->Args({4, 9, 1})->Iterations(kRounds);
BENCHMARK(BM_Table<qvMDLinearInterpolator>)->Name("Multilinear/4to3/9")->Args({4, 9, 0})->Args({4, 9, 1})->Iterations(kRounds);

// A rising Hermite curve of 4,096 equally spaced knots on 0 to 1, and the
// peer's 4,096-entry tabulated curve of the same values.
void BM_KnotCurve(benchmark::State& state) {
    constexpr int kKnots = 4096;
    std::vector<double> x(kKnots), y(kKnots);
    for (int i = 0; i < kKnots; ++i) {
        x[i] = i / (kKnots - 1.0);
        y[i] = x[i] * (0.6 + 0.4 * x[i]);
    }
    qvCurve curve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    curve.SetKnots(x, y);
    std::vector<cmsFloat32Number> values(y.begin(), y.end());
    cmsToneCurve* peerCurve = state.range(0) == 0
                                  ? cmsBuildTabulatedToneCurveFloat(nullptr, kKnots, values.data())
                                  : nullptr;
    if (state.range(0) != 0) {
        std::vector<cmsUInt16Number> words(kKnots);
        for (int i = 0; i < kKnots; ++i) words[i] = cmsUInt16Number(std::lround(y[i] * 65535.0));
        peerCurve = cmsBuildTabulatedToneCurve16(nullptr, kKnots, words.data());
    }
    if (peerCurve == nullptr) {
        state.SkipWithError("LittleCMS curve not built");
        return;
    }

    PeerRandom random;
    std::vector<double> inputs(kPoints);
    for (double& v : inputs) v = random.Next();
    std::vector<cmsFloat32Number> peerInputs(inputs.begin(), inputs.end());
    constexpr int kRepeats = 50;
    PeerRace(
        state, double(kRepeats * kPoints),
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (const double& v : inputs) sum += curve.Evaluate(v);
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            double sum = 0.0;
            for (int r = 0; r < kRepeats; ++r)
                for (cmsFloat32Number v : peerInputs) sum += cmsEvalToneCurveFloat(peerCurve, v);
            benchmark::DoNotOptimize(sum);
        });
    cmsFreeToneCurve(peerCurve);
}
// Argument 0: the peer's curve tabulated in floating point; 1: in 16 bits.
BENCHMARK(BM_KnotCurve)->Name("KnotCurve/4096/float")->Arg(0)->Iterations(kRounds);
BENCHMARK(BM_KnotCurve)->Name("KnotCurve/4096/16bit")->Arg(1)->Iterations(kRounds);

// 10,000 rows of a sample id, four CMYK values and 36 spectral bands.
std::string PeerChart(int rows) {
    std::string text = "CGATS.5\nORIGINATOR \"bench\"\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\n"
                       "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 380; w <= 730; w += 10) text += " SPECTRAL_NM_" + std::to_string(w);
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(rows) + "\nBEGIN_DATA\n";
    for (int i = 0; i < rows; ++i) {
        text += std::to_string(i + 1);
        for (int c = 0; c < 4; ++c) text += " " + std::to_string((i * (c + 3)) % 101);
        for (int b = 0; b < 36; ++b) text += " 0." + std::to_string(100 + (i + b * 7) % 800).substr(1);
        text += "\n";
    }
    text += "END_DATA\n";
    return text;
}

void BM_CGATS(benchmark::State& state) {
    constexpr int kRows = 10000;
    const std::string text = PeerChart(kRows);
    {
        cmsHANDLE it8 = cmsIT8LoadFromMem(nullptr, text.data(), cmsUInt32Number(text.size()));
        const bool read = it8 != nullptr && cmsIT8GetDataRowColDbl(it8, kRows - 1, 40) > 0.0;
        if (it8 != nullptr) cmsIT8Free(it8);
        if (!read) {
            state.SkipWithError("LittleCMS did not read the chart");
            return;
        }
    }
    PeerRace(
        state, double(kRows),
        [&] {
            qvCGATSReader reader;
            auto chart = reader.ReadChartDataFromString(text);
            benchmark::DoNotOptimize(chart.Get());
        },
        [&] {
            cmsHANDLE it8 = cmsIT8LoadFromMem(nullptr, text.data(), cmsUInt32Number(text.size()));
            benchmark::DoNotOptimize(it8);
            cmsIT8Free(it8);
        });
}
BENCHMARK(BM_CGATS)->Name("CGATS/10000x41")->Iterations(PeerRounds(32));

// The matrix/TRC separation, Lab to device values in double precision,
// against the peer's unoptimised double transform from Lab: a gamma-curve
// profile and a table-curve profile, Lab values of the profile's own colours
// (a 16-level RGB grid) and of random colours around them.
const char* const kPeerSeparatorProfiles[] = {"/usr/share/color/argyll/ref/ClayRGB1998.icm",
                                              "/usr/share/color/argyll/ref/sRGB.icm"};

void BM_Separate(benchmark::State& state) {
    const char* path = kPeerSeparatorProfiles[state.range(0)];
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    qvICCProfilePtr profile = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), true);
    qvMatrixTRCForwardModel model(*profile, 1);
    qvMatrixTRCSeparator separator(*profile, 1);
    PeerRandom random;
    std::vector<qvLabTriple> labs;
    qvDeviceCoord device(3);
    for (size_t i = 0; i < kPoints; ++i) {
        for (uint32_t c = 0; c < 3; ++c) device[c] = i % 2 == 0 ? ((i >> (4 * c + 1)) & 15) / 15.0 : random.Next();
        qvLabTriple lab;
        model.Evaluate(device, lab);
        labs.push_back(lab);
    }
    std::vector<double> peerLabs;
    for (const qvLabTriple& lab : labs) peerLabs.insert(peerLabs.end(), {lab.L, lab.a, lab.b});
    cmsHPROFILE rgb = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = rgb && lab ? cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                      cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                                 : nullptr;
    if (t == nullptr) {
        state.SkipWithError("LittleCMS transform not built");
    } else {
        std::vector<double> peerOut(3 * kPoints);
        constexpr int kRepeats = 4;
        PeerRace(
            state, double(kRepeats * kPoints),
            [&] {
                double sum = 0.0;
                for (int r = 0; r < kRepeats; ++r)
                    for (const qvLabTriple& l : labs) {
                        separator.Separate(l, device);
                        sum += device[0] + device[1] + device[2];
                    }
                benchmark::DoNotOptimize(sum);
            },
            [&] {
                for (int r = 0; r < kRepeats; ++r)
                    cmsDoTransform(t, peerLabs.data(), peerOut.data(), cmsUInt32Number(kPoints));
                benchmark::DoNotOptimize(peerOut.data());
            });
        cmsDeleteTransform(t);
    }
    if (lab) cmsCloseProfile(lab);
    if (rgb) cmsCloseProfile(rgb);
}
BENCHMARK(BM_Separate)->Name("Separate/MatrixTRC/gamma")->Arg(0)->Iterations(kRounds);
BENCHMARK(BM_Separate)->Name("Separate/MatrixTRC/table")->Arg(1)->Iterations(kRounds);

// 8-bit images between profiles: the byte-list calls against the peer's
// default 8-bit transform. A stretch is one call on a band of 2^20 pixels
// (as the review agent converts an image), each call building its own
// conversion. Images: 0 photograph-like (slow gradients with a little noise),
// 1 uniform noise.
struct PeerImagePair {
    const char* source;
    const char* destination;  // null: Lab bytes
    uint32_t inChannels;
    cmsUInt32Number inFormat, outFormat;
};
const PeerImagePair kPeerImagePairs[] = {
    {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 3, TYPE_RGB_8,
     TYPE_RGB_8},
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "/usr/share/color/icc/sRGB.icc", 4, TYPE_CMYK_8,
     TYPE_RGB_8},
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", nullptr, 4, TYPE_CMYK_8, TYPE_Lab_8},
};
constexpr uint32_t kPeerImagePixels = 1u << 20;

std::vector<uint8_t> PeerImage(uint32_t channels, bool noise) {
    std::vector<uint8_t> image(size_t(kPeerImagePixels) * channels);
    uint64_t state = 12;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    for (uint32_t p = 0; p < kPeerImagePixels; ++p) {
        const uint32_t x = p % 1024, y = p / 1024;
        for (uint32_t c = 0; c < channels; ++c)
            image[size_t(p) * channels + c] =
                noise ? uint8_t(next() >> 23) : uint8_t(((x * (c + 1) + y * (3 - c % 3)) / 10 + (next() >> 28)) & 0xFF);
    }
    return image;
}

// The race of an image stretch: the engine's stretch (false when a call
// failed) against the peer's 8-bit transform of the whole image.
template <class E>
void PeerImageRace(benchmark::State& state, E&& engine, cmsHTRANSFORM t, const std::vector<uint8_t>& image,
                   std::vector<uint8_t>& peerOut) {
    bool failed = false;
    PeerRace(
        state, double(kPeerImagePixels), [&] { failed = !engine() || failed; },
        [&] {
            cmsDoTransform(t, image.data(), peerOut.data(), kPeerImagePixels);
            benchmark::DoNotOptimize(peerOut.data());
        });
    if (failed) state.SkipWithError("the engine's call failed");
}

void BM_ImageBytes(benchmark::State& state) {
    const PeerImagePair& pair = kPeerImagePairs[state.range(0)];
    const std::vector<uint8_t> image = PeerImage(pair.inChannels, state.range(1) != 0);
    std::vector<uint8_t> out(size_t(kPeerImagePixels) * 3), peerOut(out.size());
    zuHandle* key = zuCreateKey();
    zuHandle* src = nullptr;
    zuHandle* dst = nullptr;
    cmsHPROFILE peerSrc = cmsOpenProfileFromFile(pair.source, "r");
    cmsHPROFILE peerDst = pair.destination ? cmsOpenProfileFromFile(pair.destination, "r") : cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = peerSrc && peerDst ? cmsCreateTransform(peerSrc, pair.inFormat, peerDst, pair.outFormat,
                                                              INTENT_RELATIVE_COLORIMETRIC, 0)
                                         : nullptr;
    if (zuLoadProfile(key, pair.source, &src) != 0 ||
        (pair.destination && zuLoadProfile(key, pair.destination, &dst) != 0) || t == nullptr) {
        state.SkipWithError("profiles not installed");
    } else {
        zuByteList in{pair.inChannels, kPeerImagePixels, const_cast<uint8_t*>(image.data())};
        zuByteList o{3, kPeerImagePixels, out.data()};
        PeerImageRace(
            state,
            [&] {
                const zuStatus status = pair.destination ? zuApplyProfilesABxBAxByteBuffer(key, src, 1, &in, dst, 1, &o)
                                                         : zuApplyProfilesABxByteBuffer(key, &in, src, 1, &o);
                benchmark::DoNotOptimize(out.data());
                return status == 0;
            },
            t, image, peerOut);
    }
    if (t) cmsDeleteTransform(t);
    if (peerSrc) cmsCloseProfile(peerSrc);
    if (peerDst) cmsCloseProfile(peerDst);
    if (src) zuRelease(src);
    if (dst) zuRelease(dst);
    zuRelease(key);
}
BENCHMARK(BM_ImageBytes)->Name("Image8/sRGBtoAdobeRGB/photo")->Args({0, 0})->Iterations(PeerRounds(16));
BENCHMARK(BM_ImageBytes)->Name("Image8/sRGBtoAdobeRGB/noise")->Args({0, 1})->Iterations(PeerRounds(16));
BENCHMARK(BM_ImageBytes)->Name("Image8/CMYKtosRGB/photo")->Args({1, 0})->Iterations(PeerRounds(16));
BENCHMARK(BM_ImageBytes)->Name("Image8/CMYKtosRGB/noise")->Args({1, 1})->Iterations(PeerRounds(16));
BENCHMARK(BM_ImageBytes)->Name("Image8/CMYKtoLab/photo")->Args({2, 0})->Iterations(PeerRounds(16));
BENCHMARK(BM_ImageBytes)->Name("Image8/CMYKtoLab/noise")->Args({2, 1})->Iterations(PeerRounds(16));

// An 8-bit CMYK image through two device links as the image converter runs
// it (bytes read as doubles, the two link calls in doubles per tile, the
// results limited to 0..1 and truncated to bytes), against the peer's
// default 8-bit transform through the same two links. The links are the peer's, from the CMYK profile to the Adobe RGB
// compatible one and on to sRGB.
void BM_ImageLinks(benchmark::State& state) {
    const PeerImagePair& pair = kPeerImagePairs[1];
    const char* middle = kPeerImagePairs[0].destination;
    std::vector<uint8_t> first = zuPeerLinkBytes(pair.source, TYPE_CMYK_DBL, middle);
    std::vector<uint8_t> second = zuPeerLinkBytes(middle, TYPE_RGB_DBL, pair.destination);
    // The converter's tiles: 2^12 pixels.
    constexpr uint32_t kTile = 1u << 12;
    const std::vector<uint8_t> image = PeerImage(4, state.range(0) != 0);
    std::vector<double> in(size_t(kTile) * 4), mid(size_t(kTile) * 3), rgb(size_t(kTile) * 3);
    std::vector<uint8_t> out(size_t(kPeerImagePixels) * 3), peerOut(out.size());
    zuHandle* key = zuCreateKey();
    zuHandle* links[2] = {nullptr, nullptr};
    cmsHPROFILE peer[2] = {cmsOpenProfileFromMem(first.data(), cmsUInt32Number(first.size())),
                           cmsOpenProfileFromMem(second.data(), cmsUInt32Number(second.size()))};
    cmsHTRANSFORM t = peer[0] && peer[1] ? cmsCreateMultiprofileTransform(peer, 2, TYPE_CMYK_8, TYPE_RGB_8,
                                                                          INTENT_RELATIVE_COLORIMETRIC, 0)
                                         : nullptr;
    zuByteList firstList{uint32_t(first.size()), 0, first.data()}, secondList{uint32_t(second.size()), 0, second.data()};
    if (t == nullptr || zuLoadProfileFromBuffer(key, &firstList, &links[0]) != 0 ||
        zuLoadProfileFromBuffer(key, &secondList, &links[1]) != 0) {
        state.SkipWithError("profiles not installed");
    } else {
        PeerImageRace(
            state,
            [&] {
                bool ok = true;
                for (uint32_t p = 0; p < kPeerImagePixels; p += kTile) {
                    for (size_t i = 0; i < size_t(kTile) * 4; ++i) in[i] = image[size_t(p) * 4 + i] / 255.0;
                    zuDoubleList a{4, kTile, in.data()}, b{3, kTile, mid.data()}, c{3, kTile, rgb.data()};
                    ok = ok && zuApplyDeviceLink(key, &a, links[0], &b) == 0 &&
                         zuApplyDeviceLink(key, &b, links[1], &c) == 0;
                    for (size_t i = 0; i < size_t(kTile) * 3; ++i) {
                        const double v = rgb[i] > 0.0 ? std::min(rgb[i], 1.0) : 0.0;
                        out[size_t(p) * 3 + i] = uint8_t(v * 255.0);
                    }
                }
                benchmark::DoNotOptimize(out.data());
                return ok;
            },
            t, image, peerOut);
    }
    if (t) cmsDeleteTransform(t);
    for (cmsHPROFILE p : peer)
        if (p) cmsCloseProfile(p);
    for (zuHandle* h : links)
        if (h) zuRelease(h);
    zuRelease(key);
}
BENCHMARK(BM_ImageLinks)->Name("Image8/CMYKLinks/photo")->Arg(0)->Iterations(8);
BENCHMARK(BM_ImageLinks)->Name("Image8/CMYKLinks/noise")->Arg(1)->Iterations(8);

}  // namespace
