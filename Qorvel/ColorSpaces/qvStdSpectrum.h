// A spectrum of 36 samples at 380 to 730 nm in steps of 10 nm, with
// sample-wise arithmetic. Every spectrum holds exactly 36 samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class qvDictionary;

class qvStdSpectrum {
public:
    static constexpr uint32_t kNumSamples = 36;
    static constexpr uint32_t kFirstWavelength = 380;
    static constexpr uint32_t kWavelengthStep = 10;

    // 36 samples of 0.
    constexpr qvStdSpectrum() : samples{} {}
    // 36 samples of the value.
    explicit qvStdSpectrum(double value);
    // 36 values in order.
    explicit constexpr qvStdSpectrum(const double (&values)[kNumSamples]) : samples{} {
        for (uint32_t i = 0; i < kNumSamples; ++i) samples[i] = values[i];
    }
    // 36 values as they are; 31 values as 400 to 700 nm, the first repeated at
    // 380 and 390 nm and the last at 710 to 730 nm; any other count: zeros.
    explicit qvStdSpectrum(const std::vector<double>& values);
    explicit qvStdSpectrum(const qvDictionary& dictionary);
    constexpr qvStdSpectrum(const qvStdSpectrum&) = default;
    constexpr qvStdSpectrum& operator=(const qvStdSpectrum&) = default;
    constexpr virtual ~qvStdSpectrum() = default;

    // The sample-count rule of the list constructor; any other count zeroes
    // every sample.
    void SetSamples(const std::vector<double>& values);

    uint32_t GetNumSamples() const { return kNumSamples; }
    double operator[](uint32_t i) const { return samples[i]; }
    double& operator[](uint32_t i) { return samples[i]; }
    const double* Data() const { return samples.data(); }
    double* Data() { return samples.data(); }
    std::vector<double> GetSamples() const { return std::vector<double>(samples.begin(), samples.end()); }

    double Sum() const;
    double Dot(const qvStdSpectrum& other) const;
    double SquaredDistance(const qvStdSpectrum& other) const;

    // Reads "spectrum" (either double-list kind). 36 values are taken as
    // stored and 31 are expanded like the list constructor; a missing key, an
    // item of another kind or any other count throws qvFileFormatException
    // "qvStdSpectrum dictionary malformed" and leaves the spectrum unchanged.
    void Load(const qvDictionary& dictionary);
    // Adds "spectrum" as a binary double list.
    void Save(qvDictionary& dictionary) const;

    bool operator==(const qvStdSpectrum& other) const;
    bool operator!=(const qvStdSpectrum& other) const { return !(*this == other); }

private:
    std::array<double, kNumSamples> samples;
};

qvStdSpectrum operator+(const qvStdSpectrum& s, double v);
qvStdSpectrum operator+(double v, const qvStdSpectrum& s);
qvStdSpectrum operator+(const qvStdSpectrum& s, const qvStdSpectrum& t);
qvStdSpectrum operator-(const qvStdSpectrum& s, double v);
qvStdSpectrum operator-(double v, const qvStdSpectrum& s);
qvStdSpectrum operator-(const qvStdSpectrum& s, const qvStdSpectrum& t);
qvStdSpectrum operator*(double v, const qvStdSpectrum& s);
qvStdSpectrum operator*(const qvStdSpectrum& s, const qvStdSpectrum& t);
qvStdSpectrum operator/(const qvStdSpectrum& s, double v);
qvStdSpectrum operator/(const qvStdSpectrum& s, const qvStdSpectrum& t);
