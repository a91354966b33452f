// A local relaunch request: a server that waits for 120-byte messages on a
// loopback TCP port and, for each, waits until the review agent has quit and
// asks the user whether to relaunch it; and the client that sends one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "SLXExport.h"

struct SLSocketServerOptions {
    uint16_t port = 6666;
    // A client that sends nothing for this long is dropped.
    int receiveTimeoutMs = 5000;
    // When given, the server returns 0 soon after it turns true.
    const std::atomic<bool>* stop = nullptr;
    // Called once the server listens (tests wait for it).
    std::atomic<bool>* listening = nullptr;
};

class SLX_EXPORT SLSocketTool {
public:
    static constexpr uint16_t kDefaultPort = 6666;
    static constexpr size_t kMessageSize = 120;

    // Server statuses -1 socket, -2 bind, -3 listen, -4 accept, -5 receive;
    // client statuses 0 sent, -6 socket, -7 connect, -8 send.
    static int startServer();
    static int startServer(const SLSocketServerOptions& options);
    // Sends one message: the text's first 120 bytes, NUL-padded.
    static int sendMessage(const std::string& message, uint16_t port = kDefaultPort);
    // The relaunch question for a received text.
    static void runAlertModal(const std::string& message);
    // Returns once no process named "SolvaneVarivod-Orvista" runs.
    static void waitTillAppExit();
    // The pause between two looks at the running processes (1000 ms).
    static void setWaitIntervalMs(int ms);
    // The path the relaunch starts.
    static std::string reviewAgentPath();
};
