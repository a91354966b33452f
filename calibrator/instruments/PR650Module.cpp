/*
 * Drives a PR-650 over a serial port and turns its measurement records into 36-sample spectra.
 * Opening the device finds the port, configures it, waits for the instrument's prompt and sends
 * the setup. Exchange then carries each command, leaving the raw reply in m_Reply for Measure and
 * FetchIdentText to read. The port is shared by the whole process, and the device object that
 * opened it is the one that closes it. PR650Module creates the device in Calibrate, so getSpectrum
 * returns nothing before that.
 */
#include "PR650Module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "SLAveragedReading.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpSerial.h"

namespace {

constexpr const char* PR650PortName = "/dev/cu.KeySerial1";
constexpr size_t PR650HandshakeLimit = 255;
constexpr size_t PR650ReplyLimit = 2047;
// Each empty read lasts up to 10 s with the VTIME of 100 set in Open, so six of them give up on a
// reply after about a minute.
constexpr int PR650EmptyReadLimit = 6;

// The one port of the process, with the terminal settings it had.
struct PR650Port {
    // Guards the fields below. PR650PortFd hands out a copy of the descriptor, so reads and writes
    // take place outside the lock.
    std::mutex mutex;
    int fd = -1;
    termios saved{};
    bool hasSaved = false;
};
PR650Port& PR650PortGet() {
    static PR650Port port;
    return port;
}

void PR650PortClose() {
    PR650Port& p = PR650PortGet();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.fd < 0) return;
    ::tcdrain(p.fd);
    // Without this test a port that failed before its settings were read would be given the
    // all-zero ones.
    if (p.hasSaved) ::tcsetattr(p.fd, TCSANOW, &p.saved);
    ::close(p.fd);
    p.fd = -1;
    p.hasSaved = false;
}

int PR650PortFd() {
    PR650Port& p = PR650PortGet();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.fd;
}

