/*
 * Plays the monitor's end of a DDC/CI exchange over a simulated panel. Send checks a message and
 * either applies a set request to the panel or prepares the reply to a get request, which Receive
 * then hands out. Controls are held by the panel as fractions or percentages and are scaled to a
 * per-code maximum on the wire. One mutex covers all state; the private helpers expect Send to
 * hold it already and must not lock it again.
 */
#include "qvpDDCResponder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvpSimPanel.h"

namespace {
constexpr uint8_t qvpDDCHost = 0x51;
constexpr uint8_t qvpDDCWrite = 0x6E;
constexpr uint8_t qvpDDCRead = 0x6F;
constexpr uint8_t qvpDDCReplySeed = 0x50;
}  // namespace

qvpDDCResponder::qvpDDCResponder(std::shared_ptr<qvpSimPanel> panel) : panel_(std::move(panel)) {
    // One entry for each possible code byte, so indexing by a code needs no range check.
    std::fill(std::begin(maximum_), std::end(maximum_), uint16_t(100));
}

// Reading code 0x10 sends 51 82 01 10; with the seed 0x6E the XOR of these gives 0xAC, the byte
// that ends the message.
uint8_t qvpDDCResponder::Checksum(uint8_t seed, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) seed ^= bytes[i];
    return seed;
}

bool qvpDDCResponder::Known(uint8_t vcp) const {
    switch (vcp) {
    case 0x10: case 0x12: case 0x16: case 0x18: case 0x1A: case 0x6C: case 0x6E: case 0x70:
        // Refusal only takes codes away from this list; lifting it for a code outside the list
        // does not make that code known.
        return refused_.count(vcp) == 0;
    default:
        return false;
    }
}

uint16_t qvpDDCResponder::Maximum(uint8_t vcp) const { return maximum_[vcp]; }

uint16_t qvpDDCResponder::Read(uint8_t vcp) const {
    double fraction = 0;
    switch (vcp) {
    case 0x10: fraction = panel_->Brightness() / 100.0; break;
    case 0x12: fraction = panel_->Contrast() / 100.0; break;
    case 0x16: fraction = panel_->Gain(0); break;
    case 0x18: fraction = panel_->Gain(1); break;
    case 0x1A: fraction = panel_->Gain(2); break;
    case 0x6C: fraction = panel_->BlackLevel(0); break;
    case 0x6E: fraction = panel_->BlackLevel(1); break;
    case 0x70: fraction = panel_->BlackLevel(2); break;
    default: return 0;
    }
    // Rounds to the nearest step: a brightness of 25 with a maximum of 200 reads as 50.
    return static_cast<uint16_t>(std::lround(fraction * Maximum(vcp)));
}

void qvpDDCResponder::Write(uint8_t vcp, uint16_t value) {
    uint16_t max = Maximum(vcp);
    // A maximum of 0 leaves no scale to divide by, so the write changes nothing.
    if (max == 0) return;
    // Values above the maximum count as full scale: 150 with a maximum of 100 gives 1.0.
    double fraction = std::min<double>(value, max) / max;
    switch (vcp) {
    case 0x10: panel_->SetBrightness(fraction * 100.0); break;
    case 0x12: panel_->SetContrast(fraction * 100.0); break;
    case 0x16: panel_->SetGain(0, fraction); break;
    case 0x18: panel_->SetGain(1, fraction); break;
    case 0x1A: panel_->SetGain(2, fraction); break;
    case 0x6C: panel_->SetBlackLevel(0, fraction); break;
    case 0x6E: panel_->SetBlackLevel(1, fraction); break;
    case 0x70: panel_->SetBlackLevel(2, fraction); break;
    default: break;
    }
}

