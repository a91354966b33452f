// Serial ports: the registry of serial services (each with the callout
// device name the frameworks look for and the path actually opened), and
// simulated serial instruments on pseudo-terminals.
//
// The registry lists the simulated ports registered in this process, then
// the real ones of Linux (/dev/serial/by-id/*, /dev/ttyUSB*), each under its
// own path.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvpDisplay.h"
#include "qvpSimPanel.h"

struct qvpSerialService {
    std::string callout;  // "IOCalloutDevice"
    std::string path;     // what open(2) takes
};

// The serial services; false when the registry cannot be read.
bool qvpSerialServices(std::vector<qvpSerialService>& services);
// Makes the registry unreadable (fault injection) or readable again.
void qvpSetSerialRegistryAvailable(bool available);
void qvpRegisterSerialService(const std::string& callout, const std::string& path);
void qvpUnregisterSerialService(const std::string& callout);

// A pseudo-terminal whose master side a simulated instrument serves on its
// own thread; the slave side is the port the frameworks open. The slave
// starts in raw mode.
class qvpPseudoTerminal {
public:
    qvpPseudoTerminal();
    ~qvpPseudoTerminal();
    qvpPseudoTerminal(const qvpPseudoTerminal&) = delete;
    qvpPseudoTerminal& operator=(const qvpPseudoTerminal&) = delete;
    bool IsOpen() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    // Writes all the bytes to the master side (gives up on an error).
    void WriteMaster(const std::string& bytes) const;
    // Waits up to 20 ms for bytes on the master side and appends them to
    // pending; false when none came.
    bool ReadMaster(std::string& pending) const;

private:
    int master_ = -1;
    int slaveHold_ = -1;  // keeps the slave side alive between users
    std::string slavePath_;
};

// A PR-650 spectroradiometer on a pseudo-terminal, registered as the
// callout device "/dev/cu.KeySerial1". It answers the hand-shake "e", the
// set-up "s...", "b3", the identification "d110" and the measurement "m19"
// (a reply whose record starts at byte 5: 101 little-endian floats of the
// spectrum at 380..780 nm in 4 nm steps, in W/(sr m^2 nm), after a status
// byte at record offset 62, and a 16-bit sum of record bytes 0..479). The
// spectrum is the one shown at the centre of the display it is aimed at,
// interpolated from the display's 10 nm samples (held flat past 730 nm).
class qvpSimPR650 {
public:
    static constexpr const char* kCallout = "/dev/cu.KeySerial1";
    static constexpr size_t kRecordSize = 482;
    static constexpr size_t kRecordOffset = 5;

    explicit qvpSimPR650(bool registerPort = true);
    ~qvpSimPR650();
    bool IsOpen() const { return pty_.IsOpen(); }
    const std::string& Path() const { return pty_.SlavePath(); }

    void AimAt(qvpDisplayID display);
    void AimNowhere();
    // Fault injection.
    void SetBadHandshakes(int count);                 // replies that end with ">" but do not begin with it
    void QueueStatusBytes(const std::vector<uint8_t>& statuses);  // of the next records (then 0)
    void SetChecksumFaults(int count);                // next records' sums off by one
    void SetTruncatedRecords(int count);              // next records cut short
    void SetNoLineBreak(int count);                   // next status replies without a line break
    void SetSetupStatus(int status);                  // the status of "s..." and "b3"
    // The commands received so far, without their carriage returns.
    std::vector<std::string> Commands() const;
    // The record the instrument would send for a spectrum and status byte.
    static std::vector<uint8_t> Record(const std::vector<float>& spectrum101, uint8_t status);

private:
    void Serve();
    void Reply(const std::string& command);
    void Write(const std::string& bytes);

    qvpPseudoTerminal pty_;
    bool registered_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    bool aimed_ = false;
    qvpDisplayID display_ = 0;
    int badHandshakes_ = 0, checksumFaults_ = 0, truncated_ = 0, noLineBreak_ = 0, setupStatus_ = 0;
    std::deque<uint8_t> statuses_;
    std::vector<std::string> commands_;
};

// A Just Normlicht lightbox on a pseudo-terminal, registered as a callout
// device whose name holds "cu.usbserial". It answers the frames "<T>"
// ("<!>"), "<S>" ("<h%03d%03d><b%05d%05d>": lamp level twice, the second
// status value and 0), "<H%03d%03d>" (sets the lamp level) and "<R>".
// The paper in the booth shows an equal-energy light of luminance
// ambient + maxLuminance * (level / 100)^exponent (cd/m^2); an instrument
// placed in the booth measures it. The newest lightbox is the one measured.
class qvpSimLightbox {
public:
    explicit qvpSimLightbox(const std::string& callout = "/dev/cu.usbserial-JN0001");
    ~qvpSimLightbox();
    bool IsOpen() const { return pty_.IsOpen(); }
    const std::string& Path() const { return pty_.SlavePath(); }
    const std::string& Callout() const { return callout_; }

    void SetAmbient(double luminance);
    void SetLamp(double maxLuminance, double exponent);
    void SetLevel(int level);
    int Level() const;
    void SetSecondValue(int value);
    // Fault injection: the next test replies split in two writes, followed
    // by an extra character, or not sent at all.
    void SetSplitTestReplies(int count);
    void SetTrailingTestReplies(int count);
    void SetSilentTestReplies(int count);
    std::vector<std::string> Frames() const;
    double Luminance() const;
    qvpSimSpectrum Spectrum() const;

private:
    void Serve();
    void Reply(const std::string& frame);
    void Write(const std::string& bytes);

    qvpPseudoTerminal pty_;
    std::string callout_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    double ambient_ = 20.0, maxLuminance_ = 1000.0, exponent_ = 1.0;
    int level_ = 50, second_ = 1234;
    int split_ = 0, trailing_ = 0, silent_ = 0;
    std::vector<std::string> frames_;
};

// The light on the paper of the newest simulated lightbox (zero without one).
bool qvpLightboxSpectrum(qvpSimSpectrum& spectrum);
