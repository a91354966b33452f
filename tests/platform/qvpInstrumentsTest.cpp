// The simulated instrument libraries: handles, options and statuses as the
// instrument classes rely on them, and what they refuse.
#include <cstring>
#include <gtest/gtest.h>

#include "qvpClock.h"
#include "qvpInstruments.h"

// Takes one handle through its states in order: closed, open, calibrated, measured, unplugged.
// Each step relies on the state the one before left. The manual clock moves only as the simulated
// calls spend time, so elapsed times can be compared exactly.
TEST(qvpInstruments, SpectralLibraryCalls) {
    auto clock = std::make_shared<qvpManualClock>();
    qvpSetClock(clock);
    auto in = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Pro, "P1");
    auto other = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Pro3, "P3");
    qvpInstrumentBench::Shared().Attach(in);
    qvpInstrumentBench::Shared().Attach(other);
    const I1_DeviceHandle* devices = nullptr;
    int32_t count = 0;
    ASSERT_EQ(I1_GetDevices(&devices, &count), eI1NoError);
    ASSERT_EQ(count, 1);  // each library sees its own kind only
    const I1_DeviceHandle h = devices[0];
    EXPECT_EQ(I1_GetConnectionStatus(h), eI1Closed);
    char buffer[8];
    // The size goes in as the buffer's capacity and can come back changed, so it is set again
    // before each later call that passes it.
    uint32_t size = sizeof buffer;
    EXPECT_EQ(I1_GetOption(h, "MeasurementMode", buffer, &size), eI1DeviceNotOpen);
    ASSERT_EQ(I1_OpenDevice(h), eI1NoError);
    EXPECT_EQ(I1_GetConnectionStatus(h), eI1Open);
    // A buffer too small is refused with the size needed.
    size = sizeof buffer;
    EXPECT_EQ(I1_GetOption(h, "AvailableMeasurementModes", buffer, &size), eI1BufferTooSmall);
    EXPECT_GT(size, sizeof buffer);
    struct {
        const char* key;
        const char* value;
        I1_ResultType status;
    } options[] = {{"MeasurementMode", "EmissionSpot", eI1NoError},
                   {"MeasurementMode", "ReflectanceM3Spot", eI1InvalidArgument},
                   {"Colorimetric.Illumination", "D65", eI1NoError},
                   {"Colorimetric.Illumination", "D93", eI1InvalidArgument},
                   {"Colorimetric.Observer", "TenDegree", eI1NoError},
                   {"TimeUntilCalibrationExpire", "9999", eI1OptionNotSupported}};
    for (const auto& o : options) EXPECT_EQ(I1_SetOption(h, o.key, o.value), o.status) << o.key << " " << o.value;
    // Measuring needs a calibration, which needs the plaque.
    EXPECT_EQ(I1_TriggerMeasurement(h), eI1DeviceNotCalibrated);
    EXPECT_EQ(I1_Calibrate(h), eI1PlaqueNotFound);
    in->PlaceOnPlaque();
    ASSERT_EQ(I1_Calibrate(h), eI1NoError);
    // Two calibrations were tried, the refused one included, and the clock stands at twice the
    // calibration time. The refused measurement before them added nothing.
    EXPECT_EQ(clock->Now(), 2 * qvpSimInstrument::kCalibrationTime);
    ASSERT_EQ(I1_TriggerMeasurement(h), eI1NoError);
    EXPECT_EQ(clock->Now(), 2 * qvpSimInstrument::kCalibrationTime + qvpSimInstrument::kSpectralEmissionTime);
    float s[36];
    // Index 0 is the single measurement taken so far, so index 1 has nothing to return.
    EXPECT_EQ(I1_GetSpectrum(h, s, 1), eI1NoMeasurement);
    ASSERT_EQ(I1_GetSpectrum(h, s, 0), eI1NoError);
    // The instrument still lies on the plaque, not on a display, so the first band holds just the
    // dark signal. The constant is narrowed to float to match the spectrum's type.
    EXPECT_FLOAT_EQ(s[0], static_cast<float>(qvpSimInstrument::kDarkSignal));
    // Faults: a failing call, then an unplugged instrument.
    in->FailNext("I1_TriggerMeasurement", 1, 42);
    // The planned fault covers one call: the first trigger returns 42, the second measures
    // normally.
    EXPECT_EQ(I1_TriggerMeasurement(h), 42);
    EXPECT_EQ(I1_TriggerMeasurement(h), eI1NoError);
    in->SetPlugged(false);
    EXPECT_EQ(I1_GetConnectionStatus(h), eI1Disconnected);
    EXPECT_EQ(I1_TriggerMeasurement(h), eI1DeviceNotConnected);
    char text[512];
    size = sizeof text;
    // This call takes no handle: the text belongs to the library and names the failure of the
    // trigger just above.
    ASSERT_EQ(I1_GetGlobalOption("LastErrorText", text, &size), eI1NoError);
    EXPECT_STREQ(text, "DeviceNotConnected");
    // A handle the library never gave out reports the same status as an unplugged instrument.
    EXPECT_EQ(I1_GetConnectionStatus(0x7777), eI1Disconnected);
    // The bench is shared by the tests of this process, and the next one expects to count exactly
    // one device.
    qvpInstrumentBench::Shared().DetachAll();
    qvpSetClock(nullptr);
}

