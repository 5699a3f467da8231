// The nl80211 back-end without sockets, for its unit tests: a driver record on a global
// record of its own (and an event loop set up for its life), a stand-in kernel that keeps every command and answers as a test
// scripts it, crafted kernel messages, and the events the back-end reports.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nl80211_test {

constexpr uint16_t UNIT_FAMILY = 0x7E0;
constexpr int UNIT_IFINDEX = 7777; // no interface of the machine has it

// One command the back-end sent: its bytes as sent, its attributes, and the message itself
// (kept, to see what the back-end left in it after sending).
struct SentCommand {
    uint8_t cmd = 0;
    uint16_t flags = 0;
    std::vector<uint8_t> bytes;
    nl_msg* kept = nullptr;
    // The attribute of a type, or nullptr (pointing into bytes).
    nlattr* attr(int type);
    // Whether the message's payload reads as zeros now.
    bool cleared_after_sending() const;
};

// One event the back-end reported, with the fields the tests compare.
struct Reported {
    DriverEvent event;
    bool global = false;
    bool has_data = false;
    DriverEventData data{};
    std::vector<uint8_t> addr;  // the event's address, when it has one
    std::vector<uint8_t> bytes; // its elements or frame, when it has them
    std::vector<int> freqs;     // SCAN_RESULTS
};

class UnitDriver {
public:
    explicit UnitDriver(bool sme = true);
    ~UnitDriver();
    UnitDriver(const UnitDriver&) = delete;
    UnitDriver& operator=(const UnitDriver&) = delete;

    // The answer to the next commands of a type: errors in order (0 for success); when none
    // is scripted, 0. A reply builder gives the replies of a command.
    void answer(uint8_t cmd, std::vector<int> errors);
    using Replies = std::function<void(std::vector<nl_msg*>* replies)>;
    void replies(uint8_t cmd, Replies build);

    std::vector<SentCommand>& sent() { return m_sent; }
    // Forgets the commands sent so far (and the messages kept with them).
    void forget_sent();
    // The commands of a type, in order.
    std::vector<SentCommand*> sent(uint8_t cmd);

    std::vector<Reported>& events() { return m_events; }
    const Reported* find(DriverEvent event) const;

    Nl80211Global global{};
    Nl80211Driver* drv = nullptr;
    Nl80211Bss* bss = nullptr;

private:
    static int transport(void* ctx, nl_msg* msg, Nl80211ReplyHandler handler, void* arg);

    std::vector<SentCommand> m_sent;
    std::vector<Reported> m_events;
    std::map<uint8_t, std::deque<int>> m_errors;
    std::map<uint8_t, Replies> m_replies;
};

// A kernel message of the family with a command, for the handlers; the caller frees it.
nl_msg* kernel_message(uint8_t cmd);

// Hands a message to the global handler (the event socket's).
void deliver(UnitDriver& unit, nl_msg* msg);

// An 802.11 management frame: frame control, addresses and the body after the header.
std::vector<uint8_t> mgmt_frame(uint16_t frame_control, const uint8_t* da, const uint8_t* sa,
                                const uint8_t* bssid, const std::vector<uint8_t>& body);

} // namespace nl80211_test
