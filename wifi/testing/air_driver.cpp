/*
 * Runs a driver back-end over one connected datagram socket per interface, on which answers and
 * unsolicited event lines arrive mixed. air_open binds and connects the socket, registers the
 * radio and only then hands the socket to the event loop. air_request sends a line and reads until
 * something that is not an event comes back, putting event lines aside in radio->pending. Those
 * lines reach their handlers from a zero-delay timeout or at the next air_receive, so air_request
 * itself runs no handler. The handlers come from the faces' tables, and operations get their
 * AirRadio back through the priv pointer.
 */
#include "wifi/testing/air_driver.h"

#include "wifi/testing/air_driver_internal.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/testing/event_wait.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <net/if.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int HOME_FREQ = 2412;
// simair answers at once; on a loaded machine that can take many seconds.
constexpr int ANSWER_WAIT_MS = int(wifi_test::EVENT_WAIT_SECONDS) * 1000;
constexpr size_t DATAGRAM_MAX = 65536;
constexpr int MAX_SCAN_SSIDS = 4;
constexpr uint16_t HT_CAPAB = 0x016e; // 20/40 MHz, SM power save off, short GI, RX STBC

// In effect until a "capa=" parameter replaces the whole set; OffchannelTx is not among them, so
// Action frames go out as "tx" by default.
const BitSet<DriverFlag> DEFAULT_FLAGS = DriverFlag::Sme | DriverFlag::SaneErrorCodes;

// The faces' event lines; the first word of a line picks its handler.
const AirEventWord* const EVENT_FACES[] = {air_scan_events, air_assoc_events,
                                            air_offchan_events};

// "rx" lines: frames the radio heard; the off-channel face takes the Action frames.
bool is_rx(const std::string& line) {
    return line.rfind("rx ", 0) == 0;
}

// Compares the whole first word, so "auth-timeout ..." does not match "auth". A line without a
// space is taken whole, because substr accepts npos as its count.
const AirEventWord* event_word(const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    for (const AirEventWord* face : EVENT_FACES)
        for (const AirEventWord* entry = face; entry->word; ++entry)
            if (word == entry->word) return entry;
    return nullptr;
}

// Decides whether a datagram ends a request: "OK" has no table entry and is an answer, while
// "deauth ..." is an event even when it comes first.
bool is_event(const std::string& line) {
    return is_rx(line) || event_word(line) != nullptr;
}

// A line whose first word is in no table is dropped silently.
void dispatch(AirRadio* radio, const std::string& line) {
    if (const AirEventWord* entry = event_word(line)) entry->handle(radio, line);
}

// Reports the lines kept while a request waited, oldest first.
void dispatch_pending(AirRadio* radio) {
    while (!radio->pending.empty()) {
        // The line is copied and removed before its handler runs, because the handler may make a
        // request that appends to pending. The loop tests the queue again each time, so such new
        // lines go out in the same pass.
        std::string line = radio->pending.front();
        radio->pending.pop_front();
        dispatch(radio, line);
    }
}

void pending_timeout(void* context, void*) {
    dispatch_pending(static_cast<AirRadio*>(context));
}

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The interface's hardware address: 0, or -1 when it cannot be read.
int interface_mac(const std::string& ifname, uint8_t* mac) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    // The name must be shorter than the field: the zeroed request then still ends it with a NUL
    // after the copy.
    if (!fd || ifname.size() >= sizeof request.ifr_name) return -1;
    memcpy(request.ifr_name, ifname.data(), ifname.size());
    if (ioctl(fd.get(), SIOCGIFHWADDR, &request) < 0) return -1;
    memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    return 0;
}

// What the air sends on its own: events, and frames the radio heard.
void air_receive(int fd, void* context, void*) {
    // Static to keep 64 KiB off the stack. air_request has a buffer of its own, so requests made
    // by the handlers in dispatch_pending do not overwrite the datagram received here.
    static char datagram[DATAGRAM_MAX];
    auto* radio = static_cast<AirRadio*>(context);
    // A request made by another handler may already have read the datagram that woke the loop;
    // without MSG_DONTWAIT this would then block.
    ssize_t length = recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
    // The kept lines were read before this datagram, so they are reported first.
    dispatch_pending(radio);
    if (length > 0) dispatch(radio, std::string(datagram, size_t(length)));
}

