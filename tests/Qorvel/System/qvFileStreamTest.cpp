/*
 * Drives file streams against a real temporary folder and checks results both through the stream
 * and through plain file reads. The fixture gives each test a fresh folder and removes it
 * afterwards; a test must close a written stream before reading the file back, or buffered bytes
 * are not there yet. Errors are compared by engine code, with Failure giving 0 for a call that
 * raised nothing. Later tests stack zip and cipher streams on a file, where closing the top one
 * must finish the output below.
 */
#include "System/qvFileStream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvException.h"
#include "qvFileSizeLimit.h"
#include "qvTestSupport.h"

namespace {
// Each byte depends on its index alone, so Pattern(50) equals the first 50 bytes of Pattern(100),
// which the length test relies on. Index 1 gives 7919 >> 3 = 989, kept as 989 - 768 = 221.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 3);
    return bytes;
}

class qvFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvfs.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The trailing slash lets names simply be appended; an empty name then yields the folder
        // itself, which one opening case uses.
        folder = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    qvPath At(const std::string& name) const { return qvPath(folder + name); }
    std::vector<uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(folder + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(folder + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string folder;
};
}  // namespace

TEST_F(qvFileStreamTest, OpeningRules) {
    MakeFile("old", {1, 2, 3});
    // With no create mode given, writing access to an existing file yields an empty pointer
    // instead of an exception and leaves the content untouched, while a missing file is created.
    EXPECT_TRUE(qvFileStream::Open(At("old"), 2).IsEmpty());
    EXPECT_TRUE(qvFileStream::Open(At("old"), 1).IsEmpty());
    EXPECT_EQ(FileBytes("old"), (std::vector<uint8_t>{1, 2, 3}));
    qvFileStreamPtr created = qvFileStream::Open(At("new"), 2);
    ASSERT_FALSE(created.IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(folder + "new"));

    // The file exists, so each refusal comes from the pair itself: reading does not go with
    // creating, write-only does not go with the modes that keep an existing file, and 3 is no
    // access value.
    struct Pair { int32_t access, createMode; } refused[] = {{0, 0}, {0, 2}, {2, 1}, {2, 2}, {3, 1}};
    for (Pair p : refused)
        EXPECT_EQ(Failure([&] { qvFileStream::Open(At("old"), p.access, p.createMode); }).first, 23)
            << p.access << ' ' << p.createMode;

    // Read-write, open or create: keeps an existing file, creates a missing one.
    qvFileStreamPtr rw = qvFileStream::Open(At("old"), 1, 2);
    EXPECT_EQ(rw->GetLength(), 3u);
    rw->Close();
    qvFileStream::Open(At("fresh"), 1, 2)->Close();
    EXPECT_TRUE(std::filesystem::exists(folder + "fresh"));

    // From here on this local type hides the helper function Failure, so calls to the helper have
    // to stay above it. The empty name points at the folder and therefore gives eDirectory.
    struct Failure { std::string name; int32_t access, createMode; std::string message; } failures[] = {
        {"missing", 0, 1, folder + "missing type: eDoesNotExist access: r mode: open"},
        {"nofolder/x", 1, 1, folder + "nofolder/x type: eInvalidPath access: rw mode: open"},
        {"", 0, 1, folder + " type: eDirectory access: r mode: open"},
    };
    for (const Failure& f : failures) {
        try {
            qvFileStream::Open(At(f.name), f.access, f.createMode);
            ADD_FAILURE() << f.name;
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), 35);
            EXPECT_EQ(e.GetMessage(), f.message);
        }
    }
}

