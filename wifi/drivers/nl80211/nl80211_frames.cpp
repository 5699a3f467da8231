// Frames of the nl80211 back-end: the frame command with its wait cookies, sending through
// the monitor interface or the frame command, the management and Action frame slots,
// cancelling the waits, and remain-on-channel.
#include "wifi/drivers/nl80211/nl80211_internal.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netlink/netlink.h>

namespace {

// Sends 802.11 management frames through the kernel's frame command or the monitor interface, and
// tracks what is needed to cancel the waits they start. The operations pick a route from the
// interface mode, device_ap_sme and use_monitor, and end either in nl80211_frame_cmd or in the
// monitor send. The frame command reads a cookie from the kernel's reply and stores it in a
// bounded list in the driver, which action_wait_cancel later walks and empties. Remain-on-channel
// shares the reply handler but has its own cookie, with a pending flag that must be set before a
// cancel is accepted.
constexpr uint16_t FC_ACTION = 0x00D0;
constexpr uint8_t SUBTYPE_PROBE_RESP = 5;
constexpr uint8_t SUBTYPE_AUTH = 11;
constexpr uint8_t SUBTYPE_ACTION = 13;
constexpr uint16_t AUTH_ALG_SHARED_KEY = 1;

// Management frame of a subtype (frame control's type 0).
bool is_mgmt(const uint8_t* frame, size_t len, uint8_t subtype) {
    // Bits 2 and 3 of the first byte hold the type and the upper four bits the subtype: 0xD0 has
    // type 0 and subtype 13, an Action frame. Frames shorter than the two frame control bytes
    // match nothing.
    return len >= 2 && (frame[0] & 0x0C) == 0 && (frame[0] >> 4) == subtype;
}

// Leaves the target untouched when the reply has no cookie, so callers set theirs to 0 before
// sending.
int cookie_handler(nl_msg* msg, void* arg) {
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (nl80211_parse(msg, tb) && tb[NL80211_ATTR_COOKIE])
        *static_cast<uint64_t*>(arg) = nla_get_u64(tb[NL80211_ATTR_COOKIE]);
    return NL_SKIP;
}

// Keeps the newest cookies, oldest first. When the array is full the oldest is shifted out, so the
// count stays within NL80211_MAX_ACTION_COOKIES and the append below has room.
void remember_cookie(Nl80211Driver* drv, uint64_t cookie) {
    if (drv->num_send_action_cookies == NL80211_MAX_ACTION_COOKIES) {
        memmove(drv->send_action_cookies, drv->send_action_cookies + 1,
                (NL80211_MAX_ACTION_COOKIES - 1) * sizeof(uint64_t));
        --drv->num_send_action_cookies;
    }
    drv->send_action_cookies[drv->num_send_action_cookies++] = cookie;
}

// Best effort: neither a message that can't be built nor a refused command is reported. The
// message is freed here only if it was not handed to nl80211_send_cmd.
void cancel_wait(Nl80211Driver* drv, uint64_t cookie) {
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_FRAME_WAIT_CANCEL);
    if (msg && nla_put_u64(msg, NL80211_ATTR_COOKIE, cookie) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (msg) nl80211_send_cmd(drv, msg);
}

// Layer 3 with the settings the Action frame slot adds.
int mgmt_frame_send_full(Nl80211Bss* bss, const uint8_t* data, size_t len, bool noack,
                         unsigned freq, bool no_cck, bool offchanok, unsigned wait,
                         const uint16_t* csa_offs, size_t csa_offs_len) {
    Nl80211Driver* drv = bss->drv;
    if (len < MGMT_HEADER_LEN) return -1;
    const int mode = drv->nlmode;
    // A probe response from these modes answers a request heard on some channel, so without a
    // given frequency it goes out on last_mgmt_freq. This route fixes no_cck and offchanok to true
    // and the wait to 0, whatever the caller passed.
    if ((mode == NL80211_IFTYPE_STATION || mode == NL80211_IFTYPE_P2P_CLIENT ||
         mode == NL80211_IFTYPE_P2P_DEVICE) &&
        is_mgmt(data, len, SUBTYPE_PROBE_RESP)) {
        return nl80211_frame_cmd(bss, freq ? freq : drv->last_mgmt_freq, 0, data, len,
                                 &drv->send_action_cookie, true, noack, true, csa_offs,
                                 csa_offs_len);
    }
    // This route uses the frame command even if use_monitor is set. On the access point's own
    // channel the wait is dropped, since there is no other channel to stay on.
    if (drv->device_ap_sme && nl80211_is_ap(mode)) {
        if (!freq) freq = unsigned(bss->freq);
        return nl80211_frame_cmd(bss, freq, int(freq) == bss->freq ? 0 : wait, data, len,
                                 &drv->send_action_cookie, no_cck, noack, offchanok, csa_offs,
                                 csa_offs_len);
    }
    // The flag has an effect only on the monitor route; nl80211_send_frame does not pass it to the
    // frame command.
    bool encrypt = true;
    if (is_mgmt(data, len, SUBTYPE_AUTH)) {
        // Only the third frame of shared-key authentication goes out encrypted.
        encrypt = false;
        if (len >= MGMT_HEADER_LEN + 4) {
            // The body starts with the algorithm and the transaction number, both little-endian.
            // Bytes 01 00 03 00 give algorithm 1 and transaction 3, so the frame is encrypted; 00
            // 00 01 00 is not. A body too short for both fields stays unencrypted.
            const uint16_t alg = uint16_t(data[MGMT_HEADER_LEN] | (data[MGMT_HEADER_LEN + 1] << 8));
            const uint16_t transaction =
                uint16_t(data[MGMT_HEADER_LEN + 2] | (data[MGMT_HEADER_LEN + 3] << 8));
            encrypt = alg == AUTH_ALG_SHARED_KEY && transaction == 3;
        }
    }
    return nl80211_send_frame(bss, data, len, encrypt, noack, freq, no_cck, offchanok, wait,
                              csa_offs, csa_offs_len);
}

} // namespace

