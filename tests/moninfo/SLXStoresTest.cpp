// The settings stores: creation, keys, per-monitor files, and many
// processes writing at once.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MonitorInfo9.h"
#include "SLXCalibrationStatus.h"
#include "SLXDate.h"
#include "SLXSettingsStores.h"
#include "SLXTestSupport.h"
#include "Utilities/qvAtomicFile.h"
#include "platform/qvpBinaryPlists.h"
#include "qvAllocationCounter.h"
#include "qvFileSizeLimit.h"
#include "qvHeapUse.h"

namespace {

class SLXStores : public ::testing::Test {
protected:
    void SetUp() override { SLXTestClearStores(); }
    std::string Path(const std::string& name) { return SLXTestStoreFolder() + "/" + name; }
    qvpPlist Load(const std::string& name) {
        qvpPlist d;
        EXPECT_TRUE(qvpPlistReadFile(Path(name), d)) << name;
        return d;
    }
};

// n bytes of a big-endian number.
std::string SLXTestBigEndian(uint64_t value, int n) {
    std::string bytes;
    for (int k = n - 1; k >= 0; --k) bytes += char(value >> (8 * k));
    return bytes;
}

// A binary list refers to its objects by number, one object as often as it
// likes: a settings file of a few KiB may hold a tree of many values. The
// stores read such a file by its objects, and hand its tree on without
// copying it whole: what a read, its check and the copies its readers take
// allocate is bounded by the file's objects, not by the values it holds. One
// whose copies would take more to write than 16 bytes for each of its own
// (64 KiB at the least) is damaged.
TEST_F(SLXStores, AFileOfSharedObjectsIsReadByItsObjects) {
    // The system settings, whose unknown key holds references to one array
    // of references to one number.
    const auto system = [](int lists, int items) {
        return BinaryList({"\xD2\x01\x03\x02\x04", "\x5ELuminosityMode", "\x51" "1", "\x5A" "ExtraLists",
                           char(0xA0 | lists) + std::string(size_t(lists), '\x05'),
                           "\xAF\x12" + SLXTestBigEndian(uint64_t(items), 4) + std::string(size_t(items), '\x06'),
                           "\x10\x07"});
    };
    // The records: displays sharing one record of 1,000 keys.
    const auto records = [](int displays) {
        std::vector<std::string> objects(1);
        const uint64_t number = 1 + uint64_t(displays) + 1000, record = number + 1;
        std::string root = "\xDF\x11" + SLXTestBigEndian(uint64_t(displays), 2), values,
                    shared = "\xDF\x11" + SLXTestBigEndian(1000, 2), sharedValues;
        for (int i = 0; i < displays; ++i) {
            root += SLXTestBigEndian(objects.size(), 2);
            values += SLXTestBigEndian(record, 2);
            objects.push_back("\x54" "D" + std::to_string(1000 + i).substr(1));  // "D000", "D001", ...
        }
        for (int i = 0; i < 1000; ++i) {
            shared += SLXTestBigEndian(objects.size(), 2);
            sharedValues += SLXTestBigEndian(number, 2);
            objects.push_back("\x56K" + std::to_string(10000 + i));  // "K10000" to "K10999"
        }
        objects[0] = root + values;
        objects.push_back("\x10\x01");
        objects.push_back(shared + sharedValues);
        return BinaryList(objects, 2);
    };
    // An XML value takes 7 bytes at the least and writes about what it
    // takes: an XML list of them is read whatever its size.
    std::string trues = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>A</key><array>";
    for (int i = 0; i < 10000; ++i) trues += "<true/>";
    trues += "</array></dict></plist>";
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        size_t values;  // 0: refused, a list that would take more to write than a list of its size may
    } files[] = {
        {"12 references to one array of 200", "SystemSetting.plist", system(12, 200), 3 + 12 * 201},
        {"2 displays sharing one record", "MonitorInfo.plist", records(2), 1 + 2 * 1001},
        // 2,600 numbers write 63 KB, 2,800 68 KB.
        {"an array of 2,600", "SystemSetting.plist", system(1, 2600), 2604},
        {"an array of 2,800", "SystemSetting.plist", system(1, 2800), 0},
        {"10,000 <true/> in 70 KB of XML", "MonitorInfo.plist", trues, 10002},
        // 600,000 values in 49 KiB, 800,000 in 25 KiB: each save would
        // write them all, and every later read read them.
        {"12 references to one array of 50,000", "SystemSetting.plist", system(12, 50000), 0},
        {"800 displays sharing one record", "MonitorInfo.plist", records(800), 0},
    };
    std::filesystem::create_directories(SLXTestStoreFolder());
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        std::ofstream(Path(file.name), std::ios::binary | std::ios::trunc) << file.bytes;
        qvpPlist read, again, copy;
        std::string why;
        SLXStoreReadResult result = SLXStoreReadResult::Missing, second = SLXStoreReadResult::Missing;
        const long allocations = qvAllocationsOf([&] {
            result = SLXStoreRead(Path(file.name), read, &why);
            std::vector<qvpPlist> copies(8, read);
            copy = copies.back();
        });
        // The same bytes read again: the tree read before, shared.
        const long readAgain = qvAllocationsOf([&] { second = SLXStoreRead(Path(file.name), again); });
        if (qvAllocationCountingAvailable()) {
            EXPECT_LE(allocations, 12000);
            EXPECT_LE(readAgain, 200);
        }
        if (file.values == 0) {
            EXPECT_EQ(result, SLXStoreReadResult::Unparsable);
            EXPECT_EQ(second, SLXStoreReadResult::Unparsable);
            const std::string bound = " bytes to write, more than the " +
                                      std::to_string(std::max<size_t>(65536, 16 * file.bytes.size())) +
                                      " that a list of " + std::to_string(file.bytes.size()) +
                                      " bytes may take (16 for each of its bytes, 65536 at the least)";
            EXPECT_EQ(why.rfind("damaged: a list that would take ", 0), 0u) << why;
            EXPECT_NE(why.find(bound), std::string::npos) << why;
            EXPECT_EQ(SLXStoreDamage(Path(file.name)), why.substr(9));
            continue;
        }
        ASSERT_EQ(result, SLXStoreReadResult::Loaded);
        ASSERT_EQ(second, SLXStoreReadResult::Loaded);
        EXPECT_EQ(SLXStoreDamage(Path(file.name)), "");
        EXPECT_TRUE(again == read);
        size_t values = 0;
        const std::function<void(const qvpPlist&)> count = [&](const qvpPlist& value) {
            ++values;
            for (const qvpPlist& each : value.GetArray()) count(each);
            for (const auto& [key, each] : value.GetDictionary()) count(each);
        };
        count(copy);
        EXPECT_EQ(values, file.values);
        EXPECT_TRUE(copy == read);
        if (std::string(file.name) == "SystemSetting.plist") {
            EXPECT_EQ(SLXSystemSettingUnknownKeys(Load("SystemSetting.plist")).size(), 1u);
        }
    }
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available: what a read costs is unchecked";
}

// Records stores as they are met: as the calibrator writes them (XML), and
// as Python's plistlib writes them in binary, which shares equal texts (the
// numbers, the dates of a day, a display's identifier with its profile's
// name) and so writes about 7 bytes of XML for each of its own. Made once
// for the program, in its scratch folder.
struct SLXTestRecordStores {
    std::string folder = SLXTestScratch() + "/record-stores";
    bool made = false;
    // The path of a store of n records, as the calibrator writes it and in
    // binary.
    std::string Xml(int n) const { return folder + "/records-" + std::to_string(n) + ".plist"; }
    std::string Binary(int n) const { return folder + "/records-" + std::to_string(n) + ".bplist"; }
    // 137 records whose every value is one text of 40,000 bytes, in binary.
    std::string SharedText() const { return folder + "/shared-text.bplist"; }
    // n records of identities as short as "Q_P_1" (the last calibrations of
    // days days), written by plistlib in binary.
    std::string Short(int n, int days) const {
        return folder + "/short-" + std::to_string(n) + "-" + std::to_string(days) + ".bplist";
    }
    SLXTestRecordStores() {
        std::filesystem::create_directories(folder);
        for (const int n : {631, 5000}) {
            qvpPlist records = qvpPlist::MakeDictionary();
            for (int i = 0; i < n; ++i) {
                char identifier[64], day[32];
                std::snprintf(identifier, sizeof identifier, "QVL_Qorvel Proof_QP%05d", i);
                std::snprintf(day, sizeof day, "202612%02d103000", 1 + i % 16);
                records.Set(identifier, SLXTestRecord(identifier, {{"Cali", "1"}, {"Prof", identifier}, {"LstC", day}}));
            }
            if (!SLXStoreWrite(Xml(n), records)) return;
        }
        const std::string script = folder + "/make.py";
        std::ofstream(script) << "import plistlib, sys\n"
                                 "for n in (631, 5000):\n"
                                 "    d = plistlib.load(open(sys.argv[1] + '/records-%d.plist' % n, 'rb'))\n"
                                 "    open(sys.argv[1] + '/records-%d.bplist' % n, 'wb').write(\n"
                                 "        plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n"
                                 "text = 'x' * 40000\n"
                                 "d = {'QVL_Qorvel Proof_QP%05d' % i: {k: text for k in ('MonI', 'Dsig', 'Cali', 'Chng',\n"
                                 "     'LstC', 'Life', 'Type', 'Prof', 'X_mm', 'Y_mm', 'Shrp', 'Temp')} for i in range(137)}\n"
                                 "open(sys.argv[1] + '/shared-text.bplist', 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n"
                                 "for n, days in ((117, 1), (500, 16), (700, 16)):\n"
                                 "    d = {}\n"
                                 "    for i in range(n):\n"
                                 "        m = 'Q_P_%d' % i\n"
                                 "        day = '202612%02d103000' % (1 + i % days)\n"
                                 "        d[m] = {'MonI': m, 'Dsig': '1', 'Cali': '1', 'Chng': day, 'LstC': day, 'Life': '86400',\n"
                                 "                'Type': 'type', 'Prof': 'profile', 'X_mm': '100', 'Y_mm': '100', 'Shrp': '100',\n"
                                 "                'Temp': '0.000000'}\n"
                                 "    open(sys.argv[1] + '/short-%d-%d.bplist' % (n, days), 'wb').write(\n"
                                 "        plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n";
        made = std::system(("timeout 300 /usr/bin/python3 '" + script + "' '" + folder + "'").c_str()) == 0;
    }
};
const SLXTestRecordStores& SLXTestStores() {
    static const SLXTestRecordStores stores;
    return stores;
}

