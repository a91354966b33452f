// DDC/CI requests as a host might send them to a simulated monitor: the
// input is a run of transactions, each picked by a byte (a raw write to the
// monitor's address or another, a read, a well-formed Get or Set VCP Feature
// request, an injected fault or busy spell, a new maximum). Every read is
// handed to the calibrator's reply parser with the code last asked for.
// The panel's settings must stay in their ranges whatever was written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "StdMonitor.h"
#include "qvpDDCResponder.h"
#include "qvpSimPanel.h"

namespace {

std::vector<uint8_t> DDCRequestFrame(std::vector<uint8_t> payload) {
    std::vector<uint8_t> frame = {0x51, static_cast<uint8_t>(0x80 | payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(qvpDDCResponder::Checksum(0x6E, frame.data(), frame.size()));
    return frame;
}

bool DDCRequestInRange(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    auto panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig());
    qvpDDCResponder monitor(panel);
    uint8_t asked = 0x10;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int transactions = 0; at < size && transactions < 64; ++transactions) {
        const uint8_t pick = next();
        switch (pick & 7) {
        case 0:
        case 1: {  // raw bytes, to the monitor's write address or the picked one
            const uint8_t address = (pick & 1) ? next() : 0x6E;
            const size_t n = std::min<size_t>(next(), size - at);
            std::vector<uint8_t> bytes(data + at, data + at + n);
            at += n;
            if (n >= 4 && bytes[2] == 0x01) asked = bytes[3];
            monitor.Send(address, bytes.empty() ? nullptr : bytes.data(), bytes.size());
            break;
        }
        case 2: {  // a read of the picked size, through the reply parser
            std::vector<uint8_t> reply(next() % 40 + 1);
            if (monitor.Receive((pick & 8) ? 0x6F : next(), reply.data(), reply.size()) != 0) break;
            uint16_t current = 0, maximum = 0;
            SLDDCParseVCPReply(reply.data(), reply.size(), asked, &current, &maximum);
            break;
        }
        case 3: {  // Get VCP Feature
            asked = next();
            const std::vector<uint8_t> frame = DDCRequestFrame({0x01, asked});
            monitor.Send(0x6E, frame.data(), frame.size());
            break;
        }
        case 4: {  // Set VCP Feature
            const uint8_t vcp = next(), high = next(), low = next();
            const std::vector<uint8_t> frame = DDCRequestFrame({0x03, vcp, high, low});
            monitor.Send(0x6E, frame.data(), frame.size());
            break;
        }
        case 5: {
            const uint8_t fault = next();
            monitor.SetReplyFault(static_cast<qvpDDCReplyFault>(fault % 7), next() % 4);
            break;
        }
        case 6:
            monitor.SetBusy(next() % 4);
            break;
        default: {
            const uint8_t vcp = next(), high = next();
            monitor.SetMaximum(vcp, static_cast<uint16_t>(high << 8 | next()));
            break;
        }
        }
    }
    if (!DDCRequestInRange(panel->Brightness(), 0, 100) || !DDCRequestInRange(panel->Contrast(), 0, 100))
        std::abort();
    for (int c = 0; c < 3; ++c)
        if (!DDCRequestInRange(panel->SignalGain(c), 0, 1) || !DDCRequestInRange(panel->Gain(c), 0, 1) ||
            !DDCRequestInRange(panel->BlackLevel(c), 0, 1))
            std::abort();
    return 0;
}
