/*
 * Lists serial ports and simulates two instruments behind pseudo-terminals, so that a client can
 * open them by path like a device. A simulator can enter its slave path in a shared registry,
 * which the port listing reads, and runs a thread that cuts the bytes from the master side into
 * commands and answers them through Reply. Setters called from other threads change the state
 * Reply works from, under the object's mutex. On destruction the thread is joined before the port
 * is unregistered.
 */
#include "qvpSerial.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "qvpClock.h"
#include "qvpInstruments.h"

namespace {

struct qvpSerialRegistry {
    std::mutex mutex;
    bool available = true;
    std::vector<qvpSerialService> simulated;
};
// Built on first use, so callers do not depend on the order in which static objects are set up.
qvpSerialRegistry& qvpSerialRegistryGet() {
    static qvpSerialRegistry r;
    return r;
}

// Adds the directory's entries, or nothing when it cannot be opened. A null prefix accepts every
// name but the two dot entries.
void qvpSerialListDir(const std::string& dir, const char* prefix, std::vector<qvpSerialService>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (prefix && n.rfind(prefix, 0) != 0) continue;
        names.push_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the list repeatable.
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back({dir + "/" + n, dir + "/" + n});
}

// Stores the float's bits low byte first, whatever the host's order: 1.0 becomes 00 00 80 3F.
void qvpSerialPutFloat(std::vector<uint8_t>& r, size_t offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) r[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

// False means the registry is marked unavailable, which differs from true with an empty list.
// Simulated ports come first. The lists are joined without removing duplicates, so one adapter can
// appear both as a by-id link and as a ttyUSB node.
bool qvpSerialServices(std::vector<qvpSerialService>& services) {
    services.clear();
    {
        auto& r = qvpSerialRegistryGet();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.available) return false;
        services = r.simulated;
    }
    qvpSerialListDir("/dev/serial/by-id", nullptr, services);
    qvpSerialListDir("/dev", "ttyUSB", services);
    return true;
}

void qvpSetSerialRegistryAvailable(bool available) {
    auto& r = qvpSerialRegistryGet();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.available = available;
}

void qvpRegisterSerialService(const std::string& callout, const std::string& path) {
    auto& r = qvpSerialRegistryGet();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.simulated.push_back({callout, path});
}

// Removes every entry with this callout, whoever registered it.
void qvpUnregisterSerialService(const std::string& callout) {
    auto& r = qvpSerialRegistryGet();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.simulated.erase(std::remove_if(r.simulated.begin(), r.simulated.end(),
                                     [&](const qvpSerialService& s) { return s.callout == callout; }),
                      r.simulated.end());
}

// The members are assigned only after every needed step has worked, so a failure leaves them at
// their initial values and closes what was opened.
qvpPseudoTerminal::qvpPseudoTerminal() {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return;
    char name[128];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return;
    }
    // The slave side stays open here for the object's life: on Linux, the master reports a hangup
    // once the last slave descriptor closes, which would happen between two clients.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return;
    }
    // In raw mode the terminal neither echoes nor translates line ends. With echo on, the
    // simulator's replies would come back to it as commands.
    termios t;
    if (::tcgetattr(s, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
    }
    master_ = m;
    slaveHold_ = s;
    slavePath_ = name;
}

qvpPseudoTerminal::~qvpPseudoTerminal() {
    if (slaveHold_ >= 0) ::close(slaveHold_);
    if (master_ >= 0) ::close(master_);
}