// A write the system refuses (here: past the file-size limit, the signal
// ignored) raises where it is found - the write itself, or the close that
// writes out what stdio still holds - naming the file and the reason.
TEST_F(qvFileStreamTest, RefusedWritesNameTheFileAndTheReason) {
    struct Case {
        const char* name;
        size_t bytes;  // more than the limit; within or beyond stdio's buffer
    } cases[] = {{"small", 600}, {"large", 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvFileStreamPtr s = qvFileStream::Open(At(c.name), 2, 0);
        std::string message;
        {
            // The limit lives only in this block, so the comparison and the next file are outside
            // it. With 16 bytes allowed, 600 can wait in stdio's buffer until Close, whereas
            // 100000 have to reach the system during Write.
            const qvFileSizeLimit limit(16);
            ASSERT_TRUE(limit.Held());
            try {
                s->Write(Pattern(c.bytes));
                s->Close();
            } catch (const qvException& e) {
                EXPECT_EQ(e.GetCode(), 35);
                message = e.GetMessage();
            }
        }
        EXPECT_EQ(message, folder + c.name + ": " + std::strerror(EFBIG));
    }
}

TEST_F(qvFileStreamTest, MixedReadingAndWriting) {
    qvFileStreamPtr s = qvFileStream::Open(At("rw"), 1, 0);
    s->Write(std::string("hello"));
    s->SetPosition(0);
    EXPECT_EQ(s->ReadByte(), 'h');
    // C stdio demands a flush or repositioning when an update stream turns from reading to
    // writing. The caller does neither, so the stream must handle the switch itself and still put
    // the byte at position 1.
    s->WriteByte('E');  // at position 1, no Flush in between
    s->SetPosition(0);
    std::vector<uint8_t> back(5);
    EXPECT_EQ(s->Read(back), 5u);
    EXPECT_EQ(std::string(back.begin(), back.end()), "hEllo");
    EXPECT_EQ(s->ReadByte(), -1);
    uint8_t b = 9;
    EXPECT_FALSE(s->ReadByte(b));
    EXPECT_EQ(s->Read(back), 0u);

    // Alignment rounds up to the next multiple and leaves a multiple alone. From 5 it lands on 8,
    // beyond the 5 bytes of the file.
    struct { uint32_t from, to; } aligns[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}};
    for (auto a : aligns) {
        s->SetPosition(a.from);
        s->AlignPosition(4);
        EXPECT_EQ(s->GetPosition(), a.to);
    }
    s->SetPosition(5);
    s->PadTo(4, 0);
    EXPECT_EQ(s->GetPosition(), 8u);
    s->PadTo(4, 1);
    EXPECT_EQ(s->GetLength(), 8u);
    // The second argument picks the origin: 2 counts from the end (8 - 3 = 5), 1 from the current
    // position (5 + 2 = 7) and 0 from the start, where -1 would lie before the file.
    s->Seek(-3, 2);
    EXPECT_EQ(s->GetPosition(), 5u);
    s->Seek(2, 1);
    EXPECT_EQ(s->GetPosition(), 7u);
    EXPECT_EQ(Failure([&] { s->Seek(-1, 0); }).first, 35);
    EXPECT_EQ(Failure([&] { s->AlignPosition(0); }).first, 27);
}

