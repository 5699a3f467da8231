// wpa-probe station: one WPA key machine on the event loop, on a packet socket for EAPOL on
// an interface, its hook calls printed one per line.
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/wpa/eapol_key.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs one WPA key machine as a station: EAPOL frames come and go over a packet socket, and the
// keys and states the machine reports are printed. probe_station parses the options, opens the
// socket, gets the PMK, configures the machine and stays in the event loop, where on_frame feeds
// it. The machine calls back through printing_hooks. The hooks and on_frame share one Station by
// pointer, so it must outlive the machine and the loop.
struct Station {
    int sock = -1;
    int ifindex = 0;
    uint8_t own_addr[6] = {};
    uint8_t bssid[6] = {};
    // The set_state hook writes this field and get_state reads it back, so the machine finds here
    // what it last reported.
    WpaState state = WpaState::Associated;
    std::vector<uint8_t> ap_ie;
    WpaKeyMachine* sm = nullptr;
};

std::string hex_of(const uint8_t* bytes, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, n);
    text.resize(2 * n);
    return text;
}

Station* of(void* ctx) {
    return static_cast<Station*>(ctx);
}

void print_event(SuppIface*, int level, EventKind, const char* text, size_t length) {
    printf("event %d %.*s\n", level, int(length), text);
}

// Without --ap-ie there is no element and the result is -1. The first byte is the element ID, so
// the empty check has to come before it is read; an ID other than RSN is handed over as a WPA
// element.
int store_ap_ie(Station* station) {
    if (station->ap_ie.empty()) return -1;
    const std::vector<uint8_t>& element = station->ap_ie;
    if (element[0] == WLAN_EID_RSN)
        return wpa_keysm_set_ap_rsn_ie(station->sm, element.data(), element.size());
    return wpa_keysm_set_ap_wpa_ie(station->sm, element.data(), element.size());
}

WpaKeyMachineHooks* printing_hooks(Station* station) {
    auto* hooks = new WpaKeyMachineHooks;
    hooks->ctx = station;
    hooks->set_state = [](void* ctx, WpaState state) {
        of(ctx)->state = state;
        printf("state %d\n", int(state));
    };
    hooks->get_state = [](void* ctx) { return of(ctx)->state; };
    hooks->deauthenticate = [](void*, uint16_t reason) { printf("deauth %u\n", reason); };
    // Keys are only printed, not put into the interface; 0 tells the machine that the installation
    // worked. A null address prints as "none".
    hooks->install_key = [](void*, KeyAlg alg, const uint8_t* address, int index, int set_tx,
                            const uint8_t* seq, size_t seq_length, const uint8_t* key,
                            size_t key_length) {
        char addr[18] = "none";
        if (address) snprintf(addr, sizeof(addr), MAC_FMT, MAC_ARGS(address));
        printf("install alg=%d addr=%s idx=%d tx=%d seq=%s key=%s\n", int(alg), addr, index, set_tx,
               hex_of(seq, seq_length).c_str(), hex_of(key, key_length).c_str());
        return 0;
    };
    hooks->get_network = [](void* ctx) -> void* { return ctx; };
    hooks->get_bssid = [](void* ctx, uint8_t* bssid) {
        memcpy(bssid, of(ctx)->bssid, 6);
        return 0;
    };
    hooks->ether_send = [](void* ctx, const uint8_t* destination, uint16_t ethertype,
                           const uint8_t* frame, size_t length) {
        // On a SOCK_DGRAM packet socket the kernel builds the link header from this address, so
        // the frame itself starts at the EAPOL header.
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ethertype);
        to.sll_ifindex = of(ctx)->ifindex;
        to.sll_halen = 6;
        memcpy(to.sll_addr, destination, 6);
        return int(
            sendto(of(ctx)->sock, frame, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    };
    hooks->get_beacon_ie = [](void* ctx) { return store_ap_ie(of(ctx)); };
    hooks->cancel_auth_timeout = [](void*) {};
    // Lays out a 4-byte EAPOL header (version, type, big-endian body length) with the body behind
    // it: a 95-byte body gives a 99-byte frame with 00 5f as its length field. Without a body that
    // space stays zeroed, to be filled through body_position. The buffer comes from calloc and has
    // to be released with free.
    hooks->alloc_eapol = [](void*, uint8_t type, const void* body, uint16_t body_length,
                            size_t* frame_length, void** body_position) -> uint8_t* {
        auto* frame = static_cast<uint8_t*>(calloc(1, 4 + size_t(body_length)));
        if (!frame) return nullptr;
        frame[0] = 1; // EAPOL version
        frame[1] = type;
        put_be16(frame + 2, body_length);
        if (body) memcpy(frame + 4, body, body_length);
        *frame_length = 4 + size_t(body_length);
        if (body_position) *body_position = frame + 4;
        return frame;
    };
    return hooks;
}

void on_frame(int sock, void* context, void*) {
    auto* station = static_cast<Station*>(context);
    uint8_t frame[2048];
    sockaddr_ll from{};
    socklen_t from_length = sizeof(from);
    ssize_t length =
        recvfrom(sock, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    // Drops read errors, empty frames and senders without a 6-byte address, since the machine is
    // given that address as the source.
    if (length <= 0 || from.sll_halen != 6) return;
    wpa_keysm_rx_eapol_key(station->sm, from.sll_addr, frame, size_t(length));
}

// Only asks the loop to end, so that probe_station goes on to its cleanup after eloop_main.
void stop(int, void*) {
    eloop_request_stop();
}

// On failure an opened socket stays in station->sock, and probe_station closes it in its common
// cleanup.
int open_socket(Station* station, const char* ifname) {
    station->sock = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_EAPOL_TYPE));
    if (station->sock < 0) return -1;
    ifreq request{};
    if (strlen(ifname) >= sizeof(request.ifr_name)) return -1;
    strcpy(request.ifr_name, ifname);
    if (ioctl(station->sock, SIOCGIFINDEX, &request) < 0) return -1;
    // Both ioctl answers share a union in ifreq, so the index has to be copied out before the
    // hardware address is asked for. The name lies outside that union and serves both calls.
    station->ifindex = request.ifr_ifindex;
    if (ioctl(station->sock, SIOCGIFHWADDR, &request) < 0) return -1;
    memcpy(station->own_addr, request.ifr_hwaddr.sa_data, 6);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_EAPOL_TYPE);
    local.sll_ifindex = station->ifindex;
    return bind(station->sock, reinterpret_cast<sockaddr*>(&local), sizeof(local));
}