// Every records store as it is met is read, however many its records: of
// 5,000 in either form, the binary one (431 KB) writing 3.0 MB; of 631 in
// binary, as a store the calibrator grew for years and a script converted;
// of the shortest identities, whose binary form shares the most.
// A binary store whose records refer over and over to one long text (50 KB
// that would write 66 MB of XML, and every save of it as much) is damaged,
// said so by what it would take to write.
TEST_F(SLXStores, RecordStoresAsTheyAreMetAreRead) {
    const SLXTestRecordStores& stores = SLXTestStores();
    ASSERT_TRUE(stores.made) << "the stores could not be made (Python's plistlib)";
    qvpPlist xml;
    ASSERT_EQ(SLXStoreRead(stores.Xml(5000), xml), SLXStoreReadResult::Loaded);
    ASSERT_EQ(xml.GetDictionary().size(), 5000u);
    for (const std::string& path : {stores.Binary(5000), stores.Binary(631)}) {
        SCOPED_TRACE(path);
        qvpPlist binary, text;
        std::string why;
        EXPECT_EQ(SLXStoreRead(path, binary, &why), SLXStoreReadResult::Loaded) << why;
        EXPECT_EQ(SLXStoreDamage(path), "");
        ASSERT_EQ(SLXStoreRead(path == stores.Binary(631) ? stores.Xml(631) : stores.Xml(5000), text),
                  SLXStoreReadResult::Loaded);
        EXPECT_TRUE(binary == text);
        EXPECT_GT(qvpPlistToXML(binary).size(), 6 * std::filesystem::file_size(path));
    }
    // Of the shortest identities: 117 records of one day in 4.6 KB write
    // 65.7 KB (14.2 bytes for each), 500 and 700 of 16 days 8.6.
    for (const auto& [n, days] : {std::pair{117, 1}, std::pair{500, 16}, std::pair{700, 16}}) {
        SCOPED_TRACE(stores.Short(n, days));
        qvpPlist records;
        std::string why;
        ASSERT_EQ(SLXStoreRead(stores.Short(n, days), records, &why), SLXStoreReadResult::Loaded) << why;
        EXPECT_EQ(SLXStoreDamage(stores.Short(n, days)), "");
        ASSERT_EQ(records.GetDictionary().size(), size_t(n));
        const qvpPlist* last = records.Find("Q_P_" + std::to_string(n - 1));
        ASSERT_TRUE(last && last->Find("MonI") && last->Find("LstC"));
        EXPECT_EQ(last->Find("MonI")->GetString(), "Q_P_" + std::to_string(n - 1));
        EXPECT_GT(qvpPlistToXML(records).size(), std::max<size_t>(65536, 8 * std::filesystem::file_size(stores.Short(n, days))));
    }
    qvpPlist shared;
    std::string why;
    EXPECT_EQ(SLXStoreRead(stores.SharedText(), shared, &why), SLXStoreReadResult::Unparsable);
    const size_t size = std::filesystem::file_size(stores.SharedText());
    const std::string bound = " bytes to write, more than the " + std::to_string(16 * size) + " that a list of " +
                              std::to_string(size) + " bytes may take (16 for each of its bytes, 65536 at the least)";
    ASSERT_EQ(why.rfind("damaged: a list that would take ", 0), 0u) << why;
    EXPECT_GT(std::stod(why.substr(32)), 137.0 * 12 * 40000) << why;
    EXPECT_NE(why.find(bound), std::string::npos) << why;
    EXPECT_EQ(SLXStoreDamage(stores.SharedText()), why.substr(9));
}

// A binary store whose root is an array is damaged, said so by its kind,
// without the tree of its references made, by the stores' reader and by
// what a copy kept aside says of itself: of 10,000 references of a byte to
// one true, whose tree takes 560 KB, neither holds a quarter of it.
TEST_F(SLXStores, AStoreWhoseRootIsAnArrayIsDamagedWithoutItsTreeMade) {
    const std::string path = SLXSettingsStorePath(0);
    const std::string references = "\xAF\x11" + BigEndian(10000, 2) + std::string(10000, '\x01');
    std::ofstream(path, std::ios::binary) << BinaryList({references, "\x09"});
    qvpPlist value;
    std::string why, damage;
    SLXStoreReadResult result{};
    const qvHeapUse read = qvHeapUseOf([&] { result = SLXStoreRead(path, value, &why); });
    const qvHeapUse told = qvHeapUseOf([&] { damage = SLXStoreDamage(path); });
    EXPECT_EQ(result, SLXStoreReadResult::Unparsable);
    EXPECT_EQ(why, "damaged: it holds a list where a dictionary of settings belongs");
    EXPECT_EQ(damage, "it holds a list where a dictionary of settings belongs");
    if (!qvHeapUseSeen()) GTEST_SKIP() << "the allocator has no hooks that tell the bytes held (a build without the "
                                          "sanitizers): what the reading holds is not weighed";
    EXPECT_LT(read.peak, 10000 * sizeof(qvpPlist) / 4);
    EXPECT_LT(told.peak, 10000 * sizeof(qvpPlist) / 4);
}

// A desk's records of years outgrow what the property-list reader keeps of
// the files it reads (25,000 records, 15 MB of XML, a tree of some 90 MB),
// and a run reads its records a dozen times and more. While the file's
// bytes stay the same, each read hands back the list read first, its tree
// shared, neither parsed again nor copied, whichever reader asks: the
// stores' reader, the records' store (all of them, or one monitor's), a
// display's calibration, and a parse of the bytes the calibrator takes
// (qvpPlistParse); so a run parses its records once, however many they are.
// A change of the file in place, of the same size, is read anew.
TEST_F(SLXStores, ALargeRecordsStoreIsParsedOnceWhileItsBytesStayTheSame) {
    const int kRecords = 25000;
    qvpPlist records = qvpPlist::MakeDictionary();
    for (int i = 0; i < kRecords; ++i) {
        char identifier[64];
        std::snprintf(identifier, sizeof identifier, "QVL_Qorvel Proof_QP%05d", i);
        records.Set(identifier, SLXTestRecord(identifier, {{"Cali", "1"}, {"Prof", identifier}}));
    }
    const std::string path = SLXSettingsStorePath(0), first = "QVL_Qorvel Proof_QP00000";
    std::string why;
    ASSERT_TRUE(SLXStoreWrite(path, records, &why)) << why;
    records = qvpPlist();
    // Where a list's tree lies: the same for two lists that share it.
    const auto tree = [](const qvpPlist& list) { return &list.GetDictionary(); };
    qvpPlist read;
    ASSERT_EQ(SLXStoreRead(path, read), SLXStoreReadResult::Loaded);
    ASSERT_EQ(tree(read)->size(), size_t(kRecords));
    const qvpPlist* record = read.Find(first);
    ASSERT_TRUE(record && record->IsDictionary());

    qvpPlist again, taken, one, calibrated;
    EXPECT_EQ(SLXStoreRead(path, again), SLXStoreReadResult::Loaded);
    EXPECT_EQ(tree(again), tree(read));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qvpReadWholeFile(path, bytes));
    ASSERT_TRUE(qvpPlistParse(bytes.data(), bytes.size(), taken));
    EXPECT_EQ(tree(taken), tree(read));
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_TRUE(store);
    const std::optional<qvpPlist> all = store->allMonData();
    ASSERT_TRUE(all);
    EXPECT_EQ(tree(*all), tree(read));
    ASSERT_TRUE(store->loadMonitorData(first, one));
    EXPECT_EQ(tree(one), tree(*record));
    SLXDisplayCalibration(first, &calibrated);
    EXPECT_EQ(tree(calibrated), tree(*record));

    // The first record's mark changed in place, the file's size as it was.
    std::string text(bytes.begin(), bytes.end());
    const size_t mark = text.find("<string>1</string>", text.find("<key>Cali</key>", text.find(first)));
    ASSERT_NE(mark, std::string::npos);
    text.replace(mark, 18, "<string>0</string>");
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out).write(text.data(), std::streamsize(text.size()));
    ASSERT_EQ(std::filesystem::file_size(path), bytes.size());
    qvpPlist changed;
    ASSERT_EQ(SLXStoreRead(path, changed), SLXStoreReadResult::Loaded);
    EXPECT_NE(tree(changed), tree(read));
    const qvpPlist* cali = changed.Find(first) ? changed.Find(first)->Find("Cali") : nullptr;
    EXPECT_TRUE(cali && cali->GetString() == "0");
    ASSERT_TRUE(store->loadMonitorData(first, one));
    EXPECT_TRUE(one.Find("Cali") && one.Find("Cali")->GetString() == "0");
}