TEST_F(qvFileStreamTest, DirectionAndClosedState) {
    MakeFile("data", Pattern(10));
    qvFileStreamPtr r = qvFileStream::Open(At("data"));
    EXPECT_FALSE(r->CanWrite() || r->CanSetLength());
    EXPECT_EQ(Failure([&] { r->WriteByte(1); }).first, 23);
    EXPECT_EQ(Failure([&] { r->Read(nullptr, 1); }).first, 28);
    EXPECT_EQ(Failure([&] { r->Write(std::string()); }).first, 0);
    qvFileStreamPtr w = qvFileStream::Open(At("out"), 2, 0);
    EXPECT_EQ(Failure([&] { w->ReadByte(); }).first, 23);
    EXPECT_EQ(Failure([&] { w->Write(nullptr, 1); }).first, 28);

    r->Close();
    // Closing twice is allowed. The calls in the table must then raise 38, even the writes that a
    // read-only stream refuses with 23 while open.
    r->Close();
    uint8_t b = 0;
    const std::vector<std::function<void()>> uses = {
        [&] { r->ReadByte(); },     [&] { r->ReadByte(b); },     [&] { r->Read(&b, 1); },
        [&] { r->WriteByte(1); },   [&] { r->Write(&b, 1); },    [&] { r->GetPosition(); },
        [&] { r->SetPosition(0); }, [&] { r->Seek(0, 0); },      [&] { r->AlignPosition(4); },
        [&] { r->PadTo(4, 0); },    [&] { r->GetLength(); },     [&] { r->SetLength(0); },
        [&] { r->Flush(); },        [&] { r->CanRead(); },       [&] { r->CanWrite(); },
        [&] { r->CanSeek(); },      [&] { r->CanSetLength(); }};
    for (size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(Failure(uses[i]).first, 38) << i;
}

TEST_F(qvFileStreamTest, SetLengthKeepsBufferedOutput) {
    qvFileStreamPtr s = qvFileStream::Open(At("cut"), 1, 0);
    s->Write(Pattern(100));
    // The buffered bytes have to go out before the file is cut; written afterwards, they would
    // bring the length back to 100. The position drops from 100 to the new end, while growing to
    // 60 leaves it at 50 and fills the gap with zeros.
    s->SetLength(50);  // the 100 bytes are still in stdio's buffer here
    EXPECT_EQ(s->GetPosition(), 50u);
    EXPECT_EQ(s->GetLength(), 50u);
    s->SetLength(60);
    EXPECT_EQ(s->GetPosition(), 50u);
    s->Close();
    std::vector<uint8_t> expected = Pattern(50);
    expected.resize(60, 0);
    EXPECT_EQ(FileBytes("cut"), expected);
}

TEST_F(qvFileStreamTest, WritesStopAtTheSizeLimit) {
    qvFileStreamPtr s = qvFileStream::Open(At("big"), 2, 0);
    // A write must end within the 32-bit range. 0xFFFFFFF0 + 17 is 2^32 + 1 and 0xFFFFFFFF + 1 is
    // 2^32, so both are refused whole. Moving the position alone does not lengthen the file, hence
    // the final size of 0.
    s->SetPosition(0xFFFFFFF0u);
    EXPECT_EQ(Failure([&] { s->Write(Pattern(17)); }).first, 35);
    s->SetPosition(0xFFFFFFFFu);
    EXPECT_EQ(Failure([&] { s->WriteByte(1); }).first, 35);
    s->Close();
    EXPECT_EQ(std::filesystem::file_size(folder + "big"), 0u);
}

TEST_F(qvFileStreamTest, CopyFromTheMiddleOfAFile) {
    const std::vector<uint8_t> data = Pattern(40000);
    MakeFile("source", data);
    qvFileStreamPtr source = qvFileStream::Open(At("source"));
    source->SetPosition(100);
    qvMemoryStreamPtr destination = qvMemoryStream::Create();
    qvStream::Copy(destination, source);
    EXPECT_EQ(source->GetPosition(), 100u);
    qvMemoryHandlePtr h = destination->GetHandle();
    ASSERT_EQ(h->GetSize(), 39900u);
    EXPECT_TRUE(std::equal(data.begin() + 100, data.end(), h->GetData()));
}

TEST_F(qvFileStreamTest, ZipFileIsOneZlibStream) {
    const std::vector<uint8_t> plain = Pattern(100000);
    qvFileStreamPtr file = qvFileStream::Open(At("z"), 2, 0);
    qvZipStreamPtr w = qvZipStream::Create(file, 2);
    w->Write(plain);
    w->Close();
    EXPECT_EQ(Failure([&] { file->CanRead(); }).first, 38);
    std::vector<uint8_t> packed = FileBytes("z");
    ASSERT_GT(packed.size(), 2u);
    // 0x78 0x9C is the usual zlib header for deflate with a 32 KB window at the default level, so
    // the file can be read by zlib alone, as the next lines do.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    std::vector<uint8_t> unpacked(plain.size());
    uLongf length = unpacked.size();
    ASSERT_EQ(uncompress(unpacked.data(), &length, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(unpacked, plain);

    qvZipStreamPtr r = qvZipStream::Create(qvFileStream::Open(At("z")), 0);
    std::vector<uint8_t> back(plain.size() + 10);
    EXPECT_EQ(r->Read(back), plain.size());
    EXPECT_EQ(r->ReadByte(), -1);

    EXPECT_EQ(Failure([&] { qvZipStream::Create(qvFileStream::Open(At("z")), 2); }).first, 27);
}

TEST_F(qvFileStreamTest, FileCipherZipStackRoundTrip) {
    const std::string key = qvCypherStream::GetDefaultKey();
    auto algorithm = [&] {
        return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                                  static_cast<uint32_t>(key.size()));
    };
    EXPECT_EQ(Failure([&] {
                  qvCypherStream::Create(algorithm(), qvFileStream::Open(At("wo"), 2, 0), 0);
              }).first,
              27);
    for (size_t size : {0, 1, 5000, 100000}) {
        const std::vector<uint8_t> plain = Pattern(size);
        {
            qvStreamPtr file = qvFileStream::Open(At("model"), 2, 0);
            qvStreamPtr top = qvZipStream::Create(qvCypherStream::Create(algorithm(), file, 2), 2);
            top->Write(plain);
            top->Close();
        }
        const auto length = std::filesystem::file_size(folder + "model");
        // The cipher writes whole 8-byte Blowfish blocks, so the length is a multiple of 8, and
        // even empty input leaves at least one block.
        EXPECT_EQ(length % 8, 0u);
        EXPECT_GE(length, 8u);
        qvStreamPtr top = qvZipStream::Create(
            qvCypherStream::Create(algorithm(), qvFileStream::Open(At("model")), 0), 0);
        // One byte more than expected, so that surplus output, such as leftover block padding,
        // would show up in the count.
        std::vector<uint8_t> back(size + 1);
        EXPECT_EQ(top->Read(back), size);
        back.resize(size);
        EXPECT_EQ(back, plain) << size;
        EXPECT_EQ(top->ReadByte(), -1);
    }
}

TEST_F(qvFileStreamTest, TestDirectorySetting) {
    qvSetTestDirectory(folder);
    EXPECT_EQ(qvPath::GetRealPath(qvTestDirectory.GetString()), qvPath::GetRealPath(folder));
    MakeFile("plain", {1});
    // A path that is no folder falls back to the program directory. This also moves the setting
    // off the temporary folder, which TearDown deletes.
    qvSetTestDirectory(folder + "plain");
    EXPECT_EQ(qvTestDirectory.GetString(), qvPath(eProgramDirectory).GetString());
}
