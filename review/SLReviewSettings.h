// The review agent's settings: ports, periods, addresses, origins, the TLS
// pass phrase and the limits that bound what hostile clients can make the
// agent hold. Read from a property list ("Settings.plist" in the agent's data
// folder, or the file named by QORVEL_AGENT_SETTINGS); every key is optional.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SLReviewSettings {
    int firstPort = 6001;                   // "FirstPort"
    int lastPort = 6010;                    // "LastPort"
    double statusPeriod = 30.0;             // "StatusPeriod", seconds
    double resendDelay = 3.0;               // "ResendDelay", seconds
    double handshakeTimeout = 10.0;         // "HandshakeTimeout", seconds (TLS, HTTP head, upgrade)
    double idleTimeout = 120.0;             // "IdleTimeout", seconds of HTTP keep-alive
    // Addresses beyond the loopback ones ("BindAddresses"); only then is the
    // service announced by DNS-SD.
    std::vector<std::string> bindAddresses;
    std::vector<std::string> allowedOrigins;  // "AllowedOrigins", beyond the agent's own
    std::string identityPassphrase;           // "IdentityPassphrase"
    std::string identityPath;                 // "IdentityPath", default in the data folder

    // Limits.
    size_t maxFrameBytes = 1u << 20;          // "MaxFrameBytes": one incoming WebSocket message
    size_t maxChunksPerImage = 4096;          // "MaxChunksPerImage"
    size_t maxImageBytes = 64u << 20;         // "MaxImageBytes": base64 text of one image
    size_t maxPendingImages = 8;              // "MaxPendingImages": per connection
    size_t maxConnections = 1024;             // "MaxConnections"
    size_t maxBufferedBytes = 512u << 20;     // "MaxBufferedBytes": base64 text held by all images
    uint64_t maxPixels = 64u * 1000u * 1000u; // "MaxPixels": decoded width x height
    size_t maxOutgoingBytes = 64u << 20;      // "MaxOutgoingBytes": queued for one client
    size_t conversionThreads = 2;             // "ConversionThreads"
    size_t networkThreads = 2;                // "NetworkThreads"
    size_t maxLogLines = 20000;               // "MaxLogLines" kept by the log window
    bool debugLog = false;                    // "DebugLog": also a line per frame and per status pass

    // Watchdog.
    double pollInterval = 1.0;                // "PollInterval", seconds
    double launchGrace = 5.0;                 // "LaunchGrace", seconds
    // "AlertAnswer": the button ("Relaunch" or "Cancel") that answers the
    // relaunch alert when nobody is there to answer it; empty: the default
    // button, "Relaunch".
    std::string alertAnswer;

    bool LoopbackOnly() const { return bindAddresses.empty(); }
};

// The agent's data folder ("SolvaneVarivod-Orvista" in the user's settings
// folder, $XDG_CONFIG_HOME else ~/.config).
std::string SLReviewDataFolder();
// Reads the settings file; a missing file (or folder) gives the defaults.
// One that is there but cannot be read (its folder's or its own
// permission, a folder in its place, an I/O error), does not parse or holds
// no dictionary adds a line to faults naming the file and why: it is never
// taken for missing. A key that no setting has (a later release's, or a
// misspelling) adds a note to problems naming the file and the key, and the
// setting it differs from only in case or blanks with the value that
// applies (as SLXSystemSettingUnknownKeys says it). Each number is read
// by the one number reader, as text or as a plist number alike
// (SLXRuleNumber), within its key's range. A value that is no value of its
// key adds a line to faults naming the file, the key and the value: a
// program that reads the settings does not start on them (nor on a default
// in that value's place), nor on a file that cannot be read.
SLReviewSettings SLReadReviewSettings(std::vector<std::string>* problems = nullptr,
                                      std::vector<std::string>* faults = nullptr);
SLReviewSettings SLReadReviewSettingsFile(const std::string& path, std::vector<std::string>* problems = nullptr,
                                          std::vector<std::string>* faults = nullptr);