struct Options {
    const char* ifname = nullptr;
    uint8_t bssid[6] = {};
    bool have_bssid = false;
    std::string ssid;
    const char* passphrase = nullptr;
    std::vector<uint8_t> psk;
    WpaProtoSet proto = WpaProto::Rsn;
    WpaCipherSet pairwise = WpaCipher::Ccmp;
    WpaCipherSet group = WpaCipher::Ccmp;
    std::vector<uint8_t> ap_ie;
};

// Refuses an empty text as well as an odd number of digits, so success means at least one byte.
bool parse_hex(const char* text, std::vector<uint8_t>* out) {
    size_t length = strlen(text);
    if (length == 0 || length % 2) return false;
    out->resize(length / 2);
    return hex_parse_bytes(text, out->data(), out->size()) == 0;
}

bool parse_cipher(const char* text, WpaCipherSet* out) {
    if (!strcmp(text, "CCMP"))
        *out = WpaCipher::Ccmp;
    else if (!strcmp(text, "TKIP"))
        *out = WpaCipher::Tkip;
    else
        return false;
    return true;
}

// Reads pairs of name and value after the interface name, so a trailing name without a value is
// refused. A --proto value other than RSN or WPA matches neither of its branches and ends in the
// final else.
bool parse_options(int argc, char** argv, Options* options) {
    if (argc < 1) return false;
    options->ifname = argv[0];
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        const char *name = argv[i], *value = argv[i + 1];
        bool ok = true;
        if (!strcmp(name, "--bssid"))
            ok = options->have_bssid =
                strlen(value) == 17 && mac_addr_parse(value, options->bssid) == 0;
        else if (!strcmp(name, "--ssid"))
            options->ssid = value;
        else if (!strcmp(name, "--passphrase"))
            options->passphrase = value;
        else if (!strcmp(name, "--psk"))
            ok = parse_hex(value, &options->psk) && options->psk.size() == 32;
        else if (!strcmp(name, "--proto") && !strcmp(value, "RSN"))
            options->proto = WpaProto::Rsn;
        else if (!strcmp(name, "--proto") && !strcmp(value, "WPA"))
            options->proto = WpaProto::Wpa;
        else if (!strcmp(name, "--pairwise"))
            ok = parse_cipher(value, &options->pairwise);
        else if (!strcmp(name, "--group"))
            ok = parse_cipher(value, &options->group);
        else if (!strcmp(name, "--ap-ie"))
            ok = parse_hex(value, &options->ap_ie);
        else
            ok = false;
        if (!ok) return false;
    }
    const size_t passphrase_length = options->passphrase ? strlen(options->passphrase) : 0;
    // The inequality is an exclusive or: exactly one of pass phrase and PSK must be given. With
    // both it compares true with true, with neither false with false, and either way the options
    // are refused. The 32-byte SSID and the 8 to 63 characters are the WPA limits.
    return options->have_bssid && !options->ssid.empty() && options->ssid.size() <= 32 &&
           (options->passphrase != nullptr) != !options->psk.empty() &&
           (!options->passphrase || (passphrase_length >= 8 && passphrase_length <= 63));
}

} // namespace

