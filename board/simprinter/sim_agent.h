// The simulated printer's own SNMP agent, written from RFC 1157 and X.690 (and the compact
// format an HP printer speaks on its 1284.4 management channel), independent of the
// daemon's codec so that no fault hides on both sides.
//
// One object table serves every way in: the Printer MIB marker counter, the console's two
// display lines and an alert row that follows paper-out, hrMemorySize and hrStorageSize.1,
// the label printer's alert and counter tables under 1.3.6.1.4.1.4417.4, its serial number
// and firmware (1.3.6.1.4.1.47208.1.4.2.0 and .3.0), and the LUVO objects under
// 1.3.6.1.4.1.40931 with the device ID at 40931.3.2.1.1.
//
// It answers bare PDUs (no SEQUENCE, version or community) and compact requests, builds the
// printer's own requests and traps, and logs each request, Set and reply as a line
// beginning "snmp".
#pragma once

#include "board/simprinter/recorder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simprinter {

using Arcs = std::vector<uint32_t>;

struct SimValue {
    uint8_t tag = 0x05; // 0x02 INTEGER, 0x04 OCTET STRING, 0x05 NULL, 0x06 OID, 0x41 Counter
    int64_t number = 0;
    std::string text;
    Arcs oid;
};

// "1.3.6.1" <-> arcs; an empty vector for text that is not an OID.
Arcs arcs_of(const std::string& dotted);
std::string dotted_of(const Arcs& arcs);

// What a control command has the printer send: bytes on its request channel ("request"),
// its trap channel ("trap"), or the channel it names.
struct SimSend {
    std::string bytes;
    std::string channel;
};

class SimAgent {
public:
    // The control commands of the SNMP side (words from the verb on): snmp-request
    // get|getnext|set OID [i|s|a VALUE], alert ENTRY on|off, counter ENTRY VALUE,
    // raw CHANNEL HEX, snmp-stall on|off. "ok" or an error text; send says what goes out.
    static bool is_command(const std::string& verb);
    std::string command(const std::vector<std::string>& words, SimSend* send);

    SimAgent(EventLog* log, std::string name);

    void set_device_id(const std::string& device_id);
    // Printer conditions ("paper-out" adds an alert row to the Printer MIB).
    void condition(const std::string& name, bool on);
    // While stalled the agent answers nothing.
    void stall(bool on);
    bool stalled() const { return m_stalled; }

    // A bare request PDU: its GetResponse, "" when it gets none.
    std::string answer_pdu(const std::string& pdu);
    // A compact request of the management channel: its reply, "" when it gets none.
    std::string answer_compact(const std::string& request);
    // A reply of the print server to one of the printer's requests (logged).
    void take_reply(const std::string& pdu);

    // The printer's own request (verb get, getnext or set): a bare PDU.
    std::string request(const std::string& verb, const Arcs& oid, const SimValue& value);
    // An alert entry raised or cleared, a counter set: the trap to send ("" when the print
    // server did not ask for reports of that entry).
    std::string alert(int entry, bool active);
    std::string counter(int entry, uint32_t value);

private:
    bool get(const Arcs& oid, SimValue* value) const;
    bool next(const Arcs& oid, Arcs* found, SimValue* value) const;
    int set(const Arcs& oid, const SimValue& value);
    std::string trap(int specific, const Arcs& table, int entry);

    EventLog* m_log;
    std::string m_name;
    std::map<Arcs, SimValue> m_objects;
    bool m_stalled = false;
    int m_request_id = 0;
};

} // namespace simprinter
