// eap-probe --preauth: a WPA key machine on the interface, as a station connected with RSN
// and 802.1X would have it, pre-authenticates with an access point over 0x88C7 and prints
// each PMKSA cache entry the run adds.
#include "wifi/tools/eap_probe/eap_probe.h"

#include "core/unique_fd.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/config/network_block.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Pre-authenticates with one access point without a real association. probe_run_preauth builds a
// key machine whose hooks report a completed connection, configures it for RSN with 802.1X, starts
// the pre-authentication and then stays in the event loop. New cache entries come back through the
// add_pmkid hook, which prints them, while on_input and stop end the loop. The EAP settings
// pointer doubles as the network identity throughout.
constexpr uint8_t EAPOL_VERSION = 1;

// Most hooks are stubs, as no association exists behind them: key installation and PMKID removal
// report success without doing anything, while the BSSID, beacon and ether_send hooks report
// failure.
WpaKeyMachineHooks* probe_hooks(EapPeerSettings* settings) {
    auto* hooks = new WpaKeyMachineHooks;
    hooks->ctx = settings;
    hooks->set_state = [](void*, WpaState) {};
    // Fixed at Completed, so the machine sees a connected station whatever set_state was given.
    hooks->get_state = [](void*) { return WpaState::Completed; };
    hooks->deauthenticate = [](void*, uint16_t reason) { printf("deauthenticate %u\n", reason); };
    hooks->install_key = [](void*, KeyAlg, const uint8_t*, int, int, const uint8_t*, size_t,
                            const uint8_t*, size_t) { return 0; };
    // Returns the settings pointer, the same value that probe_run_preauth sets as net.network and
    // passes to rsnpreauth_start. Change all three together.
    hooks->get_network = [](void* ctx) { return ctx; };
    hooks->get_bssid = [](void*, uint8_t*) { return -1; };
    hooks->ether_send = [](void*, const uint8_t*, uint16_t, const uint8_t*, size_t) { return -1; };
    hooks->get_beacon_ie = [](void*) { return -1; };
    hooks->cancel_auth_timeout = [](void*) {};
    hooks->alloc_eapol = [](void*, uint8_t type, const void* body, uint16_t body_length,
                            size_t* frame_length, void** body_position) -> uint8_t* {
        // Four header bytes precede the body, with its length stored high byte first: a body of
        // 300 bytes gives 0x01, 0x2c and a frame of 304. Without a body the space stays zeroed for
        // the caller to fill. The memory is from calloc, so it must be released with free, not
        // delete.
        auto* frame = static_cast<uint8_t*>(calloc(1, 4 + size_t(body_length)));
        if (!frame) return nullptr;
        frame[0] = EAPOL_VERSION;
        frame[1] = type;
        frame[2] = uint8_t(body_length >> 8);
        frame[3] = uint8_t(body_length);
        if (body) memcpy(frame + 4, body, body_length);
        *frame_length = 4 + size_t(body_length);
        if (body_position) *body_position = frame + 4;
        return frame;
    };
    hooks->add_pmkid = [](void*, const uint8_t* aa, const uint8_t* pmkid) {
        // 17 characters of address and 32 hex digits for the 16-byte PMKID, each with a
        // terminator.
        char address[18], hex[33];
        snprintf(address, sizeof(address), MAC_FMT, MAC_ARGS(aa));
        hex_to_text(hex, sizeof(hex), pmkid, 16);
        printf("pmksa %s %s\n", address, hex);
        return 0;
    };
    hooks->remove_pmkid = [](void*, const uint8_t*, const uint8_t*) { return 0; };
    return hooks;
}

void on_input(int sock, void*, void*) {
    static std::string input;
    char chunk[256];
    ssize_t n = read(sock, chunk, sizeof(chunk));
    // End of input only removes the descriptor. The loop goes on, so a run with closed standard
    // input lasts until a stop signal.
    if (n <= 0) {
        eloop_drop_read_sock(sock);
        return;
    }
    input.append(chunk, size_t(n));
    size_t end;
    while ((end = input.find('\n')) != std::string::npos) {
        // Compares just the first four characters, so "quit\r" also stops the loop; other lines
        // are discarded.
        if (input.compare(0, 4, "quit") == 0) eloop_request_stop();
        input.erase(0, end + 1);
    }
}

void stop(int, void*) {
    eloop_request_stop();
}

} // namespace

int probe_run_preauth(EapPeerSettings* settings, const ProbeConfig& config, const char* ifname,
                      const uint8_t* aa) {
    uint8_t own[6];
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock || iface_hwaddr_get(sock.get(), ifname, own) < 0) {
        fprintf(stderr, "eap-probe: no hardware address of %s\n", ifname);
        return 1;
    }
    WpaKeyMachine* machine = wpa_keysm_create(probe_hooks(settings));
    if (!machine) return 1;
    // The address, protocol, key management and network must all be in place before
    // rsnpreauth_start uses the machine.
    wpa_keysm_set_own_addr(machine, own);
    wpa_keysm_set_ifnames(machine, ifname, nullptr);
    wpa_keysm_set_param(machine, WpaParam::Proto, WpaProtoSet(WpaProto::Rsn).word());
    wpa_keysm_set_param(machine, WpaParam::KeyMgmt, WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021x).word());
    WpaKeyNetConfig net;
    net.network = settings;
    net.eap_settings = settings;
    net.eap_workaround = config.eap_workaround;
    wpa_keysm_set_net_config(machine, &net);
    // Becomes 1 only when the start fails. A 0 does not say that an entry was gained; the "pmksa"
    // lines do.
    int status = 0;
    int started = rsnpreauth_start(machine, aa, settings);
    if (started < 0) {
        fprintf(stderr, "eap-probe: pre-authentication cannot start (%d)\n", started);
        status = 1;
    } else if (eloop_add_read_sock(STDIN_FILENO, on_input, nullptr, nullptr) == 0 &&
               eloop_add_stop_signals(stop, nullptr) == 0) {
        eloop_main();
    }
    wpa_keysm_destroy(machine);
    return status;
}