bool PR650WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Low byte first: the bytes 34 12 (hex) give 0x1234.
uint16_t PR650Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Builds the bits from bytes in low-to-high order, so neither the alignment of p nor the host's
// byte order matters. The bytes 00 00 80 3F (hex) give 1.0.
float PR650GetFloat(const uint8_t* p) {
    uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// Skips everything up to the first line end, then blanks and further line ends, and reads a signed
// whole number. "x\r\n-12 >" gives -12. No line end or no digits counts as a failed exchange.
int32_t PR650ReplyStatus(const char* reply, size_t size) {
    if (!reply) return kPR650ExchangeFailed;
    size_t i = 0;
    while (i < size && reply[i] != '\n' && reply[i] != '\r') ++i;
    if (i == size) return kPR650ExchangeFailed;
    ++i;
    while (i < size && (reply[i] == ' ' || reply[i] == '\t' || reply[i] == '\r' || reply[i] == '\n')) ++i;
    bool negative = false;
    if (i < size && (reply[i] == '-' || reply[i] == '+')) negative = reply[i++] == '-';
    size_t digits = 0;
    int64_t value = 0;
    while (i < size && reply[i] >= '0' && reply[i] <= '9') {
        // Nine digits at most are added up, so the value stays below 1,000,000,000 and fits the
        // int32_t result; longer numbers are refused below.
        if (digits < 9) value = value * 10 + (reply[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0 || digits > 9) return kPR650ExchangeFailed;
    return static_cast<int32_t>(negative ? -value : value);
}

// Returns true once the reply is long enough, even if the checksum does not match, so callers must
// test checksumOK too. A short reply leaves the record untouched.
bool PR650UnpackRecord(const uint8_t* reply, size_t size, PR650Record& r, bool& checksumOK) {
    checksumOK = false;
    if (!reply || size < kPR650RecordOffset + kPR650RecordSize) return false;
    const uint8_t* b = reply + kPR650RecordOffset;
    r.word0 = static_cast<int16_t>(PR650Get16(b + 0));
    r.word2 = static_cast<int16_t>(PR650Get16(b + 2));
    std::memcpy(r.text4, b + 4, 18);
    r.word22 = static_cast<int16_t>(PR650Get16(b + 22));
    std::memcpy(r.text24, b + 24, 10);
    r.char34 = static_cast<char>(b[34]);
    r.char35 = static_cast<char>(b[35]);
    std::memcpy(r.text36, b + 36, 4);
    // Fields are taken one by one at fixed byte offsets, because some floats, such as those at 54
    // and 58, are not on a four-byte boundary and would not match a plain struct.
    r.float40 = PR650GetFloat(b + 40);
    r.float44 = PR650GetFloat(b + 44);
    r.float48 = PR650GetFloat(b + 48);
    r.word52 = static_cast<int16_t>(PR650Get16(b + 52));
    r.float54 = PR650GetFloat(b + 54);
    r.float58 = PR650GetFloat(b + 58);
    r.status = static_cast<int8_t>(b[62]);
    r.char63 = static_cast<char>(b[63]);
    r.float64 = PR650GetFloat(b + 64);
    r.float68 = PR650GetFloat(b + 68);
    r.float72 = PR650GetFloat(b + 72);
    // 101 floats of four bytes from offset 76 end at 480, exactly where the checksum begins.
    for (size_t k = 0; k < 101; ++k) r.spectrum[k] = PR650GetFloat(b + 76 + 4 * k);
    r.checksum = PR650Get16(b + 480);
    uint16_t sum = 0;
    // Adds the 480 bytes before the checksum, wrapping at 65536 to match its 16 bits.
    for (size_t i = 0; i < 480; ++i) sum = static_cast<uint16_t>(sum + b[i]);
    checksumOK = sum == r.checksum;
    return true;
}

// Every five input samples yield two outputs, so input steps of 4 nm become steps of 10 nm. Both
// sets of weights add up to 1, so a flat spectrum stays flat before the scaling by 1000. The
// highest index read is 89, for i = 35, well inside the 101 samples.
void PR650Resample(const std::array<float, 101>& s, double out[36]) {
    for (int i = 0; i < 36; ++i) {
        const int j = i / 2;
        double v;
        if (i % 2 == 0) {
            // The first output has no sample before it, so s[0] is used twice: 0.7 * s[0] + 0.3 *
            // s[1].
            const double before = j == 0 ? s[0] : s[5 * j - 1];
            v = 0.3 * before + 0.4 * s[5 * j] + 0.3 * s[5 * j + 1];
        } else {
            // Odd outputs lie midway between two inputs. For i = 1 the position is 2.5, so samples
            // 1 to 4 are weighted evenly about it.
            v = 0.1 * s[5 * j + 1] + 0.4 * s[5 * j + 2] + 0.4 * s[5 * j + 3] + 0.1 * s[5 * j + 4];
        }
        out[i] = v * 1000.0;
    }
}

PR650EmissiveDevice::PR650EmissiveDevice() {
    if (!Open()) {
        m_Open = false;
        // Open may fail before or after it takes the port. ownsPort_ tells which, so a second
        // device that found the port busy does not close it for the first.
        if (ownsPort_) PR650PortClose();
        ownsPort_ = false;
    }
}

PR650EmissiveDevice::~PR650EmissiveDevice() {
    if (ownsPort_) PR650PortClose();
}

bool PR650EmissiveDevice::Open() {
    std::vector<qvpSerialService> services;
    if (!qvpSerialServices(services)) return false;
    std::string path;
    for (const auto& s : services)
        if (s.callout.size() <= 1024 && s.callout == PR650PortName) {
            path = s.path;
            break;
        }
    if (path.empty()) return false;
    {
        PR650Port& p = PR650PortGet();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.fd >= 0) return false;  // held with exclusive use
    }
    auto clock = qvpGetClock();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    clock->Sleep(0.1);
    ::close(fd);
    clock->Sleep(0.05);
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    {
        PR650Port& p = PR650PortGet();
        std::lock_guard<std::mutex> lock(p.mutex);
        // The descriptor and the ownership are recorded before the port is configured, so that the
        // constructor can close it when a later step fails.
        p.fd = fd;
        p.hasSaved = false;
        ownsPort_ = true;
        if (::ioctl(fd, TIOCEXCL) != 0) return false;
        int flags = ::fcntl(fd, F_GETFL);
        // Back to blocking reads, as the timeout set below has no effect on a non-blocking
        // descriptor.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
        if (::tcgetattr(fd, &p.saved) != 0) return false;
        p.hasSaved = true;
        termios t = p.saved;
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        // Counted in tenths of a second: a read waits up to 10 s for the first byte.
        t.c_cc[VTIME] = 100;
        if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    }
    clock->Sleep(1.0);
    bool there = false;
    // Up to three tries, each collecting text until it ends in the prompt or reaches 255
    // characters. Only a reply that also begins with '>' is accepted; one such as "e\r\n>" leads
    // to another try. Silence or a read error ends the opening at once.
    for (int attempt = 0; attempt < 3 && !there; ++attempt) {
        if (!PR650WriteAll(fd, "e\r")) return false;
        std::string reply;
        char c[64];
        while (reply.empty() || reply.back() != '>') {
            if (reply.size() >= PR650HandshakeLimit) break;
            ssize_t n = ::read(fd, c, std::min(sizeof c, PR650HandshakeLimit - reply.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            reply.append(c, static_cast<size_t>(n));
        }
        there = !reply.empty() && reply[0] == '>';
    }
    if (!there) return false;
    // Must be set before the setup is sent, since Exchange refuses to work while it is false; the
    // constructor clears it again if a step below fails.
    m_Open = true;
    m_Reply.assign(PR650ReplyLimit + 1, 0);
    if (SendSetup(m_SyncFreq) != 0) return false;
    if (Exchange("b3\r") != 0) return false;
    // The status of this last setup is not looked at, so a refusal does not undo the opening.
    SendSetup(0.0);
    return true;
}

int32_t PR650EmissiveDevice::Exchange(const std::string& command) {
    // Cleared first, so that an exchange that fails early leaves no old reply behind. Measure
    // depends on this, because it ignores the return value and looks only at the reply.
    m_ReplySize = 0;
    int fd = PR650PortFd();
    if (!m_Open || fd < 0 || m_Reply.size() < PR650ReplyLimit) return kPR650ExchangeFailed;
    if (!PR650WriteAll(fd, command)) return kPR650ExchangeFailed;
    int empty = 0;
    while (m_ReplySize == 0 || m_Reply[m_ReplySize - 1] != '>') {
        // A reply that fills the 2047 bytes without a closing prompt is given up.
        if (m_ReplySize >= PR650ReplyLimit) return kPR650ExchangeFailed;
        ssize_t n = ::read(fd, m_Reply.data() + m_ReplySize, PR650ReplyLimit - m_ReplySize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kPR650ExchangeFailed;
        if (n == 0) {
            // The count is not reset when data arrives, so it limits the silent reads of the whole
            // reply, not those in a row.
            if (++empty == PR650EmptyReadLimit) return kPR650ExchangeFailed;
            continue;
        }
        m_ReplySize += static_cast<size_t>(n);
    }
    return PR650ReplyStatus(reinterpret_cast<const char*>(m_Reply.data()), m_ReplySize);
}

int32_t PR650EmissiveDevice::SendSetup(double sync) {
    char command[96];
    // The numbers are rounded to whole ones: a sync of 85 with an m_ReadAves of 1 sends
    // "s1,,,,85,0,1,1\r".
    std::snprintf(command, sizeof command, "s1,,,,%.0f,0,%.0f,1\r", sync, m_ReadAves);
    return Exchange(command);
}

void PR650EmissiveDevice::FetchIdentText() {
    // A reply without a readable status is still used, since its words are what counts here; only
    // a reply with no bytes ends the fetch.
    if (Exchange("d110\r") == kPR650ExchangeFailed && m_ReplySize == 0) return;
    std::string text(reinterpret_cast<const char*>(m_Reply.data()), m_ReplySize);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    // The first word is skipped. With fewer than two words the stored text stays as it was.
    if (words.size() >= 2) m_IdentText = words[1];
}

// Types 4 and 7 may talk to the instrument while the ident text is still empty, so they can block
// for as long as an exchange does; the others answer from constants or stored text.
std::string PR650EmissiveDevice::GetInfoText(uint32_t type) {
    switch (type) {
        case 2: return "PR-650";
        case 4:
            if (m_UniqueId.empty()) {
                if (m_IdentText.empty()) FetchIdentText();
                m_UniqueId = "Photo Research_" + m_ModelText + "_" + m_IdentText;
            }
            return m_UniqueId;
        case 5: return "Photo Research";
        case 6: return m_ModelText;
        case 7:
            if (m_IdentText.empty()) FetchIdentText();
            return m_IdentText;
        default: return {};
    }
}

bool PR650EmissiveDevice::HasFeature(uint32_t type) {
    switch (type) {
        case 4: return m_Feature4;
        case 5: return m_Feature5;
        case 8:
        case 9: return true;
        default: return false;
    }
}

void PR650EmissiveDevice::ClearResult() {
    m_HasResult = false;
    m_Result[0] = m_Result[1] = m_Result[2] = 0.0;
}

// "ChangeSyncMode" is translated into a setup with a sync of 85 and reports 0 whatever the
// instrument answers. Any other text is sent unchanged, so the caller must include the closing
// carriage return.
int32_t PR650EmissiveDevice::SendCommand(const std::string& command) {
    if (command == "ChangeSyncMode") {
        SendSetup(85.0);
        return 0;
    }
    return Exchange(command);
}

// Repeats the measurement until the record reports success, and returns 0, the instrument's code,
// or -1 for an unusable record or too many passes. A bad checksum is not retried.
int32_t PR650EmissiveDevice::Measure() {
    int attempts = 0;
    bool restore = false;
    for (int pass = 0;; ++pass) {
        // Code 7 does not count as an attempt and code 8 sets the count back, so without this
        // limit an instrument that kept reporting either would hold the loop forever.
        if (pass == kMaxMeasurePasses) {
            SLWorkLogger::sharedLogger()->logWithType(1, "%s: %s: no measurement after %d tries", "PR650EmissiveDevice",
                                                      "Measure", kMaxMeasurePasses);
            return -1;
        }
        Exchange("m19\r");
        bool checksumOK = false;
        if (!PR650UnpackRecord(m_Reply.data(), m_ReplySize, m_Record, checksumOK) || !checksumOK) return -1;
        // The record carries the code negated in one signed byte: -7 arrives as 249, and negating
        // that within eight bits gives 7 again.
        int32_t code = static_cast<uint8_t>(-static_cast<int32_t>(static_cast<uint8_t>(m_Record.status)));
        if (code == 18) code = 0;
        if (code == 0) {
            if (restore) SendSetup(m_SyncFreq);
            return 0;
        }
        if (code == 7) {
            // Tries again with the sync at 0. If m_KeepSync is set, restore makes the success path
            // send m_SyncFreq again afterwards.
            SendSetup(0.0);
            if (m_KeepSync) restore = true;
            continue;
        }
        if (code == 8 && attempts == 2) {
            SendSetup(0.0);
            if (m_KeepSync) restore = true;
            // Leaves room for one more counted failure before this branch is reached again.
            attempts = 1;
            continue;
        }
        if (code == 10 && attempts == 2 && restore) {
            SendSetup(m_SyncFreq);
            return 10;
        }
        // The third counted failure ends the measurement. Code 1 is retried twice and then
        // accepted as a success; other codes are returned.
        if (++attempts == 3) return code == 1 ? 0 : code;
    }
}

// With null values it only reports the 36 samples needed and does not measure. Otherwise count
// must come in as at least 36, and every measurement failure becomes -1.
int32_t PR650EmissiveDevice::GetSpectrum(double* values, int32_t* count) {
    if (!count) return -1;
    if (!values) {
        *count = 36;
        return 0;
    }
    if (*count < 36) return -1;
    if (Measure() != 0) return -1;
    PR650Resample(m_Record.spectrum, values);
    *count = 36;
    return 0;
}

PR650Module::PR650Module() = default;
PR650Module::~PR650Module() = default;

bool PR650Module::SetMode(int32_t mode) {
    // Refuses every mode but emission and leaves the stored one unchanged.
    if (mode != 2) return false;
    _measureMode = mode;
    return true;
}

// Nothing is calibrated on the instrument: this step opens the connection that getSpectrum needs.
bool PR650Module::Calibrate() {
    if ((_measureMode != 2 && _measureMode != 3) || !_newZUCallsPtr) return false;
    _measureMode = 2;
    // An instrument opened before is used again: its port is held.
    if (_pr650Plugin && _pr650Plugin->IsOpen()) return true;
    // The old device must go before a new one is made: its destructor releases the process's
    // single port, and Open fails while that is held.
    _pr650Plugin.reset();
    auto device = std::make_unique<PR650EmissiveDevice>();
    if (!device->IsOpen()) return false;
    _pr650Plugin = std::move(device);
    return _pr650Plugin->IsOpen();
}

std::vector<double> PR650Module::getSpectrum() {
    if (!_pr650Plugin) return {};
    int32_t count = 0;
    // This first call only asks for the sample count; the measurement is triggered by the second
    // call below.
    if (_pr650Plugin->GetSpectrum(nullptr, &count) == -1 || count <= 0 || count > 36) return {};
    std::vector<double> values(36, 0.0);
    int32_t capacity = 36;
    if (_pr650Plugin->GetSpectrum(values.data(), &capacity) == -1 || capacity <= 0 || capacity > 36) return {};
    values.resize(static_cast<size_t>(capacity));
    return values;
}

bool PR650Module::measureAverageSpectrum() {
    SLAveragingRules rules;
    rules.spectral = true;
    rules.singleInReflectance = false;
    rules.className = "PR650Module";
    rules.methodName = "measureAverageSpectrum";
    // No black spectrum is passed here, unlike in EyeOneModule. Each reading comes from
    // getSpectrum, so an instrument failure reaches the averaging as an empty vector.
    return SLMeasureAverage(_newZUCallsPtr, _measureMode, _DisplayWhiteXYZ, {}, rules,
                            [this] { return getSpectrum(); }, _CurrentAverageSpectrum, _uiNumSpectralSamples);
}
