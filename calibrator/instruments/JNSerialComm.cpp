/*
 * Finds the lightbox's serial port, opens it and exchanges short command frames with it. OpenPort
 * stores the descriptor and the terminal settings it found, and ClosePort, also run by the
 * destructor, puts those settings back. Each command goes out through Send and its answer is
 * collected through ReadOnce. Without an open port Send fails and ReadOnce returns nothing, so
 * OpenPort must come first.
 */
#include "JNSerialComm.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "qvpClock.h"

JNSerialComm::~JNSerialComm() { ClosePort(); }

bool JNSerialComm::FindSerialServices(std::vector<qvpSerialService>& services) { return qvpSerialServices(services); }

// The pattern may stand anywhere in the callout name and the first match in list order wins. Names
// above 1024 characters are passed over.
std::string JNSerialComm::FindCalloutDevice(const std::vector<qvpSerialService>& services, const std::string& pattern) {
    for (const auto& s : services) {
        if (s.callout.size() > 1024) continue;
        if (s.callout.find(pattern) != std::string::npos) return s.callout;
    }
    return {};
}

std::string JNSerialComm::FindPortPath(const std::string& pattern) {
    const std::string p = pattern.empty() ? "cu.usbserial" : pattern;
    std::vector<qvpSerialService> services;
    if (!FindSerialServices(services)) return {};
    return FindCalloutDevice(services, p);
}

bool JNSerialComm::IsPseudoTerminal(const std::string& callout) {
    std::string path = callout;
    std::vector<qvpSerialService> services;
    if (qvpSerialServices(services))
        for (const auto& s : services)
            if (s.callout == callout) path = s.path;
    struct stat st;
    // The slave sides of Linux's pseudo-terminals: character devices of
    // majors 136 to 143.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

// Returns 0 on success and -1 on failure. A name that is not among the listed services is tried as
// a path itself.
int JNSerialComm::OpenPort(const std::string& callout) {
    // The callout name is what the registry lists; the device opened is its path.
    std::string path = callout;
    std::vector<qvpSerialService> services;
    if (qvpSerialServices(services))
        for (const auto& s : services)
            if (s.callout == callout) path = s.path;
    auto clock = qvpGetClock();
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    clock->Sleep(10e-6);
    ::close(fd);
    clock->Sleep(50e-6);
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t;
    // TIOCEXCL makes further ordinary opens of the port fail. Clearing the file flags takes
    // O_NONBLOCK off again, because the read timeout set below works only on a blocking
    // descriptor.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::fcntl(fd, F_SETFL, 0) != 0 || ::tcgetattr(fd, &m_OriginalTTYAttrs) != 0) {
        ::close(fd);
        return -1;
    }
    t = m_OriginalTTYAttrs;
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    // Stop bits, hardware flow control, the modem line setting and hang-up on close stay as the
    // port had them; cfmakeraw chooses 8 data bits without parity.
    const tcflag_t keepC = t.c_cflag & (CSTOPB | CRTSCTS | CLOCAL | HUPCL);
    ::cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~(CSTOPB | CRTSCTS | CLOCAL | HUPCL)) | keepC;
    // With VMIN at 0 a read returns as soon as any byte is there, or with nothing after VTIME
    // tenths of a second: 10 gives 1 s.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 10;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return -1;
    }
    // Stored only once the port is fully configured, so IsOpen stays false after any failure
    // above.
    m_fileDescriptor = fd;
    clock->Sleep(1.0);
    m_JNSerialPortPath = callout;
    return 0;
}

void JNSerialComm::ClosePort() {
    // Makes a second call harmless, such as the destructor's after an explicit ClosePort.
    if (m_fileDescriptor < 0) return;
    ::tcdrain(m_fileDescriptor);
    ::tcsetattr(m_fileDescriptor, TCSANOW, &m_OriginalTTYAttrs);
    ::close(m_fileDescriptor);
    m_fileDescriptor = -1;
}

// write may take only part of the bytes, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool JNSerialComm::Send(const std::string& bytes) {
    if (m_fileDescriptor < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fileDescriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An empty result can mean silence, a read error or no open port; callers cannot tell these apart.
std::string JNSerialComm::ReadOnce() {
    if (m_fileDescriptor < 0) return {};
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(m_fileDescriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
}

bool JNSerialComm::TestConnection() {
    if (!Send("<T>")) return false;
    std::string reply;
    for (int i = 0; i < 4; ++i) {
        std::string got = ReadOnce();
        reply += got;
        // The answer may arrive in pieces, "<!" and then ">" for instance, so reads are joined
        // until three characters are there. Four silent reads take about 4 s.
        if (reply.size() > 2) break;
        std::printf("%d, numBytes = %d (\\%02x)(%c)(%s)\n", i, static_cast<int>(got.size()),
                    got.empty() ? 0 : static_cast<unsigned char>(got[0]), got.empty() ? ' ' : got[0], got.c_str());
    }
    return reply == "<!>";
}

bool JNSerialComm::GetStatus(int* level, int* second) {
    std::string reply;
    if (Send("<S>")) {
        for (int i = 0; i < 10; ++i) {
            std::string got = ReadOnce();
            reply += got;
            std::printf("%d, numBytes = %d (\\%02x)(%c)(%s)\n", i, static_cast<int>(got.size()),
                        got.empty() ? 0 : static_cast<unsigned char>(got[0]), got.empty() ? ' ' : got[0],
                        got.c_str());
            // A full status is 22 characters: 9 for "<h", two three-digit numbers and ">", and 13
            // for "<b", two five-digit numbers and ">".
            if (reply.size() >= 22) break;
        }
    }
    return ParseStatus(reply, level, second);
}

// The field widths split digits that have no separator: "<h050050><b0120001300>" gives 50, 50,
// 1200 and 1300, of which level receives 50 and second 1200. A reply cut after "<h050050>" gives
// level 50, second 0 and true for failure.
bool JNSerialComm::ParseStatus(const std::string& reply, int* level, int* second) {
    int h1 = 0, h2 = 0, b1 = 0, b2 = 0;
    // The reply may hold NUL bytes: only the text before the first is read.
    int parsed = std::sscanf(reply.c_str(), "<h%3d%3d><b%5d%5d>", &h1, &h2, &b1, &b2);
    // sscanf returns -1 for an empty reply, which this test covers as well.
    if (parsed < 1) h1 = 0;
    if (parsed < 3) b1 = 0;
    if (level) *level = h1;
    if (second) *second = b1;
    return parsed < 4 && reply.size() < 22;
}

// A level of 50 is sent as "<H050050>". Above 100 nothing is sent and 1 is returned; 0 says that
// the level was accepted here, not that the lamp answered.
int JNSerialComm::SetLevel(int level) {
    if (level > 100) return 1;
    char frame[32];
    std::snprintf(frame, sizeof frame, "<H%03d%03d>", level, level);
    Send(frame);
    // Takes the answer off the line so that it is not mixed into the reply to the next command.
    ReadOnce();
    return 0;
}

void JNSerialComm::SendRCommand() {
    Send("<R>");
    ReadOnce();
}
