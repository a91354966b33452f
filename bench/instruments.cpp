// Simulated instrument readings: one i1Pro reading of the display (trigger
// and spectrum through the library calls) and one averaged patch through the
// i1Pro and i1Display 3 modules, on a manual clock.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "EyeOneDisplayModule.h"
#include "NewZUCalls.h"
#include "EyeOneModule.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpSimPanel.h"

namespace {
// Waits take no time and the calibration never expires.
class InstrumentsBenchClock : public qvpClock {
public:
    double Now() override { return 0.0; }
    void Sleep(double) override {}
};

struct InstrumentsBenchSetup {
    InstrumentsBenchSetup(qvpInstrumentKind kind, qvpInstrumentNoise noise) {
        char pattern[] = "/tmp/qvinsbench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();  // no scratch: nothing may run outside one
        home = pattern;
        ::setenv("HOME", home.c_str(), 1);
        // The user's folders (XDG) follow the scratch home; the system
        // folders, where the instruments' work log goes, are in it too.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) ::unsetenv(v);
        ::setenv("QORVEL_SYSTEM_ROOT", (home + "/root").c_str(), 1);
        clock = std::make_shared<InstrumentsBenchClock>();
        qvpSetClock(clock);
        panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        instrument = std::make_shared<qvpSimInstrument>(kind, "BENCH", 3);
        instrument->SetNoise(noise);
        instrument->PlaceOnPlaque();
        qvpInstrumentBench::Shared().Attach(instrument);
    }
    ~InstrumentsBenchSetup() {
        qvpInstrumentBench::Shared().DetachAll();
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    std::shared_ptr<qvpClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    std::shared_ptr<qvpSimInstrument> instrument;
};
// The engine client the instruments convert through, made once and kept for
// the whole run.
NewZUCalls* InstrumentsBenchClient() {
    static NewZUCalls* const client = new NewZUCalls();
    return client;
}
}  // namespace

static void BM_SimulatedSpectralReading(benchmark::State& state) {
    InstrumentsBenchSetup s(qvpInstrumentKind::I1Pro, qvpInstrumentNoise::Low);
    const I1_DeviceHandle* devices = nullptr;
    int32_t count = 0;
    I1_GetDevices(&devices, &count);
    I1_DeviceHandle h = devices[0];
    if (I1_OpenDevice(h) != 0 || I1_SetOption(h, "MeasurementMode", "EmissionSpot") != 0 || I1_Calibrate(h) != 0) {
        state.SkipWithError("the simulated i1Pro did not calibrate");
        return;
    }
    s.instrument->PlaceOnDisplay(1);
    s.backend->ShowPatch(1, 0.5, 0.5, 0.5);
    float spectrum[36];
    for (auto _ : state) {
        if (I1_TriggerMeasurement(h) != 0 || I1_GetSpectrum(h, spectrum, 0) != 0) {
            state.SkipWithError("reading failed");
            break;
        }
        benchmark::DoNotOptimize(spectrum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatedSpectralReading);

static void BM_AveragedDarkPatchI1Pro(benchmark::State& state) {
    InstrumentsBenchSetup s(qvpInstrumentKind::I1Pro, qvpInstrumentNoise::Medium);
    // The module's diagnostic lines go to /dev/null while it measures.
    std::fflush(stdout);
    int saved = ::dup(1), devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    EyeOneModule module;
    module.SetNewZUCalls(InstrumentsBenchClient());
    module.SetMode(2);
    module.Calibrate();
    s.instrument->PlaceOnDisplay(1);
    s.backend->ShowPatch(1, 3 / 255.0, 3 / 255.0, 3 / 255.0);
    size_t readings = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(module.getSpectrum());
        readings += module.WindowSize();
    }
    state.counters["window"] = benchmark::Counter(double(readings), benchmark::Counter::kAvgIterations);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(devnull);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AveragedDarkPatchI1Pro);

static void BM_AveragedPatchI1Display3(benchmark::State& state) {
    InstrumentsBenchSetup s(qvpInstrumentKind::I1Display3, qvpInstrumentNoise::Medium);
    EyeOneDisplayModule module;
    module.SetNewZUCalls(InstrumentsBenchClient());
    module.SetMode(2);
    module.loadDevice();
    s.instrument->PlaceOnDisplay(1);
    s.backend->ShowPatch(1, 0.5, 0.5, 0.5);
    for (auto _ : state) benchmark::DoNotOptimize(module.getXYZ());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AveragedPatchI1Display3);