// Returns 0 or a negative error, and writes cookie_out only on success. A freq or wait of 0 leaves
// out that attribute.
int nl80211_frame_cmd(Nl80211Bss* bss, unsigned freq, unsigned wait, const uint8_t* buf,
                      size_t buf_len, uint64_t* cookie_out, bool no_cck, bool no_ack,
                      bool offchanok, const uint16_t* csa_offs, size_t csa_offs_len) {
    Nl80211Driver* drv = bss->drv;
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_FRAME);
    if (!msg) return -ENOBUFS;
    // Failures of the single puts collect in this flag, so one check before sending covers them
    // and the message is freed in one place.
    bool ok = true;
    if (freq) nl80211_put_or_fail(&ok, nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, freq));
    if (wait) nl80211_put_or_fail(&ok, nla_put_u32(msg, NL80211_ATTR_DURATION, wait));
    // The caller's permission is not enough: the flag also needs a driver that can transmit
    // off-channel or is set to use remain-on-channel for it.
    if (offchanok &&
        (drv->capa.flags.has(DriverFlag::OffchannelTx) || drv->use_roc_for_offchannel_tx))
        nl80211_put_or_fail(&ok, nla_put_flag(msg, NL80211_ATTR_OFFCHANNEL_TX_OK));
    if (no_cck) nl80211_put_or_fail(&ok, nla_put_flag(msg, NL80211_ATTR_TX_NO_CCK_RATE));
    if (no_ack) nl80211_put_or_fail(&ok, nla_put_flag(msg, NL80211_ATTR_DONT_WAIT_FOR_ACK));
    if (csa_offs && csa_offs_len)
        nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_CSA_C_OFFSETS_TX,
                                         int(csa_offs_len * sizeof(uint16_t)), csa_offs));
    // nla_put copies the frame into the message, so buf need not outlive this call;
    // action_frame_send frees its frame right after.
    nl80211_put_or_fail(&ok, nla_put(msg, NL80211_ATTR_FRAME, int(buf_len), buf));
    if (!ok) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    uint64_t cookie = 0;
    int result = nl80211_send_cmd(drv, msg, cookie_handler, &cookie);
    if (result != 0) return result;
    // All ones marks a frame without a cookie to wait on, replacing whatever the handler stored.
    if (no_ack) cookie = ~uint64_t(0);
    if (cookie_out) *cookie_out = cookie;
    // A frame without an acknowledgement has no wait of the kernel's to cancel.
    if (!no_ack) remember_cookie(drv, cookie);
    return 0;
}

// Without a frequency the BSS's own is used, or in ad hoc mode the associated one if it is known.
// The monitor route takes neither the frequency, the wait, no_cck nor the channel switch offsets.
int nl80211_send_frame(Nl80211Bss* bss, const uint8_t* data, size_t len, bool encrypt, bool noack,
                       unsigned freq, bool no_cck, bool offchanok, unsigned wait,
                       const uint16_t* csa_offs, size_t csa_offs_len) {
    Nl80211Driver* drv = bss->drv;
    if (!freq) {
        freq = unsigned(bss->freq);
        if (drv->nlmode == NL80211_IFTYPE_ADHOC) {
            unsigned assoc = nl80211_get_assoc_freq(drv);
            if (assoc) freq = assoc;
        }
    }
    if (drv->use_monitor) return nl80211_monitor_send(drv, data, len, encrypt, noack);
    uint64_t cookie = 0;
    int result = nl80211_frame_cmd(bss, freq, wait, data, len, &cookie, no_cck, noack, offchanok,
                                   csa_offs, csa_offs_len);
    // Only an acknowledged Action frame replaces the current action cookie. Cookies of other
    // acknowledged frames still enter the list through nl80211_frame_cmd.
    if (result == 0 && is_mgmt(data, len, SUBTYPE_ACTION) && !noack)
        drv->send_action_cookie = cookie;
    return result;
}

