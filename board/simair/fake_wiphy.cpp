// What simair's nl80211 kernel tells of its radios: the protocol features, the wiphy
// description (a split dump of several messages, or one message) as each radio's profile
// has it, and the regulatory domain. The 5 GHz band has channels 36-64, 100-140 and 149-165;
// 52-64 and 100-140 need radar detection, with a channel availability check of 1.5 s.
#include "board/simair/fake_kernel.h"

#include <cerrno>
#include <initializer_list>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace air {

namespace {

// Puts the type under the 00-0F-AC selector of IEEE 802.11 by OR, so suite(4), CCMP, is
// 0x000FAC04.
constexpr uint32_t suite(uint8_t type) {
    return 0x000FAC00u | type;
}

// The frequency is in MHz. The no_ir mark forbids transmitting first on the channel. As radar
// defaults to false, only channels that need detection name it.
struct Channel {
    uint32_t freq;
    bool no_ir;
    bool radar = false;
};

// Channel i lies at 2412 + 5 * i MHz, from 2412 to 2472 for i = 12. The last two may be listened
// on but not used to start transmitting.
const Channel BAND_2GHZ[] = {{2412, false}, {2417, false}, {2422, false}, {2427, false},
                             {2432, false}, {2437, false}, {2442, false}, {2447, false},
                             {2452, false}, {2457, false}, {2462, false}, {2467, true},
                             {2472, true}};
// In units of 100 kbit/s, as nl80211 counts bitrates: 55 is 5.5 Mbit/s.
const uint32_t RATES_2GHZ[] = {10, 20, 55, 110, 60, 90, 120, 180, 240, 360, 480, 540};
// Both the wiphy description and radar_cac_ms read this table, so a channel's radar mark and its
// check time cannot disagree.
const Channel BAND_5GHZ[] = {
    {5180, false},       {5200, false},       {5220, false},       {5240, false},
    {5260, false, true}, {5280, false, true}, {5300, false, true}, {5320, false, true},
    {5500, false, true}, {5520, false, true}, {5540, false, true}, {5560, false, true},
    {5580, false, true}, {5600, false, true}, {5620, false, true}, {5640, false, true},
    {5660, false, true}, {5680, false, true}, {5700, false, true}, {5745, false},
    {5765, false},       {5785, false},       {5805, false},       {5825, false}};
constexpr int CAC_MS = 1500;
const uint32_t RATES_5GHZ[] = {60, 90, 120, 180, 240, 360, 480, 540};

constexpr uint16_t WIPHY_HT_CAPABILITIES = 0x016E; // 40 MHz, short GI 20/40, SM power save off
const uint8_t HT_MCS_SET[16] = {0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// One regulatory rule: kHz, and the EIRP in mBm.
struct Rule {
    uint32_t start, end, max_bw, eirp;
};
// Each rule reaches from 10 MHz below its first channel in the tables above to 10 MHz above its
// last: 2412 - 10 = 2402 and 2472 + 10 = 2482. A channel added outside these ranges needs a rule
// too. An EIRP of 2000 mBm is 20 dBm.
const Rule RULES[] = {{2402000, 2482000, 40000, 2000}, {5170000, 5250000, 80000, 2000},
                      {5250000, 5330000, 80000, 2000}, {5490000, 5710000, 160000, 2700},
                      {5735000, 5835000, 80000, 1400}};

// Must be called inside an open band nest. The array is taken by reference so that N follows the
// table's length. Each channel is a nest numbered by its position, closed before the list that
// holds it.
template <size_t N> void put_channels(NlWriter& writer, const Channel (&channels)[N]) {
    size_t freqs = writer.begin_nest(NL80211_BAND_ATTR_FREQS);
    for (size_t i = 0; i < N; ++i) {
        size_t entry = writer.begin_nest(uint16_t(i));
        writer.put_u32(NL80211_FREQUENCY_ATTR_FREQ, channels[i].freq);
        writer.put_u32(NL80211_FREQUENCY_ATTR_MAX_TX_POWER, 2000);
        // A flag carries no value: its presence means yes, so a channel without the restriction
        // leaves it out.
        if (channels[i].no_ir) writer.put_flag(NL80211_FREQUENCY_ATTR_NO_IR);
        if (channels[i].radar) {
            writer.put_flag(NL80211_FREQUENCY_ATTR_RADAR);
            // Usable means that the channel needs an availability check before use. The state is a
            // constant here: a check done on a channel does not change what later descriptions say
            // of it.
            writer.put_u32(NL80211_FREQUENCY_ATTR_DFS_STATE, NL80211_DFS_USABLE);
            writer.put_u32(NL80211_FREQUENCY_ATTR_DFS_CAC_TIME, CAC_MS);
        }
        writer.end_nest(entry);
    }
    writer.end_nest(freqs);
}

// The counterpart of put_channels for bitrates, numbered from 0 in table order, also inside an
// open band nest.
template <size_t N> void put_rates(NlWriter& writer, const uint32_t (&rates)[N]) {
    size_t nest = writer.begin_nest(NL80211_BAND_ATTR_RATES);
    for (size_t i = 0; i < N; ++i) {
        size_t entry = writer.begin_nest(uint16_t(i));
        writer.put_u32(NL80211_BITRATE_ATTR_RATE, rates[i]);
        writer.end_nest(entry);
    }
    writer.end_nest(nest);
}

// Both bands get the same HT abilities. The attributes go straight into the band nest the caller
// has open, beside its channels and rates.
void put_ht(NlWriter& writer) {
    writer.put_u16(NL80211_BAND_ATTR_HT_CAPA, WIPHY_HT_CAPABILITIES);
    // The exponent of the longest A-MPDU: 2^(13 + 3) - 1 = 65535 bytes.
    writer.put_u8(NL80211_BAND_ATTR_HT_AMPDU_FACTOR, 3);
    writer.put_u8(NL80211_BAND_ATTR_HT_AMPDU_DENSITY, 6);
    writer.put(NL80211_BAND_ATTR_HT_MCS_SET, HT_MCS_SET, sizeof HT_MCS_SET);
}

// One limit of an interface combination: at most one interface of the types.
void put_limit(NlWriter& writer, uint16_t index, std::initializer_list<uint16_t> types) {
    size_t limit = writer.begin_nest(index);
    writer.put_u32(NL80211_IFACE_LIMIT_MAX, 1);
    size_t nested_types = writer.begin_nest(NL80211_IFACE_LIMIT_TYPES);
    // The attribute number is itself the interface type. The types share the limit's maximum of 1:
    // client and group owner in one limit means one of either, not one of each.
    for (uint16_t type : types)
        writer.put_flag(type);
    writer.end_nest(nested_types);
    writer.end_nest(limit);
}

// The parts of the description, in the order a split dump sends them.
enum class Part { Basics, Band2Channels, Band2Rates, Band5, Modes, Features };

// Adds one part's attributes to a message that already has its radio header. The band parts open a
// bands attribute of their own, which suits a split dump; wiphy_messages writes the bands itself
// when all goes into one message.
void put_part(NlWriter& writer, const FakeRadio& radio, Part part) {
    const RadioProfile& profile = radio.profile;
    switch (part) {
    case Part::Basics: {
        writer.put_u8(NL80211_ATTR_MAX_NUM_SCAN_SSIDS, 4);
        writer.put_u16(NL80211_ATTR_MAX_SCAN_IE_LEN, 2048);
        writer.put_u8(NL80211_ATTR_MAX_NUM_SCHED_SCAN_SSIDS, 4);
        writer.put_u8(NL80211_ATTR_MAX_MATCH_SETS, 8);
        // A radio without plans leaves the three attributes out rather than sending zeros.
        if (profile.plans) {
            writer.put_u32(NL80211_ATTR_MAX_NUM_SCHED_SCAN_PLANS, 2);
            writer.put_u32(NL80211_ATTR_MAX_SCAN_PLAN_INTERVAL, 3600);
            writer.put_u32(NL80211_ATTR_MAX_SCAN_PLAN_ITERATIONS, 100);
        }
        writer.put_u32(NL80211_ATTR_MAX_REMAIN_ON_CHANNEL_DURATION, 5000);
        if (profile.offchannel) writer.put_flag(NL80211_ATTR_OFFCHANNEL_TX_OK);
        // Sent as one array of 32-bit values, 5 * 4 = 20 bytes, in the order listed.
        const uint32_t ciphers[] = {suite(1), suite(5), suite(2), suite(4), suite(6)};
        writer.put(NL80211_ATTR_CIPHER_SUITES, ciphers, sizeof ciphers);
        break;
    }
    // The 2 GHz band is spread over two messages: this one has HT and channels, the next the
    // rates. A reader has to join them by the band number, since neither is the whole band.
    case Part::Band2Channels: {
        size_t bands = writer.begin_nest(NL80211_ATTR_WIPHY_BANDS);
        size_t band = writer.begin_nest(NL80211_BAND_2GHZ);
        put_ht(writer);
        put_channels(writer, BAND_2GHZ);
        writer.end_nest(band);
        writer.end_nest(bands);
        break;
    }
    // Opens the same band number as the part before it, so that the rates add to that band.
    case Part::Band2Rates: {
        size_t bands = writer.begin_nest(NL80211_ATTR_WIPHY_BANDS);
        size_t band = writer.begin_nest(NL80211_BAND_2GHZ);
        put_rates(writer, RATES_2GHZ);
        writer.end_nest(band);
        writer.end_nest(bands);
        break;
    }
    // Unlike 2 GHz, this band is whole in one message.
    case Part::Band5: {
        size_t bands = writer.begin_nest(NL80211_ATTR_WIPHY_BANDS);
        size_t band = writer.begin_nest(NL80211_BAND_5GHZ);
        put_ht(writer);
        put_channels(writer, BAND_5GHZ);
        put_rates(writer, RATES_5GHZ);
        writer.end_nest(band);
        writer.end_nest(bands);
        break;
    }
    case Part::Modes: {
        // As in the interface limits, each flag's attribute number is the mode it offers.
        size_t iftypes = writer.begin_nest(NL80211_ATTR_SUPPORTED_IFTYPES);
        writer.put_flag(NL80211_IFTYPE_STATION);
        writer.put_flag(NL80211_IFTYPE_MONITOR);
        if (profile.ibss) writer.put_flag(NL80211_IFTYPE_ADHOC);
        if (profile.ap) writer.put_flag(NL80211_IFTYPE_AP);
        if (profile.ap) writer.put_flag(NL80211_IFTYPE_AP_VLAN);
        if (profile.p2p) {
            writer.put_flag(NL80211_IFTYPE_P2P_CLIENT);
            writer.put_flag(NL80211_IFTYPE_P2P_GO);
            // Counts only within p2p: a profile with p2p_device but not p2p offers no P2P mode at
            // all.
            if (profile.p2p_device) writer.put_flag(NL80211_IFTYPE_P2P_DEVICE);
        }
        writer.end_nest(iftypes);
        // These are told for every profile; the ones that depend on the profile are appended after
        // them.
        std::vector<uint32_t> commands = {
            NL80211_CMD_NEW_INTERFACE,   NL80211_CMD_SET_INTERFACE,     NL80211_CMD_NEW_KEY,
            NL80211_CMD_START_AP,        NL80211_CMD_NEW_STATION,       NL80211_CMD_SET_BSS,
            NL80211_CMD_SET_PMKSA,       NL80211_CMD_DEL_PMKSA,         NL80211_CMD_FLUSH_PMKSA,
            NL80211_CMD_REMAIN_ON_CHANNEL, NL80211_CMD_SET_TX_BITRATE_MASK,
            NL80211_CMD_REGISTER_FRAME,  NL80211_CMD_FRAME,             NL80211_CMD_SET_CHANNEL,
            NL80211_CMD_START_SCHED_SCAN, NL80211_CMD_SET_WOWLAN,    NL80211_CMD_CHANNEL_SWITCH,
            NL80211_CMD_SET_QOS_MAP};
        if (profile.p2p && profile.p2p_device) commands.push_back(NL80211_CMD_START_P2P_DEVICE);
        // Independent of connect below: a profile may offer the separate authenticate and
        // associate steps, the single connect command, both or neither.
        if (profile.authenticate) {
            commands.push_back(NL80211_CMD_AUTHENTICATE);
            commands.push_back(NL80211_CMD_ASSOCIATE);
            commands.push_back(NL80211_CMD_DEAUTHENTICATE);
            commands.push_back(NL80211_CMD_DISASSOCIATE);
        }
        if (profile.ibss) commands.push_back(NL80211_CMD_JOIN_IBSS);
        if (profile.probe_client) commands.push_back(NL80211_CMD_PROBE_CLIENT);
        if (profile.connect) {
            commands.push_back(NL80211_CMD_CONNECT);
            commands.push_back(NL80211_CMD_DISCONNECT);
        }
        // The entries are numbered from 1, so commands[0] goes under attribute 1. The command is
        // the value, not the attribute number as with the modes.
        size_t nest = writer.begin_nest(NL80211_ATTR_SUPPORTED_COMMANDS);
        for (size_t i = 0; i < commands.size(); ++i)
            writer.put_u32(uint16_t(i + 1), commands[i]);
        writer.end_nest(nest);
        // A station beside a P2P group in one combination makes the group an interface of its
        // own; the default radio offers the group types without one, so its group owner runs
        // on the station's interface, as on the device.
        bool p2p_combination = profile.p2p && (profile.p2p_device || profile.concurrent);
        // This condition and the next exclude each other, so a radio tells of one combination at
        // most. With neither radar nor a P2P combination it sends no such attribute.
        if (profile.radar && !p2p_combination) {
            // One access point, which may detect radar.
            size_t combinations = writer.begin_nest(NL80211_ATTR_INTERFACE_COMBINATIONS);
            size_t combination = writer.begin_nest(1);
            size_t limits = writer.begin_nest(NL80211_IFACE_COMB_LIMITS);
            put_limit(writer, 1, {NL80211_IFTYPE_AP});
            writer.end_nest(limits);
            writer.put_u32(NL80211_IFACE_COMB_MAXNUM, 1);
            writer.put_u32(NL80211_IFACE_COMB_NUM_CHANNELS, 1);
            // A mask with one bit per channel width: bits 0 and 1 give 3, so radar detection is
            // offered at 20 MHz only, with or without HT.
            writer.put_u32(NL80211_IFACE_COMB_RADAR_DETECT_WIDTHS, 1u << NL80211_CHAN_WIDTH_20_NOHT |
                                                                      1u << NL80211_CHAN_WIDTH_20);
            writer.end_nest(combination);
            writer.end_nest(combinations);
        }
        if (p2p_combination) {
            size_t combinations = writer.begin_nest(NL80211_ATTR_INTERFACE_COMBINATIONS);
            size_t combination = writer.begin_nest(1);
            size_t limits = writer.begin_nest(NL80211_IFACE_COMB_LIMITS);
            put_limit(writer, 1, {NL80211_IFTYPE_STATION});
            put_limit(writer, 2, {NL80211_IFTYPE_P2P_CLIENT, NL80211_IFTYPE_P2P_GO});
            // The third limit goes with the maximum of 3 below; without it the two limits allow 2
            // interfaces. Keep the two in step. With p2p_device but not concurrent, for instance,
            // 3 interfaces share 1 channel.
            if (profile.p2p_device) put_limit(writer, 3, {NL80211_IFTYPE_P2P_DEVICE});
            writer.end_nest(limits);
            writer.put_u32(NL80211_IFACE_COMB_MAXNUM, profile.p2p_device ? 3 : 2);
            // Concurrent: the station and the group on channels of their own.
            writer.put_u32(NL80211_IFACE_COMB_NUM_CHANNELS, profile.concurrent ? 2 : 1);
            // The access point combination above is not sent in this case, so radar detection has
            // to be told here, with the same widths.
            if (profile.radar)
                writer.put_u32(NL80211_IFACE_COMB_RADAR_DETECT_WIDTHS,
                               1u << NL80211_CHAN_WIDTH_20_NOHT | 1u << NL80211_CHAN_WIDTH_20);
            writer.end_nest(combination);
            writer.end_nest(combinations);
        }
        break;
    }
    // The feature bits are gathered first and sent as one 32-bit attribute; a bit set after that
    // put_u32 would be lost.
    case Part::Features: {
        uint32_t features = NL80211_FEATURE_LOW_PRIORITY_SCAN | NL80211_FEATURE_SCAN_RANDOM_MAC_ADDR;
        // A device with its own AP SME also drops the stations it no longer hears.
        if (profile.ap_sme) features |= NL80211_FEATURE_INACTIVITY_TIMER;
        if (profile.sk_tx_status) features |= NL80211_FEATURE_SK_TX_STATUS;
        if (profile.ibss) features |= NL80211_FEATURE_HT_IBSS;
        if (profile.rrm)
            features |= NL80211_FEATURE_DS_PARAM_SET_IE_IN_PROBES | NL80211_FEATURE_QUIET |
                        NL80211_FEATURE_TX_POWER_INSERTION;
        if (profile.wmm_ac) features |= NL80211_FEATURE_SUPPORTS_WMM_ADMISSION;
        writer.put_u32(NL80211_ATTR_FEATURE_FLAGS, features);
        const uint8_t ext_capa[8] = {0x04, 0, 0, 0, 0, 0, 0, 0x40};
        // The same bytes serve as values and as mask, so exactly the capabilities that are set are
        // declared as the device's own.
        writer.put(NL80211_ATTR_EXT_CAPA, ext_capa, sizeof ext_capa);
        writer.put(NL80211_ATTR_EXT_CAPA_MASK, ext_capa, sizeof ext_capa);
        if (profile.ap_sme) writer.put_flag(NL80211_ATTR_DEVICE_AP_SME);
        writer.put_u8(NL80211_ATTR_MAX_CSA_COUNTERS, 2);
        size_t wowlan = writer.begin_nest(NL80211_ATTR_WOWLAN_TRIGGERS_SUPPORTED);
        writer.put_flag(NL80211_WOWLAN_TRIG_ANY);
        writer.put_flag(NL80211_WOWLAN_TRIG_DISCONNECT);
        writer.put_flag(NL80211_WOWLAN_TRIG_MAGIC_PKT);
        writer.end_nest(wowlan);
        break;
    }
    }
}

// The split dump walks this list, so a new Part must be added here as well as to the enum, and
// also to the single message in wiphy_messages, which does not use the list.
constexpr Part PARTS[] = {Part::Basics, Part::Band2Channels, Part::Band2Rates,
                          Part::Band5,  Part::Modes,         Part::Features};

// Starts every wiphy message, since a reader joins the messages of a split dump by the wiphy
// index. The generation never changes, which tells a reader that the list of radios stayed the
// same during its dump.
void put_radio_header(NlWriter& writer, const FakeRadio& radio) {
    writer.put_u32(NL80211_ATTR_WIPHY, uint32_t(radio.index));
    writer.put_string(NL80211_ATTR_WIPHY_NAME, "phy" + std::to_string(radio.index));
    writer.put_u32(NL80211_ATTR_GENERATION, 1);
}

} // namespace

// Gives the check time in milliseconds: 5260 gives 1500, 5180 gives 0. A frequency outside the 5
// GHz table, such as 2412, also gives 0, so 0 does not prove that the channel exists.
int radar_cac_ms(int freq) {
    for (const Channel& channel : BAND_5GHZ)
        if (int(channel.freq) == freq) return channel.radar ? CAC_MS : 0;
    return 0;
}

// All 13 + 24 = 37 frequencies in MHz, 2 GHz first, with the radar and no-IR channels among them.
std::vector<int> fake_channel_freqs() {
    std::vector<int> freqs;
    for (const Channel& channel : BAND_2GHZ)
        freqs.push_back(int(channel.freq));
    for (const Channel& channel : BAND_5GHZ)
        freqs.push_back(int(channel.freq));
    return freqs;
}

// Appends to out without clearing it, so that get_wiphy can gather several radios in one list. A
// split description is six messages, otherwise one; each repeats the request's sequence number, by
// which the client matches replies.
void FakeKernel::wiphy_messages(const FakeRadio& radio, bool split, const NlMessage& request,
                                std::vector<Bytes>* out) {
    const bool dump = request.flags & NLM_F_DUMP;
    const uint16_t flags = dump ? NLM_F_MULTI : 0;
    if (split) {
        for (Part part : PARTS) {
            // A new writer for each part, as every part is a complete netlink message with its own
            // header.
            NlWriter writer(FAKE_NL80211_FAMILY, flags, request.seq, 0, NL80211_CMD_NEW_WIPHY);
            put_radio_header(writer, radio);
            put_part(writer, radio, part);
            out->push_back(writer.finish());
        }
        return;
    }
    // One message: one list of whole bands, and the rest.
    NlWriter writer(FAKE_NL80211_FAMILY, flags, request.seq, 0, NL80211_CMD_NEW_WIPHY);
    put_radio_header(writer, radio);
    put_part(writer, radio, Part::Basics);
    // The band parts of put_part are not used here: they would put three bands attributes into one
    // message, and a reader that keeps one attribute of each type would lose the others.
    size_t bands = writer.begin_nest(NL80211_ATTR_WIPHY_BANDS);
    size_t band = writer.begin_nest(NL80211_BAND_2GHZ);
    put_ht(writer);
    put_channels(writer, BAND_2GHZ);
    put_rates(writer, RATES_2GHZ);
    writer.end_nest(band);
    band = writer.begin_nest(NL80211_BAND_5GHZ);
    put_ht(writer);
    put_channels(writer, BAND_5GHZ);
    put_rates(writer, RATES_5GHZ);
    writer.end_nest(band);
    writer.end_nest(bands);
    put_part(writer, radio, Part::Modes);
    put_part(writer, radio, Part::Features);
    out->push_back(writer.finish());
}

// One radio that cannot be split withdraws the feature for all: profiles of true and false answer
// 0. With no radios the answer is that splitting is supported.
int FakeKernel::get_protocol_features(const KernelRequest& request) {
    // Split dumps are the kernel's, so every radio must take them.
    bool split = true;
    for (const auto& [index, radio] : m_radios)
        split = split && radio.profile.split;
    NlWriter reply = reply_message(request, NL80211_CMD_GET_PROTOCOL_FEATURES);
    reply.put_u32(NL80211_ATTR_PROTOCOL_FEATURES, split ? NL80211_PROTOCOL_FEATURE_SPLIT_WIPHY_DUMP : 0);
    request.replies->push_back(reply.finish());
    return 0;
}

int FakeKernel::get_wiphy(const KernelRequest& request) {
    const NlMessage& message = request.message;
    const bool dump = message.flags & NLM_F_DUMP;
    // Splitting takes both sides: a client that does not ask for it gets one message per radio,
    // even from a radio that could split.
    const bool wants_split = dump && message.attrs.has(NL80211_ATTR_SPLIT_WIPHY_DUMP);
    // A single request must name its radio. A dump need not: without one it tells of every radio,
    // with one it is narrowed to that radio.
    if (!dump && !request.radio) return -EINVAL;
    for (auto& [index, radio] : m_radios) {
        // Compares addresses, so request.radio has to point at the element in m_radios; a copy of
        // the radio would match nothing.
        if (request.radio && request.radio != &radio) continue;
        wiphy_messages(radio, wants_split && radio.profile.split, message, request.replies);
    }
    return 0;
}

// Only the country code varies. The rules are the same for every country, and their flags stay 0:
// radar and no-IR are told per channel in the wiphy description instead.
int FakeKernel::get_reg(const KernelRequest& request) {
    NlWriter reply = reply_message(request, NL80211_CMD_GET_REG);
    reply.put_string(NL80211_ATTR_REG_ALPHA2, m_alpha2);
    reply.put_u8(NL80211_ATTR_DFS_REGION, 0);
    size_t rules = reply.begin_nest(NL80211_ATTR_REG_RULES);
    // Numbers the rules from 0 to 4 in table order.
    uint16_t index = 0;
    for (const Rule& rule : RULES) {
        size_t entry = reply.begin_nest(index++);
        reply.put_u32(NL80211_ATTR_REG_RULE_FLAGS, 0);
        reply.put_u32(NL80211_ATTR_FREQ_RANGE_START, rule.start);
        reply.put_u32(NL80211_ATTR_FREQ_RANGE_END, rule.end);
        reply.put_u32(NL80211_ATTR_FREQ_RANGE_MAX_BW, rule.max_bw);
        reply.put_u32(NL80211_ATTR_POWER_RULE_MAX_ANT_GAIN, 0);
        reply.put_u32(NL80211_ATTR_POWER_RULE_MAX_EIRP, rule.eirp);
        reply.end_nest(entry);
    }
    reply.end_nest(rules);
    request.replies->push_back(reply.finish());
    return 0;
}

// Checks the length alone, so any two characters are taken as a country. A refused request leaves
// the old code in place and sends no event. Channels and rules do not follow the country.
int FakeKernel::req_set_reg(const KernelRequest& request) {
    const std::string alpha2 = request.message.attrs.get(NL80211_ATTR_REG_ALPHA2).string();
    if (alpha2.size() != 2) return -EINVAL;
    m_alpha2 = alpha2;
    // Sent after the new code is stored, so a listener that answers the event with a get_reg
    // request reads the new country. It is sent even when the code is unchanged.
    NlWriter event = event_message(NL80211_CMD_REG_CHANGE);
    event.put_u8(NL80211_ATTR_REG_INITIATOR, NL80211_REGDOM_SET_BY_USER);
    event.put_u8(NL80211_ATTR_REG_TYPE, NL80211_REGDOM_TYPE_COUNTRY);
    event.put_string(NL80211_ATTR_REG_ALPHA2, alpha2);
    send_event(nullptr, FAKE_GROUP_REGULATORY, event);
    return 0;
}

} // namespace air