void air_close(void* priv) {
    auto* radio = static_cast<AirRadio*>(priv);
    // The timeouts hold a bare pointer to the radio, so they have to go before it is deleted.
    eloop_remove_timeouts(pending_timeout, radio, nullptr);
    air_offchan_close(radio);
    if (radio->fd >= 0) {
        // Taken off the loop before the close, so that the loop does not watch a closed or reused
        // descriptor.
        eloop_drop_read_sock(radio->fd);
        close(radio->fd);
        unlink(radio->socket_path.c_str());
    }
    delete radio;
}

void* air_open(void* ctx, const char* ifname) {
    auto* radio = new (std::nothrow) AirRadio();
    if (!radio) return nullptr;
    radio->ctx = ctx;
    radio->flags = DEFAULT_FLAGS;
    radio->ifname = ifname;
    std::string sim = board::root() + "/sim";
    radio->socket_path = sim + "/air-" + radio->ifname;
    sockaddr_un own = unix_address(radio->socket_path);
    sockaddr_un air = unix_address(sim + "/air");
    bool opened = sim.size() + 5 + radio->ifname.size() < sizeof own.sun_path &&
                  interface_mac(radio->ifname, radio->mac) == 0;
    // Kept apart from radio->mac, so that air_mac_addr_set can return to this address when it is
    // given none.
    memcpy(radio->assoc.perm_mac, radio->mac, 6);
    if (opened) {
        radio->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A socket file left behind by an earlier run would make bind fail with EADDRINUSE.
        unlink(radio->socket_path.c_str());
        opened = radio->fd >= 0 &&
                 bind(radio->fd, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0 &&
                 connect(radio->fd, reinterpret_cast<sockaddr*>(&air), sizeof air) == 0;
    }
    // air_request polls the socket itself, so registration works before the loop watches it.
    // Events read meanwhile wait in pending.
    opened = opened && air_register(radio) &&
             eloop_add_read_sock(radio->fd, air_receive, radio, nullptr) == 0;
    if (!opened) {
        if (radio->fd >= 0) {
            close(radio->fd);
            radio->fd = -1;
            unlink(radio->socket_path.c_str());
        }
        delete radio;
        return nullptr;
    }
    return radio;
}

// Applies the parameters from left to right; those before a refused one stay applied. A null text
// changes nothing and succeeds.
int air_apply_params(void* priv, const char* text) {
    auto* radio = static_cast<AirRadio*>(priv);
    if (!text) return 0;
    std::string params(text);
    size_t position = 0;
    while ((position = params.find_first_not_of(' ', position)) != std::string::npos) {
        size_t stop = params.find(' ', position);
        // For "capa=10 radio=a" the first stop is 7 and the next search skips the blank to 8. For
        // the last word stop is npos, and substr cuts the oversized count to what is left.
        std::string param = params.substr(position, stop - position);
        position = stop == std::string::npos ? params.size() : stop;
        if (param.rfind("capa=", 0) == 0) {
            char* end = nullptr;
            errno = 0;
            unsigned long long flags = strtoull(param.c_str() + 5, &end, 16);
            // Refuses an empty number, trailing characters and a value too big for 64 bits.
            if (end == param.c_str() + 5 || *end || errno) return -1;
            radio->flags = BitSet<DriverFlag>::from_word(flags);
        } else if (param.rfind("radio=", 0) == 0 && param.size() - 6 <= AIR_RADIO_NAME_MAX) {
            // Fits with its terminator, since the test above admits at most 15 characters; longer
            // names are refused, not cut.
            os_strcpy_bounded(radio->radio_name, param.c_str() + 6, sizeof radio->radio_name);
        } else {
            return -1;
        }
    }
    return 0;
}

const char* air_radio_name(void* priv) {
    return static_cast<AirRadio*>(priv)->radio_name;
}

// Points into the record, so it is valid until air_close and shows the new address after
// air_mac_addr_set.
const uint8_t* air_mac(void* priv) {
    return static_cast<AirRadio*>(priv)->mac;
}

int air_capabilities(void* priv, DriverCapa* capa) {
    *capa = DriverCapa{};
    capa->flags = static_cast<AirRadio*>(priv)->flags;
    capa->key_mgmt = BitSet<DriverKeyMgmt>::from_word(0xF);
    capa->enc = DriverEnc::Wep40 | DriverEnc::Wep104 | DriverEnc::Tkip | DriverEnc::Ccmp;
    capa->auth = DriverAuth::Open | DriverAuth::Shared;
    capa->max_scan_ssids = MAX_SCAN_SSIDS;
    capa->sched_scan_supported = 0;
    capa->capability_bits = CAPA_MAC_ADDR_RAND_SCAN;
    // Has to follow the assignment of capability_bits, because it adds its own bit to them.
    air_offchan_capabilities(capa);
    return 0;
}

// Fills one mode's channels (from a zero-terminated frequency list) and rates.
bool fill_mode(HwMode* mode, HwModeType type, const int* freqs, const int32_t* rates,
               int num_rates) {
    int count = 0;
    while (freqs[count])
        ++count;
    mode->mode = type;
    mode->channels = static_cast<HwChannel*>(calloc(size_t(count), sizeof(HwChannel)));
    mode->rates = static_cast<int32_t*>(calloc(size_t(num_rates), sizeof(int32_t)));
    // Whichever array was allocated stays in the mode for air_hw_modes to free.
    if (!mode->channels || !mode->rates) return false;
    mode->num_channels = count;
    for (int i = 0; i < count; ++i) {
        // Channel numbers count 5 MHz steps from the band's base: (2412 - 2407) / 5 = 1 and (5180
        // - 5000) / 5 = 36.
        int base = freqs[i] < 3000 ? 2407 : 5000;
        mode->channels[i].chan = uint16_t((freqs[i] - base) / 5);
        mode->channels[i].freq = freqs[i];
        mode->channels[i].max_tx_power = 20;
    }
    mode->num_rates = num_rates;
    memcpy(mode->rates, rates, size_t(num_rates) * sizeof(int32_t));
    mode->ht_capab = HT_CAPAB;
    // One spatial stream: HT MCS 0 to 7.
    mode->mcs_set[0] = 0xff;
    // All ones in the receive map (bytes 0-1) and the transmit map (bytes 4-5) mark VHT as not
    // supported for each of the eight stream counts.
    mode->vht_mcs_set[0] = mode->vht_mcs_set[1] = 0xff;
    mode->vht_mcs_set[4] = mode->vht_mcs_set[5] = 0xff;
    mode->flags = HW_MODE_HT_INFO_KNOWN | HW_MODE_VHT_INFO_KNOWN;
    return true;
}

HwMode* air_hw_modes(void*, uint16_t* num_modes, uint16_t* flags) {
    // Rates are in units of 100 kbit/s: 10 is 1 Mbit/s, 55 is 5.5 and 540 is 54.
    static const int32_t G_RATES[] = {10, 20, 55, 110, 60, 90, 120, 180, 240, 360, 480, 540};
    static const int32_t A_RATES[] = {60, 90, 120, 180, 240, 360, 480, 540};
    // Zeroed memory matters here: when the first fill_mode fails, the second mode's pointers are
    // still null and the loop below can free both modes alike.
    auto* modes = static_cast<HwMode*>(calloc(2, sizeof(HwMode)));
    if (!modes) return nullptr;
    *num_modes = 2;
    *flags = 0;
    bool filled = fill_mode(&modes[0], HwModeType::Ieee80211g, AIR_CHANNELS_G, G_RATES,
                            int(std::size(G_RATES))) &&
                  fill_mode(&modes[1], HwModeType::Ieee80211a, AIR_CHANNELS_A, A_RATES,
                            int(std::size(A_RATES)));
    if (!filled) {
        for (int i = 0; i < 2; ++i) {
            free(modes[i].channels);
            free(modes[i].rates);
        }
        free(modes);
        *num_modes = 0;
        return nullptr;
    }
    return modes;
}

} // namespace