TEST_F(SLXStores, SystemSettingsCreatedWithDefaults) {
    ASSERT_FALSE(std::filesystem::exists(Path("SystemSetting.plist")));
    auto settings = PreferenceControl::initWithPreferenceType(1);
    ASSERT_NE(settings, nullptr);
    qvpPlist d = Load("SystemSetting.plist");
    const std::pair<const char*, const char*> defaults[] = {
        {"lifeSpan", "1"},   {"lightSource", "0"}, {"measurementDevice", "0"}, {"systemCheckSource", "0"},
        {"colorTarget", "0"}, {"TargetY", "160"},  {"LuminosityMode", "1"}};
    EXPECT_EQ(d.GetDictionary().size(), 7u);
    for (const auto& [k, v] : defaults) EXPECT_EQ(d.Find(k) ? d.Find(k)->GetString() : "<none>", v) << k;
    std::optional<qvpPlist> value;
    ASSERT_TRUE(settings->getPref(value, "lightSource"));
    EXPECT_EQ(value->GetString(), "0");
    // A key the file lacks: YES with no value.
    ASSERT_TRUE(settings->getPref(value, "noSuchKey"));
    EXPECT_FALSE(value.has_value());
    ASSERT_TRUE(settings->setPref(qvpPlist::String("2"), "lightSource"));
    EXPECT_EQ(Load("SystemSetting.plist").Find("lightSource")->GetString(), "2");
    // A writer stores only what its readers take for a setting: a light
    // source the menu has not, a word, a life span of no days, a source of
    // the system check one past the last.
    for (const auto& [key, value] : {std::pair<const char*, qvpPlist>{"lightSource", qvpPlist::String("3")},
                                     {"lightSource", qvpPlist::String("D50")},
                                     {"systemCheckSource", qvpPlist::String("2")},
                                     {"lifeSpan", qvpPlist::Integer(0)},
                                     {"TargetY", qvpPlist::String("nan")}}) {
        EXPECT_FALSE(settings->setPref(value, key)) << key;
        EXPECT_NE(settings->lastError().find(std::string("\"") + key + "\""), std::string::npos) << settings->lastError();
    }
    EXPECT_EQ(Load("SystemSetting.plist").Find("lightSource")->GetString(), "2");
    EXPECT_EQ(Load("SystemSetting.plist").Find("lifeSpan")->GetString(), "1");
    // Folder mode and the store is readable afterwards.
    EXPECT_EQ(std::filesystem::status(SLXTestStoreFolder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));

    // An unparsable settings file is kept aside as ".damaged" and replaced
    // by the defaults; the lightbox file starts empty; other types give no
    // object.
    std::ofstream(Path("SystemSetting.plist")) << "garbage";
    ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
    EXPECT_EQ(Load("SystemSetting.plist").Find("TargetY")->GetString(), "160");
    std::ifstream damaged(Path("SystemSetting.plist.damaged"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(damaged)), {}), "garbage");
    ASSERT_NE(PreferenceControl::initWithPreferenceType(2), nullptr);
    EXPECT_TRUE(Load("LightboxSetting.plist").GetDictionary().empty());
    EXPECT_EQ(PreferenceControl::initWithPreferenceType(3), nullptr);
    EXPECT_EQ(PreferenceControl::initWithPreferenceType(-1), nullptr);
}

// A damaged system settings file met again and again: each copy takes a
// new name, one past the highest copy's (the names never run out, even
// after a thousand copies), and no earlier copy is touched.
TEST_F(SLXStores, DamagedStoreCopiesNeverRunOut) {
    ASSERT_FALSE(SLXSettingsFolder().empty());
    auto numbers = [](int from, int to) {
        std::vector<std::string> n;
        for (int i = from; i <= to; ++i) n.push_back(i == 0 ? "" : "." + std::to_string(i));
        return n;
    };
    const struct {
        const char* what;
        std::vector<std::string> present;  // the copies already there, by what follows ".damaged"
        const char* next;
    } cases[] = {
        {".damaged to .damaged.999", numbers(0, 999), ".1000"},
        {"none", {}, ""},
        {"only .damaged (a store damaged a second time)", {""}, ".1"},
        {"the first three", numbers(0, 2), ".3"},
        {"a gap below the highest", {"", ".7"}, ".8"},
        {"names unlike a copy's", {"", ".01", ".1x", ".3", ".1000000000000000000"}, ".4"},
        {"the last number", {"", ".999999999999999999", ".1", ".2"}, ".3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SLXTestClearStores();
        const std::string store = Path("SystemSetting.plist");
        for (const std::string& n : c.present) std::ofstream(store + ".damaged" + n) << "copy" << n;
        std::ofstream(store) << "garbage";
        const size_t known = SLXStoresSetAside().size();
        ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr) << PreferenceControl::lastInitError();
        EXPECT_EQ(Load("SystemSetting.plist").Find("TargetY")->GetString(), "160");
        std::ifstream kept(store + ".damaged" + c.next);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "garbage");
        const auto asides = SLXStoresSetAside();
        ASSERT_EQ(asides.size(), known + 1);
        EXPECT_EQ(asides.back(), std::make_pair(store, store + ".damaged" + c.next));
        for (const std::string& n : c.present) {
            std::ifstream copy(store + ".damaged" + n);
            ASSERT_EQ(std::string((std::istreambuf_iterator<char>(copy)), {}), "copy" + n) << n;
        }
    }
    // The list of copies can be let go; the copies stay.
    SLXForgetStoresSetAside();
    EXPECT_TRUE(SLXStoresSetAside().empty());
    EXPECT_TRUE(std::filesystem::exists(Path("SystemSetting.plist.damaged.3")));
}

