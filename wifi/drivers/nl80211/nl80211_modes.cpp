// Interface modes of the nl80211 back-end: the interface-index list, setting the interface
// type (with the retry around a busy kernel), the management frames a station-mode interface
// registers for, and the OFDM-only rate restriction of Wi-Fi Direct interfaces.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netlink/netlink.h>

namespace {

// Together with the pause below this bounds the retry loop at ten rounds of 100 ms, so a mode
// change can block the caller for about one second.
constexpr int SET_MODE_TRIES = 10;
constexpr unsigned SET_MODE_RETRY_USEC = 100000;


// Enlarges both parallel arrays by one zeroed slot, so that entry i of one still belongs to entry
// i of the other. Both allocations are made before the list is touched, so on failure it stays as
// it was.
bool grow_if_indices(Nl80211Driver* drv) {
    int count = drv->num_if_indices + 1;
    int* indices = static_cast<int*>(malloc(size_t(count) * sizeof(int)));
    int* reasons = static_cast<int*>(malloc(size_t(count) * sizeof(int)));
    if (!indices || !reasons) {
        free(indices);
        free(reasons);
        return false;
    }
    memcpy(indices, drv->if_indices, size_t(drv->num_if_indices) * sizeof(int));
    memcpy(reasons, drv->if_indices_reason, size_t(drv->num_if_indices) * sizeof(int));
    indices[count - 1] = 0;
    reasons[count - 1] = 0;
    // The old entries are already copied, so the old arrays can go. The call leaves the pointers
    // on the default arrays, which is why the new ones are assigned only afterwards.
    nl80211_if_indices_free(drv);
    drv->if_indices = indices;
    drv->if_indices_reason = reasons;
    drv->num_if_indices = count;
    return true;
}

// A prefix to compare with the start of a frame's body, of which only the first length bytes
// count. A shorter prefix catches more: the single byte of FT_ACTION takes every action of its
// category.
struct FrameMatch {
    uint8_t bytes[6];
    size_t length;
};

// The Action frames a station-mode interface receives: GAS, radio measurement, Wi-Fi Direct,
// FT, SA Query, WNM, TDLS and the rest the supplicant answers.
const FrameMatch STATION_ACTIONS[] = {
    {{0x04, 0x0A}, 2}, {{0x04, 0x0B}, 2}, {{0x04, 0x0C}, 2}, {{0x04, 0x0D}, 2},
    {{0x09, 0x0A}, 2}, {{0x09, 0x0B}, 2}, {{0x09, 0x0C}, 2}, {{0x09, 0x0D}, 2},
    {{0x04, 0x09, 0x50, 0x6F, 0x9A, 0x09}, 6},
    {{0x7F, 0x50, 0x6F, 0x9A, 0x09}, 5},
};
const FrameMatch FT_ACTION = {{0x06}, 1};
const FrameMatch STATION_ACTIONS_AFTER_FT[] = {
    {{0x0A, 0x07}, 2}, {{0x0A, 0x11}, 2}, {{0x11, 0x01}, 2},
    {{0x11, 0x02}, 2}, {{0x05, 0x05}, 2}, {{0x05, 0x00}, 2},
};
const FrameMatch LINK_MEASUREMENT = {{0x05, 0x02}, 2};

// Step 7 of the mode change: a station-type interface's registrations. Failures of single
// registrations are ignored; so is a socket that cannot be had.
void mgmt_subscribe_station(Nl80211Bss* bss) {
    Nl80211Driver* drv = bss->drv;
    // An existing socket means that the registrations were made already or belong to another mode,
    // so nothing is added to it.
    if (bss->nl_mgmt || nl80211_mgmt_socket_open(bss) < 0) return;
    nl_sock* sock = bss->nl_mgmt;
    if (drv->nlmode == NL80211_IFTYPE_ADHOC)
        nl80211_register_frame(bss, sock, FRAME_TYPE_AUTH, nullptr, 0);
    for (const FrameMatch& match : STATION_ACTIONS)
        nl80211_register_frame(bss, sock, FRAME_TYPE_ACTION, match.bytes, match.length);
    // The one registration whose result matters: the FT key management is offered only if the
    // kernel will deliver the FT Action frames.
    if (nl80211_register_frame(bss, sock, FRAME_TYPE_ACTION, FT_ACTION.bytes, FT_ACTION.length) ==
        0)
        drv->capa.key_mgmt |= DriverKeyMgmt::Ft | DriverKeyMgmt::FtPsk;
    for (const FrameMatch& match : STATION_ACTIONS_AFTER_FT)
        nl80211_register_frame(bss, sock, FRAME_TYPE_ACTION, match.bytes, match.length);
    if (drv->capa.rrm_flags.has(RrmFlag::TxPowerInsertion))
        nl80211_register_frame(bss, sock, FRAME_TYPE_ACTION, LINK_MEASUREMENT.bytes,
                               LINK_MEASUREMENT.length);
    // Comes last, so the registrations go out before the socket turns non-blocking and the event
    // loop starts reading from it.
    nl80211_mgmt_socket_watch(bss);
}

} // namespace

