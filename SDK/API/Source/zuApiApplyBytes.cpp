// Profiles applied to lists of bytes: device bytes to Lab bytes through one
// profile, and device bytes of a source profile to device bytes of a
// destination profile with the Lab between them held in double precision.
//
// Each call builds its model (and separator) for itself and caches nothing
// between calls, so any number of threads may convert through the same
// profile handles. Within a call, pixels repeat (flat areas, gradients): the
// last result of each pixel value is kept in a table of at most 16384
// entries, so a call's memory does not grow with its point count beyond
// that. A kept result is the one the model and separator give, so the bytes
// are the same with or without it. Long lists into a matrix/TRC destination
// take their bytes from the separator's byte steps (the same bytes).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "API/Source/zuApiApply.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "Separators/qvMatrixTRCSeparator.h"

namespace {

// Results of repeated pixel values within one call: direct-mapped, keyed by
// the point's bytes (up to 7 channels) with a flag bit, so an empty entry
// never matches.
class zuApplyBytesMemo {
public:
    static constexpr uint32_t kMaxInputs = 7;
    static constexpr uint32_t kMaxOutputs = 16;

    // No table for short lists or wide pixels.
    zuApplyBytesMemo(uint32_t inputs, uint32_t outputs, uint32_t points) : inputs_(inputs), outputs_(outputs) {
        if (inputs > kMaxInputs || outputs > kMaxOutputs || points < 256) return;
        uint32_t size = 256;
        while (size < 16384 && size < points) size *= 2;
        entries_.resize(size);
        mask_ = size - 1;
    }
    bool Enabled() const { return !entries_.empty(); }
    // The entry of the pixel; Hit tells whether it holds its result.
    struct Entry {
        uint64_t key = 0;
        uint8_t out[kMaxOutputs];
    };
    Entry& Find(const uint8_t* in, uint64_t& key) {
        key = uint64_t(1) << 63;
        for (uint32_t c = 0; c < inputs_; ++c) key |= uint64_t(in[c]) << (8 * c);
        uint64_t h = key * 0x9E3779B97F4A7C15ull;
        return entries_[static_cast<size_t>(h >> 40) & mask_];
    }
    uint32_t Outputs() const { return outputs_; }

private:
    uint32_t inputs_, outputs_;
    size_t mask_ = 0;
    std::vector<Entry> entries_;
};

// From this many points on, a matrix/TRC separator gives the output bytes
// itself: it finds once where each channel's byte steps up, which costs about
// as much as converting a few thousand points the plain way.
constexpr uint32_t kZuApplyBytesStepsMinimum = 4096;

// A point's bytes: three (the common case) copied without a library call.
inline void zuApplyBytesCopy(uint8_t* to, const uint8_t* from, uint32_t count) {
    if (count == 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    } else {
        std::memcpy(to, from, count);
    }
}

// Bytes from a matrix/TRC source to a matrix/TRC destination. The Lab
// between them leaves the XYZ as it was, up to rounding: the destination's
// linear values are one matrix (the destination's inverse matrix, the ratio
// of the two Lab whites, the source's matrix) times the source's linear
// values, within about 1e-13 of the scale of the terms. Where a channel's
// linear value from that matrix lies at least a margin (1e-9 of that scale)
// from every value at which the channel's byte steps up, its byte is the one
// the full conversion gives. Colours with a channel closer to a step go the
// full way.
class zuMatrixPairBytes {
public:
    static constexpr double kMargin = 1e-9;

