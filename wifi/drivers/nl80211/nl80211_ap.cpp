// The access point of the nl80211 back-end: starting and updating it (START_AP or SET_BEACON,
// then SET_BSS), its channel, the frame registrations of each mix of device AP SME and the
// monitor interface, the radio's shared Beacon record, Probe Request reporting and leaving
// the access-point and client roles.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_ap_records.h"
#include "wifi/drivers/nl80211/nl80211_suites.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"

#include <cerrno>
#include <cstring>
#include <netlink/netlink.h>
#include <new>

// One radio's Beacon registration, shared by the access-point BSSes on it: the socket on which
// REGISTER_BEACONS was sent and the callback set that hands every heard Beacon up.
struct Nl80211WiphyData {
    Nl80211WiphyData* next = nullptr;
    // Stays -1 until wiphy_data_get stores the index, the key by which later BSSes of the same
    // radio find this record.
    int wiphy_idx = -1;
    Nl80211Bss* bsses = nullptr; // linked by wiphy_next
    nl_sock* sock = nullptr;
    nl_cb* cb = nullptr;
};

namespace {


// AKM selectors 1 (802.1X) and 2 (PSK) under the RSN OUI 00-0F-AC; put_security uses them
// whichever WPA version is configured.
constexpr uint32_t SUITE_AKM_8021X = nl80211_suite(0x000FAC, 1);
constexpr uint32_t SUITE_AKM_PSK = nl80211_suite(0x000FAC, 2);

constexpr int MAX_BASIC_RATES = 32;

// Holds only records whose registration succeeded, at most one per wiphy index; wiphy_data_get
// adds them and nl80211_wiphy_data_leave takes them out.
Nl80211WiphyData* wiphy_list = nullptr;

// The Action frames an access point handles: spectrum management, QoS, DLS, block ack
// and the public, FT, SA Query, protected dual of public and vendor-specific categories.
struct ActionMatch {
    // The leading bytes of the frame body to match, of which only the first length count: {0x06}
    // with length 1 takes every frame of that category, {0x05, 0x01} with length 2 only those
    // whose second byte is 0x01.
    uint8_t bytes[2];
    int length;
};
const ActionMatch AP_ACTIONS[] = {{{0x04}, 1}, {{0x05, 0x01}, 2}, {{0x05, 0x04}, 2}, {{0x06}, 1},
                                  {{0x09}, 1}, {{0x0A}, 1},       {{0x11}, 1},       {{0x7F}, 1}};

// Every Beacon the radio hears goes up as RX_MGMT to the owner of each driver of the record.
int beacon_handler(nl_msg* msg, void* arg) {
    auto* data = static_cast<Nl80211WiphyData*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    uint8_t cmd = 0;
    if (!nl80211_parse(msg, tb, &cmd) || cmd != NL80211_CMD_FRAME || !tb[NL80211_ATTR_FRAME])
        return NL_SKIP;
    // Several BSSes of one driver can share the record, so a BSS is skipped when an earlier one in
    // the list has the same driver. With A and B on one driver and C on another, A and C report
    // and B does not.
    for (Nl80211Bss* bss = data->bsses; bss; bss = bss->wiphy_next) {
        bool seen = false; // one report per driver
        for (Nl80211Bss* earlier = data->bsses; earlier != bss; earlier = earlier->wiphy_next)
            if (earlier->drv == bss->drv) seen = true;
        if (seen) continue;
        DriverEventData event{};
        // The event points into the netlink message rather than at a copy, so the frame is valid
        // only while this handler runs.
        event.rx_mgmt.frame = static_cast<const uint8_t*>(nla_data(tb[NL80211_ATTR_FRAME]));
        event.rx_mgmt.frame_len = size_t(nla_len(tb[NL80211_ATTR_FRAME]));
        nl80211_report(bss->drv->ctx, DriverEvent::RX_MGMT, &event);
    }
    return NL_SKIP;
}

// Runs when the event loop finds the socket readable; nl_recvmsgs passes each valid message to
// beacon_handler through the record's callback set.
void beacon_receive(int, void* ctx, void* sock) {
    auto* data = static_cast<Nl80211WiphyData*>(ctx);
    nl_recvmsgs(static_cast<nl_sock*>(sock), data->cb);
}

// Also takes a half-built record, whose socket or callback set may still be null. It does not
// unlink the record from wiphy_list: the caller does that first, or never linked it. The
// descriptor leaves the event loop before the socket closes, as it can't be read from the socket
// afterwards.
void wiphy_data_free(Nl80211WiphyData* data) {
    if (data->sock) {
        eloop_drop_read_sock(nl_socket_get_fd(data->sock));
        nl80211_socket_close(data->sock);
    }
    if (data->cb) nl_cb_put(data->cb);
    delete data;
}

// The radio's record, made with its REGISTER_BEACONS socket on first use; nullptr on failure.
Nl80211WiphyData* wiphy_data_get(Nl80211Bss* bss) {
    const int wiphy = nl80211_get_wiphy_index(bss);
    if (wiphy < 0) return nullptr;
    for (Nl80211WiphyData* data = wiphy_list; data; data = data->next)
        if (data->wiphy_idx == wiphy) return data;
    auto* data = new (std::nothrow) Nl80211WiphyData;
    if (!data) return nullptr;
    data->wiphy_idx = wiphy;
    data->cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (data->cb) {
        // Beacons arrive unasked and match no request's sequence number, so the default sequence
        // check would reject them.
        nl_cb_set(
            data->cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, [](nl_msg*, void*) { return int(NL_OK); },
            nullptr);
        // The callback set keeps a plain pointer to the record, which must therefore live as long
        // as the socket can deliver messages.
        nl_cb_set(data->cb, NL_CB_VALID, NL_CB_CUSTOM, beacon_handler, data);
        data->sock = nl80211_socket_open(data->cb);
    }
    // A failed step leaves its pointer null and the later ones are passed over, so the callback
    // set, socket, message and attribute failures all end in the one clean-up below.
    nl_msg* msg =
        data->sock ? nl80211_cmd_msg(bss->drv->global, 0, NL80211_CMD_REGISTER_BEACONS) : nullptr;
    if (msg && nla_put_u32(msg, NL80211_ATTR_WIPHY, uint32_t(wiphy)) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg || nl80211_send_and_recv(bss->drv->global, data->sock, msg, nullptr, nullptr) != 0) {
        wiphy_data_free(data);
        return nullptr;
    }
    // Switched only after the registration's answer has been awaited; from here on the event loop
    // reads the socket, and a read with nothing pending must not stall it.
    nl_socket_set_nonblocking(data->sock);
    eloop_add_read_sock(nl_socket_get_fd(data->sock), beacon_receive, data, data->sock);
    data->next = wiphy_list;
    wiphy_list = data;
    return data;
}

// Step 2 of the access-point registrations: every management subtype, the Action frames,
// unexpected frames and the radio's Beacons on the BSS's own socket.
int mgmt_subscribe_ap(Nl80211Bss* bss) {
    static const uint16_t SUBTYPES[] = {FRAME_TYPE_AUTH,        FRAME_TYPE_ASSOC_REQ,
                                        FRAME_TYPE_REASSOC_REQ, FRAME_TYPE_DISASSOC,
                                        FRAME_TYPE_DEAUTH,      FRAME_TYPE_PROBE_REQ};
    if (nl80211_mgmt_socket_open(bss) < 0) return -1;
    bool ok = true;
    // The first refusal turns ok false, and the short-circuit then skips the remaining
    // registrations.
    for (uint16_t type : SUBTYPES)
        ok = ok && nl80211_register_frame(bss, bss->nl_mgmt, type, nullptr, 0) == 0;
    for (const ActionMatch& match : AP_ACTIONS)
        ok = ok && nl80211_register_frame(bss, bss->nl_mgmt, FRAME_TYPE_ACTION, match.bytes,
                                          size_t(match.length)) == 0;
    if (ok)
        ok = nl80211_send_and_recv(bss->drv->global, bss->nl_mgmt,
                                   nl80211_bss_msg(bss, 0, NL80211_CMD_UNEXPECTED_FRAME), nullptr,
                                   nullptr) == 0;
    // The radio's record comes last, so a BSS whose own registrations failed neither creates nor
    // joins one.
    Nl80211WiphyData* data = ok ? wiphy_data_get(bss) : nullptr;
    if (!data) {
        nl80211_socket_close(bss->nl_mgmt);
        bss->nl_mgmt = nullptr;
        return -1;
    }
    // Joining the record is the last step that changes shared state and follows every check, so a
    // failed set-up leaves no BSS in the list. nl80211_wiphy_data_leave undoes these three
    // assignments.
    bss->wiphy_data = data;
    bss->wiphy_next = data->bsses;
    data->bsses = bss;
    nl80211_mgmt_socket_watch(bss);
    return 0;
}

// Step 3: a device that runs its own AP SME still passes the Action frames up.
int mgmt_subscribe_ap_dev_sme(Nl80211Bss* bss) {
    if (nl80211_mgmt_socket_open(bss) < 0) return -1;
    for (const ActionMatch& match : AP_ACTIONS)
        if (nl80211_register_frame(bss, bss->nl_mgmt, FRAME_TYPE_ACTION, match.bytes,
                                   size_t(match.length)) != 0) {
            // Closing the socket also drops the registrations already made on it, so no partial
            // set remains.
            nl80211_socket_close(bss->nl_mgmt);
            bss->nl_mgmt = nullptr;
            return -1;
        }
    nl80211_mgmt_socket_watch(bss);
    return 0;
}

// Reads the BSS's separate Probe Request socket, using the BSS's own callback set rather than the
// radio record's.
void preq_receive(int, void* ctx, void* sock) {
    auto* bss = static_cast<Nl80211Bss*>(ctx);
    nl_recvmsgs(static_cast<nl_sock*>(sock), bss->cb);
}

// Maps the SM power save bits as they sit in the HT capabilities field, unshifted: 0x0 is static,
// 0x4 dynamic, and anything else, such as 0xC, counts as off.
uint32_t smps_of(int field) {
    switch (field) {
    case 0x0:
        return NL80211_SMPS_STATIC;
    case 0x4:
        return NL80211_SMPS_DYNAMIC;
    default:
        return NL80211_SMPS_OFF;
    }
}

// The security attributes of START_AP/SET_BEACON (steps 4-10).
void put_security(nl_msg* msg, const ApParams* params, bool* ok) {
    if (params->privacy) nl80211_put_or_fail(ok, nla_put_flag(msg, NL80211_ATTR_PRIVACY));
    const uint32_t both = AP_AUTH_ALG_OPEN | AP_AUTH_ALG_SHARED;
    // With both algorithms allowed the attribute is left out, since it can name only one. Shared
    // key alone gives SHARED_KEY; open alone, or neither bit, gives OPEN_SYSTEM.
    if ((params->auth_algs & both) != both)
        nl80211_put_or_fail(ok, nla_put_u32(msg, NL80211_ATTR_AUTH_TYPE,
                                            (params->auth_algs & both) == AP_AUTH_ALG_SHARED
                                                ? NL80211_AUTHTYPE_SHARED_KEY
                                                : NL80211_AUTHTYPE_OPEN_SYSTEM));
    // A bit mask: 1 stands for WPA and 2 for RSN, so a mixed network sends 3. Without either the
    // attribute is omitted.
    uint32_t versions = 0;
    if (params->wpa_version.has(WpaProto::Rsn))
        versions = params->wpa_version.has(WpaProto::Wpa) ? 3 : 2;
    else if (params->wpa_version.has(WpaProto::Wpa))
        versions = 1;
    if (versions) nl80211_put_or_fail(ok, nla_put_u32(msg, NL80211_ATTR_WPA_VERSIONS, versions));
    // Sized for exactly the two suites tested below; supporting another key management here means
    // enlarging the array too.
    uint32_t akms[2];
    int num_akms = 0;
    if (params->key_mgmt_suites.has(WpaKeyMgmt::Ieee8021x)) akms[num_akms++] = SUITE_AKM_8021X;
    if (params->key_mgmt_suites.has(WpaKeyMgmt::Psk)) akms[num_akms++] = SUITE_AKM_PSK;
    if (num_akms)
        nl80211_put_or_fail(
            ok, nla_put(msg, NL80211_ATTR_AKM_SUITES, int(num_akms * sizeof(uint32_t)), akms));
    const WpaCipherSet wep = WpaCipher::Wep40 | WpaCipher::Wep104;
    // For 802.1X without WPA, with WEP or no pairwise cipher, EAPOL frames (ethertype 0x888E) are
    // declared as the control port's and are to go out unencrypted.
    if (params->key_mgmt_suites.has(WpaKeyMgmt::Ieee8021xNoWpa) &&
        (params->pairwise_ciphers.empty() || params->pairwise_ciphers.any(wep))) {
        nl80211_put_or_fail(ok, nla_put_u16(msg, NL80211_ATTR_CONTROL_PORT_ETHERTYPE, 0x888E));
        nl80211_put_or_fail(ok, nla_put_flag(msg, NL80211_ATTR_CONTROL_PORT_NO_ENCRYPT));
    }
    static const WpaCipher ORDER[] = {WpaCipher::Ccmp256, WpaCipher::Gcmp256, WpaCipher::Ccmp,
                                      WpaCipher::Gcmp,    WpaCipher::Tkip,    WpaCipher::Wep104,
                                      WpaCipher::Wep40};
    // Has one slot for each entry of ORDER, so the two must grow together. The suites go out in
    // ORDER's sequence, not in that of the configuration.
    uint32_t suites[7];
    int num_suites = 0;
    for (WpaCipher cipher : ORDER)
        if (params->pairwise_ciphers.has(cipher))
            suites[num_suites++] = nl80211_cipher_suite(cipher);
    if (num_suites)
        nl80211_put_or_fail(ok, nla_put(msg, NL80211_ATTR_CIPHER_SUITES_PAIRWISE,
                                        int(num_suites * sizeof(uint32_t)), suites));
    // A suite of 0 means there is no group cipher to name, and the attribute is left out.
    if (uint32_t group = nl80211_cipher_suite(WpaCipher(params->group_cipher.word())))
        nl80211_put_or_fail(ok, nla_put_u32(msg, NL80211_ATTR_CIPHER_SUITE_GROUP, group));
}

void put_buffer(nl_msg* msg, int attr, const ByteBuffer* buffer, bool* ok) {
    // A null buffer omits the attribute, while a present but empty one still sends it with length
    // 0.
    if (buffer) nl80211_put_or_fail(ok, nla_put(msg, attr, int(buffer->used), buffer->data));
}

// SET_BSS after a started or updated access point; its answer is not looked at.
void set_bss(Nl80211Bss* bss, const ApParams* params) {
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_BSS);
    if (!msg) return;
    bool ok = true;
    // For this and the next four settings a negative value means "not specified": the attribute is
    // left out and the driver keeps its current setting, whereas 0 is sent as a real value.
    if (params->cts_protect >= 0)
        nl80211_put_or_fail(
            &ok, nla_put_u8(msg, NL80211_ATTR_BSS_CTS_PROT, uint8_t(params->cts_protect)));
    if (params->preamble >= 0)
        nl80211_put_or_fail(
            &ok, nla_put_u8(msg, NL80211_ATTR_BSS_SHORT_PREAMBLE, uint8_t(params->preamble)));
    if (params->short_slot_time >= 0)
        nl80211_put_or_fail(&ok, nla_put_u8(msg, NL80211_ATTR_BSS_SHORT_SLOT_TIME,
                                            uint8_t(params->short_slot_time)));
    if (params->ht_opmode >= 0)
        nl80211_put_or_fail(
            &ok, nla_put_u16(msg, NL80211_ATTR_BSS_HT_OPMODE, uint16_t(params->ht_opmode)));
    if (params->isolate >= 0)
        nl80211_put_or_fail(&ok,
                            nla_put_u8(msg, NL80211_ATTR_AP_ISOLATE, uint8_t(params->isolate)));
    if (params->basic_rates) {
        uint8_t rates[MAX_BASIC_RATES];
        int count = 0;
        // The list ends at the first negative entry, and no more than MAX_BASIC_RATES are taken.
        // Entries are in units of 100 kbps and the kernel expects 500 kbps: 55 (5.5 Mbps) becomes
        // 11, and 110 becomes 22.
        for (int i = 0; count < MAX_BASIC_RATES && params->basic_rates[i] >= 0; ++i)
            rates[count++] = uint8_t(params->basic_rates[i] / 5);
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_BSS_BASIC_RATES, count, rates));
    }
    if (!ok) {
        // A message that is never sent has to be freed here; once passed to nl80211_send_cmd it is
        // no longer touched.
        nlmsg_free(msg);
        return;
    }
    nl80211_send_cmd(bss->drv, msg);
}

} // namespace

