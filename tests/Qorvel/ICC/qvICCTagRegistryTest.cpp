/*
 * Checks how the tag registry picks a factory for a type signature and what it does when none
 * answers. The factory registered last wins, one that returns an empty pointer declines the type,
 * and a raw tag is the last resort. The registry is a single shared object, so the fixture clears
 * it after each test. Other tests cover the default factory's own types, the bytes shared by
 * cloned raw tags, and use from several threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCRawTag.h"
#include "ICCTestUtil.h"

namespace {

// Answers 'curv' with a raw tag, so precedence can be seen.
class CurvAsRawFactory : public qvICCTagFactory {
public:
    qvICCTagPtr Create(uint32_t s) override {
        return s == qvICCSignature("curv") ? qvICCTagPtr(qvICCRawTag::Create()) : qvICCTagPtr();
    }
    bool IsSupported(uint32_t s) override { return s == qvICCSignature("curv"); }
};

bool IsRaw(const qvICCTagPtr& tag) { return !qvCountedPointerCast<qvICCRawTag>(tag).IsEmpty(); }

}  // namespace

class qvICCTagRegistryTest : public ::testing::Test {
protected:
    void TearDown() override { registry->Clear(); }
    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
};

TEST_F(qvICCTagRegistryTest, FallsBackToRawTags) {
    EXPECT_TRUE(IsRaw(registry->Create(qvICCSignature("curv"))));
    // Create has just returned a raw tag for 'curv', but that fallback does not count as support.
    EXPECT_FALSE(registry->IsSupported(qvICCSignature("curv")));
    registry->Register(qvICCDefaultTagFactory::GetInstance());
    EXPECT_FALSE(IsRaw(registry->Create(qvICCSignature("curv"))));
    EXPECT_TRUE(registry->IsSupported(qvICCSignature("para")));

    qvICCTagPtr raw = registry->Create(qvICCSignature("abcd"));
    ASSERT_TRUE(IsRaw(raw));
    raw->Read(ReaderOver(TagStart("abcd")), 8);
    EXPECT_EQ(raw->GetTypeSignature(), qvICCSignature("abcd"));
    EXPECT_EQ(WriteTag(*raw), TagStart("abcd"));
    // Size 0 is refused as a bad argument, while the huge size below fails because the stream
    // holds only 8 bytes.
    EXPECT_THROW(raw->Read(ReaderOver(TagStart("abcd")), 0), qvArgumentInvalidException);
    EXPECT_THROW(raw->Read(ReaderOver(TagStart("abcd")), 0x7FFFFFFF), qvEndOfStreamException);

    qvICCTagPtr short3 = registry->CreateRaw();
    short3->Read(ReaderOver({'a', 'b', 'c'}), 3);
    EXPECT_EQ(short3->GetTypeSignature(), qvICCSignature("????"));
}

TEST_F(qvICCTagRegistryTest, LaterRegistrationTakesPrecedence) {
    qvICCTagFactoryPtr curvAsRaw(new CurvAsRawFactory());
    registry->Register(curvAsRaw);
    registry->Register(qvICCDefaultTagFactory::GetInstance());
    EXPECT_FALSE(IsRaw(registry->Create(qvICCSignature("curv"))));
    // The default factory won above because it was registered later. Registering this one again
    // reverses the order without holding it twice, so one Unregister removes it.
    registry->Register(curvAsRaw);  // moves to the end
    EXPECT_TRUE(IsRaw(registry->Create(qvICCSignature("curv"))));
    registry->Unregister(curvAsRaw);
    registry->Unregister(curvAsRaw);  // absent: no error
    EXPECT_FALSE(IsRaw(registry->Create(qvICCSignature("curv"))));
    EXPECT_THROW(registry->Register(qvICCTagFactoryPtr()), qvArgumentNullException);
    EXPECT_THROW(registry->Unregister(qvICCTagFactoryPtr()), qvArgumentNullException);
}

TEST_F(qvICCTagRegistryTest, RawCloneSharesBytes) {
    qvICCTagPtr raw = registry->CreateRaw();
    raw->Read(ReaderOver(TagStart("abcd")), 8);
    qvICCTagPtr clone = raw->Clone();
    // Turns 'a' into 'z' in the original's buffer. The clone then reports 'zbcd', so it shares
    // that memory and takes its signature from the bytes.
    qvCountedPointerCast<qvICCRawTag>(raw)->GetData()->GetData()[0] = 'z';
    EXPECT_EQ(clone->GetTypeSignature(), qvICCSignature("zbcd"));
}

TEST_F(qvICCTagRegistryTest, DefaultFactoryDispatchesAndAcceptsPlugIns) {
    const char* builtIn[] = {"curv", "para", "XYZ ", "chrm", "sig ", "data", "dtim",
                             "meas", "view", "sf32", "uf32", "ui08", "ui16", "ui32"};
    for (const char* s : builtIn) {
        // The list holds plain pointers, but qvICCSignature is given an array of five chars here,
        // so each entry must be four characters plus the terminator, as in 'sig ' with its
        // trailing space.
        uint32_t sig = qvICCSignature(*reinterpret_cast<const char(*)[5]>(s));
        qvICCTagPtr tag = qvICCDefaultTagFactory::GetInstance()->Create(sig);
        ASSERT_FALSE(tag.IsEmpty()) << s;
        EXPECT_EQ(tag->GetTypeSignature(), sig) << s;
    }
    EXPECT_TRUE(qvICCDefaultTagFactory::GetFactory(qvICCSignature("zzzz")).IsEmpty());
    qvICCTagFactoryPtr plugged(new CurvAsRawFactory());
    qvICCDefaultTagFactory::Plug(qvICCSignature("zzzz"), plugged);
    EXPECT_TRUE(qvICCDefaultTagFactory::GetFactory(qvICCSignature("zzzz")) == plugged);
}

TEST_F(qvICCTagRegistryTest, SafeOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) registry->Register(qvICCDefaultTagFactory::GetInstance());
                qvICCTagPtr tag = qvICCTagRegistry::GetInstance()->Create(qvICCSignature("curv"));
                // Whether the default factory is registered at this moment depends on timing, so
                // the tag may be typed or raw. Only an empty pointer would be wrong.
                EXPECT_FALSE(tag.IsEmpty());
                if (t % 4 == 0) registry->Unregister(qvICCTagFactoryClass<qvICCCurveTag>::GetInstance());
            }
        });
    }
    // The threads must finish before TearDown clears the registry, and destroying a thread that is
    // still joinable would end the process.
    for (auto& th : threads) th.join();
}