    bool Prepare(qvMatrixTRCForwardModel& model, qvMatrixTRCSeparator& separator) {
        const qvCIELabConvert& from = model.m_ConvertXYZLab;
        const qvCIELabConvert& to = separator.labConvert;
        if (!from.GetVisualCorrection().IsEmpty() || !to.GetVisualCorrection().IsEmpty()) return false;
        if (model.matrix.size() != 9 || !separator.PrepareBytes()) return false;
        const double ratio[3] = {
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().x * (to.GetYscale() / 100.0) * to.GetReferenceWhite().x,
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().y * (to.GetYscale() / 100.0) * to.GetReferenceWhite().y,
            100.0 / from.GetYscale() * from.GetInvReferenceWhite().z * (to.GetYscale() / 100.0) * to.GetReferenceWhite().z};
        const double* inverse = separator.inverseMatrix.data();
        const double* forward = model.matrix.data();
        double largest[3] = {0.0, 0.0, 0.0};
        for (uint32_t c = 0; c < 3; ++c) {
            linear_[c] = model.ByteLinear(c);
            for (uint32_t k = 0; k < 256; ++k) largest[c] = std::max(largest[c], std::fabs(linear_[c][k]));
        }
        double scale = 0.0;
        for (uint32_t j = 0; j < 3; ++j) {
            double rowScale = 0.0;
            for (uint32_t c = 0; c < 3; ++c) {
                double v = 0.0;
                for (uint32_t k = 0; k < 3; ++k) {
                    v += inverse[3 * j + k] * ratio[k] * forward[3 * k + c];
                    rowScale += std::fabs(inverse[3 * j + k] * ratio[k] * forward[3 * k + c]) * largest[c];
                }
                if (!std::isfinite(v)) return false;
                matrix_[3 * j + c] = v;
            }
            scale = std::max(scale, rowScale);
        }
        const double margin = kMargin * (1.0 + scale);
        if (!std::isfinite(margin)) return false;
        for (uint32_t j = 0; j < 3; ++j) channels_[j].Prepare(separator.ByteSteps(j), margin);
        return true;
    }

    void Convert(qvMatrixTRCForwardModel& model, qvMatrixTRCSeparator& separator, const uint8_t* in, uint32_t step,
                 uint32_t points, uint8_t* out) const {
        const double* a = matrix_;
        for (uint32_t pt = 0; pt < points; ++pt, in += step, out += 3) {
            const double r = linear_[0][in[0]], g = linear_[1][in[1]], b = linear_[2][in[2]];
            const int32_t c0 = channels_[0].Byte(a[0] * r + a[1] * g + a[2] * b);
            const int32_t c1 = channels_[1].Byte(a[3] * r + a[4] * g + a[5] * b);
            const int32_t c2 = channels_[2].Byte(a[6] * r + a[7] * g + a[8] * b);
            if ((c0 | c1 | c2) >= 0) {
                out[0] = static_cast<uint8_t>(c0);
                out[1] = static_cast<uint8_t>(c1);
                out[2] = static_cast<uint8_t>(c2);
                continue;
            }
            qvLabTriple lab;
            model.EvaluateManyBytes(&in, 1, &lab);
            separator.SeparateBytes(lab, out);
        }
    }

private:
    // A channel's steps, and bands of 2^-16..1 of 1/512 octave each, small
    // enough that each holds at most one step of a power curve: per band the
    // byte just below it, or -1 when the band and the margin around it hold
    // more than one step.
    struct Channel {
        static constexpr int kOctaves = 16, kBandBits = 9;
        static constexpr uint32_t kBands = uint32_t(kOctaves) << kBandBits;
        static constexpr uint64_t kFirstBand = uint64_t(1023 - kOctaves) << kBandBits;

        static uint32_t Band(double x) {
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            return static_cast<uint32_t>((bits >> (52 - kBandBits)) - kFirstBand);
        }
        static double BandStart(uint32_t band) {
            const uint64_t bits = (uint64_t(band) + kFirstBand) << (52 - kBandBits);
            double x;
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }

        void Prepare(const qvTRCByteSteps& byteSteps, double m) {
            margin = m;
            for (uint32_t k = 1; k < 256; ++k) steps[k] = byteSteps.Step(k);
            steps[0] = -std::numeric_limits<double>::infinity();
            steps[256] = std::numeric_limits<double>::infinity();
            for (uint32_t band = 0; band < kBands; ++band) {
                const uint8_t low = byteSteps.Byte(BandStart(band) - margin);
                const uint8_t high = byteSteps.Byte((band + 1 < kBands ? BandStart(band + 1) : 1.0) + margin);
                bands[band] = high - low <= 1 ? low : -1;
            }
            const double most = std::numeric_limits<double>::max();
            const uint8_t lowest = byteSteps.Byte(-most), highest = byteSteps.Byte(most);
            below = lowest == byteSteps.Byte(margin) ? lowest : -1;
            above = highest == byteSteps.Byte(1.0 - margin) ? highest : -1;
        }

