/*
 * Sends DDC/CI messages to a display over its I2C bus and reads the answers, and gives monitor
 * classes their defaults for logging, identity and gamma tables. A read opens the connection,
 * frames a request, sends it, waits, then receives and parses; a write ends after the send and a
 * pause. Both depend on the display and bus that initialize stores, so it has to run first.
 * Transport and parser codes are narrowed to small result codes on the way out.
 */
#include "StdMonitor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDDCResponder.h"
#include "SLXMonitorIdentity.h"

namespace {
constexpr uint8_t StdMonitorHost = 0x51;
constexpr uint8_t StdMonitorWriteAddress = 0x6E;
constexpr uint8_t StdMonitorReadAddress = 0x6F;
constexpr int StdMonitorBusyRepeats = 5;

// One I2C transaction, repeated 50 ms apart while the bus is busy.
template <class F>
int32_t StdMonitorTransaction(F&& f) {
    // Up to six attempts in all, the first and five repeats; a code other than busy ends the loop
    // at once.
    auto clock = qvpGetClock();
    int32_t rc = f();
    for (int i = 0; i < StdMonitorBusyRepeats && rc == qvpI2CBusy; ++i) {
        clock->Sleep(0.050);
        rc = f();
    }
    // Still busy after the last attempt: this pause keeps the caller's next transaction off the
    // bus for another 50 ms.
    if (rc == qvpI2CBusy) clock->Sleep(0.050);
    return rc;
}

int32_t StdMonitorSend(myIOI2CConnect& c, const std::vector<uint8_t>& message) {
    if (c.status != 0) return c.status;
    auto backend = qvpDisplays();
    return StdMonitorTransaction(
        [&] { return backend->I2CSend(c.connect, StdMonitorWriteAddress, message.data(), message.size()); });
}

int32_t StdMonitorReceive(myIOI2CConnect& c, uint8_t (&reply)[32]) {
    if (c.status != 0) return c.status;
    auto backend = qvpDisplays();
    return StdMonitorTransaction([&] {
        // Cleared before each attempt, so bytes of an earlier one can't pass for part of this
        // reply.
        std::fill(std::begin(reply), std::end(reply), uint8_t(0));
        return backend->I2CReceive(c.connect, StdMonitorReadAddress, reply, sizeof reply);
    });
}

// The cast turns negative codes into large numbers, so kDDCBadReply (-10931) becomes kRbMonFailed,
// while 0 to 5 pass unchanged.
int32_t StdMonitorMap(int32_t rc) { return static_cast<uint32_t>(rc) < 6 ? rc : kRbMonFailed; }
}  // namespace

SLLogger::SLLogger() : logger_(SLWorkLogger::sharedLogger()) {}
SLLogger::~SLLogger() { logger_ = nullptr; }
void SLLogger::log(int type, const std::string& text) {
    // Passed as an argument of "%s", so a percent sign in the text is not read as a format.
    if (logger_) static_cast<SLWorkLogger*>(logger_)->logWithType(type, "%s", text.c_str());
}

std::vector<uint8_t> SLDDCMessage(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> m;
    m.reserve(size + 3);
    m.push_back(StdMonitorHost);
    // The length byte has its top bit set: a 2-byte payload gives 0x82, a 4-byte one 0x84. The
    // payload has to stay below 128 bytes to fit the other seven bits.
    m.push_back(static_cast<uint8_t>(0x80 | size));
    m.insert(m.end(), payload, payload + size);
    m.push_back(qvpDDCResponder::Checksum(StdMonitorWriteAddress, m.data(), m.size()));
    return m;
}

