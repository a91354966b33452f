// Handles: checks, serials, reference counts and the registry of live handles.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ObjectClasses/zuDictionary.h"
#include "zuTestSupport.h"

namespace {

// Builds one pointer of each sort and checks that the status tells them apart: -102 for an address
// that is no handle, -101 for a released handle, -103 for a live handle of another type. The later
// calls then show that the exported functions give the same answers as zuCheckHandle for the
// foreign and the released pointer.
TEST(zuHandle, CheckTellsEveryKindOfPointerApart) {
    zuTestKey key;
    zuHandle* dict = nullptr;
    zuHandle* gone = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    ASSERT_EQ(zuCreateDictionary(key, &gone), 0);
    ASSERT_EQ(zuRelease(gone), 0);

    // A record the engine never handed out, on a page that faults when read.
    const long page = sysconf(_SC_PAGESIZE);
    // The page starts out writable so that the record can be copied in; access is taken away
    // afterwards.
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // The copy repeats the magic, type, object and serial of a live dictionary, so its address is
    // all that differs from the real record. A check that judged by content would accept it.
    zuHandle fake{zuMagic, zuTypeDictionary, dict->object, dict->serial};
    std::memcpy(memory, &fake, sizeof fake);
    // From here on a read through foreign ends the process. The checks must therefore decide from
    // the address before they look at the record.
    ASSERT_EQ(mprotect(memory, page, PROT_NONE), 0);
    zuHandle* foreign = static_cast<zuHandle*>(memory);
    // The same bytes in readable memory, which shows that the refusal does not depend on the page
    // being unreadable.
    zuHandle onStack = fake;

    const struct {
        const char* what;
        uint32_t expected;
        const zuHandle* handle;
        int32_t status;
    } cases[] = {
        {"null", zuTypeAny, nullptr, -102},
        {"foreign page", zuTypeDictionary, foreign, -102},
        {"foreign copy", zuTypeDictionary, &onStack, -102},
        {"inside a record", zuTypeDictionary,
         reinterpret_cast<const zuHandle*>(reinterpret_cast<const char*>(dict) + 8), -102},
        {"released", zuTypeDictionary, gone, -101},
        {"released, any", zuTypeAny, gone, -101},
        {"Dict as KeyO", zuTypeKey, dict, -103},
        {"Dict as AnyO", zuTypeAny, dict, 0},
        {"Dict as Dict", zuTypeDictionary, dict, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(zuCheckHandle(c.expected, c.handle), c.status) << c.what;

    // The exported functions taking any handle answer alike, without reading.
    uint32_t count = 9;
    EXPECT_EQ(zuRetain(foreign), -102);
    EXPECT_EQ(zuGetRetainCount(foreign, &count), -102);
    // The count was 9 before the call, so the 0 proves that a refused call still writes its
    // output.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(zuRelease(foreign), -102);
    EXPECT_EQ(zuRelease(gone), -101);
    EXPECT_EQ(zuRetain(gone), -101);
    EXPECT_EQ(zuAddDictionarySInt32(key, foreign, "a", 1), -102);
    EXPECT_EQ(zuAddDictionarySInt32(key, gone, "a", 1), -101);
    // The key keeps the code of the latest failure, here the -101 of the call just above and not
    // the -102 before it.
    EXPECT_EQ(key.Code(), -101);
    munmap(memory, page);

    // A released record's address is not handed out again.
    for (int i = 0; i < 100; ++i) {
        // If an address came back, the stale pointer gone would pass as a live handle again.
        zuHandle* fresh = nullptr;
        ASSERT_EQ(zuCreateDictionary(key, &fresh), 0);
        EXPECT_NE(fresh, gone);
        zuRelease(fresh);
    }
    zuRelease(dict);
}

// Serials run on across handle types, and the log cuts a caller's name to 20 characters:
// zuGetDictionaryZUDictionary becomes zuGetDictionaryZUDic, while the 18 characters of
// zuCreateDictionary fit whole.
TEST(zuHandle, SerialsCountUpAndCallerNamesAreCut) {
    zuTestKey key;
    zuHandle* a = nullptr;
    zuHandle* b = nullptr;
    zuHandle* nested = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &a), 0);
    ASSERT_EQ(zuCreateStringList(key, &b), 0);
    EXPECT_EQ(b->serial, a->serial + 1);
    ASSERT_EQ(zuAddDictionaryZUDictionary(key, a, "n", a), 0);
    // The capture starts after the dictionary has been added to itself, so the expected lines are
    // those of the get alone. The get hands out a new handle, with the next serial after b.
    zuLogCapture log;
    ASSERT_EQ(zuGetDictionaryZUDictionary(key, a, "n", &nested), 0);
    const std::string serial = std::to_string(nested->serial);
    EXPECT_EQ(nested->serial, b->serial + 1);
    const std::vector<zuLogCapture::Line> want = {
        {3, "zuCreate serial_id=" + serial + " obj_type=Dict caller=zuGetDictionaryZUDic"},
        {3, "zuMemoryMapAccess::AddAllocation serial_id=" + serial +
                " obj_type=Dict caller=zuGetDictionaryZUDic"},
        {3, "zuGetDictionaryZUDictionary"}};
    EXPECT_EQ(log.Lines(), want);
    for (zuHandle* h : {a, b, nested}) EXPECT_EQ(zuRelease(h), 0);
}

TEST(zuHandle, RegistryListsLiveHandlesInSerialOrder) {
    zuTestKey key;
    // The registry may already hold handles, so the expected counts are relative: three created
    // and one released give before + 2.
    const int64_t before = zuLiveHandles();
    zuHandle* h[3] = {};
    for (zuHandle*& handle : h) ASSERT_EQ(zuCreateDictionary(key, &handle), 0);
    ASSERT_EQ(zuRelease(h[1]), 0);
    zuLogCapture log;
    uint32_t count = 0;
    ASSERT_EQ(zuGetAllocatedCount(&count), 0);
    EXPECT_EQ(count, before + 2);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string listing = lines[0].text;
    EXPECT_EQ(listing.rfind("zuMemoryMapAccess::SendToLog\n", 0), 0u);
    const std::string first = "StillRetain serial_id=" + std::to_string(h[0]->serial) +
                              " obj_type=Dict caller=zuCreateDictionary";
    const std::string third = "StillRetain serial_id=" + std::to_string(h[2]->serial) +
                              " obj_type=Dict caller=zuCreateDictionary";
    // The trailing newline makes this a match of the whole line. The search for the third entry
    // leaves it out, since that entry may end the listing.
    const size_t at1 = listing.find("\n" + first + "\n");
    const size_t at3 = listing.find("\n" + third);
    EXPECT_NE(at1, std::string::npos);
    EXPECT_NE(at3, std::string::npos);
    EXPECT_LT(at1, at3);
    // The space after the number keeps serial 12 from being found inside serial 120.
    EXPECT_EQ(listing.find("serial_id=" + std::to_string(h[1]->serial) + " "), std::string::npos);
    EXPECT_EQ(lines[1], (zuLogCapture::Line{3, "zuGetAllocatedCount unReleasedObjCount=" +
                                                   std::to_string(before + 2)}));
    zuRelease(h[0]);
    zuRelease(h[2]);
    EXPECT_EQ(zuGetAllocatedCount(nullptr), 13);
}

TEST(zuHandle, RetainNeedsOneMoreRelease) {
    zuTestKey key;
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    // Taken while the handle is live, for the log line of the last release.
    const std::string serial = std::to_string(dict->serial);
    uint32_t count = 0;
    zuLogCapture log;
    EXPECT_EQ(zuGetRetainCount(dict, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(zuRetain(dict), 0);
    EXPECT_EQ(zuGetRetainCount(dict, &count), 0);
    EXPECT_EQ(count, 2u);
    // This release merely drops the count from 2 to 1, so its log line carries serial 0 and UNKN.
    // The next one ends the handle and names its serial and type.
    EXPECT_EQ(zuRelease(dict), 0);
    EXPECT_EQ(zuCheckHandle(zuTypeDictionary, dict), 0);
    EXPECT_EQ(zuRelease(dict), 0);
    // The exported calls answer 13 for null, where zuCheckHandle answers -102.
    EXPECT_EQ(zuRelease(nullptr), 13);
    EXPECT_EQ(zuRetain(nullptr), 13);
    EXPECT_EQ(zuGetRetainCount(dict, nullptr), 13);
    const std::vector<zuLogCapture::Line> want = {
        {3, "zuGetRetainCount"},
        {3, "zuRetain"},
        {3, "zuGetRetainCount"},
        {3, "zuRelease serial_id=0 obj_type=UNKN"},
        {3, "zuRelease serial_id=" + serial + " obj_type=Dict"},
        {3, "zuRelease serial_id=0 obj_type=UNKN (err = 13)"},
        {3, "zuRetain (err = 13)"},
        {3, "zuGetRetainCount (err = 13)"}};
    EXPECT_EQ(log.Lines(), want);
}

TEST(zuHandle, ReleaseHandleReportsTypeAndSerialAtTheLastReference) {
    zuHandle* handle = zuCreateHandle(zuTypeStringList, new zuStringList(), "zuCreateDeviceLinkProfileFromSomething");
    zuRetainHandle(handle);
    uint32_t type = 0;
    // Starting from 77 makes the 0 after the first release visible as a written value.
    uint64_t serial = 77;
    EXPECT_EQ(zuReleaseHandle(handle, &type, &serial), 0);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(type, 0u);
    const uint64_t own = handle->serial;
    EXPECT_EQ(zuReleaseHandle(handle, &type, &serial), 0);
    EXPECT_EQ(serial, own);
    EXPECT_EQ(type, zuTypeStringList);
    // The record stays readable after the last release and is marked dead, which is how the next
    // release can answer -101.
    EXPECT_EQ(handle->type, zuTypeDead);
    EXPECT_EQ(zuReleaseHandle(handle, nullptr, &serial), -101);
    EXPECT_EQ(serial, 0u);
    // The internal release answers -102 for null, unlike the exported zuRelease with its 13. Both
    // failing calls here also pass a null type pointer.
    EXPECT_EQ(zuReleaseHandle(nullptr, nullptr, &serial), -102);
}

}  // namespace
