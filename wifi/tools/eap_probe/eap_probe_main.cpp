// eap-probe: one EAPOL supplicant with its EAP peer on a wired interface, for tests with
// independent peers.
//
//   eap-probe IFNAME [FIELD=VALUE ...]
//   eap-probe IFNAME --preauth AA [FIELD=VALUE ...]
//
// opens the wired back-end on IFNAME (the PAE group address joined, the interface up) and a
// packet socket for EAPOL, and authenticates the port against the authenticator on the link,
// sending to the back-end's BSSID (the PAE group address). FIELD=VALUE sets the network's EAP
// settings by their configuration names (identity, anonymous_identity, password, eap, phase1,
// phase2, new_password, otp, the certificate and key files and matching rules of the TLS-based
// methods and their "2" variants, pac_file, ocsp, openssl_ciphers, fragment_size), plus
// eapol_flags and eap_workaround; values go without quotes. File paths are the device's: with
// PRINTSRV_ROOT set they resolve under that board root (/etc/certs/..., /var/cert_pac).
// With --preauth a WPA key machine on IFNAME (RSN, 802.1X, connected) pre-authenticates with
// the access point AA over ethertype 0x88C7 instead, and prints "pmksa AA PMKID" for each new
// PMKSA cache entry. It prints one line each:
//   event LEVEL TEXT       a control-interface event (CTRL-EVENT-EAP-..., CTRL-REQ-...)
//   port 0|1               the port hook
//   result N               an authentication's result (0 failure, 1 success, 2 expected failure)
//   wep unicast=U idx=N key=HEX
//                          a dynamic WEP key of an RC4 EAPOL-Key frame
//   msk HEX                after a success: all the key material there is
//   cred ssid=HEX auth=0xNNNN encr=0xNNNN key_idx=N key=HEX
//                          a WPS credential (eap=WSC with a WPS identity; phase1 "pbc=1",
//                          "pin=..." as the network's)
// Standard input takes "password VALUE", "identity VALUE", "new_password VALUE", "otp VALUE"
// (answers to credential requests), "logoff", "reauth" and "quit"; SIGUSR1 prints the status
// and MIB texts. It runs until "quit", SIGTERM or SIGINT. Keys are printed: a test tool, never part
// of the daemon.
#include "wifi/tools/eap_probe/eap_probe.h"

#include "core/unique_fd.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/config/network_block.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint8_t EAPOL_VERSION = 1;

struct Probe {
    EapPeerSettings settings{};
    ProbeConfig config;
    EapolSuppMachine* sm = nullptr;
    WscContext* wps = nullptr;
    void* driver = nullptr;
    UniqueFd sock;
    int ifindex = 0;
    uint8_t destination[6] = {};
    std::string input; // an unfinished line of standard input
};

Probe* of(void* ctx) {
    return static_cast<Probe*>(ctx);
}

void print_event(SuppIface*, int level, EventKind, const char* text, size_t length) {
    printf("event %d %.*s\n", level, int(length), text);
}

int send_eapol(void* ctx, int type, const uint8_t* body, size_t length) {
    Probe* probe = of(ctx);
    std::string frame(4 + length, '\0');
    frame[0] = char(EAPOL_VERSION);
    frame[1] = char(type);
    frame[2] = char(length >> 8);
    frame[3] = char(length);
    if (length) memcpy(frame.data() + 4, body, length);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_PAE);
    to.sll_ifindex = probe->ifindex;
    to.sll_halen = 6;
    memcpy(to.sll_addr, probe->destination, 6);
    return int(sendto(probe->sock.get(), frame.data(), frame.size(), 0,
                      reinterpret_cast<sockaddr*>(&to), sizeof(to)));
}

void print_msk(Probe* probe) {
    uint8_t key[64];
    int result = eapolsupp_get_eap_key(probe->sm, key, sizeof(key));
    size_t length = sizeof(key);
    if (result > 0) {
        length = size_t(result);
        result = eapolsupp_get_eap_key(probe->sm, key, length);
    }
    if (result == 0) printf("msk %s\n", probe_hex(key, length).c_str());
    os_wipe(key, sizeof(key));
}

