// The road of a saved model file: dictionary text through a zip stream, over a
// cipher stream, over a file stream, and back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "qvTestTempFolder.h"

namespace {

qvCryptographyAlgorithmPtr Key(const std::string& key) {
    return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                              static_cast<uint32_t>(key.size()));
}

// Saves into memory so that two dictionaries can be compared as a whole by their text.
std::string Text(const qvDictionary& d) {
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(memory), 0);
    qvMemoryHandlePtr handle = memory->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

// Gives each test its own folder with one model file, written and read through the full stack. Zip
// sits above the cipher, since encrypted bytes would hardly compress.
class qvModelFileStack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvModelFileXXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = qvPath(dir_ + "/model.dat");
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty folder.
        std::remove(path_.GetString().c_str());
        rmdir(dir_.c_str());
    }

    // Streams are stacked from the file upwards and closed from the top, so that zip can pass its
    // last bytes to the cipher and the cipher its last block to the file. A failed ASSERT leaves
    // only this helper, not the calling test.
    void SaveModel(const qvDictionary& d, const std::string& key) {
        qvStreamPtr file = qvFileStream::Open(path_, 2, 0);
        qvStreamPtr cipher = qvCypherStream::Create(Key(key), file, 2);
        qvStreamPtr zip = qvZipStream::Create(cipher, 2);
        ASSERT_EQ(d.Save(zip), 0);
        zip->Close();
    }
    // Gives back the status of Load, but opening or decoding may throw instead, so a caller that
    // expects trouble has to handle both.
    int32_t LoadModel(qvDictionary& d, const std::string& key) {
        qvStreamPtr file = qvFileStream::Open(path_);
        qvStreamPtr cipher = qvCypherStream::Create(Key(key), file, 0);
        qvStreamPtr zip = qvZipStream::Create(cipher, 0);
        return d.Load(zip);
    }

    std::string dir_;
    qvPath path_;
};

qvDictionary Model() {
    qvDictionary d;
    d.AddUInt32("id", 0x31646966);
    d.AddUInt32("version", 2);
    // The markup characters and quotes must survive being stored as text.
    d.AddString("name", "Proof <press> & \"paper\"");
    d.AddDouble("exact", 0.1, true);
    d.AddDouble("setting", 2.2, false);
    std::vector<double> many(5000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = 1.0 / static_cast<double>(i + 1);
    d.AddDoubleList("table", many, true);
    qvDictionary inner;
    inner.AddSInt32List("counts", {-1, 0, 7});
    d.AddDictionary("base", inner);
    return d;
}

}  // namespace

TEST_F(qvModelFileStack, DictionaryRoundTripsThroughFileCipherAndZip) {
    const qvDictionary saved = Model();
    SaveModel(saved, qvCypherStream::GetDefaultKey());
    qvDictionary loaded;
    ASSERT_EQ(LoadModel(loaded, qvCypherStream::GetDefaultKey()), 0);
    EXPECT_EQ(Text(loaded), Text(saved));
    double exact = 0;
    ASSERT_EQ(loaded.GetDouble("exact", exact), 0);
    // Compared without tolerance: the value stored with the true flag must come back exactly.
    EXPECT_EQ(exact, 0.1);
}

TEST_F(qvModelFileStack, WrongKeyOrDamagedFileIsAnErrorNotAWrongModel) {
    SaveModel(Model(), qvCypherStream::GetDefaultKey());
    // A wrong key may show as an error status or as an engine exception, depending on which layer
    // notices it, so either passes; a successful load does not.
    qvDictionary withOtherKey;
    try {
        EXPECT_NE(LoadModel(withOtherKey, "00000000000000000000000000000000"), 0);
    } catch (const qvException& e) {
        EXPECT_TRUE(e.GetCode() == 210000 || e.GetCode() == 35) << e.GetDescription();
    }

    // Cut the file in the middle of a block: never a silently short model.
    const long length = [&] {
        FILE* f = std::fopen(path_.GetString().c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fclose(f);
        return n;
    }();
    // The cipher writes whole 8-byte blocks, so half the length is a multiple of 4 and adding 3
    // never lands on a block boundary: 1000 bytes would become 503, which is 62 blocks and 7
    // bytes.
    ASSERT_EQ(truncate(path_.GetString().c_str(), length / 2 + 3), 0);
    qvDictionary truncated;
    try {
        EXPECT_NE(LoadModel(truncated, qvCypherStream::GetDefaultKey()), 0);
    } catch (const qvException& e) {
        EXPECT_TRUE(e.GetCode() == 210000 || e.GetCode() == 35) << e.GetDescription();
    }
}