// Carries on after a partial write or an interrupting signal; any other error drops the rest
// without a report.
void qvpPseudoTerminal::WriteMaster(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Appends what has arrived to pending. The wait of at most 20 ms lets a serving loop look at its
// stop flag regularly.
bool qvpPseudoTerminal::ReadMaster(std::string& pending) const {
    pollfd p{master_, POLLIN, 0};
    int rc = ::poll(&p, 1, 20);
    if (rc <= 0 || !(p.revents & POLLIN)) {
        // A hangup or error makes poll return at once, so this pause keeps the caller's loop from
        // spinning.
        if (rc > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    }
    char buf[256];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    }
    pending.append(buf, static_cast<size_t>(n));
    return true;
}

// Without an open terminal there is neither a registration nor a thread, and the destructor checks
// for both.
qvpSimPR650::qvpSimPR650(bool registerPort) {
    if (!pty_.IsOpen()) return;
    if (registerPort) {
        qvpRegisterSerialService(kCallout, pty_.SlavePath());
        registered_ = true;
    }
    thread_ = std::thread([this] { Serve(); });
}

qvpSimPR650::~qvpSimPR650() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (registered_) qvpUnregisterSerialService(kCallout);
}

void qvpSimPR650::AimAt(qvpDisplayID display) {
    std::lock_guard<std::mutex> lock(mutex_);
    aimed_ = true;
    display_ = display;
}
void qvpSimPR650::AimNowhere() {
    std::lock_guard<std::mutex> lock(mutex_);
    aimed_ = false;
}
// The count is used up, one for each faulty answer, after which answers are normal again. The
// checksum, truncation and line-break counts work the same way.
void qvpSimPR650::SetBadHandshakes(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    badHandshakes_ = count;
}
// Adds to the queue instead of replacing it. Each "m19" takes one status from the front, and 0
// once the queue is empty.
void qvpSimPR650::QueueStatusBytes(const std::vector<uint8_t>& statuses) {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.insert(statuses_.end(), statuses.begin(), statuses.end());
}
void qvpSimPR650::SetChecksumFaults(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    checksumFaults_ = count;
}
void qvpSimPR650::SetTruncatedRecords(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    truncated_ = count;
}
void qvpSimPR650::SetNoLineBreak(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    noLineBreak_ = count;
}
void qvpSimPR650::SetSetupStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    setupStatus_ = status;
}
std::vector<std::string> qvpSimPR650::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

// Builds one measurement record: the status at byte 62, 101 floats from byte 76 up to 480 (76 + 4
// * 101), then the checksum. A shorter spectrum leaves zeros behind it, and values past 101 are
// ignored.
std::vector<uint8_t> qvpSimPR650::Record(const std::vector<float>& spectrum101, uint8_t status) {
    std::vector<uint8_t> r(kRecordSize, 0);
    const char model[] = "PR-650 SIM";
    std::memcpy(&r[4], model, sizeof model - 1);
    r[62] = status;
    for (size_t k = 0; k < 101 && k < spectrum101.size(); ++k) qvpSerialPutFloat(r, 76 + 4 * k, spectrum101[k]);
    // The sum covers the 480 bytes before it, wraps at 65536 and is stored low byte first.
    uint16_t sum = 0;
    for (size_t i = 0; i < 480; ++i) sum = static_cast<uint16_t>(sum + r[i]);
    r[480] = static_cast<uint8_t>(sum);
    r[481] = static_cast<uint8_t>(sum >> 8);
    return r;
}

void qvpSimPR650::Write(const std::string& bytes) { pty_.WriteMaster(bytes); }