// --- Registrations and the radio's Beacon record --------------------------------------

void nl80211_wiphy_data_leave(Nl80211Bss* bss) {
    // A BSS that never joined a record, or has already left it, has a null pointer here, so
    // repeated calls do nothing.
    Nl80211WiphyData* data = bss->wiphy_data;
    if (!data) return;
    for (Nl80211Bss** link = &data->bsses; *link; link = &(*link)->wiphy_next)
        if (*link == bss) {
            *link = bss->wiphy_next;
            break;
        }
    bss->wiphy_data = nullptr;
    bss->wiphy_next = nullptr;
    // The remaining BSSes still need the shared socket; only the last one to leave unlinks the
    // record and frees it.
    if (data->bsses) return;
    for (Nl80211WiphyData** link = &wiphy_list; *link; link = &(*link)->next)
        if (*link == data) {
            *link = data->next;
            break;
        }
    wiphy_data_free(data);
}

// Without a device SME or monitor, mgmt_subscribe_ap registers everything, Probe Requests
// included, which is why the separate Probe Request socket is closed first. With a device SME only
// Action frames are registered, and none of them if use_monitor is set. device_ap_sme is read
// again at the end because creating the monitor interface may have just set it.
int nl80211_setup_ap(Nl80211Bss* bss) {
    Nl80211Driver* drv = bss->drv;
    if (!drv->device_ap_sme) nl80211_probe_req_stop(bss);
    if (!drv->device_ap_sme && !drv->use_monitor && mgmt_subscribe_ap(bss) < 0) return -1;
    if (drv->device_ap_sme && !drv->use_monitor && mgmt_subscribe_ap_dev_sme(bss) < 0) return -1;
    // A kernel without monitor interfaces sets device_ap_sme: the set-up goes on with Probe
    // Request reporting instead.
    if (!drv->device_ap_sme && drv->use_monitor && nl80211_create_monitor_interface(drv) < 0 &&
        !drv->device_ap_sme)
        return -1;
    if (drv->device_ap_sme && nl80211_ops::probe_req_reporting(bss, 1) < 0) return -1;
    return 0;
}

