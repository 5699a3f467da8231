// Channels of the nl80211 back-end: the frequency attributes that the channel, IBSS and
// mode commands share, and setting the channel of a BSS's radio.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include <cerrno>

// Describes a channel in netlink attributes and sets it for one BSS. nl80211_set_channel builds
// the message, has nl80211_put_freq_params fill it, and sends it with nl80211_send_cmd. A VHT
// channel is given by width and centre frequencies, any other by the older channel type, where no
// HT and HT20 are distinct values.
int nl80211_put_freq_params(nl_msg* msg, const FreqParams* freq) {
    if (nla_put_u32(msg, NL80211_ATTR_WIPHY_FREQ, uint32_t(freq->freq)) < 0) return -1;
    if (freq->vht_enabled) {
        uint32_t width;
        switch (freq->bandwidth) {
        case 20: width = NL80211_CHAN_WIDTH_20; break;
        case 40: width = NL80211_CHAN_WIDTH_40; break;
        // A second centre frequency selects 80+80: 5210 with 5775 gives 80P80, 5210 with 0 gives
        // plain 80.
        case 80: width = freq->center_freq2 ? NL80211_CHAN_WIDTH_80P80 : NL80211_CHAN_WIDTH_80; break;
        case 160: width = NL80211_CHAN_WIDTH_160; break;
        default: return -EINVAL;
        }
        if (nla_put_u32(msg, NL80211_ATTR_CHANNEL_WIDTH, width) < 0 ||
            nla_put_u32(msg, NL80211_ATTR_CENTER_FREQ1, uint32_t(freq->center_freq1)) < 0 ||
            (freq->center_freq2 &&
             nla_put_u32(msg, NL80211_ATTR_CENTER_FREQ2, uint32_t(freq->center_freq2)) < 0))
            return -1;
        return 0;
    }
    uint32_t type = NL80211_CHAN_NO_HT;
    if (freq->ht_enabled) {
        switch (freq->sec_channel_offset) {
        case -1: type = NL80211_CHAN_HT40MINUS; break;
        case 1: type = NL80211_CHAN_HT40PLUS; break;
        default: type = NL80211_CHAN_HT20; break;
        }
    }
    return nla_put_u32(msg, NL80211_ATTR_WIPHY_CHANNEL_TYPE, type) < 0 ? -1 : 0;
}

int nl80211_set_channel(Nl80211Bss* bss, const FreqParams* freq) {
    nl_msg* msg = nl80211_bss_msg(bss, 0, NL80211_CMD_SET_WIPHY);
    if (!msg) return -ENOBUFS;
    int result = nl80211_put_freq_params(msg, freq);
    if (result < 0) {
        // Until nl80211_send_cmd takes the message, this function owns it and must free it.
        nlmsg_free(msg);
        return result;
    }
    result = nl80211_send_cmd(bss->drv, msg);
    // Recorded only after the kernel accepted the change, so a failed command keeps the old
    // frequency.
    if (result == 0) bss->freq = freq->freq;
    return result;
}