int32_t qvpDDCResponder::Send(uint8_t address, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++transactions_;
    // A wrong address is turned away before the busy count is touched, though it still counts as a
    // transaction.
    if (!present_ || address != qvpDDCWrite) return qvpI2CNoDevice;
    // Sends and receives draw on the same busy count, and a busy send is neither recorded nor
    // allowed to disturb a pending reply.
    if (busy_ > 0) {
        --busy_;
        return qvpI2CBusy;
    }
    // Recorded before validation, so malformed messages appear in Sent as well.
    sent_.emplace_back(bytes, bytes + size);
    // Any accepted write drops the old reply, even one that is then ignored, so a later read
    // cannot return a stale answer.
    pending_.clear();
    // source, length, payload, checksum over the destination and all before it
    if (size < 3 || bytes[0] != qvpDDCHost || (bytes[1] & 0x80) == 0) return 0;
    size_t n = bytes[1] & 0x7F;
    // The size must be the payload plus source, length and checksum: 5 bytes for a payload of 2. A
    // mismatch still returns 0, so the sender learns of it only by reading.
    if (size != n + 3 || Checksum(qvpDDCWrite, bytes, n + 2) != bytes[n + 2]) return 0;
    const uint8_t* p = bytes + 2;
    if (n == 2 && p[0] == 0x01) {
        uint8_t vcp = p[1];
        bool known = Known(vcp);
        uint16_t max = known ? Maximum(vcp) : 0, cur = known ? Read(vcp) : 0;
        // The low bits of 0x88 announce the 8 payload bytes that follow. Brightness 50 of 100
        // gives 6E 88 02 00 10 00 00 64 00 32, then the checksum F2. An unknown code gets result 1
        // and zero values.
        pending_ = {qvpDDCWrite, 0x88, 0x02, uint8_t(known ? 0 : 1), vcp, 0x00,
                    uint8_t(max >> 8), uint8_t(max), uint8_t(cur >> 8), uint8_t(cur)};
        pending_.push_back(Checksum(qvpDDCReplySeed, pending_.data(), pending_.size()));
    } else if (n == 4 && p[0] == 0x03) {
        // Two value bytes, high byte first: 01 2C is 300. No reply is prepared, so a read after a
        // set gets the null message.
        if (Known(p[1]) && !ignoreWrites_) Write(p[1], static_cast<uint16_t>((p[2] << 8) | p[3]));
    }
    return 0;
}

int32_t qvpDDCResponder::Receive(uint8_t address, uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++transactions_;
    if (!present_ || address != qvpDDCRead) return qvpI2CNoDevice;
    if (busy_ > 0) {
        --busy_;
        return qvpI2CBusy;
    }
    // Faults damage this copy only; once they are used up, the next read returns the intact reply.
    std::vector<uint8_t> reply = pending_;  // read again until the next write
    if (reply.empty()) {
        // The null message has length 0 and ends in the checksum 0xBE. Sending it for want of a
        // reply uses up no injected fault.
        reply = {qvpDDCWrite, 0x80};
        reply.push_back(Checksum(qvpDDCReplySeed, reply.data(), reply.size()));
    } else if (faultCount_ > 0 && fault_ != qvpDDCReplyFault::None) {
        --faultCount_;
        switch (fault_) {
        case qvpDDCReplyFault::BadChecksum: reply.back() ^= 0x01; break;
        // The checksum is left as it was here and for BadOpcode, so it no longer matches either.
        case qvpDDCReplyFault::BadLength: reply[1] = 0x87; break;
        case qvpDDCReplyFault::BadOpcode: reply[2] = 0x03; break;
        case qvpDDCReplyFault::WrongVCP:
            // The same bit is flipped in the code and in the checksum, so the checksum still holds
            // and only a comparison of the code reveals the fault.
            reply[4] ^= 0x01;
            reply.back() ^= 0x01;
            break;
        case qvpDDCReplyFault::Short: reply.resize(5); break;
        case qvpDDCReplyFault::Null:
            reply = {qvpDDCWrite, 0x80};
            reply.push_back(Checksum(qvpDDCReplySeed, reply.data(), reply.size()));
            break;
        case qvpDDCReplyFault::None: break;
        }
    }
    // Clearing first gives a long read zeros after the reply; a short read gets just the leading
    // bytes.
    std::memset(bytes, 0, size);
    std::memcpy(bytes, reply.data(), std::min(size, reply.size()));
    return 0;
}

void qvpDDCResponder::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    present_ = present;
}
void qvpDDCResponder::SetBusy(int transactions) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Negative counts become 0, which ends the busy answers.
    busy_ = std::max(0, transactions);
}
void qvpDDCResponder::SetRefused(uint8_t vcp, bool refused) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refused) refused_.insert(vcp);
    else refused_.erase(vcp);
}
void qvpDDCResponder::SetReplyFault(qvpDDCReplyFault fault, int replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    faultCount_ = std::max(0, replies);
}
void qvpDDCResponder::SetMaximum(uint8_t vcp, uint16_t maximum) {
    std::lock_guard<std::mutex> lock(mutex_);
    maximum_[vcp] = maximum;
}
void qvpDDCResponder::SetIgnoreWrites(bool ignore) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignoreWrites_ = ignore;
}
std::vector<std::vector<uint8_t>> qvpDDCResponder::Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}
size_t qvpDDCResponder::Transactions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transactions_;
}