TEST_F(SLXStores, MonitorInfoStoreAndPreferenceType0) {
    std::filesystem::remove(Path("MonitorInfo.plist"));
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_NE(store, nullptr);
    // A missing file holds no records: a read and a start-over find none
    // and make nothing (no file, no lock file); the first save makes it.
    EXPECT_TRUE(store->startOverAllMonitors()) << SLXMonInfoControl::lastError();
    EXPECT_EQ(store->allMonData(), qvpPlist::MakeDictionary());
    EXPECT_EQ(PreferenceControl::initWithPreferenceType(0), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(SLXTestStoreFolder()));

    qvpPlist a = SLXTestRecord("RIR_A_1");
    ASSERT_TRUE(store->saveMonitorData(a));
    EXPECT_NE(PreferenceControl::initWithPreferenceType(0), nullptr);
    qvpPlist loaded;
    ASSERT_TRUE(store->loadMonitorData("RIR_A_1", loaded));
    EXPECT_EQ(loaded, a);
    EXPECT_FALSE(store->loadMonitorData("RIR_B_2", loaded));
    EXPECT_TRUE(loaded.IsNone());

    // Saved under a new "MonI": filed under it, the old entry kept.
    qvpPlist moved = a;
    moved.Set("MonI", qvpPlist::String("RIR_A_2"));
    ASSERT_TRUE(store->saveMonitorData(moved));
    EXPECT_EQ(store->allMonData()->GetDictionary().size(), 2u);
    // No "MonI": not saved.
    qvpPlist anonymous = a;
    anonymous.GetDictionary().erase("MonI");
    EXPECT_FALSE(store->saveMonitorData(anonymous));

    // A record written by another writer since the last load survives a save.
    qvpPlist onDisk = Load("MonitorInfo.plist");
    onDisk.Set("RIR_C_3", SLXTestRecord("RIR_C_3"));
    ASSERT_TRUE(SLXStoreWrite(Path("MonitorInfo.plist"), onDisk));
    ASSERT_TRUE(store->saveMonitorData(SLXTestRecord("RIR_D_4")));
    EXPECT_EQ(Load("MonitorInfo.plist").GetDictionary().size(), 4u);

    // A damaged store fails a load and stays; a save keeps it aside and
    // starts afresh.
    std::ofstream(Path("MonitorInfo.plist")) << "<plist><dict><key>RIR_A_1</key>";
    EXPECT_FALSE(store->loadMonitorData("RIR_A_1", loaded));
    EXPECT_FALSE(std::filesystem::exists(Path("MonitorInfo.plist.damaged")));
    ASSERT_TRUE(store->saveMonitorData(a));
    EXPECT_EQ(Load("MonitorInfo.plist").GetDictionary().size(), 1u);
    std::ifstream kept(Path("MonitorInfo.plist.damaged"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "<plist><dict><key>RIR_A_1</key>");

    // An unreadable store: reads fail, and so does a save.
    std::filesystem::remove(Path("MonitorInfo.plist"));
    std::filesystem::create_directory(Path("MonitorInfo.plist"));
    EXPECT_FALSE(store->loadMonitorData("RIR_A_1", loaded));
    EXPECT_FALSE(store->allMonData().has_value());
    EXPECT_FALSE(store->saveMonitorData(a));
    std::filesystem::remove(Path("MonitorInfo.plist"));
}

// A records file whose numbers are plist numbers (<integer>, <real>, as a
// plist editor or Python's plistlib writes them) holds the record a save
// gives as texts with the same values: it is left as it is, with a comment
// of its owner's or in the writer's form. A value that differs (by number,
// by text, a key more or less) is written, the file then in the writer's
// form; so is a file as the writer writes it. Another record the file holds
// keeps its plist numbers either way.
TEST_F(SLXStores, ARecordHeldWithTheSameValuesLeavesItsFileAsItIs) {
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_NE(store, nullptr);
    std::filesystem::create_directories(SLXTestStoreFolder());
    const std::vector<std::pair<std::string, std::string>> held = {
        {"Cali", "<integer>1"}, {"Life", "<integer>86400"}, {"Temp", "<real>0"},
        {"X_mm", "<real>100.0"}, {"Chng", "<integer>20241230103000"},
        {"Curv", "<array><integer>1|<real>2.5"}};  // a key of a later release's
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> saved;  // the record saved: the file's record but these
        bool written;
    } rows[] = {
        {"the same values as texts", {{"Cali", "1"}, {"Life", "86400"}, {"Temp", "0.000000"}, {"X_mm", "100"},
                                      {"Chng", "20241230103000"}}, false},
        {"the same values as the file holds them", held, false},
        {"a real for an integer of the same value", {{"Cali", "<real>1.0"}}, false},
        {"a number changed", {{"Cali", "0"}}, true},
        {"a text that is no number", {{"Life", "a day"}}, true},
        {"a key more", {{"Unit", "1"}}, true},
        {"a key less", {{"Temp", "<none>"}}, true},
        {"a text changed", {{"Type", "other"}}, true},
        {"a boolean for a number", {{"Cali", "<true>"}}, true},
        {"an array's numbers as texts", {{"Curv", "<array>1|2.50"}}, false},
        {"an array's item changed", {{"Curv", "<array>1|3"}}, true},
        {"an array with an item more", {{"Curv", "<array>1|2.5|3"}}, true},
    };
    const qvpPlist other = SLXTestRecord("RIR_B_2", held);
    for (const auto& row : rows)
        for (const bool commented : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (commented ? ", a comment before the list" : ", in the writer's form"));
            qvpPlist file = qvpPlist::MakeDictionary();
            file.Set("RIR_A_1", SLXTestRecord("RIR_A_1", held));
            file.Set("RIR_B_2", other);
            const std::string bytes = (commented ? "<!-- as the script wrote it -->\n" : "") + qvpPlistToXML(file);
            ASSERT_TRUE(std::ofstream(Path("MonitorInfo.plist"), std::ios::binary | std::ios::trunc) << bytes);
            std::vector<std::pair<std::string, std::string>> saved = held;
            saved.insert(saved.end(), row.saved.begin(), row.saved.end());
            const qvpPlist record = SLXTestRecord("RIR_A_1", saved);
            ASSERT_TRUE(store->saveMonitorData(record)) << SLXMonInfoControl::lastError();
            std::ifstream now(Path("MonitorInfo.plist"), std::ios::binary);
            const std::string after((std::istreambuf_iterator<char>(now)), {});
            EXPECT_EQ(after != bytes, row.written) << after;
            qvpPlist loaded, kept;
            ASSERT_TRUE(store->loadMonitorData("RIR_A_1", loaded));
            if (row.written) {
                EXPECT_EQ(loaded, record);
            }
            // The other record as the file held it: its plist numbers by
            // their text ("<integer>86400</integer>" is no "86400").
            ASSERT_TRUE(store->loadMonitorData("RIR_B_2", kept));
            EXPECT_EQ(qvpPlistToXML(kept), qvpPlistToXML(other));
        }
    // The file as the writer writes it is written as before, byte for byte
    // the same.
    const qvpPlist record = SLXTestRecord("RIR_A_1");
    qvpPlist file = qvpPlist::MakeDictionary();
    file.Set("RIR_A_1", record);
    ASSERT_TRUE(SLXStoreWrite(Path("MonitorInfo.plist"), file));
    const size_t writes = qvpWriteNoteCount();
    qvpKeepWriteNotes();
    ASSERT_TRUE(store->saveMonitorData(record));
    const std::vector<qvpWriteNote> notes = qvpWriteNotesSince(writes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].written);
    std::filesystem::remove(Path("MonitorInfo.plist"));
}