        // The byte of a linear value x, or -1 where it needs the full way.
        int32_t Byte(double x) const {
            if (x >= kLowest && x < 1.0) {
                const int32_t low = bands[Band(x)];
                if (low < 0) return -1;
                const double next = steps[low + 1];
                return std::fabs(x - next) >= margin ? low + (x >= next) : -1;
            }
            if (x < 0.0) return x >= -std::numeric_limits<double>::max() ? below : -1;
            if (x >= 1.0) return x <= std::numeric_limits<double>::max() ? above : -1;
            // Between 0 and the first band.
            const int32_t b =
                static_cast<int32_t>(std::upper_bound(steps + 1, steps + 256, x) - (steps + 1));
            return x - margin >= steps[b] && x + margin < steps[b + 1] ? b : -1;
        }

        static constexpr double kLowest = 1.0 / 65536.0;
        double margin = 0.0;
        double steps[257] = {};
        int16_t bands[kBands] = {};
        int32_t below = -1, above = -1;
    };

    double matrix_[9] = {};
    const double* linear_[3] = {};
    Channel channels_[3];
};

}  // namespace

extern "C" {

zuStatus zuApplyProfilesABxByteBuffer(zuHandle* key, const zuByteList* inDeviceCoordList, zuHandle* profile,
                                      int32_t renderingIntent, zuByteList* outLabByteList) {
    zuProfile* p = nullptr;
    return zuCall("zuApplyProfilesABxByteBuffer", key)
        .Require(inDeviceCoordList, profile, outLabByteList)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr icc = p->GetObject();
            const uint32_t n = zuProfileInputChannels(*icc);
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            zuCheckByteList("outLabByteList", *outLabByteList, 3, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*icc, renderingIntent, false);
            const zuByteQuotients table;
            // A point takes the profile's channels from its start; surplus
            // channels take no part.
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(n);
            const uint8_t* source = inDeviceCoordList->data;
            uint8_t* target = outLabByteList->data;
            zuApplyBytesMemo memo(n, 3, points);
            for (uint32_t pt = 0; pt < points; ++pt, source += m, target += 3) {
                uint64_t key = 0;
                zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(source, key) : nullptr;
                if (kept != nullptr && kept->key == key) {
                    zuApplyBytesCopy(target, kept->out, 3);
                    continue;
                }
                for (uint32_t c = 0; c < n; ++c) device[c] = table.value[source[c]];
                qvLabTriple lab;
                model->Evaluate(device, lab);
                target[0] = zuLabLightnessByte(lab.L);
                target[1] = zuLabOpponentByte(lab.a);
                target[2] = zuLabOpponentByte(lab.b);
                if (kept != nullptr) {
                    kept->key = key;
                    zuApplyBytesCopy(kept->out, target, 3);
                }
            }
            return 0;
        });
}

