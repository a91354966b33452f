// Many threads on the exported interface at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zuTestSupport.h"

namespace {

constexpr int kZuThreadCount = 8;

TEST(zuThreads, KeysDictionariesAndStringListsOnEightThreads) {
    // Taken before the capture and the first key, so the comparison at the end covers everything
    // the test creates.
    const int64_t live = zuLiveHandles();
    zuLogCapture log(3);  // callbacks from every thread, one at a time

    // The first keys of all threads at once.
    std::vector<zuHandle*> keys(kZuThreadCount, nullptr);
    {
        // The counter works as a starting gate: each thread adds itself and spins until all eight
        // have arrived, so the zuCreateKey calls overlap instead of running one after another.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kZuThreadCount; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kZuThreadCount) {
                }
                keys[t] = zuCreateKey();
            });
        for (std::thread& th : threads) th.join();
    }
    for (zuHandle* k : keys) ASSERT_NE(k, nullptr);
    // However the eight first keys raced, the engine must have been set up once.
    EXPECT_EQ(zuEngineSetUpCount(), 1);

    zuHandle* shared = nullptr;
    ASSERT_EQ(zuCreateDictionary(keys[0], &shared), 0);

    // Each thread writes to its own element, and the outer vectors are sized before the threads
    // start, so no lock is needed here.
    std::vector<std::vector<uint64_t>> serials(kZuThreadCount);
    std::vector<int> failures(kZuThreadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kZuThreadCount; ++t)
        threads.emplace_back([&, t] {
            zuHandle* key = keys[t];
            int& bad = failures[t];
            for (int i = 0; i < 200; ++i) {
                zuHandle* d = nullptr;
                zuHandle* l = nullptr;
                bad += zuCreateDictionary(key, &d) != 0;
                bad += zuCreateStringList(key, &l) != 0;
                // The failed creation is already counted in bad, so leaving early still fails the
                // test.
                if (d == nullptr || l == nullptr) return;
                serials[t].push_back(d->serial);
                serials[t].push_back(l->serial);
                const std::string name = "t" + std::to_string(t);
                bad += zuAddDictionarySInt32(key, d, "i", i) != 0;
                bad += zuAddToStringList(key, l, name.c_str()) != 0;
                bad += zuAddDictionaryStrings(key, d, "names", l) != 0;
                // Each thread has its own entry in the shared dictionary, which allows an exact
                // check after the join. The "last" entry below is instead overwritten by all of
                // them at once.
                bad += zuAddDictionarySInt32(key, shared, name.c_str(), i) != 0;
                int32_t value = -1;
                bad += zuGetDictionarySInt32(key, d, "i", &value) != 0 || value != i;
                uint32_t size = 0;
                bad += zuGetStringListSize(key, l, &size) != 0 || size != 1;
                zuHandle* copy = nullptr;
                bad += zuGetDictionaryStrings(key, d, "names", &copy) != 0;
                // The list fetched from the dictionary comes back under a handle of its own, with
                // its own serial and its own release.
                if (copy != nullptr) serials[t].push_back(copy->serial);
                bad += zuAddDictionaryZUDictionary(key, shared, "last", d) != 0;
                bad += zuRelease(copy) != 0;
                bad += zuRelease(l) != 0;
                bad += zuRelease(d) != 0;
                int32_t code = -1;
                // An error left on this key, whichever thread caused it, would show here as a code
                // other than 0.
                bad += zuGetLastError(key, &code, nullptr) != 0 || code != 0;
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kZuThreadCount; ++t) EXPECT_EQ(failures[t], 0) << t;

    std::set<uint64_t> unique;
    size_t total = 0;
    for (const auto& s : serials) {
        unique.insert(s.begin(), s.end());
        total += s.size();
    }
    // Three serials a round make 8 * 200 * 3 = 4800; a serial given out twice would make the set
    // smaller than the total.
    EXPECT_EQ(unique.size(), total);
    EXPECT_EQ(total, size_t(kZuThreadCount) * 200 * 3);

    for (int t = 0; t < kZuThreadCount; ++t) {
        int32_t value = -1;
        EXPECT_EQ(zuGetDictionarySInt32(keys[0], shared, ("t" + std::to_string(t)).c_str(), &value), 0);
        // The last round of each thread wrote i = 199; a lost update would leave a smaller number.
        EXPECT_EQ(value, 199);
    }
    EXPECT_EQ(zuRelease(shared), 0);
    for (zuHandle* k : keys) EXPECT_EQ(zuRelease(k), 0);
    // The dictionary last stored under "last" had its own handle released in the loop, so
    // releasing shared and the keys must bring the count back.
    EXPECT_EQ(zuLiveHandles(), live);
    EXPECT_EQ(log.BadPrefixes(), 0);
}

}  // namespace