// Only a store that is not there is missing: one that is there but is no
// regular file cannot be read, and says why. A pipe is never opened (it
// would hold the reader until someone writes into it), nor taken for an
// empty, damaged store.
TEST_F(SLXStores, AStoreThatIsNoRegularFileCannotBeRead) {
    std::filesystem::create_directories(SLXTestStoreFolder());
    const std::string path = SLXTestStoreFolder() + "/MonitorInfo.plist";
    const struct {
        const char* what;
        bool pipe;  // else a folder
        const char* why;
    } rows[] = {{"a folder in its place", false, "Is a directory"}, {"a pipe in its place", true, "it is no regular file"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(path);
        if (row.pipe)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_TRUE(std::filesystem::create_directory(path));
        // A writer of the pipe that comes as soon as a reader opens it (a
        // reader that opened it reads it empty, never waits for ever).
        std::thread writer;
        if (row.pipe)
            writer = std::thread([&path] {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            });
        qvpPlist d;
        std::string why;
        const SLXStoreReadResult read = SLXStoreRead(path, d, &why);
        if (writer.joinable()) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(read, SLXStoreReadResult::Unreadable);
        EXPECT_EQ(why, row.why);
        std::filesystem::remove_all(path);
    }
}

// A read never changes a damaged store: each reader fails and leaves the
// file byte for byte, with no ".damaged" beside it.
TEST_F(SLXStores, ReadsLeaveADamagedStoreAsItIs) {
    ASSERT_NE(SLXMonInfoControl::sharedMonInfoControl(), nullptr);
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>RIR_A_1</key><dict><key>Ca";
    // settings: the system settings' store, made before the damage.
    const struct {
        const char* name;
        const char* file;
        std::function<bool(PreferenceControl& settings)> read;  // true when the read (wrongly) succeeds
    } cases[] = {
        {"SLXStoreRead", "MonitorInfo.plist",
         [](PreferenceControl&) {
             qvpPlist d;
             return SLXStoreRead(SLXTestStoreFolder() + "/MonitorInfo.plist", d) != SLXStoreReadResult::Unparsable;
         }},
        {"loadMonitorData", "MonitorInfo.plist",
         [](PreferenceControl&) {
             qvpPlist record;
             return SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData("RIR_A_1", record);
         }},
        {"allMonData", "MonitorInfo.plist",
         [](PreferenceControl&) { return SLXMonInfoControl::sharedMonInfoControl()->allMonData().has_value(); }},
        {"CalibrationStatus", "MonitorInfo.plist",
         [](PreferenceControl&) {
             unsigned long long left = 0;
             return CalibrationStatus("RIR_A_1", "profile", left) != 0;
         }},
        {"getPref", "SystemSetting.plist",
         [](PreferenceControl& settings) {
             std::optional<qvpPlist> value;
             return settings.getPref(value, "lifeSpan");
         }},
        {"initWithMonitor", "RIR_A_1.plist",
         [](PreferenceControl&) { return PreferenceControl::initWithMonitor("RIR_A_1") != nullptr; }},
        // The frameworks' readers of the system settings.
        {"GetLightSource", "SystemSetting.plist", [](PreferenceControl&) { return GetLightSource() >= 0; }},
        {"monitorCalibrated's life span", "SystemSetting.plist",
         [](PreferenceControl&) {
             SLXMonInfoControl::sharedMonInfoControl()->saveMonitorData(
                 SLXTestRecord("RIR_A_1", {{"Cali", "1"}, {"LstC", SLXFormatDate(SLXNow(), kSLXRecordDatePattern)}}));
             SLXTestSetCalibratedMark("RIR_A_1");
             bool calibrated = false;
             int64_t when = 0;
             uint64_t left = 0;
             return CalibrationStatusUtil::monitorCalibrated("RIR_A_1", "profile", calibrated, when, left);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = PreferenceControl::initWithPreferenceType(1);
        ASSERT_NE(settings, nullptr);
        std::ofstream(Path(c.file), std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_FALSE(c.read(*settings));
        std::ifstream left(Path(c.file), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(left)), {}), damaged);
        EXPECT_FALSE(std::filesystem::exists(Path(std::string(c.file) + ".damaged")));
        std::filesystem::remove(Path(c.file));
    }
}

// A system settings text whose readings differ is damaged however they
// differ; where no setting differs between them (they part in a key no
// setting has, or in one left out that reads as its default), its message
// says so, from the read and from what a copy kept aside tells alike.
TEST_F(SLXStores, ReadingsThatDifferInNoSettingAreSaidSo) {
    qvpPlist settings = qvpPlist::MakeDictionary();
    settings.Set("EditedBy", qvpPlist::String("Ann"));
    settings.Set("LuminosityMode", qvpPlist::String("2"));
    settings.Set("TargetY", qvpPlist::String("120.000000"));
    settings.Set("lifeSpan", qvpPlist::String("1"));
    const std::string written = qvpPlistToXML(settings);
    // A note whose "-->" was forgotten before the key, and a later note
    // after the key's value: the pair is read, or left out.
    const auto forgotten = [&](const std::string& key) {
        std::string text = written;
        const size_t value = text.find('\n', text.find("<key>" + key + "</key>")) + 1;
        text.insert(text.find('\n', value) + 1, "\t<!-- checked -->\n");
        return text.insert(text.rfind('\n', value - 2) + 1, "\t<!-- by the new shift\n");
    };
    const std::string words = "; no setting differs between those readings";
    const struct {
        const char* what;
        std::string text;
        bool said;
    } rows[] = {
        {"a key no setting has", forgotten("EditedBy"), true},
        {"a setting that holds its default", forgotten("lifeSpan"), true},
        {"a setting that holds another value", forgotten("TargetY"), false},
        {"a setting of another value in the mode", forgotten("LuminosityMode"), false},
    };
    const std::string path = Path("SystemSetting.plist");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what + std::string(": ") + row.text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
        qvpPlist read;
        std::string why;
        ASSERT_EQ(SLXStoreRead(path, read, &why), SLXStoreReadResult::Unparsable) << why;
        EXPECT_EQ(why.rfind("damaged: line ", 0), 0u) << why;
        EXPECT_EQ(why.find(words) != std::string::npos, row.said) << why;
        EXPECT_EQ("damaged: " + SLXStoreDamage(path), why);
    }
    // The same text in a file of other settings says nothing of settings.
    const std::string other = Path("MonitorInfo.plist");
    std::ofstream(other, std::ios::binary | std::ios::trunc) << rows[0].text;
    qvpPlist read;
    std::string why;
    ASSERT_EQ(SLXStoreRead(other, read, &why), SLXStoreReadResult::Unparsable) << why;
    EXPECT_EQ(why.find(words), std::string::npos) << why;
    std::filesystem::remove(other);
    std::filesystem::remove(path);
}

// A system settings file that parses but holds a value that is no setting of
// its key is answered as such by the read itself, naming the key and the
// value, and with what it holds; every reader and writer of the frameworks
// leaves it as it is (no copy kept aside, nothing started afresh), and only a
// write of that key mends it, keeping the other keys as the file holds them.
TEST_F(SLXStores, AValueThatIsNoSettingIsReadAsSuchAndMendedByItsKey) {
    const struct {
        const char* key;
        qvpPlist value;
        const char* why;  // a part of the reason
        qvpPlist mend;
    } rows[] = {
        {"TargetY", qvpPlist::String("120 cd"), "its \"TargetY\" holds no number: \"120 cd\"", qvpPlist::String("120.000000")},
        {"TargetY", qvpPlist::String("nan"), "its \"TargetY\" holds no number: \"nan\"", qvpPlist::String("120.000000")},
        {"TargetY", qvpPlist::Real(-5), "no target luminance from 0 to 10000 cd/m2: -5", qvpPlist::String("120.000000")},
        {"lifeSpan", qvpPlist::Integer(0), "its \"lifeSpan\" holds no life span of 1 to 14 days: 0", qvpPlist::String("7")},
        {"LuminosityMode", qvpPlist::String("+-2"), "its \"LuminosityMode\" holds no whole number: \"+-2\"",
         qvpPlist::String("2")},
        {"colorTarget", qvpPlist::String("3"), "its \"colorTarget\" holds no colour target (0, 1 or 2): \"3\"",
         qvpPlist::String("0")},
    };
    const std::string path = Path("SystemSetting.plist");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        SLXTestClearStores();
        ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
        SLXTestSetSystemSetting("LuminosityMode", "2");
        SLXTestSetSystemSetting("TargetY", "120.000000");
        const qvpPlist good = Load("SystemSetting.plist");
        const size_t asideBefore = SLXStoresSetAside().size();
        SLXTestSetSystemSetting(row.key, row.value);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        qvpPlist held;
        std::string why;
        EXPECT_EQ(SLXStoreRead(path, held, &why), SLXStoreReadResult::NoSetting);
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
        EXPECT_TRUE(held.IsDictionary() && held.Find(row.key) && *held.Find(row.key) == row.value);
        std::string holds;
        EXPECT_FALSE(SLXStoreHoldsSettings(path, held, &holds));
        EXPECT_EQ(holds, why);
        // Readers and writers alike: none takes it, none sets it aside.
        EXPECT_EQ(PreferenceControl::initWithPreferenceType(1), nullptr);
        EXPECT_NE(PreferenceControl::lastInitError().find(row.why), std::string::npos) << PreferenceControl::lastInitError();
        EXPECT_EQ(PreferenceControl::initWithPreferenceType(1, false), nullptr);
        SLXCalibrationSettings settings;
        EXPECT_FALSE(SLXStoredCalibrationSettings(settings));
        EXPECT_LT(GetLightSource(), 0);
        // A write of another key does not mend it.
        std::string mendWhy;
        EXPECT_FALSE(SLXMendSystemSetting(std::string(row.key) == "lifeSpan" ? "TargetY" : "lifeSpan",
                                          qvpPlist::String("7"), mendWhy));
        EXPECT_NE(mendWhy.find(row.why), std::string::npos) << mendWhy;
        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bytes);
        EXPECT_EQ(SLXStoresSetAside().size(), asideBefore);
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
        // The key's own write mends it, keeping the others.
        ASSERT_TRUE(SLXMendSystemSetting(row.key, row.mend, mendWhy)) << mendWhy;
        qvpPlist mended;
        EXPECT_EQ(SLXStoreRead(path, mended), SLXStoreReadResult::Loaded);
        qvpPlist expected = good;
        expected.Set(row.key, row.mend);
        EXPECT_TRUE(mended == expected);
    }
    // Two keys at fault: each is mended by its own write, the other kept.
    SLXTestSetSystemSetting("TargetY", "120 cd");
    SLXTestSetSystemSetting("lifeSpan", "7 days");
    std::string why;
    ASSERT_TRUE(SLXMendSystemSetting("TargetY", qvpPlist::String("120.000000"), why)) << why;
    qvpPlist held;
    EXPECT_EQ(SLXStoreRead(path, held, &why), SLXStoreReadResult::NoSetting);
    EXPECT_NE(why.find("\"7 days\""), std::string::npos) << why;
    EXPECT_FALSE(SLXMendSystemSetting("lifeSpan", qvpPlist::String("15"), why));
    ASSERT_TRUE(SLXMendSystemSetting("lifeSpan", qvpPlist::String("7"), why)) << why;
    EXPECT_EQ(SLXStoreRead(path, held), SLXStoreReadResult::Loaded);
    // A mend of the luminance mode with the target written with it: both
    // in one write, each a setting.
    SLXTestSetSystemSetting("LuminosityMode", "fixed");
    ASSERT_TRUE(SLXMendSystemSetting("LuminosityMode", qvpPlist::String("1"), why,
                                     {{"TargetY", qvpPlist::String("0.000000")}}))
        << why;
    EXPECT_EQ(SLXStoreRead(path, held), SLXStoreReadResult::Loaded);
    EXPECT_TRUE(*held.Find("LuminosityMode") == qvpPlist::String("1") &&
                *held.Find("TargetY") == qvpPlist::String("0.000000"));
}

// A mend meets the file as it is when it writes: one that went missing or
// was cut short since the command read it is refused, naming the file, and
// left as it is (no file of the one key written in its place).
TEST_F(SLXStores, AMendOfAFileThatIsNoLongerThereOrReadableIsRefused) {
    const std::string path = Path("SystemSetting.plist");
    const struct {
        const char* what;
        bool cut;  // cut short, else missing
        const char* why;
    } rows[] = {
        {"missing", false, "no file "},
        {"cut short", true, "damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SLXTestClearStores();
        ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
        SLXTestSetSystemSetting("TargetY", "120 cd");
        std::ifstream in(path, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), {});
        in.close();
        if (row.cut) std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
        else std::filesystem::remove(path);
        const bool there = std::filesystem::exists(path);
        std::string before;
        if (there) {
            std::ifstream was(path, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(was), {});
        }
        std::string why;
        EXPECT_FALSE(SLXMendSystemSetting("TargetY", qvpPlist::String("120.000000"), why));
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_EQ(std::filesystem::exists(path), there);
        if (there) {
            std::ifstream after(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
    }
}

// A value that is no setting is named as written: a text of any script as it
// is, each byte that is no printable character of UTF-8 (a stray or cut
// byte, an overlong form, a control character of C0 or C1) as \xNN, a blank
// no one tells from a space as <U+00A0> (as every message of the suite
// names it), and a quote, a backslash or a "<U+" escaped, so that no two
// values read alike; a long one by its first 40 characters. A number
// element's text is named so too.
TEST_F(SLXStores, AValueThatIsNoSettingIsNamedAsWritten) {
    const struct {
        std::string value;
        std::string named;
    } rows[] = {
        {"1\xc2\xa0" "20", "\"1<U+00A0>20\""},                                        // a no-break space
        {"120\xe2\x80\x89" "cd", "\"120<U+2009>cd\""},                                  // a thin space
        {"120<U+00A0>", "\"120\\<U+00A0>\""},                                          // the name, typed
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x90", "\"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x90\""},  // full-width digits
        {"12\xff", "\"12\\xff\""},
        {"1\xe2\x82", "\"1\\xe2\\x82\""},
        {"1\xc0\xb1", "\"1\\xc0\\xb1\""},
        {"1\xed\xa0\x80", "\"1\\xed\\xa0\\x80\""},
        {"1\x1b[2J\t", "\"1<U+001B>[2J<U+0009>\""},
        {"1\xc2\x85" "2", "\"1<U+0085>2\""},
        {"1 \"2\" \\x41", "\"1 \\\"2\\\" \\\\x41\""},
        {std::string(45, 'e') + "\xc3\xa9", "\"" + std::string(40, 'e') + "...\""},
        {std::string(39, 'e') + "\xc3\xa9x", "\"" + std::string(39, 'e') + "\xc3\xa9...\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        const qvpPlist value = qvpPlist::String(row.value);
        std::string why;
        EXPECT_FALSE(SLXSystemSettingNumber("TargetY", &value, &why));
        EXPECT_EQ(why, "its \"TargetY\" holds no number: " + row.named);
    }
    for (const auto& [element, named] :
         {std::pair<std::string, std::string>{"<real>120.000000&#160;cd</real>", "\"120.000000<U+00A0>cd\""},
          {"<string>&#160;1&#160;20</string>", "\"<U+00A0>1<U+00A0>20\""}}) {
        SCOPED_TRACE(element);
        const std::string text = "<plist><dict><key>TargetY</key>" + element + "</dict></plist>";
        qvpPlist list;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), list));
        std::string why;
        EXPECT_FALSE(SLXSystemSettingNumber("TargetY", list.Find("TargetY"), &why));
        EXPECT_EQ(why, "its \"TargetY\" holds no number: " + named);
    }
}