const char* request_text(EapCredentialField field) {
    switch (field) {
    case EapCredentialField::Identity:
        return "IDENTITY-0:Identity";
    case EapCredentialField::Password:
        return "PASSWORD-0:Password";
    case EapCredentialField::NewPassword:
        return "NEW_PASSWORD-0:New Password";
    case EapCredentialField::Pin:
        return "PIN-0:PIN";
    case EapCredentialField::Otp:
        return "OTP-0:";
    case EapCredentialField::Passphrase:
        return "PASSPHRASE-0:Private key passphrase";
    default:
        return "UNKNOWN-0:Unknown";
    }
}

EapolSuppHooks* probe_hooks(Probe* probe) {
    auto* hooks = new EapolSuppHooks;
    hooks->ctx = probe;
    hooks->eapol_send_ctx = probe;
    hooks->result_ctx = probe;
    hooks->eapol_send = send_eapol;
    hooks->result = [](EapolSuppMachine*, EapolResult result, void* ctx) {
        printf("result %d\n", int(result));
        if (result == EapolResult::Success) print_msk(of(ctx));
    };
    hooks->port_cb = [](void*, int authorized) { printf("port %d\n", authorized ? 1 : 0); };
    hooks->set_wep_key = [](void*, int unicast, int index, const uint8_t* key, size_t length) {
        printf("wep unicast=%d idx=%d key=%s\n", unicast ? 1 : 0, index,
               probe_hex(key, length).c_str());
        return 0;
    };
    hooks->eap_param_needed = [](void*, EapCredentialField field, const char* text) {
        printf("event 3 CTRL-REQ-%s%s needed for SSID \n", request_text(field), text ? text : "");
    };
    hooks->status_cb = [](void*, const char* status, const char* parameter) {
        printf("event 3 CTRL-EVENT-EAP-STATUS status='%s' parameter='%s'\n", status, parameter);
    };
    return hooks;
}

void on_frame(int sock, void* ctx, void*) {
    uint8_t frame[4096];
    sockaddr_ll from{};
    socklen_t from_length = sizeof(from);
    ssize_t length =
        recvfrom(sock, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length <= 0 || from.sll_halen != 6 || from.sll_pkttype == PACKET_OUTGOING) return;
    eapolsupp_rx_frame(of(ctx)->sm, from.sll_addr, frame, size_t(length));
}

void run_command(Probe* probe, std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    const size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (word == "quit") {
        eloop_request_stop();
    } else if (word == "logoff") {
        eapolsupp_set_logoff(probe->sm, true);
    } else if (word == "reauth") {
        eapolsupp_set_logoff(probe->sm, false);
        eapolsupp_request_reauth(probe->sm);
    } else if (probe_answer(&probe->settings, word.c_str(), value.c_str()) == 0) {
        eapolsupp_retry_pending_request(probe->sm);
    } else if (!word.empty()) {
        printf("unknown %s\n", word.c_str());
    }
}

void on_input(int sock, void* ctx, void*) {
    Probe* probe = of(ctx);
    char chunk[512];
    ssize_t n = read(sock, chunk, sizeof(chunk));
    if (n <= 0) {
        eloop_drop_read_sock(sock);
        return;
    }
    probe->input.append(chunk, size_t(n));
    size_t end;
    while ((end = probe->input.find('\n')) != std::string::npos) {
        std::string line = probe->input.substr(0, end);
        probe->input.erase(0, end + 1);
        run_command(probe, line);
    }
    os_wipe(chunk, sizeof(chunk));
}

void print_status(int, void* ctx) {
    Probe* probe = of(ctx);
    char text[4096];
    if (eapolsupp_status_text(probe->sm, text, sizeof(text), 1) > 0) printf("%s", text);
    if (eapolsupp_mib_text(probe->sm, text, sizeof(text)) > 0) printf("%s", text);
}

