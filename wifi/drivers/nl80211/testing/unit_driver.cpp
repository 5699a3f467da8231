/*
 * Runs the nl80211 back-end against a scripted kernel held in memory. Commands leave through the
 * transport hook, which records each one, feeds any scripted replies to the back-end's handler and
 * returns the next scripted error. Events come back through the driver event observer, which
 * stores a copy of each in the same object. Crafted kernel messages enter through the global event
 * handler and usually end as such events. The transport and observer hooks are process-wide, so
 * one UnitDriver at a time should be alive.
 */
#include "wifi/drivers/nl80211/testing/unit_driver.h"

#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/driver_event.h"

#include <cstring>
#include <netlink/netlink.h>

namespace nl80211_test {

namespace {

// A null pointer leaves the entry's bytes empty, so a test sees the same for absent data and for
// data of length zero.
void keep_bytes(Reported* entry, const uint8_t* data, size_t length) {
    if (data) entry->bytes.assign(data, data + length);
}

void keep_addr(Reported* entry, const uint8_t* addr) {
    if (addr) entry->addr.assign(addr, addr + 6);
}

void keep_report(void* context, void*, DriverEventScope scope, DriverEvent event,
                 DriverEventData* data) {
    auto* events = static_cast<std::vector<Reported>*>(context);
    Reported entry;
    entry.event = event;
    entry.global = scope == DriverEventScope::Global;
    entry.has_data = data != nullptr;
    if (data) {
        // The record's pointers are valid only during the report: what they point to is kept
        // apart.
        entry.data = *data;
        // The event decides which member of the data is read. Events without a case keep only the
        // plain copy, whose pointers must not be followed later.
        switch (event) {
        case DriverEvent::DEAUTH:
        case DriverEvent::DISASSOC:
            keep_addr(&entry, data->deauth_info.addr);
            keep_bytes(&entry, data->deauth_info.ie, data->deauth_info.ie_len);
            break;
        case DriverEvent::ASSOC:
            keep_bytes(&entry, data->assoc_info.resp_ies, data->assoc_info.resp_ies_len);
            break;
        case DriverEvent::ASSOC_REJECT:
            keep_addr(&entry, data->assoc_reject.bssid);
            keep_bytes(&entry, data->assoc_reject.resp_ies, data->assoc_reject.resp_ies_len);
            break;
        case DriverEvent::AUTH: keep_bytes(&entry, data->auth.ies, data->auth.ies_len); break;
        case DriverEvent::TX_STATUS:
            keep_addr(&entry, data->tx_status.dst);
            keep_bytes(&entry, data->tx_status.data, data->tx_status.data_len);
            break;
        case DriverEvent::RX_MGMT:
            keep_bytes(&entry, data->rx_mgmt.frame, data->rx_mgmt.frame_len);
            break;
        case DriverEvent::MICHAEL_MIC_FAILURE: keep_addr(&entry, data->michael_mic_failure.src); break;
        case DriverEvent::UNPROT_DEAUTH:
        case DriverEvent::UNPROT_DISASSOC: keep_addr(&entry, data->unprot_deauth.sa); break;
        case DriverEvent::DRIVER_GTK_REKEY:
            keep_addr(&entry, data->driver_gtk_rekey.bssid);
            // The replay counter comes without a length field, so its fixed 8 bytes are copied.
            keep_bytes(&entry, data->driver_gtk_rekey.replay_ctr, 8);
            break;
        case DriverEvent::FT_RESPONSE: keep_bytes(&entry, data->ft_ies.ies, data->ft_ies.ies_len); break;
        case DriverEvent::EAPOL_TX_STATUS:
            keep_addr(&entry, data->eapol_tx_status.dst);
            keep_bytes(&entry, data->eapol_tx_status.data, size_t(data->eapol_tx_status.data_len));
            break;
        case DriverEvent::SCAN_RESULTS:
            if (data->scan_info.freqs)
                entry.freqs.assign(data->scan_info.freqs,
                                   data->scan_info.freqs + data->scan_info.num_freqs);
            break;
        default: break;
        }
    }
    events->push_back(entry);
}

} // namespace

// Parses the stored copy on each call, so the result stays valid only while bytes is unchanged.
// The type must lie between 0 and NL80211_ATTR_MAX, the bounds of the table. A message that fails
// to parse gives nullptr, just like an absent attribute.
nlattr* SentCommand::attr(int type) {
    auto* header = reinterpret_cast<nlmsghdr*>(bytes.data());
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (genlmsg_parse(header, 0, tb, NL80211_ATTR_MAX, nullptr) < 0) return nullptr;
    return tb[type];
}

// Looks at the live message rather than the copy in bytes. The payload starts with the
// generic-netlink header, so a command number left in place gives false even when all attributes
// are zero.
bool SentCommand::cleared_after_sending() const {
    if (!kept) return false;
    nlmsghdr* header = nlmsg_hdr(kept);
    const auto* payload = static_cast<const uint8_t*>(nlmsg_data(header));
    for (int i = 0; i < nlmsg_datalen(header); ++i)
        if (payload[i]) return false;
    return true;
}

UnitDriver::UnitDriver(bool sme) {
    eloop_setup();
    global.nl80211_id = UNIT_FAMILY;
    global.ioctl_sock = -1;
    drv = nl80211_driver_new(&global, this, "wlan0", false);
    bss = drv->first_bss;
    bss->cb = nl_cb_alloc(NL_CB_DEFAULT);
    drv->ifindex = bss->ifindex = UNIT_IFINDEX;
    drv->nlmode = NL80211_IFTYPE_STATION;
    static const uint8_t OWN[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    memcpy(bss->addr, OWN, 6);
    memcpy(drv->perm_addr, OWN, 6);
    drv->has_capability = true;
    if (sme) drv->capa.flags |= DriverFlag::Sme;
    global.interfaces = drv;
    drv->in_interface_list = true;
    // From here on commands are recorded and reports are kept; both hooks hold pointers into this
    // object, which is why it cannot be copied.
    nl80211_transport_set(transport, this);
    supp_driver_event_observer_set(keep_report, &m_events);
}

UnitDriver::~UnitDriver() {
    // The hooks go first, so nothing done while the driver is freed can reach this object. The
    // event loop goes last, after the driver that may still use it.
    supp_driver_event_observer_set(nullptr, nullptr);
    nl80211_transport_set(nullptr, nullptr);
    for (SentCommand& command : m_sent)
        if (command.kept) nlmsg_free(command.kept);
    nl80211_driver_free(drv);
    eloop_teardown();
}

// Replaces what was scripted for the command instead of adding to it. With {-EBUSY, 0} the first
// send returns -EBUSY, the second 0, and later ones 0 because the queue is empty.
void UnitDriver::answer(uint8_t cmd, std::vector<int> errors) {
    m_errors[cmd] = std::deque<int>(errors.begin(), errors.end());
}

// The builder stays in place and runs anew for each later command of this type that has a reply
// handler.
void UnitDriver::replies(uint8_t cmd, Replies build) {
    m_replies[cmd] = std::move(build);
}

void UnitDriver::forget_sent() {
    for (SentCommand& command : m_sent)
        if (command.kept) nlmsg_free(command.kept);
    m_sent.clear();
}

// The pointers lead into m_sent, so another command sent or a call to forget_sent makes them
// invalid.
std::vector<SentCommand*> UnitDriver::sent(uint8_t cmd) {
    std::vector<SentCommand*> found;
    for (SentCommand& command : m_sent)
        if (command.cmd == cmd) found.push_back(&command);
    return found;
}

// Gives the earliest match; the pointer lasts until the next event is recorded or the list is
// cleared.
const Reported* UnitDriver::find(DriverEvent event) const {
    for (const Reported& entry : m_events)
        if (entry.event == event) return &entry;
    return nullptr;
}

int UnitDriver::transport(void* ctx, nl_msg* msg, Nl80211ReplyHandler handler, void* arg) {
    auto* unit = static_cast<UnitDriver*>(ctx);
    nlmsghdr* header = nlmsg_hdr(msg);
    SentCommand command;
    command.cmd = static_cast<genlmsghdr*>(nlmsg_data(header))->cmd;
    command.flags = header->nlmsg_flags;
    const auto* raw = reinterpret_cast<const uint8_t*>(header);
    command.bytes.assign(raw, raw + header->nlmsg_len);
    // The extra reference keeps the buffer alive after the back-end drops its own, so a test can
    // look at what was left in it. forget_sent or the destructor releases it.
    nlmsg_get(msg);
    command.kept = msg;
    unit->m_sent.push_back(command);
    auto replies = unit->m_replies.find(command.cmd);
    // Without a handler the builder is not called, as nobody would take its messages.
    if (replies != unit->m_replies.end() && handler) {
        std::vector<nl_msg*> built;
        replies->second(&built);
        for (nl_msg* reply : built) {
            // Replies are handed over before the result is chosen, so a command can deliver some
            // and still return an error. Each is freed right after its handler returns.
            handler(reply, arg);
            nlmsg_free(reply);
        }
    }
    auto errors = unit->m_errors.find(command.cmd);
    if (errors == unit->m_errors.end() || errors->second.empty()) return 0;
    int error = errors->second.front();
    errors->second.pop_front();
    return error;
}

nl_msg* kernel_message(uint8_t cmd) {
    nl_msg* msg = nlmsg_alloc();
    genlmsg_put(msg, 0, 0, UNIT_FAMILY, 0, 0, cmd, 0);
    return msg;
}

// Takes over the message: it is freed here once handled, and the caller must not use it again.
void deliver(UnitDriver& unit, nl_msg* msg) {
    nl80211_process_global_event(msg, &unit.global);
    nlmsg_free(msg);
}

std::vector<uint8_t> mgmt_frame(uint16_t frame_control, const uint8_t* da, const uint8_t* sa,
                                const uint8_t* bssid, const std::vector<uint8_t>& body) {
    // Frame control goes out low byte first, so 0x00C0 becomes C0 00, followed by a zero duration.
    // With three addresses of 6 bytes and a zero sequence control the header is 2 + 2 + 18 + 2 =
    // 24 bytes.
    std::vector<uint8_t> frame = {uint8_t(frame_control), uint8_t(frame_control >> 8), 0, 0};
    frame.reserve(24 + body.size());
    frame.insert(frame.end(), da, da + 6);
    frame.insert(frame.end(), sa, sa + 6);
    frame.insert(frame.end(), bssid, bssid + 6);
    frame.push_back(0);
    frame.push_back(0);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace nl80211_test
