/*
 * Gives a stdio file the engine's stream interface, whose positions and lengths are 32-bit.
 * Opening turns an access and a create mode into a stdio mode string and, when the file cannot be
 * opened, raises an exception that names the path and what was asked. Reads and writes pass
 * through PrepareAccess, which checks the handle and direction and makes the switch stdio demands
 * between the two. trackedPosition follows the file position so that writes can be held to the
 * 32-bit limit without asking stdio each time.
 */
#include "System/qvFileStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Utilities/qvException.h"

qvPath qvTestDirectory;

// Falls back to the program directory unless the path is an existing directory.
void qvSetTestDirectory(const std::string& path) {
    if (qvTestDirectory.SetPath(path) != eDirectory) qvTestDirectory.SetToLocation(eProgramDirectory);
}

namespace {
const char* TypeName(qvPathType type) {
    switch (type) {
        case eInvalidPath: return "eInvalidPath";
        case eDoesNotExist: return "eDoesNotExist";
        case eFile: return "eFile";
        case eDirectory: return "eDirectory";
        case eSpecial: return "eSpecial";
    }
    return "unknown";
}
const char* AccessName(int32_t access) {
    return access == 0 ? "r" : access == 1 ? "rw" : "w";
}
const char* CreateModeName(int32_t createMode) {
    return createMode == 0 ? "create" : createMode == 1 ? "open" : createMode == 2 ? "openorcreate" : "createnew";
}
constexpr uint64_t kLimit = UINT32_MAX;  // the largest length the interface can state
}  // namespace

qvFileStreamPtr qvFileStream::Open(const qvPath& path) { return Open(path, 0, 1); }

qvFileStreamPtr qvFileStream::Open(const qvPath& path, int32_t access) {
    // For writing, a path of any type but eDoesNotExist gives an empty pointer, not an exception,
    // so callers must test the result; a failed open in the constructor still throws.
    if (access != 0 && path.GetType() != eDoesNotExist) return qvFileStreamPtr();
    int32_t createMode = access == 1 ? 2 : access == 2 ? 3 : 1;
    return Open(path, access, createMode);
}

qvFileStreamPtr qvFileStream::Open(const qvPath& path, int32_t access, int32_t createMode) {
    return qvFileStreamPtr(new qvFileStream(path, access, createMode));
}

qvFileStream::qvFileStream(const qvPath& path, int32_t access_, int32_t createMode_)
    : access(access_), createMode(createMode_), path_(path.GetString()) {
    // Combinations missing from this table, such as reading with create, are refused; the x in
    // "wbx" makes stdio fail when the file exists.
    const char* mode = nullptr;
    if (access == 0 && createMode == 1) mode = "rb";
    else if (access == 2 && createMode == 0) mode = "wb";
    else if (access == 2 && createMode == 3) mode = "wbx";
    else if (access == 1 && createMode == 0) mode = "w+b";
    else if (access == 1 && (createMode == 1 || createMode == 2)) mode = "r+b";
    if (mode == nullptr) throw qvNotSupportedException(QV_HERE);
    fileHandle = path.OpenFile(mode);
    // "r+b" does not create a file, so openorcreate tries again with "w+b".
    if (fileHandle == nullptr && access == 1 && createMode == 2) fileHandle = path.OpenFile("w+b");
    if (fileHandle != nullptr) {
        // A folder can be opened for reading, but it holds no bytes.
        struct stat info;
        if (fstat(fileno(fileHandle), &info) != 0 || S_ISDIR(info.st_mode)) {
            // The destructor does not run when a constructor throws, so the handle must be closed
            // here.
            std::fclose(fileHandle);
            fileHandle = nullptr;
        }
    }
    if (fileHandle == nullptr) {
        std::string message = path.GetString();
        message += " type: ";
        message += TypeName(path.GetType());
        message += " access: ";
        message += AccessName(access);
        message += " mode: ";
        message += CreateModeName(createMode);
        throw qvIOException(message, QV_HERE);
    }
    lastWasRead = true;
    trackedPosition = 0;
}

qvFileStream::~qvFileStream() {
    if (fileHandle != nullptr) std::fclose(fileHandle);
}

void qvFileStream::CheckOpen() {
    if (fileHandle == nullptr) throw qvStreamClosedException(QV_HERE);
}

void qvFileStream::PrepareAccess(bool reading) {
    CheckOpen();
    if (reading ? !CanRead() : !CanWrite()) throw qvNotSupportedException(QV_HERE);
    // On a stream open for both, C requires a flush between writing and then reading, and a seek
    // between reading and then writing; the seek by 0 keeps the position.
    if (reading != lastWasRead) {
        int result = reading ? std::fflush(fileHandle) : fseeko(fileHandle, 0, SEEK_CUR);
        if (result != 0) Fail(errno);
        lastWasRead = reading;
    }
}

// The sum is 64-bit and cannot wrap: at position 4294967290 a write of 5 bytes is allowed, ending
// at 4294967295, and one of 6 is refused before anything is written.
void qvFileStream::CheckWrite(uint32_t count) {
    if (trackedPosition + count > kLimit)
        throw qvIOException("A file stream cannot grow beyond 4 GiB", QV_HERE);
}