// Undoes whichever branch nl80211_setup_ap took, judged by the flags as they stand now. Clearing
// beacon_set makes the next ap_configure send START_AP instead of an update.
void nl80211_teardown_ap(Nl80211Bss* bss) {
    Nl80211Driver* drv = bss->drv;
    if (drv->device_ap_sme) {
        nl80211_probe_req_stop(bss);
        if (!drv->use_monitor) nl80211_mgmt_unsubscribe(bss);
    } else if (drv->use_monitor) {
        nl80211_remove_monitor_interface(drv);
    } else {
        nl80211_mgmt_unsubscribe(bss);
    }
    bss->beacon_set = false;
}

// Closes the socket without any condition, unlike probe_req_reporting(priv, 0), which may keep it
// for a running access point. Calling it with no socket open is harmless.
void nl80211_probe_req_stop(Nl80211Bss* bss) {
    if (!bss->nl_preq) return;
    eloop_drop_read_sock(nl_socket_get_fd(bss->nl_preq));
    nl80211_socket_close(bss->nl_preq);
    bss->nl_preq = nullptr;
}

int nl80211_stop_ap(Nl80211Bss* bss) {
    // Cleared whatever STOP_AP answers, so the next ap_configure starts the access point afresh.
    bss->beacon_set = false;
    return nl80211_send_cmd(bss->drv, nl80211_bss_msg(bss, 0, NL80211_CMD_STOP_AP));
}

