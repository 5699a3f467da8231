// Pre-authentication itself: the packet sockets for 0x88C7, the second EAPOL supplicant on
// its own hooks, and the end of a run (a new PMKSA entry, failure, timeout).
#include "wifi/security/pmksa/rsn_preauth.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_peer_settings.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/pmksa_cache.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <linux/if_packet.h>
#include <net/if.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A longer datagram is cut to this size by recvfrom.
constexpr size_t FRAME_MAX = 2300;
constexpr size_t PREAUTH_PMK_LENGTH = 32;
// With six starts five seconds apart, an AP that never answers is given up well before a 60-second
// SA timeout.
constexpr int PREAUTH_START_PERIOD = 5;
constexpr int PREAUTH_MAX_START = 6;

// The eapol pointer doubles as the flag for a run in progress, so it has to be cleared whenever a
// run ends.
bool running(const WpaKeyMachine* sm) {
    return sm->preauth.eapol != nullptr;
}

// A frame from the AP being pre-authenticated with goes to its EAPOL supplicant; any other
// source is not the AP this run trusts.
void on_frame(int sock, void* context, void*) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    uint8_t frame[FRAME_MAX];
    sockaddr_ll from{};
    socklen_t from_length = sizeof(from);
    ssize_t length =
        recvfrom(sock, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    // The address length must be 6 because six bytes are compared below, and packet sockets can
    // also see frames this host sends itself.
    if (length <= 0 || from.sll_halen != 6 || from.sll_pkttype == PACKET_OUTGOING) return;
    // A zero target means no run, so a frame with a zero source address must not count as a match.
    static const uint8_t NONE[6] = {};
    if (!running(sm) || memcmp(sm->preauth.target, NONE, sizeof(NONE)) == 0 ||
        memcmp(from.sll_addr, sm->preauth.target, sizeof(sm->preauth.target)) != 0)
        return;
    eapolsupp_rx_frame(sm->preauth.eapol, from.sll_addr, frame, size_t(length));
}

// A packet socket for 0x88C7 on the interface, read through the event loop; -1 on failure.
int open_socket(WpaKeyMachine* sm, const char* ifname) {
    const int index = int(if_nametoindex(ifname));
    // Index 0 stands for no such interface; binding with it would listen on every interface
    // instead.
    if (index == 0) return -1;
    // With SOCK_DGRAM the kernel strips and builds the link header, so frames begin at the EAPOL
    // header and the addresses travel in sockaddr_ll.
    int sock = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_RSN_PREAUTH));
    if (sock < 0) return -1;
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_RSN_PREAUTH);
    local.sll_ifindex = index;
    // The loop is given the socket only after a successful bind, so either failure leaves just the
    // descriptor to close.
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0 ||
        eloop_add_read_sock(sock, on_frame, sm, nullptr) < 0) {
        close(sock);
        return -1;
    }
    return sock;
}

void close_socket(int* sock) {
    // A closed socket is marked -1, which makes a second call harmless; rsnpreauth_stop relies on
    // this for sockets that were never opened.
    if (*sock < 0) return;
    // The loop must forget the descriptor before it is closed, since the number can be reused at
    // once by another open.
    eloop_drop_read_sock(*sock);
    close(*sock);
    *sock = -1;
}

// The pre-authentication supplicant's frames: built as the key machine builds EAPOL frames,
// sent to the target AP on the interface socket.
int send_frame(void* context, int type, const uint8_t* body, size_t length) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    // The length is narrowed to 16 bits for alloc_eapol, so anything above 65535 is refused rather
    // than cut.
    if (sm->preauth.sock < 0 || length > 0xFFFF) return -1;
    size_t frame_length = 0;
    void* body_position = nullptr;
    uint8_t* frame = sm->hooks->alloc_eapol(sm->hooks->ctx, uint8_t(type), body, uint16_t(length),
                                            &frame_length, &body_position);
    if (!frame) return -1;
    const int index = int(if_nametoindex(sm->ifname));
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_RSN_PREAUTH);
    to.sll_ifindex = index;
    to.sll_halen = 6;
    memcpy(to.sll_addr, sm->preauth.target, 6);
    // Frames leave through the interface socket even when a bridge socket is open; that one only
    // receives.
    ssize_t sent = sendto(sm->preauth.sock, frame, frame_length, 0,
                          reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The frame belongs to this function once allocated, and is released whether or not the send
    // worked.
    os_free_wiped(frame, frame_length);
    return sent < 0 ? -1 : int(sent);
}

