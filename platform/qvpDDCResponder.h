// The monitor side of a simulated display's DDC/CI bus: a responder at the
// 8-bit addresses 0x6E (write) and 0x6F (read) that answers Get VCP Feature
// and applies Set VCP Feature to the display's physics for the MCCS codes
// 0x10 (luminance), 0x12 (contrast), 0x16/0x18/0x1A (video gains) and
// 0x6C/0x6E/0x70 (black levels), each 0..100. Other codes are answered
// "unsupported". Messages with a wrong source, length or checksum are
// ignored; a read with no reply pending gets the null message.
//
// Faults can be injected: no DDC/CI at all, busy answers, refused codes,
// damaged replies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class qvpSimPanel;

// I2C statuses of the stand-in bus (the values of the platform's I/O kit).
constexpr int32_t qvpI2CBusy = static_cast<int32_t>(0xE00002D5);
constexpr int32_t qvpI2CNoDevice = static_cast<int32_t>(0xE00002C0);

enum class qvpDDCReplyFault { None, BadChecksum, BadLength, BadOpcode, WrongVCP, Short, Null };

class qvpDDCResponder {
public:
    explicit qvpDDCResponder(std::shared_ptr<qvpSimPanel> panel);

    // One write transaction to the 8-bit address; a status.
    int32_t Send(uint8_t address, const uint8_t* bytes, size_t size);
    // One read transaction of size bytes (zero-filled after the reply).
    int32_t Receive(uint8_t address, uint8_t* bytes, size_t size);

    // Fault injection.
    void SetPresent(bool present);                     // false: no DDC/CI (no device)
    void SetBusy(int transactions);                    // the next transactions answer busy
    void SetRefused(uint8_t vcp, bool refused);        // the code is answered "unsupported"
    void SetReplyFault(qvpDDCReplyFault fault, int replies);  // the next replies damaged
    void SetMaximum(uint8_t vcp, uint16_t maximum);    // the maximum reported (writes clamp to it)
    void SetIgnoreWrites(bool ignore);                 // Set VCP Feature acknowledged, not applied

    // Every transaction that reached the monitor, as sent (writes only).
    std::vector<std::vector<uint8_t>> Sent() const;
    size_t Transactions() const;

    // The standard DDC/CI checksum: seed XOR every byte.
    static uint8_t Checksum(uint8_t seed, const uint8_t* bytes, size_t size);

private:
    bool Known(uint8_t vcp) const;
    uint16_t Read(uint8_t vcp) const;
    void Write(uint8_t vcp, uint16_t value);
    uint16_t Maximum(uint8_t vcp) const;

    std::shared_ptr<qvpSimPanel> panel_;
    mutable std::mutex mutex_;
    bool present_ = true;
    bool ignoreWrites_ = false;
    int busy_ = 0;
    std::set<uint8_t> refused_;
    qvpDDCReplyFault fault_ = qvpDDCReplyFault::None;
    int faultCount_ = 0;
    uint16_t maximum_[256];
    std::vector<uint8_t> pending_;
    std::vector<std::vector<uint8_t>> sent_;
    size_t transactions_ = 0;
};