namespace nl80211_ops {

int ap_configure(void* priv, ApParams* params) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    // SET_BEACON fits only an access point that is already running; reenable forces a full
    // START_AP even then.
    const bool update = bss->beacon_set && !params->reenable;
    nl_msg* msg = nl80211_bss_msg(bss, 0, update ? NL80211_CMD_SET_BEACON : NL80211_CMD_START_AP);
    if (!msg) return -ENOBUFS;
    bool ok = true;
    nl80211_put_or_fail(
        &ok, nla_put(msg, NL80211_ATTR_BEACON_HEAD, int(params->head_len), params->head));
    nl80211_put_or_fail(
        &ok, nla_put(msg, NL80211_ATTR_BEACON_TAIL, int(params->tail_len), params->tail));
    // Zero or negative leaves the interval out of the message; the DTIM period below is treated
    // the same way.
    if (params->beacon_int > 0)
        nl80211_put_or_fail(
            &ok, nla_put_u32(msg, NL80211_ATTR_BEACON_INTERVAL, uint32_t(params->beacon_int)));
    if (params->dtim_period > 0)
        nl80211_put_or_fail(
            &ok, nla_put_u32(msg, NL80211_ATTR_DTIM_PERIOD, uint32_t(params->dtim_period)));
    nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_SSID, int(params->ssid_len), params->ssid));
    if (params->proberesp && params->proberesp_len)
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_PROBE_RESP, int(params->proberesp_len),
                                         params->proberesp));
    switch (params->hide_ssid) {
    case NO_SSID_HIDING:
        nl80211_put_or_fail(
            &ok, nla_put_u32(msg, NL80211_ATTR_HIDDEN_SSID, NL80211_HIDDEN_SSID_NOT_IN_USE));
        break;
    case HIDDEN_SSID_ZERO_LEN:
        nl80211_put_or_fail(
            &ok, nla_put_u32(msg, NL80211_ATTR_HIDDEN_SSID, NL80211_HIDDEN_SSID_ZERO_LEN));
        break;
    case HIDDEN_SSID_ZERO_CONTENTS:
        nl80211_put_or_fail(
            &ok, nla_put_u32(msg, NL80211_ATTR_HIDDEN_SSID, NL80211_HIDDEN_SSID_ZERO_CONTENTS));
        break;
    default:
        break;
    }
    put_security(msg, params, &ok);
    // ht_opmode of -1 marks a configuration without HT, for which an SMPS mode has no meaning.
    if (params->ht_opmode != -1)
        nl80211_put_or_fail(
            &ok, nla_put_u8(msg, NL80211_ATTR_SMPS_MODE, uint8_t(smps_of(params->smps_mode))));
    put_buffer(msg, NL80211_ATTR_IE, params->beacon_ies, &ok);
    put_buffer(msg, NL80211_ATTR_IE_PROBE_RESP, params->proberesp_ies, &ok);
    put_buffer(msg, NL80211_ATTR_IE_ASSOC_RESP, params->assocresp_ies, &ok);
    if (drv->capa.flags.has(DriverFlag::InactivityTimer))
        nl80211_put_or_fail(&ok, nla_put_u16(msg, NL80211_ATTR_INACTIVITY_TIMEOUT,
                                             uint16_t(params->ap_max_inactivity)));
    if (params->p2p_go_ctwindow && drv->p2p_go_ctwindow_supported)
        nl80211_put_or_fail(&ok,
                            nla_put_u8(msg, NL80211_ATTR_P2P_CTWINDOW, params->p2p_go_ctwindow));
    if (params->pbss) nl80211_put_or_fail(&ok, nla_put_flag(msg, NL80211_ATTR_PBSS));
    if (!ok) {
        // Failed puts are gathered in ok and checked once here, before anything reaches the
        // kernel, so beacon_set and a running access point are unchanged.
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    int result = nl80211_send_cmd(drv, msg);
    if (result != 0) return result;
    // Set as soon as the kernel accepts the beacon. If the channel step below fails, the call
    // returns an error but the next one is still an update.
    bss->beacon_set = true;
    set_bss(bss, params);
    if (params->freq) {
        // Only an update whose bandwidth differs, say 40 after 20, sends SET_CHANNEL; a fresh
        // start merely records the bandwidth. It is stored after the command succeeds, so a retry
        // after a failure sends the channel again.
        if (update && params->freq->bandwidth != bss->bandwidth) {
            nl_msg* channel = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_CHANNEL);
            if (!channel) return -ENOBUFS;
            result = nl80211_put_freq_params(channel, params->freq);
            if (result < 0) {
                nlmsg_free(channel);
                return result;
            }
            result = nl80211_send_cmd(drv, channel);
            if (result != 0) return result;
        }
        bss->bandwidth = params->freq->bandwidth;
    }
    return 0;
}

