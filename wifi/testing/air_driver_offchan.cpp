// The test radio's off-channel face: Action frames sent on the current channel ("tx") or,
// with OFFCHANNEL_TX, on another one ("offchan"), their transmit status, remain-on-channel
// periods ("roc", "roc-cancel") with their events, the Action frames the radio hears, and
// traffic streams (which the air does not model).
#include "wifi/testing/air_driver_internal.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Frame control (2), duration (2), three addresses (6 each) and sequence control (2) make 24
// bytes.
constexpr size_t MGMT_HEADER = 24;
constexpr uint16_t TYPE_MGMT = 0;
constexpr uint16_t STYPE_ACTION = 13;
constexpr unsigned MAX_REMAIN_ON_CHAN_MS = 5000;
constexpr uint32_t RRM_FLAGS = 0x1 | 0x4 | 0x8;

// Reports the transmit status of the frames sent, from the event loop.
void report_tx_status(void* context, void*) {
    auto* radio = static_cast<AirRadio*>(context);
    while (!radio->offchan.tx_status.empty()) {
        // The pair is copied out, so the event's pointers stay valid after the pop. Popping before
        // the report lets a handler send another frame, which joins the queue and is reported by
        // this same loop.
        auto [frame, acked] = radio->offchan.tx_status.front();
        radio->offchan.tx_status.pop_front();
        DriverEventData data{};
        data.tx_status.type = TYPE_MGMT;
        data.tx_status.stype = STYPE_ACTION;
        // The receiver's address starts after frame control and duration, at byte 4.
        data.tx_status.dst = frame.data() + 4;
        data.tx_status.data = frame.data();
        data.tx_status.data_len = frame.size();
        data.tx_status.ack = acked ? 1 : 0;
        air_report(radio, DriverEvent::TX_STATUS, &data);
    }
}

void roc_line(AirRadio* radio, const std::string& line, bool started) {
    // The frequency is the second word: "roc-started 2437" gives 2437. Without a blank, npos + 1
    // wraps to 0 and the word itself parses as 0.
    unsigned freq = unsigned(strtoul(line.c_str() + line.find(' ') + 1, nullptr, 10));
    DriverEventData data{};
    data.remain_on_channel.freq = freq;
    // The length of the period last asked for, not one read from the line.
    data.remain_on_channel.duration = radio->offchan.roc_duration;
    air_report(radio, started ? DriverEvent::REMAIN_ON_CHANNEL
                              : DriverEvent::CANCEL_REMAIN_ON_CHANNEL,
               &data);
}

void roc_started(AirRadio* radio, const std::string& line) {
    roc_line(radio, line, true);
}

void roc_ended(AirRadio* radio, const std::string& line) {
    roc_line(radio, line, false);
}

// "rx FREQ DBM HEX": an Action frame addressed to the radio (or to all) becomes RX_MGMT.
void rx(AirRadio* radio, const std::string& line) {
    std::istringstream words(line);
    std::string word, hex;
    int freq = 0, dbm = 0;
    // An odd number of digits cannot be whole bytes, so the line is dropped.
    if (!(words >> word >> freq >> dbm >> hex) || hex.size() % 2) return;
    std::vector<uint8_t> frame(hex.size() / 2);
    if (hex_parse_bytes(hex.c_str(), frame.data(), frame.size()) != 0) return;
    // For a first byte of 0xd0, (0xd0 >> 2) & 3 is 0 (management) and 0xd0 >> 4 is 13 (Action). A
    // frame of just the header is dropped: at least one byte of body is needed.
    if (frame.size() <= MGMT_HEADER || ((frame[0] >> 2) & 3) != TYPE_MGMT ||
        ((frame[0] >> 4) & 0xf) != STYPE_ACTION)
        return;
    static const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // radio->mac is the current address, so after air_mac_addr_set frames to the old one are
    // dropped.
    if (memcmp(frame.data() + 4, radio->mac, 6) != 0 && memcmp(frame.data() + 4, BROADCAST, 6))
        return;
    DriverEventData data{};
    data.rx_mgmt.frame = frame.data();
    data.rx_mgmt.frame_len = frame.size();
    data.rx_mgmt.freq = freq;
    data.rx_mgmt.ssi_signal = dbm;
    air_report(radio, DriverEvent::RX_MGMT, &data);
}

} // namespace

