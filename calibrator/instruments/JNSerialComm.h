// The lightbox's serial port: found among the serial callout devices,
// opened raw at 19200 baud (reads give up after 1 s of silence), and spoken
// to in short ASCII frames in angle brackets.
#pragma once

#include <string>
#include <termios.h>
#include <vector>

#include "qvpSerial.h"

class JNSerialComm {
public:
    JNSerialComm() = default;
    ~JNSerialComm();
    JNSerialComm(const JNSerialComm&) = delete;
    JNSerialComm& operator=(const JNSerialComm&) = delete;

    // The first serial callout path containing the pattern ("cu.usbserial"
    // when empty); empty when none.
    std::string FindPortPath(const std::string& pattern);
    int OpenPort(const std::string& path);
    // Whether the port a callout name lists is a pseudo-terminal (a
    // simulated lightbox), which no USB serial driver stands behind.
    static bool IsPseudoTerminal(const std::string& callout);
    void ClosePort();
    bool TestConnection();
    // True on failure; the values are written in any case.
    bool GetStatus(int* level, int* second);
    int SetLevel(int level);
    void SendRCommand();

    // The lamp level and second value of a status reply; true on failure
    // (fewer than four numbers and fewer than 22 characters).
    static bool ParseStatus(const std::string& reply, int* level, int* second);

    bool IsOpen() const { return m_fileDescriptor >= 0; }
    const std::string& PortPath() const { return m_JNSerialPortPath; }

private:
    bool FindSerialServices(std::vector<qvpSerialService>& services);
    std::string FindCalloutDevice(const std::vector<qvpSerialService>& services, const std::string& pattern);
    bool Send(const std::string& bytes);
    // One read of up to 256 bytes; what arrived.
    std::string ReadOnce();

    int m_fileDescriptor = -1;
    termios m_OriginalTTYAttrs{};
    std::string m_JNSerialPortPath;
};