void on_timeout(void* context, void*);
void on_finished(void* context, void*);

// The outcome is handled from the event loop: the EAPOL supplicant that reports it cannot be
// destroyed inside its own callback.
void on_result(EapolSuppMachine*, EapolResult result, void* context) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    sm->preauth.outcome = result == EapolResult::Success ? 1 : 0;
    // Removing a pending call first means that several results in a row still lead to a single
    // on_finished, which sees the last outcome.
    eloop_remove_timeouts(on_finished, sm, nullptr);
    eloop_add_timeout(0, 0, on_finished, sm, nullptr);
}

// A successful run's PMKSA entry: the MSK's first 32 bytes (16 when only 16 exist).
bool cache_new_entry(WpaKeyMachine* sm) {
    uint8_t pmk[PREAUTH_PMK_LENGTH];
    size_t length = sizeof(pmk);
    // A return of 0 means the whole length was copied. If 32 bytes are refused with 16 or more, 16
    // are requested and the second return decides; a first return of 8 or -1 goes straight to the
    // failure below.
    int got = eapolsupp_get_eap_key(sm->preauth.eapol, pmk, length);
    if (got >= 16) {
        length = 16;
        got = eapolsupp_get_eap_key(sm->preauth.eapol, pmk, length);
    }
    if (got != 0) {
        keysm_event(sm, MSG_INFO,
                    "RSN: failed to get master session key from pre-auth EAPOL state machines");
        return false;
    }
    pmksa_cache_add(sm->pmksa, pmk, length, nullptr, nullptr, 0, sm->preauth.target, sm->own_addr,
                    sm->net.network, WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021x));
    os_wipe(pmk, sizeof(pmk));
    return true;
}

void on_finished(void* context, void*) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    if (!running(sm)) return;
    // The key is read from the supplicant and stored under the target address, so this must come
    // before rsnpreauth_stop, which destroys the one and zeroes the other.
    bool success = sm->preauth.outcome == 1 && cache_new_entry(sm);
    keysm_event(sm, MSG_INFO, "RSN: pre-authentication with " MAC_FMT " %s",
                MAC_ARGS(sm->preauth.target), success ? "completed successfully" : "failed");
    // The run must be over before the list is processed, because no candidate is started while
    // eapol is set.
    rsnpreauth_stop(sm);
    rsnpreauth_process_candidates(sm);
}

void on_timeout(void* context, void*) {
    auto* sm = static_cast<WpaKeyMachine*>(context);
    if (!running(sm)) return;
    keysm_event(sm, MSG_INFO, "RSN: pre-authentication with " MAC_FMT " timed out",
                MAC_ARGS(sm->preauth.target));
    rsnpreauth_stop(sm);
    rsnpreauth_process_candidates(sm);
}

// The key machine itself is the context for results and sending, while ctx is the one from its own
// hooks. The caller owns the returned object until a supplicant has been created with it.
EapolSuppHooks* preauth_hooks(WpaKeyMachine* sm) {
    auto* hooks = new (std::nothrow) EapolSuppHooks;
    if (!hooks) return nullptr;
    hooks->ctx = sm->hooks->ctx;
    hooks->preauth = 1;
    hooks->msg_ctx = sm->hooks->msg_ctx;
    hooks->result = on_result;
    hooks->result_ctx = sm;
    hooks->scard_ctx = sm->smartcard;
    hooks->eapol_send_ctx = sm;
    hooks->eapol_send = send_frame;
    hooks->set_config_blob = sm->hooks->set_config_blob;
    hooks->get_config_blob = sm->hooks->get_config_blob;
    return hooks;
}

} // namespace

