/*
 * Checks the counting of qvCountedPointer and of the atomic count type, on one thread and on
 * several. Tracked raises a static counter when built and lowers it when destroyed, so the tests
 * can see when the shared object really dies and that it dies once. The counter is shared by the
 * tests, so each has to release its objects before it ends. It is atomic because the last release
 * may happen on any worker thread.
 */
#include "System/qvCountedPointer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
struct Base {
    virtual ~Base() = default;
};
struct Tracked : Base {
    static inline std::atomic<int> alive{0};
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
};
struct Other : Base {};
}  // namespace

TEST(qvCountedPointer, CountsShareAndRelease) {
    qvCountedPointer<Tracked> empty;
    // An empty pointer reports a count of 1, not 0, so the count can't be used to find out whether
    // there is an object; IsEmpty does that.
    EXPECT_EQ(empty.GetCount(), 1);
    try {
        (void)empty.operator->();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 19);
        EXPECT_EQ(e.GetModuleName(), "System/qvCountedPointer.h");
    }
    {
        qvCountedPointer<Tracked> a(new Tracked);
        {
            qvCountedPointer<Tracked> b(a);
            EXPECT_EQ(a.GetCount(), 2);
            b.Reset();
            EXPECT_EQ(b.GetCount(), 1);
            EXPECT_TRUE(b.IsEmpty());
            EXPECT_EQ(Tracked::alive, 1);
        }
        qvCountedPointer<Tracked>& self = a;
        a = self;
        EXPECT_EQ(a.GetCount(), 1);
        a.Reset();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(a.GetCount(), 1);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(qvCountedPointer, CastSharesCountOrGivesEmpty) {
    qvCountedPointer<Base> base(new Tracked);
    auto same = qvCountedPointerCast<Tracked>(base);
    EXPECT_FALSE(same.IsEmpty());
    EXPECT_EQ(base.GetCount(), 2);
    auto other = qvCountedPointerCast<Other>(base);
    EXPECT_TRUE(other.IsEmpty());
    // The failed cast must not take a share: the two counted here are the base pointer and the
    // successful cast.
    EXPECT_EQ(base.GetCount(), 2);
}

TEST(qvAtomicCount, DecrementOfZeroRaises) {
    qvAtomicCount c(1);
    EXPECT_EQ(c.Decrement(), 0);
    try {
        // The count already stands at 0, so one more release has to raise instead of going
        // negative.
        c.Decrement();
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 24);
        EXPECT_EQ(e.GetMessage(), "qvAtomicCount::Decrement of 0");
    }
}

TEST(qvCountedPointer, ConcurrentCopiesDeleteOnce) {
    for (int round = 0; round < 20; ++round) {
        qvCountedPointer<Tracked> shared(new Tracked);
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t)
            workers.emplace_back([copy = shared]() mutable {
                for (int i = 0; i < 2000; ++i) {
                    qvCountedPointer<Tracked> local(copy);
                    qvCountedPointer<Tracked> other;
                    other = local;
                }
            });
        // The main thread gives up its share while workers may still be copying. Each worker holds
        // its own captured copy, so the object lives until the last of the nine owners lets go,
        // whichever thread that is.
        shared.Reset();
        for (auto& w : workers) w.join();
        EXPECT_EQ(Tracked::alive, 0);
    }
}
