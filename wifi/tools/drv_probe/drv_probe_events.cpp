// drv-probe's output of what the back-end reports: each driver event with its main fields,
// and each control event.
#include "wifi/tools/drv_probe/drv_probe.h"

#include "wifi/drivers/driver_events.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/driver_event.h"

#include <cstdio>
#include <string>

namespace {

// Turns driver events and control messages into lines on standard output that a test can read.
// Once drv_probe_watch_events has registered the two callbacks, a driver event reaches observe,
// which finds its name in this table and appends what fields picks from the event's data; control
// messages go through control_event instead. The table is indexed by the numeric value of
// DriverEvent, so its order must follow the enumerators. An initializer that is too short would
// still compile and leave null names at the end.
const char* const EVENT_NAMES[DRIVER_EVENT_COUNT] = {
    "ASSOC", "DISASSOC", "MICHAEL_MIC_FAILURE", "SCAN_RESULTS", "ASSOCINFO", "INTERFACE_STATUS",
    "PMKID_CANDIDATE", "STKSTART", "TDLS", "FT_RESPONSE", "IBSS_RSN_START", "AUTH", "DEAUTH",
    "ASSOC_REJECT", "AUTH_TIMED_OUT", "ASSOC_TIMED_OUT", "WPS_BUTTON_PUSHED", "TX_STATUS",
    "RX_FROM_UNKNOWN", "RX_MGMT", "REMAIN_ON_CHANNEL", "CANCEL_REMAIN_ON_CHANNEL", "RX_PROBE_REQ",
    "NEW_STA", "EAPOL_RX", "SIGNAL_CHANGE", "INTERFACE_ENABLED", "INTERFACE_DISABLED",
    "CHANNEL_LIST_CHANGED", "INTERFACE_UNAVAILABLE", "BEST_CHANNEL", "UNPROT_DEAUTH",
    "UNPROT_DISASSOC", "STATION_LOW_ACK", "IBSS_PEER_LOST", "DRIVER_GTK_REKEY",
    "SCHED_SCAN_STOPPED", "DRIVER_CLIENT_POLL_OK", "EAPOL_TX_STATUS", "CH_SWITCH", "WNM",
    "CONNECT_FAILED_REASON", "DFS_RADAR_DETECTED", "DFS_CAC_FINISHED", "DFS_CAC_ABORTED",
    "DFS_NOP_FINISHED", "SURVEY", "SCAN_STARTED", "AVOID_FREQUENCIES", "NEW_PEER_CANDIDATE",
    "ACS_CHANNEL_SELECTED", "DFS_CAC_STARTED", "P2P_LO_STOP"};

// Six two-digit pairs and five colons make 17 characters, so the buffer of 18 just holds the
// terminator. A null address becomes "none", which keeps the field present in the line.
std::string mac(const uint8_t* addr) {
    if (!addr) return "none";
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", addr[0], addr[1], addr[2],
             addr[3], addr[4], addr[5]);
    return text;
}

// Writes the high half of each byte first: 0x0a gives index 0 and then 10, so "0a". Null data or
// zero length ends as "-", so that a key=value field never has an empty value.
std::string hex(const uint8_t* data, size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; data && i < length; ++i) {
        text += DIGITS[data[i] >> 4];
        text += DIGITS[data[i] & 0xF];
    }
    return text.empty() ? "-" : text;
}

// The fields of the events a test reads.
std::string fields(DriverEvent event, const DriverEventData& data) {
    // Each piece starts with a blank because observe puts the result directly behind the name, as
    // in "event CH_SWITCH freq=5180". The event decides which member of the data is read, so a new
    // case must read the member that belongs to its event.
    switch (event) {
    case DriverEvent::ASSOC:
        return " addr=" + mac(data.assoc_info.addr) + " freq=" + std::to_string(data.assoc_info.freq) +
               " req_ies=" + hex(data.assoc_info.req_ies, data.assoc_info.req_ies_len);
    case DriverEvent::DISASSOC:
    case DriverEvent::DEAUTH:
        return " addr=" + mac(data.disassoc_info.addr) +
               " reason=" + std::to_string(data.disassoc_info.reason_code);
    case DriverEvent::TX_STATUS:
        return " dst=" + mac(data.tx_status.dst) + " stype=" + std::to_string(data.tx_status.stype) +
               " ack=" + std::to_string(data.tx_status.ack ? 1 : 0) +
               " frame=" + hex(data.tx_status.data, data.tx_status.data_len);
    case DriverEvent::RX_MGMT:
        return " freq=" + std::to_string(data.rx_mgmt.freq) +
               " signal=" + std::to_string(data.rx_mgmt.ssi_signal) +
               " frame=" + hex(data.rx_mgmt.frame, data.rx_mgmt.frame_len);
    case DriverEvent::RX_FROM_UNKNOWN:
        return " addr=" + mac(data.rx_from_unknown.addr);
    case DriverEvent::DRIVER_CLIENT_POLL_OK:
        return " addr=" + mac(data.client_poll.addr);
    case DriverEvent::REMAIN_ON_CHANNEL:
    case DriverEvent::CANCEL_REMAIN_ON_CHANNEL:
        return " freq=" + std::to_string(data.remain_on_channel.freq) +
               " duration=" + std::to_string(data.remain_on_channel.duration);
    case DriverEvent::CH_SWITCH:
        return " freq=" + std::to_string(data.ch_switch.freq);
    case DriverEvent::DFS_RADAR_DETECTED:
    case DriverEvent::DFS_CAC_FINISHED:
    case DriverEvent::DFS_CAC_ABORTED:
    case DriverEvent::DFS_NOP_FINISHED:
    case DriverEvent::DFS_CAC_STARTED:
        return " freq=" + std::to_string(data.dfs_event.freq);
    case DriverEvent::SCAN_RESULTS:
        return " aborted=" + std::to_string(data.scan_info.aborted);
    case DriverEvent::INTERFACE_STATUS:
        return " ifindex=" + std::to_string(data.interface_status.ifindex) +
               " ievent=" + std::to_string(data.interface_status.ievent);
    // Events without a case still get their line, with the name alone.
    default:
        return "";
    }
}

void observe(void*, void*, DriverEventScope, DriverEvent event, DriverEventData* data) {
    // The range check comes before the table access, so a value outside the table prints as
    // UNKNOWN rather than reading past its end.
    const int index = int(event);
    const char* name = index >= 0 && index < DRIVER_EVENT_COUNT ? EVENT_NAMES[index] : "UNKNOWN";
    // Data may be null, and then fields is not called. The temporary string behind c_str() lives
    // until the whole printf statement ends.
    printf("event %s%s\n", name, data ? fields(event, *data).c_str() : "");
    fflush(stdout);
}

void control_event(SuppIface*, int level, EventKind, const char* text, size_t length) {
    // The precision limits the output to length bytes, so the text needs no terminator.
    printf("msg %d %.*s\n", level, int(length), text);
    fflush(stdout);
}

} // namespace

// Has to run before the back-end is opened, as main does, or events raised during the opening
// would not be printed.
void drv_probe_watch_events() {
    supp_driver_event_observer_set(observe, nullptr);
    event_msg_set_sink(control_event);
}