// The closing 0 ends the list; fill_mode counts up to it and does not take it as a channel.
const int AIR_CHANNELS_G[] = {2412, 2417, 2422, 2427, 2432, 2437, 2442,
                              2447, 2452, 2457, 2462, 2467, 2472, 0};
const int AIR_CHANNELS_A[] = {5180, 5200, 5220, 5240, 0};

// Blocks the caller. Nothing in the text ties an answer to its request: the first datagram that is
// not an event is taken as the answer.
bool air_request(AirRadio* radio, const std::string& text, std::string* answer) {
    static char datagram[DATAGRAM_MAX];
    if (send(radio->fd, text.data(), text.size(), 0) < 0) return false;
    for (;;) {
        pollfd ready{radio->fd, POLLIN, 0};
        // The wait starts anew for each datagram, so a stream of events can make the whole request
        // last longer than ANSWER_WAIT_MS.
        if (poll(&ready, 1, ANSWER_WAIT_MS) <= 0) return false;
        ssize_t length = recv(radio->fd, datagram, sizeof datagram, 0);
        if (length < 0) return false;
        std::string line(datagram, size_t(length));
        if (!is_event(line)) {
            *answer = line;
            break;
        }
        // Frames heard are dropped but Action frames; events are reported once the request
        // is done.
        if (!is_rx(line) || air_rx_is_action(line)) radio->pending.push_back(line);
    }
    if (!radio->pending.empty()) {
        // Removing first leaves one timeout queued however many requests run in a row; one is
        // enough, since it empties the whole queue.
        eloop_remove_timeouts(pending_timeout, radio, nullptr);
        eloop_add_timeout(0, 0, pending_timeout, radio, nullptr);
    }
    return true;
}