int rsnpreauth_start(WpaKeyMachine* sm, const uint8_t* aa, void* eap_settings) {
    if (!sm || !aa || running(sm)) return -1;
    keysm_event(sm, MSG_DEBUG, "RSN: starting pre-authentication with " MAC_FMT, MAC_ARGS(aa));
    sm->preauth.sock = open_socket(sm, sm->ifname);
    if (sm->preauth.sock < 0) return -2;
    if (sm->bridge_ifname[0]) {
        sm->preauth.bridge_sock = open_socket(sm, sm->bridge_ifname);
        if (sm->preauth.bridge_sock < 0) {
            // A run needs both sockets when a bridge is set, so the one already open is given
            // back.
            close_socket(&sm->preauth.sock);
            return -2;
        }
    }
    // The target is known before the supplicant starts: its first EAPOL-Start goes there.
    memcpy(sm->preauth.target, aa, sizeof(sm->preauth.target));
    sm->preauth.outcome = -1;
    EapolSuppHooks* hooks = preauth_hooks(sm);
    if (!hooks) {
        rsnpreauth_stop(sm);
        return -4;
    }
    sm->preauth.eapol = eapolsupp_create(hooks);
    if (!sm->preauth.eapol) {
        // No supplicant took the hooks, so they are deleted here; rsnpreauth_stop then closes the
        // sockets and clears the target.
        delete hooks;
        rsnpreauth_stop(sm);
        return -3;
    }
    EapolSuppNetFlags flags;
    flags.fast_reauth = sm->fast_reauth;
    flags.workaround = sm->net.eap_workaround;
    eapolsupp_apply_net_config(sm->preauth.eapol, static_cast<EapPeerSettings*>(eap_settings),
                               &flags);
    eapolsupp_set_timers(sm->preauth.eapol, -1, -1, PREAUTH_START_PERIOD, PREAUTH_MAX_START);
    // The limit on the whole run is armed before the port is enabled, so it also covers an AP that
    // answers once and then falls silent.
    eloop_add_timeout(sm->dot11RSNAConfigSATimeout, 0, on_timeout, sm, nullptr);
    eapolsupp_set_port_valid(sm->preauth.eapol, true);
    // Enabling the port comes last, when the target, network settings and timers are all in place.
    eapolsupp_set_port_enabled(sm->preauth.eapol, true);
    return 0;
}

void rsnpreauth_stop(WpaKeyMachine* sm) {
    if (!sm) return;
    // Both timers go first, otherwise one left from this run could fire during the next and end it
    // early.
    eloop_remove_timeouts(on_timeout, sm, nullptr);
    eloop_remove_timeouts(on_finished, sm, nullptr);
    EapolSuppMachine* eapol = sm->preauth.eapol;
    // The pointer is cleared before the destruction, so a callback that checks running() meanwhile
    // finds no run.
    sm->preauth.eapol = nullptr;
    eapolsupp_destroy(eapol);
    memset(sm->preauth.target, 0, sizeof(sm->preauth.target));
    sm->preauth.outcome = -1;
    close_socket(&sm->preauth.sock);
    close_socket(&sm->preauth.bridge_sock);
}

int rsnpreauth_status_text(WpaKeyMachine* sm, char* buffer, size_t size, int verbose) {
    if (!sm || !running(sm) || !buffer || size == 0) return 0;
    int used = snprintf(buffer, size, "Pre-authentication EAPOL state machines:\n");
    // snprintf returns the length it wanted, so a result equal to size already means a cut text.
    // The heading has 41 characters and needs a buffer of at least 42; a smaller one yields an
    // empty string and 0.
    if (used < 0 || size_t(used) >= size) {
        buffer[0] = '\0';
        return 0;
    }
    int more =
        eapolsupp_status_text(sm->preauth.eapol, buffer + used, size - size_t(used), verbose);
    // If the supplicant adds nothing or reports an error, the heading alone is counted.
    return used + (more > 0 ? more : 0);
}