namespace nl80211_ops {

int mgmt_frame_send(void* priv, const uint8_t* data, size_t data_len, int noack, unsigned int freq,
                    const uint16_t* csa_offs, size_t csa_offs_len) {
    return mgmt_frame_send_full(nl80211_bss_of(priv), data, data_len, noack, freq, false, false, 0,
                                csa_offs, csa_offs_len);
}

// Passes bss->freq explicitly, so the ad hoc frequency lookup in nl80211_send_frame happens only
// if that is 0.
int raw_frame_send(void* priv, const uint8_t* data, size_t data_len, int encrypt) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    return nl80211_send_frame(bss, data, data_len, encrypt, false, unsigned(bss->freq), false,
                              false, 0, nullptr, 0);
}

int action_frame_send(void* priv, unsigned int freq, unsigned int wait, const uint8_t* dst,
                      const uint8_t* src, const uint8_t* bssid, const uint8_t* data,
                      size_t data_len, int no_cck) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    const size_t len = MGMT_HEADER_LEN + data_len;
    // Zeroed memory leaves the duration and sequence control fields at 0; only frame control and
    // the three addresses are filled in below.
    auto* frame = static_cast<uint8_t*>(calloc(1, len));
    if (!frame) return -1;
    // Frame control is little-endian on the air: 0x00D0 becomes the bytes D0 00.
    frame[0] = uint8_t(FC_ACTION);
    frame[1] = uint8_t(FC_ACTION >> 8);
    memcpy(frame + 4, dst, 6);
    memcpy(frame + 10, src, 6);
    memcpy(frame + 16, bssid, 6);
    if (data_len) memcpy(frame + MGMT_HEADER_LEN, data, data_len);
    int result;
    // With device_ap_sme an access point reaches the frame command through mgmt_frame_send_full
    // anyway, so use_monitor alone does not confine it to the monitor interface.
    const bool monitor_only = drv->use_monitor && !drv->device_ap_sme;
    // An access point sends through its own path unless the frame must leave its channel
    // through the frame command: off-channel transmission offered, another frequency, and
    // only the monitor interface to send with otherwise.
    if (nl80211_is_ap(drv->nlmode) &&
        (!drv->capa.flags.has(DriverFlag::OffchannelTx) || int(freq) == bss->freq || !monitor_only))
        result = mgmt_frame_send_full(bss, frame, len, false, freq, no_cck, true, wait, nullptr, 0);
    else
        result = nl80211_frame_cmd(bss, freq, wait, frame, len, &drv->send_action_cookie, no_cck,
                                   false, true, nullptr, 0);
    free(frame);
    return result;
}

// Cancels the current action cookie first, then the remembered ones from newest to oldest,
// skipping entries equal to the current one so that it isn't cancelled twice.
void action_wait_cancel(void* priv) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    cancel_wait(drv, drv->send_action_cookie);
    for (unsigned i = drv->num_send_action_cookies; i > 0; --i)
        if (drv->send_action_cookies[i - 1] != drv->send_action_cookie)
            cancel_wait(drv, drv->send_action_cookies[i - 1]);
    drv->num_send_action_cookies = 0;
}

int remain_on_channel_start(void* priv, unsigned int freq, unsigned int duration) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_REMAIN_ON_CHANNEL);
    if (msg && (nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, freq) < 0 ||
                nla_put_u32(msg, NL80211_ATTR_DURATION, duration) < 0)) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -1;
    uint64_t cookie = 0;
    if (nl80211_send_cmd(drv, msg, cookie_handler, &cookie) != 0) return -1;
    // Cookie and flag change only after the kernel has accepted the request, so a failed start
    // leaves an earlier one cancellable.
    drv->remain_on_chan_cookie = cookie;
    drv->pending_remain_on_chan = true;
    return 0;
}

int remain_on_channel_cancel(void* priv) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    // Without a pending request the cookie names nothing to cancel. The flag itself is not cleared
    // here, even when the command succeeds.
    if (!drv->pending_remain_on_chan) return -1;
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_CANCEL_REMAIN_ON_CHANNEL);
    if (msg && nla_put_u64(msg, NL80211_ATTR_COOKIE, drv->remain_on_chan_cookie) < 0) {
        nlmsg_free(msg);
        msg = nullptr;
    }
    if (!msg) return -1;
    return nl80211_send_cmd(drv, msg) == 0 ? 0 : -1;
}

} // namespace nl80211_ops