uint64_t qvFileStream::Tell() {
    off_t position = ftello(fileHandle);
    if (position < 0) Fail(errno);
    trackedPosition = static_cast<uint64_t>(position);
    return trackedPosition;
}

// Tell afterwards brings trackedPosition up to date, which GetLength relies on after seeking to
// the end.
void qvFileStream::SeekTo(int64_t offset, int whence) {
    if (fseeko(fileHandle, static_cast<off_t>(offset), whence) != 0) Fail(errno);
    Tell();
}

int qvFileStream::ReadByte() {
    PrepareAccess(true);
    int value = std::fgetc(fileHandle);
    if (value >= 0) ++trackedPosition;
    return value;
}

bool qvFileStream::ReadByte(uint8_t& byte) {
    int value = ReadByte();
    if (value < 0) return false;
    byte = static_cast<uint8_t>(value);
    return true;
}

uint32_t qvFileStream::Read(uint8_t* buffer, uint32_t count) {
    PrepareAccess(true);
    if (buffer == nullptr) throw qvArgumentNullException(QV_HERE);
    if (count == 0) return 0;
    size_t n = std::fread(buffer, 1, count, fileHandle);
    trackedPosition += n;
    // Bytes already read are returned even when an error cut the read short; the error is raised
    // only when nothing was read.
    if (n != 0) return static_cast<uint32_t>(n);
    if (std::ferror(fileHandle)) Fail(errno);
    return 0;
}

void qvFileStream::WriteByte(uint8_t byte) {
    PrepareAccess(false);
    CheckWrite(1);
    if (std::fputc(byte, fileHandle) == EOF) Fail(errno);
    ++trackedPosition;
}

void qvFileStream::Write(const uint8_t* data, uint32_t count) {
    PrepareAccess(false);
    if (data == nullptr) throw qvArgumentNullException(QV_HERE);
    if (count == 0) return;
    CheckWrite(count);
    size_t n = std::fwrite(data, 1, count, fileHandle);
    trackedPosition += n;
    if (n < count) Fail(errno);
}

uint32_t qvFileStream::GetPosition() {
    CheckOpen();
    uint64_t position = Tell();
    if (position > kLimit) throw qvIOException(QV_HERE);
    return static_cast<uint32_t>(position);
}

void qvFileStream::SetPosition(uint32_t position) {
    CheckOpen();
    SeekTo(static_cast<int64_t>(position), SEEK_SET);
}

void qvFileStream::Seek(int32_t offset, int origin) {
    CheckOpen();
    // Any origin other than 1 or 2 counts from the start.
    SeekTo(offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
}

void qvFileStream::AlignPosition(uint32_t alignment) {
    SetPosition(AlignedPosition(GetPosition(), alignment));
}

void qvFileStream::PadTo(uint32_t alignment, uint8_t value) {
    uint32_t position = GetPosition();
    uint32_t target = AlignedPosition(position, alignment);
    // Writes up to the aligned position and nothing when already there: from 10 to 16 takes six
    // bytes.
    for (uint32_t i = position; i < target; ++i) WriteByte(value);
}

uint32_t qvFileStream::GetLength() {
    CheckOpen();
    const uint64_t position = Tell();
    SeekTo(0, SEEK_END);
    const uint64_t length = trackedPosition;
    // Restored before the limit check, so the position is unchanged even when the length is too
    // large to state.
    SeekTo(static_cast<int64_t>(position), SEEK_SET);
    if (length > kLimit) throw qvIOException(QV_HERE);
    return static_cast<uint32_t>(length);
}

void qvFileStream::SetLength(uint32_t length) {
    CheckOpen();
    const uint64_t position = Tell();
    // Output still held by stdio would otherwise land after the truncation.
    if (std::fflush(fileHandle) != 0) Fail(errno);
    if (ftruncate(fileno(fileHandle), static_cast<off_t>(length)) != 0) Fail(errno);
    // Shortening to 40 with the position at 100 moves it to 40; a position within the new length
    // stays.
    if (position > length) SetPosition(length);
}

void qvFileStream::Flush() {
    CheckOpen();
    if (std::fflush(fileHandle) != 0) Fail(errno);
}

void qvFileStream::Close() {
    if (fileHandle == nullptr) return;
    FILE* file = fileHandle;
    // Cleared first because fclose ends the handle even when it fails; the destructor must not
    // close it again.
    fileHandle = nullptr;
    // Closing writes out what stdio still holds; when that fails the data is
    // lost, which a writer must learn of.
    if (std::fclose(file) != 0 && access != 0) Fail(errno);
}

void qvFileStream::Fail(int error) const {
    // The file and the system's reason, as the system states it.
    throw qvIOException(path_ + ": " + std::strerror(error), QV_HERE);
}

// A closed stream raises here rather than answering false.
bool qvFileStream::CanRead() {
    CheckOpen();
    return access == 0 || access == 1;
}

bool qvFileStream::CanWrite() {
    CheckOpen();
    return access == 1 || access == 2;
}

bool qvFileStream::CanSeek() {
    CheckOpen();
    return true;
}

bool qvFileStream::CanSetLength() { return CanWrite(); }