void stop(int, void*) {
    eloop_request_stop();
}

int open_socket(Probe* probe, const char* ifname) {
    probe->ifindex = int(if_nametoindex(ifname));
    if (probe->ifindex == 0) return -1;
    probe->sock.reset(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_PAE)));
    if (!probe->sock) return -1;
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_PAE);
    local.sll_ifindex = probe->ifindex;
    return bind(probe->sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local));
}

int run(Probe& probe, const char* ifname) {
    probe.driver = driver_wired_ops.iface_open(&probe, ifname);
    if (!probe.driver) {
        fprintf(stderr, "eap-probe: the wired back-end cannot open %s\n", ifname);
        return 1;
    }
    driver_wired_ops.query_bssid(probe.driver, probe.destination);
    if (open_socket(&probe, ifname) < 0) {
        perror("eap-probe: packet socket");
        return 1;
    }
    uint8_t own_addr[6] = {};
    ifreq request{};
    snprintf(request.ifr_name, sizeof request.ifr_name, "%s", ifname);
    if (ioctl(probe.sock.get(), SIOCGIFHWADDR, &request) == 0)
        memcpy(own_addr, request.ifr_hwaddr.sa_data, 6);
    probe.wps = probe_wsc_context(probe.settings, own_addr);
    EapolSuppHooks* hooks = probe_hooks(&probe);
    hooks->wps = probe.wps;
    probe.sm = eapolsupp_create(hooks);
    if (!probe.sm) return 1;
    EapolSuppNetFlags flags;
    flags.accept_802_1x_keys = 1;
    flags.required_keys = probe.config.eapol_flags & 3;
    flags.workaround = probe.config.eap_workaround;
    eapolsupp_apply_net_config(probe.sm, &probe.settings, &flags);
    if (eloop_add_read_sock(probe.sock.get(), on_frame, &probe, nullptr) < 0 ||
        eloop_add_read_sock(STDIN_FILENO, on_input, &probe, nullptr) < 0 ||
        eloop_add_signal(SIGUSR1, print_status, &probe) < 0 ||
        eloop_add_stop_signals(stop, nullptr) < 0)
        return 1;
    eapolsupp_set_port_enabled(probe.sm, true);
    eloop_main();
    return 0;
}

} // namespace

std::string probe_hex(const uint8_t* bytes, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, n);
    text.resize(2 * n);
    return text;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: eap-probe IFNAME [--preauth AA] [FIELD=VALUE ...]\n");
        return 2;
    }
    int first_field = 2;
    uint8_t preauth_target[6];
    const bool preauth = argc > 2 && strcmp(argv[2], "--preauth") == 0;
    if (preauth) {
        if (argc < 4 || mac_addr_parse(argv[3], preauth_target) < 0) {
            fprintf(stderr, "eap-probe: --preauth takes the AP's address\n");
            return 2;
        }
        first_field = 4;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    crypt_lib_start();
    eloop_setup();
    entropy_init(nullptr);
    event_msg_set_sink(print_event);
    if (eap_peer_methods_register() != 0) return 1;

    Probe probe;
    probe.settings.fragment_size = 1398;
    for (int i = first_field; i < argc; ++i)
        if (probe_set_field(&probe.settings, &probe.config, argv[i]) < 0) {
            fprintf(stderr, "eap-probe: cannot use %s\n", argv[i]);
            probe_free_settings(&probe.settings);
            return 2;
        }
    int status = preauth ? probe_run_preauth(&probe.settings, probe.config, argv[1], preauth_target)
                         : run(probe, argv[1]);

    eapolsupp_destroy(probe.sm);
    wsc_context_free(probe.wps);
    if (probe.sock) eloop_drop_read_sock(probe.sock.get());
    if (probe.driver) driver_wired_ops.iface_close(probe.driver);
    probe_free_settings(&probe.settings);
    eapmeth_unregister_all();
    entropy_shutdown();
    event_msg_set_sink(nullptr);
    eloop_teardown();
    return status;
}