// A record filed under a key that differs from a monitor's identifier only
// in blanks, one a blank no one sees (a web page's copy of the records,
// each space a no-break space), or only in spaces, tabs and line ends where
// a slip of the keys or a reformat of the file leaves them (a blank after
// it, a space doubled, a tab for a space, the key on a line of its own), is
// no monitor's: named with the identifier it looks like, the blanks it
// differs in and what to change, whether or not that identifier has a
// record of its own. A key that could be another monitor's (another serial,
// another case, a space left out or put within a word) is not named.
TEST_F(SLXStores, ARecordUnderAKeyLikeAnIdentifierIsNamedWithIt) {
    const std::string id = "QVL_Qorvel Proof_QP0001", named = "\"QVL_Qorvel Proof_QP0001\"";
    const std::string noneOfItsOwn = " has no record of its own (it reads as not calibrated): write the key";
    const std::string differs = " is no monitor's identifier and its record is not read: it differs from " + named;
    const std::string lookAlike = differs + " only in blanks no one tells from a space; " + named;
    const std::string spaced = differs + " only in spaces, tabs or line ends; " + named;
    const std::string readable = " as " + named + " to have the record read";
    const auto record = [](const std::string& key, const std::string& moni) {
        return "<key>" + key + "</key><dict><key>MonI</key><string>" + moni + "</string><key>Cali</key>"
               "<string>1</string></dict>";
    };
    const std::string web = "QVL_Qorvel&#160;Proof_QP0001";
    const struct {
        std::string records;
        std::vector<std::string> notes;
    } rows[] = {
        {record(web, web),
         {"\"QVL_Qorvel<U+00A0>Proof_QP0001\"" + lookAlike + noneOfItsOwn + " and its \"MonI\" as " + named +
          " to have the record read"}},
        {record(web, id),
         {"\"QVL_Qorvel<U+00A0>Proof_QP0001\"" + lookAlike + noneOfItsOwn + " as " + named + " to have the record read"}},
        {record(id, id) + record(web, web),
         {"\"QVL_Qorvel<U+00A0>Proof_QP0001\"" + lookAlike + " has a record of its own too: keep the record meant under " +
          named + " and remove the other"}},
        {record("&#8203;QVL_Qorvel Proof_QP0001&#8201;", id),
         {"\"<U+200B>QVL_Qorvel Proof_QP0001<U+2009>\"" + lookAlike + noneOfItsOwn + " as " + named +
          " to have the record read"}},
        {record("QVL_Qorvel&#160;Proof_QP0001 ", id),
         {"\"QVL_Qorvel<U+00A0>Proof_QP0001 \"" + lookAlike + noneOfItsOwn + readable}},
        // Ordinary blanks: after the key, a space doubled, a tab in place of
        // a space, the key (and its "MonI") on lines of their own.
        {record("QVL_Qorvel Proof_QP0001 ", id), {"\"QVL_Qorvel Proof_QP0001 \"" + spaced + noneOfItsOwn + readable}},
        {record("QVL_Qorvel Proof_QP0001\t", id),
         {"\"QVL_Qorvel Proof_QP0001<U+0009>\"" + spaced + noneOfItsOwn + readable}},
        {record("QVL_Qorvel  Proof_QP0001", id), {"\"QVL_Qorvel  Proof_QP0001\"" + spaced + noneOfItsOwn + readable}},
        {record("QVL_Qorvel\tProof_QP0001", id),
         {"\"QVL_Qorvel<U+0009>Proof_QP0001\"" + spaced + noneOfItsOwn + readable}},
        {record("\n\t\tQVL_Qorvel Proof_QP0001\n\t", "\n\t\t\tQVL_Qorvel Proof_QP0001\n\t\t"),
         {"\"<U+000A><U+0009><U+0009>QVL_Qorvel Proof_QP0001<U+000A><U+0009>\"" + spaced + noneOfItsOwn +
          " and its \"MonI\"" + readable}},
        {record("&#13;&#10;QVL_Qorvel Proof_QP0001&#13;&#10;", id),
         {"\"<U+000D><U+000A>QVL_Qorvel Proof_QP0001<U+000D><U+000A>\"" + spaced + noneOfItsOwn + readable}},
        {record(id, id) + record("QVL_Qorvel Proof_QP0001 ", id),
         {"\"QVL_Qorvel Proof_QP0001 \"" + spaced + " has a record of its own too: keep the record meant under " +
          named + " and remove the other"}},
        {record(id, id), {}},
        {record("QVL_Qorvel&#160;Proof_QP0002", id), {}},
        {record("QVL_Qorvel&#160;Office_QO0001", id), {}},
        {record("qvl_qorvel&#160;proof_qp0001", id), {}},
        {record("QVL_Qorvel Proof_QP0002 ", id), {}},
        {record("qvl_qorvel proof_qp0001 ", id), {}},
        {record("QVL_QorvelProof_QP0001", id), {}},
        {record("QVL_Qor vel Proof_QP0001", id), {}},
        {record(" QVL _Qorvel Proof_QP0001", id), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.records);
        const std::string text = "<plist version=\"1.0\"><dict>" + row.records + "</dict></plist>";
        qvpPlist records;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), records));
        EXPECT_EQ(SLXRecordKeysLike(records, id), row.notes);
    }
}