void qvpSimPR650::Reply(const std::string& command) {
    std::unique_lock<std::mutex> lock(mutex_);
    commands_.push_back(command);
    // Must run with the mutex held, since it may use up one of the replies without line breaks.
    // Status 0 gives "00>" in that case, else "00" between line ends and then the prompt.
    auto statusReply = [&](int status) {
        char buf[32];
        if (noLineBreak_ > 0) {
            --noLineBreak_;
            std::snprintf(buf, sizeof buf, "%02d>", status);
        } else {
            std::snprintf(buf, sizeof buf, "\r\n%02d\r\n>", status);
        }
        return std::string(buf);
    };
    std::string out;
    if (command == "e") {
        if (badHandshakes_ > 0) {
            --badHandshakes_;
            out = "e\r\n>";
        } else {
            out = ">";
        }
    } else if (!command.empty() && (command[0] == 's' || command == "b3")) {
        out = statusReply(setupStatus_);
    } else if (command == "d110") {
        out = noLineBreak_ > 0 ? statusReply(0) : "\r\n00 60925011 PR-650\r\n>";
    } else if (command == "m19") {
        uint8_t status = 0;
        if (!statuses_.empty()) {
            status = statuses_.front();
            statuses_.pop_front();
        }
        bool aimed = aimed_;
        qvpDisplayID display = display_;
        bool badSum = checksumFaults_ > 0, cut = truncated_ > 0;
        if (badSum) --checksumFaults_;
        if (cut) --truncated_;
        // The aim and faults are copied by now, so the mutex is released before the one-second
        // sleep; setters and Commands() are not held up meanwhile.
        lock.unlock();
        qvpGetClock()->Sleep(1.0);
        // Stays all zeros when the instrument is aimed nowhere.
        qvpSimSpectrum s{};
        if (aimed) qvpDisplayCentreSpectrum(display, s);
        std::vector<float> spectrum(101);
        for (size_t k = 0; k < 101; ++k) {
            // Interpolates from source steps of 10 to steps of 4: k = 26 gives pos 10.4, so i =
            // 10, f = 0.4. At the last source sample i is held one lower and f becomes 1, which
            // keeps i + 1 in range.
            double pos = std::min((4.0 * k) / 10.0, double(qvpSimSpectrumSamples - 1));
            size_t i = std::min(static_cast<size_t>(pos), size_t(qvpSimSpectrumSamples - 2));
            double f = pos - double(i);
            spectrum[k] = static_cast<float>(s[i] + f * (s[i + 1] - s[i]));
        }
        std::vector<uint8_t> record = Record(spectrum, status);
        // Both faults are applied after the checksum is made: one puts its low byte off by one,
        // the other cuts the record inside the spectrum.
        if (badSum) record[480] = static_cast<uint8_t>(record[480] + 1);
        if (cut) record.resize(200);
        out = "\r\n00 ";
        out.append(record.begin(), record.end());
        out += "\r\n>";
    } else {
        out = statusReply(1);
    }
    // The measurement branch has already unlocked, and unlocking twice would throw.
    if (lock.owns_lock()) lock.unlock();
    Write(out);
}

void qvpSimPR650::Serve() {
    std::string pending;
    while (!stop_) {
        if (!pty_.ReadMaster(pending)) continue;
        size_t end;
        // Either line end closes a command, so "e\r\n" yields "e" and an empty piece that is
        // skipped. An unfinished command waits in pending for the next read.
        while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!command.empty()) Reply(command);
        }
        if (pending.size() > 4096) pending.clear();
    }
}

namespace {
std::mutex& qvpLightboxMutex() {
    static std::mutex m;
    return m;
}
// The lightbox built last with an open terminal, guarded by the mutex above. When it goes, none is
// current, even if an earlier one still lives.
qvpSimLightbox* qvpLightboxCurrent = nullptr;
}  // namespace

// Returns false with an all-zero spectrum when there is no lightbox. The outer mutex is held
// through the call, so the lightbox cannot finish its destruction meanwhile; it is taken before
// the object's own mutex, and that order must be kept.
bool qvpLightboxSpectrum(qvpSimSpectrum& spectrum) {
    spectrum.fill(0.0);
    std::lock_guard<std::mutex> lock(qvpLightboxMutex());
    if (!qvpLightboxCurrent) return false;
    spectrum = qvpLightboxCurrent->Spectrum();
    return true;
}

qvpSimLightbox::qvpSimLightbox(const std::string& callout) : callout_(callout) {
    if (!pty_.IsOpen()) return;
    qvpRegisterSerialService(callout_, pty_.SlavePath());
    {
        std::lock_guard<std::mutex> lock(qvpLightboxMutex());
        qvpLightboxCurrent = this;
    }
    thread_ = std::thread([this] { Serve(); });
}

// Withdraws the pointer first, so that no new spectrum request reaches an object being taken down.
qvpSimLightbox::~qvpSimLightbox() {
    {
        std::lock_guard<std::mutex> lock(qvpLightboxMutex());
        if (qvpLightboxCurrent == this) qvpLightboxCurrent = nullptr;
    }
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (pty_.IsOpen()) qvpUnregisterSerialService(callout_);
}