int32_t SLDDCParseVCPReply(const uint8_t* r, size_t size, uint8_t vcp, uint16_t* current, uint16_t* maximum) {
    if (!r || size < 3) return kDDCBadReply;
    // The null message: the monitor has nothing to say yet.
    if (r[0] == StdMonitorWriteAddress && r[1] == 0x80 && r[2] == qvpDDCResponder::Checksum(0x50, r, 2))
        return qvpI2CBusy;
    // 0x88 announces eight bytes, which with the two before them and the checksum after them make
    // the 11 required here.
    if (size < 11 || r[0] != StdMonitorWriteAddress || r[1] != 0x88 || r[2] != 0x02) return kDDCBadReply;
    if (qvpDDCResponder::Checksum(0x50, r, 10) != r[10]) return kDDCBadReply;
    if (r[4] != vcp) return kDDCBadReply;
    if (r[3] == 0x01) return kRbMonNotSupported;
    if (r[3] != 0x00) return kDDCBadReply;
    // Words come high byte first: 0x01 and 0x2C give 300.
    if (maximum) *maximum = static_cast<uint16_t>((r[6] << 8) | r[7]);
    if (current) *current = static_cast<uint16_t>((r[8] << 8) | r[9]);
    return 0;
}

StdMonitor::StdMonitor() : logger_(new SLLogger) {}
StdMonitor::~StdMonitor() { delete logger_; }

void StdMonitor::Log(int type, const char* className, const char* operation, const std::string& message) {
    logger_->log(type, std::string(className) + " : " + operation + " : " + message);
}

int32_t StdMonitor::GetMonitorLUT(std::vector<double>&, std::vector<double>&, std::vector<double>&) {
    return kRbMonNotSupported;
}
int32_t StdMonitor::SetMonitorLUT(const std::vector<double>&, const std::vector<double>&,
                                  const std::vector<double>&) {
    return kRbMonNotSupported;
}

bool StdMonitor::initialize(qvpDisplayID display, uint32_t bus, const std::string& serial) {
    displayID_ = display;
    bus_ = bus;
    serial_ = serial;
    if (!qvpDisplays()->HasService(display)) {
        Log(1, "StdMonitor", "initialize", "displayPort : 0");
        return false;
    }
    return true;
}

bool StdMonitor::SetIODisplayBrightness(float value) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(value <= 1.0f)) return false;
    auto backend = qvpDisplays();
    float back = 0;
    return backend->SetBrightnessParameter(displayID_, value) && backend->GetBrightnessParameter(displayID_, back);
}

bool StdMonitor::GetIODisplayBrightness(float* value) {
    float v = 0;
    if (!value || !qvpDisplays()->GetBrightnessParameter(displayID_, v)) return false;
    *value = v;
    return true;
}

int32_t StdMonitor::ReadVCP(uint8_t vcp, uint16_t* current, uint16_t* maximum) {
    myIOI2CConnect c(displayID_, bus_);
    int32_t rc = c.status;
    if (rc == 0) {
        auto clock = qvpGetClock();
        const uint8_t payload[2] = {0x01, vcp};
        rc = StdMonitorSend(c, SLDDCMessage(payload, 2));
        if (rc == 0) {
            clock->Sleep(0.045);
            uint8_t reply[32];
            rc = StdMonitorReceive(c, reply);
            uint16_t cur = 0, max = 0;
            if (rc == 0) {
                rc = SLDDCParseVCPReply(reply, sizeof reply, vcp, &cur, &max);
                // A null message or damaged reply gets one more receive, without sending the
                // request again; kRbMonNotSupported is a proper answer and ends the exchange.
                if (rc != 0 && rc != kRbMonNotSupported) {
                    clock->Sleep(0.015);
                    rc = StdMonitorReceive(c, reply);
                    if (rc == 0) rc = SLDDCParseVCPReply(reply, sizeof reply, vcp, &cur, &max);
                }
            }
            if (rc == 0) {
                if (current) *current = cur;
                if (maximum) *maximum = max;
            }
        }
    }
    return StdMonitorMap(rc);
}

int32_t StdMonitor::WriteVCP(uint8_t vcp, uint16_t value) {
    myIOI2CConnect c(displayID_, bus_);
    int32_t rc = c.status;
    if (rc == 0) {
        const uint8_t payload[4] = {0x03, vcp, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        rc = StdMonitorSend(c, SLDDCMessage(payload, 4));
        // The pause follows a failed send as well, so the next message never comes right behind
        // this one.
        qvpGetClock()->Sleep(0.040);
    }
    return StdMonitorMap(rc);
}