int ap_channel_set(void* priv, FreqParams* freq) {
    // Any failure code is reduced to -1 here, unlike ap_configure, which passes it on.
    return nl80211_set_channel(nl80211_bss_of(priv), freq) == 0 ? 0 : -1;
}

int probe_req_reporting(void* priv, int report) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (!report) {
        // With a device SME the access point relies on this socket for Probe Requests, so a
        // request to stop is answered with 0 and ignored, unless the BSS is being taken down
        // (in_deinit) or is marked static_ap.
        if (bss->nl_preq && drv->device_ap_sme && nl80211_is_ap(drv->nlmode) && !bss->in_deinit &&
            !bss->static_ap)
            return 0; // the access point keeps reporting them
        nl80211_probe_req_stop(bss);
        return 0;
    }
    // Reporting that is already on is left alone, so a second request neither opens another socket
    // nor registers twice.
    if (bss->nl_preq) return 0;
    bss->nl_preq = nl80211_socket_open(bss->cb);
    if (!bss->nl_preq) return -1;
    if (nl80211_register_frame(bss, bss->nl_preq, FRAME_TYPE_PROBE_REQ, nullptr, 0) != 0) {
        nl80211_socket_close(bss->nl_preq);
        bss->nl_preq = nullptr;
        return -1;
    }
    // Follows the registration, which waits for its answer on this same socket; only then does the
    // event loop take over reading.
    nl_socket_set_nonblocking(bss->nl_preq);
    eloop_add_read_sock(nl_socket_get_fd(bss->nl_preq), preq_receive, bss, bss->nl_preq);
    return 0;
}

int ap_mode_leave(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    if (!nl80211_is_ap(drv->nlmode)) return -1;
    // The result is not checked: the role is left even when the kernel refuses STOP_AP.
    nl80211_stop_ap(bss);
    // A dynamically created group-owner interface keeps its mode; others go back to station.
    if (drv->nlmode == NL80211_IFTYPE_P2P_GO && bss->if_dynamic) return 0;
    return nl80211_set_mode(bss, NL80211_IFTYPE_STATION);
}

// Returns -1 unless the interface is a P2P client. Nothing is sent to disconnect it; only the mode
// changes, and a dynamic interface keeps even that.
int p2p_client_leave(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    if (bss->drv->nlmode != NL80211_IFTYPE_P2P_CLIENT) return -1;
    if (bss->if_dynamic) return 0;
    return nl80211_set_mode(bss, NL80211_IFTYPE_STATION);
}

// Stops the beacon but keeps the interface in its access-point mode, so ap_configure can start it
// again. It returns 0 even if STOP_AP fails.
int ap_stop_beaconing(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    if (!nl80211_is_ap(bss->drv->nlmode)) return -1;
    nl80211_stop_ap(bss);
    return 0;
}

} // namespace nl80211_ops