// Each kind of rule reads the numbers of its kind: a whole number of 32 bits
// for Int32, a whole number past them for Whole (a size of 4 GiB), any number
// for Any; a value of another kind is named with the rule's words.
TEST_F(SLXStores, EachKindOfRuleReadsItsNumbers) {
    const double kFourGiB = 4294967296.0;
    const struct {
        SLXNumberKind kind;
        const char* value;
        std::optional<double> number;
        const char* why;  // the reason for none
    } rows[] = {
        {SLXNumberKind::Whole, "4294967296", kFourGiB, nullptr},
        {SLXNumberKind::Whole, "2147483648.0", 2147483648.0, nullptr},
        {SLXNumberKind::Whole, "2048.5", std::nullopt, "its \"Size\" holds no whole size: \"2048.5\""},
        {SLXNumberKind::Int32, "2147483647", 2147483647.0, nullptr},
        {SLXNumberKind::Int32, "2147483648", std::nullopt, "its \"Size\" holds no whole number: \"2147483648\""},
        {SLXNumberKind::Any, "2048.5", 2048.5, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const SLXNumberRule rule{"Size", row.kind, 0, kFourGiB, "whole size"};
        std::string why;
        EXPECT_EQ(SLXRuleNumber(rule, qvpPlist::String(row.value), &why), row.number) << why;
        EXPECT_EQ(why, row.why ? row.why : "");
    }
    // A real of no element's text (a binary list's) is named with every
    // digit it has.
    const SLXNumberRule whole{"Size", SLXNumberKind::Int32, 0, kFourGiB, "whole size"};
    std::string why;
    EXPECT_EQ(SLXRuleNumber(whole, qvpPlist::Real(160.0000000001), &why), std::nullopt);
    EXPECT_EQ(why, "its \"Size\" holds no whole number: 160.0000000001");
}

// A store's lock that another holder keeps is waited for as the process's
// way says: said once with the store's path, and ended, failing with the
// lock named, by a cancel, at the limit, or, for a wait nothing cancels or
// limits, at the stores' own bound (shortened here); the store stays as it
// was.
TEST_F(SLXStores, AWaitForAHeldLockIsSaidAndEnds) {
    EXPECT_EQ(kSLXStoreLockWaitBound, std::chrono::seconds(30));
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->saveMonitorData(SLXTestRecord("RIR_A_1")));
    const std::string records = Path("MonitorInfo.plist");
    const std::string before = qvpPlistToXML(Load("MonitorInfo.plist"));
    std::vector<std::string> said;
    std::atomic<bool> cancel{false};
    const struct {
        const char* name;
        bool cancels;  // else the limit ends the wait
        std::function<std::string()> take;  // what the failed operation says
        bool unbounded = false;  // neither a cancel nor a limit: the stores' bound ends it
    } cases[] = {
        {"cancelled lock", true,
         [&] {
             SLXStoreLock lock(records);
             return lock.IsLocked() ? std::string("locked") : lock.Error();
         }},
        {"save at the limit", false,
         [&] {
             return store->saveMonitorData(SLXTestRecord("RIR_B_2")) ? std::string("saved")
                                                                     : SLXMonInfoControl::lastError();
         }},
        {"cancelled load", true,
         [&] {
             qvpPlist record;
             return store->loadMonitorData("RIR_A_1", record) ? std::string("loaded") : SLXMonInfoControl::lastError();
         }},
        {"a wait nothing cancels", false,
         [&] {
             SLXStoreLock lock(records);
             return lock.IsLocked() ? std::string("locked") : lock.GaveUp() ? lock.Error() : "not given up: " + lock.Error();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        cancel = false;
        SLXStoreLockWait wait;
        wait.waiting = [&](const std::string& path) {
            said.push_back(path);
            if (c.cancels) cancel = true;
        };
        const std::chrono::milliseconds limit(300);
        if (c.cancels) wait.cancelled = [&] { return cancel.load(); };
        else if (!c.unbounded) wait.limit = limit;
        else SLXSetStoreLockWaitBoundForTesting(limit);
        SLXSetStoreLockWait(wait);
        // Another open of the lock file holds it apart from the stores' own.
        const int held = ::open((records + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const auto start = std::chrono::steady_clock::now();
        std::future<std::string> taken = std::async(std::launch::async, c.take);
        const bool ended = taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        const auto waited = std::chrono::steady_clock::now() - start;
        // Released in any case, so a wait without end ends here.
        ::close(held);
        EXPECT_TRUE(ended) << "the wait did not end while the lock was held";
        const std::string result = taken.get();
        SLXSetStoreLockWait({});
        SLXSetStoreLockWaitBoundForTesting(std::chrono::milliseconds(0));
        if (!c.cancels) {
            EXPECT_GE(waited, limit);
        }
        EXPECT_EQ(said, std::vector<std::string>{records});
        EXPECT_NE(result.find("cannot lock " + records + ".lock (another process"), std::string::npos) << result;
        EXPECT_EQ(qvpPlistToXML(Load("MonitorInfo.plist")), before);
    }
}

TEST_F(SLXStores, PerMonitorFilesAndStartOver) {
    // The folder as a writer leaves it (a reader makes none), whichever
    // test ran before.
    std::filesystem::create_directories(SLXTestStoreFolder());
    EXPECT_EQ(PreferenceControl::initWithMonitor("RIR_PA272W_A1B2C3"), nullptr);
    qvpPlist perMonitor = qvpPlist::MakeDictionary();
    perMonitor.Set("IsCalibrated", qvpPlist::String("1"));
    perMonitor.Set("Gamma", qvpPlist::String("2.2"));
    ASSERT_TRUE(SLXStoreWrite(Path("RIR_PA272W_A1B2C3.plist"), perMonitor));
    ASSERT_TRUE(SLXStoreWrite(Path("RIR_A_B_1.plist"), perMonitor));  // identifier "RIR_A/B_1"
    auto monitor = PreferenceControl::initWithMonitor("RIR_A/B_1");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->plistPath(), Path("RIR_A_B_1.plist"));

    qvpPlist other = qvpPlist::MakeDictionary();
    other.Set("Path", qvpPlist::String("/x.icc"));
    ASSERT_TRUE(SLXStoreWrite(Path("ICCProfilePath.plist"), other));
    ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
    // The records name the two monitors and a third without a settings
    // file; the file holds the key too, but is no per-monitor file.
    qvpPlist records = perMonitor;
    for (const char* identifier : {"RIR_PA272W_A1B2C3", "RIR_A/B_1", "RIR_PA272W_NOFILE"})
        records.Set(identifier, SLXTestRecord(identifier, {{"Cali", "1"}}));
    ASSERT_TRUE(SLXStoreWrite(Path("MonitorInfo.plist"), records));
    std::ofstream(Path("notes.plist.txt")) << "text";
    // A user's copy of a monitor's file and a backup, kept in the folder, say
    // calibrated; they are no monitor's files.
    const auto bytes = [this](const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const char* kept : {"RIR_PA272W_A1B2C3 copy.plist", "backup-2026-12-01.plist"})
        ASSERT_TRUE(SLXStoreWrite(Path(kept), perMonitor));
    const std::string copy = bytes("RIR_PA272W_A1B2C3 copy.plist"), backup = bytes("backup-2026-12-01.plist");

    ASSERT_TRUE(monitor->startOverAllExistedMonitor());
    EXPECT_EQ(Load("RIR_PA272W_A1B2C3.plist").Find("IsCalibrated")->GetString(), "0");
    EXPECT_EQ(Load("RIR_PA272W_A1B2C3.plist").Find("Gamma")->GetString(), "2.2");
    EXPECT_EQ(Load("RIR_A_B_1.plist").Find("IsCalibrated")->GetString(), "0");
    // Files that are no monitor's stay as they were, and get no lock.
    EXPECT_EQ(Load("ICCProfilePath.plist"), other);
    EXPECT_EQ(Load("MonitorInfo.plist").Find("IsCalibrated")->GetString(), "1");
    EXPECT_EQ(Load("SystemSetting.plist").Find("IsCalibrated"), nullptr);
    EXPECT_EQ(bytes("RIR_PA272W_A1B2C3 copy.plist"), copy);
    EXPECT_EQ(bytes("backup-2026-12-01.plist"), backup);
    EXPECT_FALSE(std::filesystem::exists(Path("RIR_PA272W_A1B2C3 copy.plist.lock")));
    // A monitor without a settings file has nothing to start over: none is
    // made, nor a lock file for it.
    EXPECT_FALSE(std::filesystem::exists(Path("RIR_PA272W_NOFILE.plist")));
    EXPECT_FALSE(std::filesystem::exists(Path("RIR_PA272W_NOFILE.plist.lock")));
}

TEST_F(SLXStores, PythonReadsWhatTheStoresWrite) {
    ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->saveMonitorData(
        SLXTestRecord("RIR_PA272W_A1B2C3", {{"Type", "Grüße & <type>"}})));
    ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
    std::string script = SLXTestScratch() + "/read.py";
    std::ofstream(script) << "import plistlib, sys\n"
                             "m = plistlib.load(open(sys.argv[1] + '/MonitorInfo.plist', 'rb'))\n"
                             "r = m['RIR_PA272W_A1B2C3']\n"
                             "assert r['Type'] == 'Grüße & <type>' and r['Life'] == '86400', r\n"
                             "s = plistlib.load(open(sys.argv[1] + '/SystemSetting.plist', 'rb'))\n"
                             "assert s['TargetY'] == '160' and len(s) == 7, s\n"
                             "s['lightSource'] = '2'\n"
                             "plistlib.dump(s, open(sys.argv[1] + '/SystemSetting.plist', 'wb'), fmt=plistlib.FMT_BINARY)\n"
                             "print('ok')\n";
    FILE* p = ::popen(("/usr/bin/python3 '" + script + "' '" + SLXTestStoreFolder() + "' 2>&1").c_str(), "r");
    char buf[4096] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(buf, n), "ok\n");
    // The binary list Python wrote is read back.
    std::optional<qvpPlist> value;
    ASSERT_TRUE(PreferenceControl::initWithPreferenceType(1)->getPref(value, "lightSource"));
    EXPECT_EQ(value->GetString(), "2");
}

// A write the system refuses names the file with the system's reason, and
// the store is left as it was. The refusal here is a file-size limit (a
// full disk needs a mount of its own, which the command line's tests make).
TEST_F(SLXStores, FailedWritesNameTheFileAndTheSystemsReason) {
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    ASSERT_NE(store, nullptr);
    auto settings = PreferenceControl::initWithPreferenceType(1);
    ASSERT_NE(settings, nullptr);
    const std::string before = qvpPlistToXML(Load("SystemSetting.plist"));
    const std::string report = SLXTestScratch() + "/store-failures.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool setOk = true, saveOk = true, writeOk = true;
        std::string written;
        {
            // A write past the limit fails with EFBIG rather than a signal.
            const qvFileSizeLimit limit(16);
            qvpPlist record = qvpPlist::MakeDictionary();
            record.Set("MonI", qvpPlist::String("RIR_A_1"));
            setOk = settings->setPref(qvpPlist::String("7"), "lifeSpan");
            saveOk = store->saveMonitorData(record);
            writeOk = SLXStoreWrite(SLXTestStoreFolder() + "/Other.plist", qvpPlist::MakeDictionary(), &written);
        }
        // Report past the limit's reach: the limit is lifted first.
        std::ofstream(report) << setOk << saveOk << writeOk << "\n"
                              << settings->lastError() << "\n"
                              << SLXMonInfoControl::lastError() << "\n"
                              << written << "\n";
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report);
    std::string results, setError, saveError, writeError;
    std::getline(in, results);
    std::getline(in, setError);
    std::getline(in, saveError);
    std::getline(in, writeError);
    EXPECT_EQ(results, "000");
    EXPECT_EQ(setError, "cannot write " + Path("SystemSetting.plist") + " (File too large)");
    EXPECT_EQ(saveError, "cannot write " + Path("MonitorInfo.plist") + " (File too large)");
    EXPECT_EQ(writeError, "cannot write " + Path("Other.plist") + " (File too large)");
    EXPECT_EQ(qvpPlistToXML(Load("SystemSetting.plist")), before);
    EXPECT_FALSE(std::filesystem::exists(Path("Other.plist")));
    for (const auto& entry : std::filesystem::directory_iterator(SLXTestStoreFolder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    // A text that no reader would read back is refused before anything is
    // written, named with the character.
    qvpPlist unreadable = qvpPlist::MakeDictionary();
    unreadable.Set("Note", qvpPlist::String("esc \x1B[0m"));
    std::string refused;
    EXPECT_FALSE(SLXStoreWrite(SLXTestStoreFolder() + "/Other.plist", unreadable, &refused));
    EXPECT_EQ(refused, "cannot write " + Path("Other.plist") +
                           " (the text \"esc <U+001B>[0m\" at \"Note\" holds U+001B, which a property list cannot hold)");
    EXPECT_FALSE(std::filesystem::exists(Path("Other.plist")));
    // A success clears the reason.
    ASSERT_TRUE(settings->setPref(qvpPlist::String("7"), "lifeSpan"));
    EXPECT_EQ(settings->lastError(), "");
}

// The held save: the writer's calls of this process, whose first create of
// a new file says so on gHeldReady and then waits on gHeldRelease (a
// minute at most) before it goes on.
int gHeldReady = -1, gHeldRelease = -1;
bool gHeldOnce = false;

int SLXStoresHeldOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && !gHeldOnce) {
        gHeldOnce = true;
        const char ready = 'R';
        if (::write(gHeldReady, &ready, 1) != 1) ::_exit(3);
        struct pollfd release {gHeldRelease, POLLIN, 0};
        char go = 0;
        if (::poll(&release, 1, 60000) != 1 || ::read(gHeldRelease, &go, 1) != 1) ::_exit(4);
    }
    return ::open(path, flags, mode);
}