std::string air_hex(const uint8_t* bytes, size_t length) {
    // One byte more than the digits for the terminator, cut off again below: the bytes 0a ff need
    // 5 and give "0aff".
    std::string text(length * 2 + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, length);
    text.resize(length * 2);
    return text;
}

std::string air_mac_text(const uint8_t* mac) {
    char text[18];
    snprintf(text, sizeof text, MAC_FMT, MAC_ARGS(mac));
    return text;
}

void air_report(AirRadio* radio, DriverEvent event, DriverEventData* data) {
    if (radio->ctx) supp_driver_event(radio->ctx, event, data);
}

// "listen" is sent only when the air took "radio". Used at opening and again after a change of
// address.
bool air_register(AirRadio* radio) {
    return air_command(radio, "radio " + radio->ifname + " " + air_mac_text(radio->mac) + " " +
                                  std::to_string(HOME_FREQ)) &&
           air_command(radio, "listen " + radio->ifname);
}

// A refusal, a failed send and a missing answer all give false, so callers cannot tell them apart.
bool air_command(AirRadio* radio, const std::string& text) {
    std::string answer;
    return air_request(radio, text, &answer) && answer == "OK";
}

// The priv that these functions receive is the AirRadio air_open returned. Operations not named
// here stay null in the table.
const DriverOps air_driver_ops = {
    .name = "air",
    .description = "Simulated air (test radio)",
    .query_bssid = air_query_bssid,
    .query_ssid = air_query_ssid,
    .install_key = air_install_key,
    .iface_open = air_open,
    .iface_close = air_close,
    .apply_params = air_apply_params,
    .send_deauth = air_send_deauth,
    .start_association = air_start_association,
    .query_capabilities = air_capabilities,
    .query_mac_addr = air_mac,
    .query_hw_modes = air_hw_modes,
    .scan_results_fetch = air_scan_results_fetch,
    .scan_start = air_scan_start,
    .auth_send = air_auth_send,
    .action_frame_send = air_action_frame_send,
    .action_wait_cancel = air_action_wait_cancel,
    .remain_on_channel_start = air_remain_on_channel_start,
    .remain_on_channel_cancel = air_remain_on_channel_cancel,
    .signal_threshold_watch = air_signal_threshold_watch,
    .radio_name_get = air_radio_name,
    .signal_query = air_signal_query,
    .tx_ts_add = air_tx_ts_add,
    .tx_ts_del = air_tx_ts_del,
    .mac_addr_set = air_mac_addr_set,
    .scan_abort = air_scan_abort,
};