const AirEventWord air_offchan_events[] = {
    {"roc-started", roc_started},
    {"roc-ended", roc_ended},
    {"rx", rx},
    {nullptr, nullptr},
};

bool air_rx_is_action(const std::string& line) {
    // "rx FREQ DBM HEX": the frame control's first byte is 0xd0 for an Action frame.
    size_t hex = line.rfind(' ');
    // Looks only at the first two digits after the last blank, so "rx 2437 -40 d000..." passes.
    // The text is compared, so the digits must be lower case; rx checks the frame properly later.
    return line.rfind("rx ", 0) == 0 && hex != std::string::npos &&
           line.compare(hex + 1, 2, "d0") == 0;
}

int air_action_frame_send(void* priv, unsigned int freq, unsigned int wait, const uint8_t* dst,
                          const uint8_t* src, const uint8_t* bssid, const uint8_t* data,
                          size_t data_len, int) {
    auto* radio = static_cast<AirRadio*>(priv);
    std::vector<uint8_t> frame(MGMT_HEADER, 0);
    // 13 << 4 is 0xd0, the byte air_rx_is_action looks for. Duration and sequence control stay
    // zero.
    frame[0] = STYPE_ACTION << 4;
    memcpy(frame.data() + 4, dst, 6);
    memcpy(frame.data() + 10, src, 6);
    memcpy(frame.data() + 16, bssid, 6);
    frame.insert(frame.end(), data, data + data_len);
    std::string hex = air_hex(frame.data(), frame.size());
    // Without a frequency or the OffchannelTx flag, freq and wait are ignored and the frame goes
    // out on the current channel.
    std::string request = freq != 0 && radio->flags.has(DriverFlag::OffchannelTx)
                              ? "offchan " + radio->ifname + " " + std::to_string(freq) + " " +
                                    std::to_string(wait) + " " + hex
                              : "tx " + radio->ifname + " " + hex;
    std::string answer;
    // Both answers mean the frame was sent, so a missing acknowledgement is not an error here but
    // a status reported later.
    if (!air_request(radio, request, &answer) || (answer != "acked" && answer != "noack"))
        return -1;
    // Queued, not reported at once, so that the caller is out of this function before TX_STATUS
    // arrives.
    radio->offchan.tx_status.emplace_back(std::move(frame), answer == "acked");
    eloop_remove_timeouts(report_tx_status, radio, nullptr);
    eloop_add_timeout(0, 0, report_tx_status, radio, nullptr);
    return 0;
}

void air_action_wait_cancel(void* priv) {
    auto* radio = static_cast<AirRadio*>(priv);
    std::string answer;
    // The answer is read but ignored, as this operation returns nothing.
    air_request(radio, "roc-cancel " + radio->ifname, &answer);
}

int air_remain_on_channel_start(void* priv, unsigned int freq, unsigned int duration) {
    auto* radio = static_cast<AirRadio*>(priv);
    // Stored first, since the started and ended events both report it.
    radio->offchan.roc_duration = duration;
    return air_command(radio, "roc " + radio->ifname + " " + std::to_string(freq) + " " +
                                  std::to_string(duration))
               ? 0
               : -1;
}

int air_remain_on_channel_cancel(void* priv) {
    auto* radio = static_cast<AirRadio*>(priv);
    return air_command(radio, "roc-cancel " + radio->ifname) ? 0 : -1;
}

// Only counts the stream and succeeds; the arguments are not used.
int air_tx_ts_add(void* priv, uint8_t, const uint8_t*, uint8_t, uint16_t) {
    ++static_cast<AirRadio*>(priv)->offchan.streams;
    return 0;
}

int air_tx_ts_del(void* priv, uint8_t, const uint8_t*) {
    --static_cast<AirRadio*>(priv)->offchan.streams;
    return 0;
}

void air_offchan_capabilities(DriverCapa* capa) {
    capa->max_remain_on_chan = MAX_REMAIN_ON_CHAN_MS;
    capa->rrm_flags = BitSet<RrmFlag>::from_word(RRM_FLAGS);
    // Adds to the bits already set by air_capabilities, where the two fields above are
    // overwritten.
    capa->capability_bits |= CAPA_WMM_AC;
}

// The radio goes away: its reports with it.
void air_offchan_close(AirRadio* radio) {
    // A queued report holds a bare pointer to the radio, so air_close calls this before deleting
    // it. Statuses still waiting are never reported.
    eloop_remove_timeouts(report_tx_status, radio, nullptr);
}
