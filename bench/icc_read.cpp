// Reading and fully parsing the installed public profiles (profiles per
// second), beside LittleCMS opening the same bytes and reading every tag.
// Only the profiles that both engines read are timed.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Builds a profile from the bytes and drops it at once; the answer is only whether Create threw. A
// qvException means the profile was refused, while other exceptions pass through to the caller.
bool IccReadByQorvel(const Bytes& bytes) {
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        // The stream goes to Create just as the write leaves it, with no rewind in between. The
        // timed loop does the same.
        stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        qvICCProfile::Create(stream, false);
        return true;
    } catch (const qvException&) {
        return false;
    }
}

// Here a profile counts as read once LittleCMS opens it; its tags are read only in the timed loop.
bool IccReadByLittleCMS(const Bytes& bytes) {
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile == nullptr) return false;
    cmsCloseProfile(profile);
    return true;
}

// The installed profiles that both engines read. Installed files may be
// malformed (colord's Crayons.icc and x11-colors.icc carry a 'B2A0' that the
// engine refuses); those are left out of the timing and named once.
const std::vector<Bytes>& Profiles() {
    // The list is built on the first call and shared by both benchmarks, so they time the same
    // profiles and the trial reads stay out of the timing.
    static const std::vector<Bytes> profiles = [] {
        // Registration comes before the trial reads. It is repeated here because a filter can make
        // the LittleCMS benchmark the first, or only, one to run.
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        std::vector<Bytes> read;
        size_t leftOut = 0;
        std::error_code ec;
        // With an error code in place of exceptions, a folder that does not exist ends the loop
        // before its first pass and leaves the list empty, which both benchmarks test for. An
        // error while advancing ends the walk and keeps what was found so far.
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/color/icc", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string ext = it->path().extension().string();
            // Lower case lets names such as X.ICC match. The unsigned char parameter is needed
            // because tolower is undefined for negative values other than EOF.
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (!it->is_regular_file() || (ext != ".icc" && ext != ".icm")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // LittleCMS is tried only on files the engine has accepted.
            if (IccReadByQorvel(bytes) && IccReadByLittleCMS(bytes)) {
                read.push_back(std::move(bytes));
            } else {
                ++leftOut;
                std::fprintf(stderr, "bench_icc_read: left out %s (not read by both engines)\n",
                             it->path().c_str());
            }
        }
        std::fprintf(stderr, "bench_icc_read: timing %zu profiles, %zu left out\n", read.size(),
                     leftOut);
        return read;
    }();
    return profiles;
}

void BM_QorvelReadWhole(benchmark::State& state) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const auto& profiles = Profiles();
    if (profiles.empty()) {
        state.SkipWithError("no installed profiles");
        return;
    }
    size_t tags = 0;
    for (auto _ : state) {
        for (const Bytes& bytes : profiles) {
            qvMemoryStreamPtr stream = qvMemoryStream::Create();
            // Filling the stream is timed with the parse in every iteration.
            stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            qvICCProfilePtr profile = qvICCProfile::Create(stream, false);
            // Summing the tag counts gives the loop a result that is used after it.
            tags += profile->GetTagCount();
            benchmark::DoNotOptimize(profile.Get());
        }
    }
    benchmark::DoNotOptimize(tags);
    // The library divides the total by the elapsed time: 10 iterations over 30 profiles in 2
    // seconds give 150 profiles per second.
    state.counters["profiles/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * profiles.size()), benchmark::Counter::kIsRate);
}

void BM_LittleCMSReadWhole(benchmark::State& state) {
    const auto& profiles = Profiles();
    if (profiles.empty()) {
        state.SkipWithError("no installed profiles");
        return;
    }
    size_t tags = 0;
    for (auto _ : state) {
        for (const Bytes& bytes : profiles) {
            cmsHPROFILE profile =
                cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
            if (profile == nullptr) continue;
            cmsInt32Number count = cmsGetTagCount(profile);
            for (cmsInt32Number i = 0; i < count; ++i) {
                // LittleCMS parses a tag when it is first read, so opening alone would not compare
                // with a full parse. The returned data belongs to the profile and is released when
                // the profile is closed; it must not be freed here.
                benchmark::DoNotOptimize(cmsReadTag(profile, cmsGetTagSignature(profile, i)));
                ++tags;
            }
            cmsCloseProfile(profile);
        }
    }
    benchmark::DoNotOptimize(tags);
    state.counters["profiles/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * profiles.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_QorvelReadWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LittleCMSReadWhole)->Unit(benchmark::kMillisecond);