int probe_station(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        fprintf(stderr, "usage: wpa-probe station IFNAME --bssid MAC --ssid TEXT "
                        "(--passphrase TEXT | --psk HEX) [--proto RSN|WPA] [--pairwise CCMP|TKIP] "
                        "[--group CCMP|TKIP] [--ap-ie HEX]\n");
        return 2;
    }
    // Line buffering lets a reader on a pipe see each hook call when it happens.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    crypt_lib_start();
    eloop_setup();
    entropy_init(nullptr);
    event_msg_set_sink(print_event);

    Station station;
    memcpy(station.bssid, options.bssid, 6);
    station.ap_ie = options.ap_ie;
    int status = 0;
    if (open_socket(&station, options.ifname) < 0) {
        perror("wpa-probe station: packet socket");
        status = 1;
    }
    // A given PSK is the PMK itself. Otherwise it is derived the WPA-Personal way: PBKDF2 with
    // SHA-1, the SSID as salt, 4096 rounds and 32 bytes of output.
    std::vector<uint8_t> pmk = options.psk;
    if (status == 0 && pmk.empty()) {
        pmk.resize(32);
        if (crypt_pbkdf2_sha1(options.passphrase,
                              reinterpret_cast<const uint8_t*>(options.ssid.data()),
                              options.ssid.size(), 4096, pmk.data(), pmk.size()) < 0)
            status = 1;
    }
    if (status == 0) station.sm = wpa_keysm_create(printing_hooks(&station));
    if (station.sm) {
        WpaKeyMachine* sm = station.sm;
        wpa_keysm_set_own_addr(sm, station.own_addr);
        wpa_keysm_set_ifnames(sm, options.ifname, nullptr);
        wpa_keysm_set_param(sm, WpaParam::Proto, options.proto.word());
        wpa_keysm_set_param(sm, WpaParam::Pairwise, options.pairwise.word());
        wpa_keysm_set_param(sm, WpaParam::Group, options.group.word());
        wpa_keysm_set_param(sm, WpaParam::KeyMgmt, unsigned(WpaKeyMgmt::Psk));
        wpa_keysm_set_param(sm, WpaParam::RsnEnabled, options.proto.has(WpaProto::Rsn));
        WpaKeyNetConfig net;
        memcpy(net.ssid, options.ssid.data(), options.ssid.size());
        net.ssid_length = options.ssid.size();
        net.network = &station;
        wpa_keysm_set_net_config(sm, &net);
        uint8_t element[64];
        size_t length = sizeof(element);
        // A failure here does not cut the setup short; it sets status, which keeps the event loop
        // from starting.
        if (wpa_keysm_make_own_ie(sm, element, &length) < 0) status = 1;
        wpa_keysm_set_pmk(sm, pmk.data(), pmk.size(), nullptr, nullptr);
        // The result is ignored, as --ap-ie is optional; the get_beacon_ie hook offers the same
        // element again on request.
        store_ap_ie(&station);
        // Comes last, when the addresses, parameters, PMK and any access point element have been
        // handed over.
        wpa_keysm_on_assoc(sm, station.bssid);
    } else {
        status = 1;
    }
    if (status == 0 && (eloop_add_read_sock(station.sock, on_frame, &station, nullptr) < 0 ||
                        eloop_add_stop_signals(stop, nullptr) < 0))
        status = 1;
    if (status == 0) eloop_main();

    os_wipe(pmk.data(), pmk.size());
    // The machine goes first, while the socket, the event loop and the Station behind its hooks
    // still exist.
    wpa_keysm_destroy(station.sm);
    if (station.sock >= 0) {
        eloop_drop_read_sock(station.sock);
        close(station.sock);
    }
    entropy_shutdown();
    event_msg_set_sink(nullptr);
    eloop_teardown();
    return status;
}