void qvpSimLightbox::SetAmbient(double luminance) {
    std::lock_guard<std::mutex> lock(mutex_);
    ambient_ = luminance;
}
void qvpSimLightbox::SetLamp(double maxLuminance, double exponent) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxLuminance_ = maxLuminance;
    exponent_ = exponent;
}
void qvpSimLightbox::SetLevel(int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = std::clamp(level, 0, 100);
}
int qvpSimLightbox::Level() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}
void qvpSimLightbox::SetSecondValue(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    second_ = value;
}
void qvpSimLightbox::SetSplitTestReplies(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    split_ = count;
}
void qvpSimLightbox::SetTrailingTestReplies(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    trailing_ = count;
}
void qvpSimLightbox::SetSilentTestReplies(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = count;
}
std::vector<std::string> qvpSimLightbox::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}
// The lamp's share follows a power curve over the ambient light: ambient 2, maximum 400, exponent
// 2 and level 50 give 2 + 400 * 0.25 = 102.
double qvpSimLightbox::Luminance() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ambient_ + maxLuminance_ * std::pow(level_ / 100.0, exponent_);
}
// Scales a flat spectrum so that its integrated Y matches the luminance: if the flat one gives 100
// and 50 is wanted, each sample becomes 0.5. Luminance() takes the mutex itself, so it must not be
// held here.
qvpSimSpectrum qvpSimLightbox::Spectrum() const {
    qvpSimSpectrum flat;
    flat.fill(1.0);
    double xyz[3];
    qvpSimPanel::Integrate(flat, xyz);
    const double y = Luminance();
    for (double& v : flat) v *= y / xyz[1];
    return flat;
}

void qvpSimLightbox::Write(const std::string& bytes) { pty_.WriteMaster(bytes); }

// For "<T>", silence is tried before a split reply and a split before a trailing byte; the first
// two return early and leave the later counts untouched.
void qvpSimLightbox::Reply(const std::string& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    frames_.push_back(frame);
    if (frame == "<T>") {
        if (silent_ > 0) {
            --silent_;
            return;
        }
        if (split_ > 0) {
            --split_;
            lock.unlock();
            Write("<!");
            // The pause makes the reply arrive in two pieces, and the mutex is free during it.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Write(">");
            return;
        }
        std::string reply = "<!>";
        if (trailing_ > 0) {
            --trailing_;
            reply += "x";
        }
        lock.unlock();
        Write(reply);
        return;
    }
    if (frame == "<S>") {
        char buf[64];
        // Level 40 with second value 7 reads "<h040040><b0000700000>".
        std::snprintf(buf, sizeof buf, "<h%03d%03d><b%05d%05d>", level_, level_, second_, 0);
        lock.unlock();
        Write(buf);
        return;
    }
    int a = -1, b = -1;
    // "<H040040>" sets level 40 from its first number; the second must parse but is not used. A
    // level above 100 is ignored, not clamped, and the frame is still acknowledged.
    if (frame.size() == 9 && std::sscanf(frame.c_str(), "<H%3d%3d>", &a, &b) == 2 && a >= 0 && a <= 100) level_ = a;
    lock.unlock();
    Write("<!>");
}

void qvpSimLightbox::Serve() {
    std::string pending;
    while (!stop_) {
        if (!pty_.ReadMaster(pending)) continue;
        for (;;) {
            // Takes out every complete frame and drops bytes before a "<". From "x<T><S" it
            // answers "<T>" and keeps "<S" until its end arrives.
            size_t start = pending.find('<');
            if (start == std::string::npos) {
                pending.clear();
                break;
            }
            size_t end = pending.find('>', start);
            if (end == std::string::npos) {
                pending.erase(0, start);
                break;
            }
            std::string frame = pending.substr(start, end - start + 1);
            pending.erase(0, end + 1);
            Reply(frame);
        }
        // Bounds the memory a frame without an end can take.
        if (pending.size() > 4096) pending.clear();
    }
}