zuStatus zuApplyProfilesABxBAxByteBuffer(zuHandle* key, zuHandle* sourceProfile, int32_t sourceIntent,
                                         const zuByteList* inDeviceCoordList, zuHandle* destinationProfile,
                                         int32_t destinationIntent, zuByteList* outDeviceCoordList) {
    zuProfile* s = nullptr;
    zuProfile* d = nullptr;
    // The source is locked first; one handle may be both (the lock re-enters).
    return zuCall("zuApplyProfilesABxBAxByteBuffer", key)
        .Require(sourceProfile, inDeviceCoordList, destinationProfile, outDeviceCoordList)
        .Use(sourceProfile, s)
        .Use(destinationProfile, d)
        .Run([&] {
            const qvICCProfilePtr source = s->GetObject();
            const qvICCProfilePtr destination = d->GetObject();
            const uint32_t n = zuProfileInputChannels(*source);
            zuCheckByteListMin("inDeviceCoordList", *inDeviceCoordList, n, 1);
            const uint32_t points = inDeviceCoordList->points;
            const uint32_t outputs = zuProfileInputChannels(*destination);
            zuCheckByteList("outDeviceCoordList", *outDeviceCoordList, outputs, points);
            const qvCountedPointer<qvForwardModel> model = zuBuildProfileModel(*source, sourceIntent, false);
            const qvCountedPointer<qvSeparator> separator =
                zuBuildProfileSeparator(*destination, destinationIntent, false);
            qvMatrixTRCSeparator* matrixSeparator =
                points >= kZuApplyBytesStepsMinimum && outputs == 3
                    ? dynamic_cast<qvMatrixTRCSeparator*>(separator.Get())
                    : nullptr;
            const zuByteQuotients table;
            // A point takes the source's channels from its start; surplus
            // channels take no part.
            const uint32_t m = inDeviceCoordList->channels;
            qvDeviceCoord device(n), result(outputs);
            const uint8_t* in = inDeviceCoordList->data;
            uint8_t* out = outDeviceCoordList->data;
            const auto separate = [&](const qvLabTriple& lab, uint8_t* o) {
                if (matrixSeparator != nullptr) {
                    matrixSeparator->SeparateBytes(lab, o);
                } else {
                    separator->Separate(lab, result);
                    for (uint32_t c = 0; c < outputs; ++c) o[c] = zuDeviceByte(result[c]);
                }
            };
            auto* matrixModel = dynamic_cast<qvMatrixTRCForwardModel*>(model.Get());
            // The source's tone curves are read at the 256 byte values once.
            if (matrixModel != nullptr && !matrixModel->PrepareBytes()) matrixModel = nullptr;
            if (matrixModel != nullptr && matrixSeparator != nullptr) {
                // About 55 KB of tables: on the heap, whatever the thread's stack.
                const std::unique_ptr<zuMatrixPairBytes> pair(new zuMatrixPairBytes());
                if (pair->Prepare(*matrixModel, *matrixSeparator)) {
                    pair->Convert(*matrixModel, *matrixSeparator, in, m, points, out);
                    return 0;
                }
            }
            zuApplyBytesMemo memo(n, outputs, points);
            if (matrixModel == nullptr) {
                for (uint32_t pt = 0; pt < points; ++pt, in += m, out += outputs) {
                    uint64_t key = 0;
                    zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(in, key) : nullptr;
                    if (kept != nullptr && kept->key == key) {
                        zuApplyBytesCopy(out, kept->out, outputs);
                        continue;
                    }
                    for (uint32_t c = 0; c < n; ++c) device[c] = table.value[in[c]];
                    qvLabTriple lab;
                    model->Evaluate(device, lab);
                    separate(lab, out);
                    if (kept != nullptr) {
                        kept->key = key;
                        zuApplyBytesCopy(kept->out, out, outputs);
                    }
                }
                return 0;
            }
            // A matrix/TRC source (which raises nothing while it evaluates)
            // converts the colours missing from the table a group at a
            // time, with the same results.
            constexpr uint32_t kGroup = 32;
            const uint8_t* colours[kGroup];
            qvLabTriple labs[kGroup];
            uint8_t* targets[kGroup];
            zuApplyBytesMemo::Entry* entries[kGroup];
            uint64_t keys[kGroup];
            for (uint32_t first = 0; first < points; first += kGroup) {
                const uint32_t group = points - first < kGroup ? points - first : kGroup;
                uint32_t misses = 0;
                for (uint32_t i = 0; i < group; ++i, in += m, out += outputs) {
                    uint64_t key = 0;
                    zuApplyBytesMemo::Entry* kept = memo.Enabled() ? &memo.Find(in, key) : nullptr;
                    if (kept != nullptr && kept->key == key) {
                        zuApplyBytesCopy(out, kept->out, outputs);
                        continue;
                    }
                    colours[misses] = in;
                    targets[misses] = out;
                    entries[misses] = kept;
                    keys[misses] = key;
                    ++misses;
                }
                matrixModel->EvaluateManyBytes(colours, misses, labs);
                for (uint32_t k = 0; k < misses; ++k) {
                    separate(labs[k], targets[k]);
                    if (entries[k] != nullptr) {
                        entries[k]->key = keys[k];
                        zuApplyBytesCopy(entries[k]->out, targets[k], outputs);
                    }
                }
            }
            return 0;
        });
}

}  // extern "C"