// Asks the kernel to deliver frames of this type whose body starts with the match bytes to this
// socket. A null match with length 0 is an empty prefix and takes every frame of the type. Returns
// -ENOBUFS if the message cannot be built.
int nl80211_register_frame(Nl80211Bss* bss, nl_sock* sock, uint16_t type, const uint8_t* match,
                           size_t match_len) {
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_REGISTER_FRAME);
    if (msg && (nla_put_u16(msg, NL80211_ATTR_FRAME_TYPE, type) < 0 ||
                nla_put(msg, NL80211_ATTR_FRAME_MATCH, int(match_len), match) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_and_recv(bss->drv->global, sock, msg, nullptr, nullptr);
}

namespace {

// The event loop hands back the two pointers given in nl80211_mgmt_socket_watch: the BSS, whose
// callbacks handle the messages, and the socket to read.
void mgmt_receive(int, void* ctx, void* sock) {
    auto* bss = static_cast<Nl80211Bss*>(ctx);
    nl_recvmsgs(static_cast<nl_sock*>(sock), bss->cb);
}

} // namespace

int nl80211_mgmt_socket_open(Nl80211Bss* bss) {
    // A second open is refused, since overwriting the pointer would lose the first socket. Callers
    // that change modes have to unsubscribe first.
    if (bss->nl_mgmt) return -1;
    bss->nl_mgmt = nl80211_socket_open(bss->cb);
    return bss->nl_mgmt ? 0 : -1;
}

void nl80211_mgmt_socket_watch(Nl80211Bss* bss) {
    nl_socket_set_nonblocking(bss->nl_mgmt);
    eloop_add_read_sock(nl_socket_get_fd(bss->nl_mgmt), mgmt_receive, bss, bss->nl_mgmt);
}

// --- The interface-index list ----------------------------------------------------------

void nl80211_if_indices_free(Nl80211Driver* drv) {
    // Only arrays made by grow_if_indices come from malloc; the default ones must not reach free.
    if (drv->if_indices != drv->default_if_indices) free(drv->if_indices);
    if (drv->if_indices_reason != drv->default_if_indices_reason) free(drv->if_indices_reason);
    drv->if_indices = drv->default_if_indices;
    drv->if_indices_reason = drv->default_if_indices_reason;
}

// Records an index with its reason. The same pair is stored once, but one index may appear several
// times with different reasons. A slot holding 0 is free and is reused before the arrays grow.
void nl80211_if_index_add(Nl80211Driver* drv, int ifindex, int reason) {
    if (nl80211_if_index_have(drv, ifindex, reason)) return;
    for (int i = 0; i < drv->num_if_indices; ++i)
        if (drv->if_indices[i] == 0) {
            drv->if_indices[i] = ifindex;
            drv->if_indices_reason[i] = reason;
            return;
        }
    if (!grow_if_indices(drv)) return;
    drv->if_indices[drv->num_if_indices - 1] = ifindex;
    drv->if_indices_reason[drv->num_if_indices - 1] = reason;
}

// Clears the first entry that matches, with -1 standing for any index or any reason. The slot is
// zeroed and not closed up, so {3, 5, 7} without 5 becomes {3, 0, 7} and the count stays 3.
void nl80211_if_index_remove(Nl80211Driver* drv, int ifindex, int reason) {
    for (int i = 0; i < drv->num_if_indices; ++i)
        if ((drv->if_indices[i] == ifindex || ifindex == -1) &&
            (drv->if_indices_reason[i] == reason || reason == -1)) {
            drv->if_indices[i] = 0;
            drv->if_indices_reason[i] = 0;
            return;
        }
}

bool nl80211_if_index_have(Nl80211Driver* drv, int ifindex, int reason) {
    for (int i = 0; i < drv->num_if_indices; ++i)
        if (drv->if_indices[i] == ifindex && ifindex != 0 &&
            (drv->if_indices_reason[i] == reason || reason == -1))
            return true;
    return false;
}

// --- Rates ------------------------------------------------------------------------------

int nl80211_disable_11b_rates(Nl80211Driver* drv, int ifindex, bool restrict_rates) {
    // The rates are in units of 500 kbit/s, so 12 is 6 Mbit/s and 108 is 54 Mbit/s; 1, 2, 5.5 and
    // 11 Mbit/s are left out.
    static const uint8_t OFDM_RATES[] = {12, 18, 24, 36, 48, 72, 96, 108};
    nl_msg* msg = nl80211_ifindex_msg(drv, ifindex ? ifindex : drv->ifindex, 0,
                                      NL80211_CMD_SET_TX_BITRATE_MASK);
    if (!msg) return -ENOBUFS;
    // With no restriction wanted, the 2.4 GHz nest is sent without a legacy rate list, which lifts
    // the earlier mask.
    nlattr* rates = nla_nest_start(msg, NL80211_ATTR_TX_RATES);
    nlattr* band = rates ? nla_nest_start(msg, NL80211_BAND_2GHZ) : nullptr;
    if (!band || (restrict_rates && nla_put(msg, NL80211_TXRATE_LEGACY, sizeof(OFDM_RATES),
                                            OFDM_RATES) < 0)) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    nla_nest_end(msg, band);
    nla_nest_end(msg, rates);
    int result = nl80211_send_cmd(drv, msg);
    // Changed only on success, so that the flag follows what the kernel accepted and
    // nl80211_set_mode knows whether there is a restriction to lift.
    if (result == 0) drv->disabled_11b_rates = restrict_rates;
    return result;
}

// --- Modes ------------------------------------------------------------------------------

namespace {

// Only sends the request; recording the new mode in drv->nlmode is left to the callers, which know
// whether it took effect.
int set_mode_raw(Nl80211Bss* bss, int nlmode) {
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_INTERFACE);
    if (msg && nla_put_u32(msg, NL80211_ATTR_IFTYPE, uint32_t(nlmode)) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -ENOBUFS;
    return nl80211_send_cmd(bss->drv, msg);
}

// The kernel refused the change while the interface is up: take it down and try again, up
// to ten times while it answers busy. 0, or -1.
int set_mode_while_down(Nl80211Bss* bss, int nlmode, const FreqParams* freq) {
    Nl80211Driver* drv = bss->drv;
    int result = -1;
    for (int attempt = 0; attempt < SET_MODE_TRIES; ++attempt) {
        int down = nl80211_set_iface_up(bss, false);
        // With the device gone or permission denied, waiting cannot help, so the loop ends at
        // once.
        if (down == -ENODEV || down == -EACCES) {
            result = -1;
            break;
        }
        if (down == 0) {
            // The channel is set while the interface is down and before the type changes. Its
            // result is ignored: the mode request decides.
            if (freq && freq->freq) nl80211_set_channel(bss, freq);
            result = set_mode_raw(bss, nlmode);
            if (result != -EBUSY) break;
        }
        // Reached when the interface would not go down or the kernel answered busy. Resetting the
        // result makes running out of tries count as failure.
        result = -1;
        os_pause(0, SET_MODE_RETRY_USEC);
    }
    if (result == 0) {
        drv->nlmode = nlmode;
        drv->ignore_if_down_event = true;
    }
    // The interface is brought up again even if the mode change failed. If that fails the caller
    // gets -1, although drv->nlmode may already hold the new mode.
    if (nl80211_set_iface_up(bss, true) != 0) return -1;
    return result == 0 ? 0 : -1;
}

} // namespace

int nl80211_set_mode(Nl80211Bss* bss, int nlmode, const FreqParams* freq) {
    Nl80211Driver* drv = bss->drv;
    // Saved before drv->nlmode is overwritten, because the choice of the access-point teardown
    // below depends on the mode being left.
    const int old_mode = drv->nlmode;
    int result = set_mode_raw(bss, nlmode);
    // A refused request still counts as success if the interface already has the wanted type.
    // Otherwise the slower way through taking it down is tried, unless the device is gone or the
    // driver already records this mode.
    if (result != 0 && nl80211_get_ifmode(bss) != nlmode) {
        if (result == -ENODEV) return -1;
        if (nlmode == drv->nlmode) return -1;
        if (set_mode_while_down(bss, nlmode, freq) != 0) return -1;
    } else {
        drv->nlmode = nlmode;
    }

    if (nl80211_is_p2p_go_or_client(nlmode))
        nl80211_disable_11b_rates(drv, drv->ifindex, true);
    else if (drv->disabled_11b_rates)
        nl80211_disable_11b_rates(drv, drv->ifindex, false);

    if (nl80211_is_ap(nlmode)) {
        nl80211_mgmt_unsubscribe(bss);
        if (nl80211_setup_ap(bss) < 0) return -1;
    } else if (nl80211_is_ap(old_mode)) {
        nl80211_teardown_ap(bss);
    } else {
        nl80211_mgmt_unsubscribe(bss);
    }
    if (nlmode == NL80211_IFTYPE_MESH_POINT && nl80211_mgmt_subscribe_mesh(bss) < 0) return -1;
    // Access-point and mesh modes have their own handling above, and a BSS being shut down needs
    // no new registrations.
    if (bss->in_deinit || nl80211_is_ap(nlmode) || nlmode == NL80211_IFTYPE_MESH_POINT) return 0;
    mgmt_subscribe_station(bss);
    return 0;
}

void nl80211_mgmt_unsubscribe(Nl80211Bss* bss) {
    if (!bss->nl_mgmt) return;
    // The descriptor has to leave the event loop while the socket is still open; closing first
    // would leave the loop watching a dead or reused number.
    eloop_drop_read_sock(nl_socket_get_fd(bss->nl_mgmt));
    nl80211_socket_close(bss->nl_mgmt);
    bss->nl_mgmt = nullptr;
    nl80211_wiphy_data_leave(bss);
}

// Unlike the station registrations, all of these must succeed: the first failure skips the rest
// and the call returns -1.
int nl80211_mgmt_subscribe_mesh(Nl80211Bss* bss) {
    static const FrameMatch MESH_ACTIONS[] = {{{0x0F, 0x01}, 2}, {{0x0F, 0x02}, 2}, {{0x0F, 0x03}, 2}};
    if (nl80211_mgmt_socket_open(bss) < 0) return -1;
    bool ok = nl80211_register_frame(bss, bss->nl_mgmt, FRAME_TYPE_AUTH, nullptr, 0) == 0;
    for (const FrameMatch& match : MESH_ACTIONS)
        ok = ok && nl80211_register_frame(bss, bss->nl_mgmt, FRAME_TYPE_ACTION, match.bytes,
                                          match.length) == 0;
    if (!ok) {
        // The socket is not yet in the event loop here, so it is closed directly and not through
        // nl80211_mgmt_unsubscribe.
        nl80211_socket_close(bss->nl_mgmt);
        bss->nl_mgmt = nullptr;
        return -1;
    }
    nl80211_mgmt_socket_watch(bss);
    return 0;
}