// Waits up to limit for a byte on fd; false when none came.
bool SLXStoresAwait(int fd, std::chrono::milliseconds limit) {
    struct pollfd p {fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

// Waits up to limit for the child (then kills it); true when it exited 0.
bool SLXStoresChildSucceeded(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "process " << pid << " still ran after " << limit.count() << " s";
            return false;
        }
        ::usleep(2000);
    }
}

// Two processes save to one store at once, the collision made certain: the
// first is held in its save after its read under the lock and before its
// new file is made, while the second saves; the second waits for the lock
// (its wait is said) and, once the first is let go, the store holds what
// both saved and what it held before. Then eight processes each save
// records and set keys of their own, in a few rounds, while two readers
// keep parsing both files.
TEST_F(SLXStores, ConcurrentProcessesLoseNothing) {
    ASSERT_NE(SLXMonInfoControl::sharedMonInfoControl(), nullptr);
    ASSERT_TRUE(SLXStoreWrite(Path("MonitorInfo.plist"), qvpPlist::MakeDictionary()));
    ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
    // Saves the record and the key of id in the store (records, else the
    // system settings).
    auto save = [](bool records, const std::string& id) {
        if (records) {
            SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
            qvpPlist record = qvpPlist::MakeDictionary();
            record.Set("MonI", qvpPlist::String(id));
            record.Set("Dsig", qvpPlist::String("1"));
            return store && store->saveMonitorData(record);
        }
        auto settings = PreferenceControl::initWithPreferenceType(1);
        return settings && settings->setPref(qvpPlist::String(id), "key_" + id);
    };
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "MonitorInfo.plist" : "SystemSetting.plist");
        const std::string name = records ? "MonitorInfo.plist" : "SystemSetting.plist";
        const std::string held = records ? "H_held" : "H_held_setting", waiting = held + "_waiting";
        const std::string lookup = records ? held : "key_" + held, lookupWaiting = records ? waiting : "key_" + waiting;
        const size_t before = Load(name).GetDictionary().size();
        int ready[2], release[2], said[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        ASSERT_EQ(::pipe(said), 0);
        const pid_t first = ::fork();
        ASSERT_GE(first, 0);
        if (first == 0) {
            gHeldReady = ready[1];
            gHeldRelease = release[0];
            qvAtomicFileCalls calls = qvAtomicFileSystemCalls();
            calls.open = SLXStoresHeldOpen;
            qvAtomicFileCallsScope scope(calls);
            ::_exit(save(records, held) && gHeldOnce ? 0 : 1);
        }
        const bool isHeld = SLXStoresAwait(ready[0], std::chrono::seconds(30));
        EXPECT_TRUE(isHeld) << "the first save was not held";
        pid_t second = -1;
        if (isHeld) {
            second = ::fork();
            ASSERT_GE(second, 0);
            if (second == 0) {
                SLXStoreLockWait wait;
                wait.waiting = [&](const std::string& storePath) {
                    const char byte = storePath == Path(name) ? 'W' : '?';
                    if (::write(said[1], &byte, 1) != 1) ::_exit(3);
                };
                wait.limit = std::chrono::seconds(30);
                SLXSetStoreLockWait(wait);
                ::_exit(save(records, waiting) ? 0 : 1);
            }
            EXPECT_TRUE(SLXStoresAwait(said[0], std::chrono::seconds(30))) << "the second save did not wait";
            // Neither save has landed: the first is held, the second waits.
            const qvpPlist meanwhile = Load(name);
            EXPECT_EQ(meanwhile.Find(lookup), nullptr);
            EXPECT_EQ(meanwhile.Find(lookupWaiting), nullptr);
        }
        const char go = 'G';
        EXPECT_EQ(::write(release[1], &go, 1), 1);
        EXPECT_TRUE(SLXStoresChildSucceeded(first, std::chrono::seconds(60))) << "the held save";
        if (second > 0) {
            EXPECT_TRUE(SLXStoresChildSucceeded(second, std::chrono::seconds(60))) << "the waiting save";
        }
        for (int fd : {ready[0], ready[1], release[0], release[1], said[0], said[1]}) ::close(fd);
        const qvpPlist after = Load(name);
        EXPECT_NE(after.Find(lookup), nullptr);
        EXPECT_NE(after.Find(lookupWaiting), nullptr);
        EXPECT_EQ(after.GetDictionary().size(), before + 2);
    }

    constexpr int kWriters = 8, kRounds = 3, kEach = 10;
    const size_t recordsBefore = Load("MonitorInfo.plist").GetDictionary().size();
    const size_t settingsBefore = Load("SystemSetting.plist").GetDictionary().size();
    std::vector<pid_t> readers;
    std::string stopFile = SLXTestScratch() + "/stop-readers";
    std::filesystem::remove(stopFile);
    for (int r = 0; r < 2; ++r) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            // Ends with the stop file, or after five minutes.
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!std::filesystem::exists(stopFile) && std::chrono::steady_clock::now() < end) {
                for (const char* name : {"MonitorInfo.plist", "SystemSetting.plist"}) {
                    SLXStoreLock lock(SLXTestStoreFolder() + "/" + name);
                    qvpPlist d;
                    SLXStoreReadResult r = SLXStoreRead(SLXTestStoreFolder() + "/" + name, d);
                    if (r != SLXStoreReadResult::Loaded) {
                        ++bad;
                        std::fprintf(stderr, "%s read under the lock: %d\n", name, int(r));
                    }
                }
                qvpPlist raw;  // also without the lock: the rename keeps every version whole
                std::string error;
                if (!qvpPlistReadFile(SLXTestStoreFolder() + "/MonitorInfo.plist", raw, &error)) {
                    ++bad;
                    std::fprintf(stderr, "MonitorInfo.plist read without the lock: %s\n", error.c_str());
                }
                ::usleep(1000);
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
        readers.push_back(pid);
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                bool ok = true;
                for (int i = 0; i < kEach && ok; ++i) {
                    std::string id = "W" + std::to_string(round) + "_" + std::to_string(w) + "_" + std::to_string(i);
                    ok = save(true, id) && save(false, id);
                }
                ::_exit(ok ? 0 : 1);
            }
            writers.push_back(pid);
        }
        for (pid_t pid : writers) EXPECT_TRUE(SLXStoresChildSucceeded(pid, std::chrono::seconds(120))) << "a writer";
    }
    std::ofstream(stopFile) << "1";
    for (pid_t pid : readers)
        EXPECT_TRUE(SLXStoresChildSucceeded(pid, std::chrono::seconds(60))) << "a reader saw an unparsable store";
    qvpPlist records = Load("MonitorInfo.plist");
    qvpPlist settings = Load("SystemSetting.plist");
    for (int round = 0; round < kRounds; ++round) {
        for (int w = 0; w < kWriters; ++w) {
            for (int i = 0; i < kEach; ++i) {
                std::string id = "W" + std::to_string(round) + "_" + std::to_string(w) + "_" + std::to_string(i);
                EXPECT_NE(records.Find(id), nullptr) << id;
                ASSERT_NE(settings.Find("key_" + id), nullptr) << id;
                EXPECT_EQ(settings.Find("key_" + id)->GetString(), id);
            }
        }
    }
    EXPECT_EQ(records.GetDictionary().size(), recordsBefore + size_t(kRounds * kWriters * kEach));
    EXPECT_EQ(settings.GetDictionary().size(), settingsBefore + size_t(kRounds * kWriters * kEach));
}

}  // namespace