TEST(qvpInstruments, ColorimeterLibraryCalls) {
    auto clock = std::make_shared<qvpManualClock>();
    qvpSetClock(clock);
    auto in = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Display3, "D1");
    qvpInstrumentBench::Shared().Attach(in);
    i1d3Handle h = 0;
    EXPECT_EQ(i1d3GetDeviceHandle(0, &h), i1d3ErrNotInitialized);
    ASSERT_EQ(i1d3Initialize(), i1d3Success);
    EXPECT_EQ(i1d3GetNumberOfDevices(), 1);
    // Indices start at 0, so with one device attached index 1 is already out of range.
    EXPECT_EQ(i1d3GetDeviceHandle(1, &h), i1d3ErrNoDevice);
    ASSERT_EQ(i1d3GetDeviceHandle(0, &h), i1d3Success);
    double xyz[3];
    EXPECT_EQ(i1d3Measure(h, 1, 1, nullptr), i1d3ErrNotOpen);
    ASSERT_EQ(i1d3DeviceOpen(h), i1d3Success);
    EXPECT_EQ(i1d3GetLastMeasurement(h, 1, 1, xyz), i1d3ErrNoMeasurement);
    EXPECT_EQ(i1d3SetIntegrationTime(h, -1.0), i1d3ErrInvalidArgument);
    ASSERT_EQ(i1d3SetIntegrationTime(h, 2.0), i1d3Success);
    ASSERT_EQ(i1d3Measure(h, 1, 1, nullptr), i1d3Success);
    // Only the accepted 2.0 s integration counts: the refused measurement and the refused time of
    // -1.0 left the clock at 0.
    EXPECT_EQ(clock->Now(), 2.0);
    ASSERT_EQ(i1d3GetLastMeasurement(h, 1, 1, xyz), i1d3Success);
    EXPECT_EQ(xyz[1], 0.0);  // nowhere: dark
    in->SetNegativeY(true);
    ASSERT_EQ(i1d3Measure(h, 1, 1, nullptr), i1d3Success);
    ASSERT_EQ(i1d3GetLastMeasurement(h, 1, 1, xyz), i1d3Success);
    EXPECT_LT(xyz[1], 0.0);
    i1d3Destroy();
    // The handle was open until now, yet the answer is not-initialized rather than not-open:
    // destroying the library ends the use of its handles.
    EXPECT_EQ(i1d3Measure(h, 1, 1, nullptr), i1d3ErrNotInitialized);
    qvpInstrumentBench::Shared().DetachAll();
    qvpSetClock(nullptr);
}
