/*
 * Turns the stored Wi-Fi and 802.1X parameters into one network in the supplicant. wifi_configure
 * opens a control socket, gets an id from ADD_NETWORK, and hands a Network with both to the
 * helpers, which send the wireless, EAP and closing fields in turn. ENABLE_NETWORK and AP_SCAN
 * come last, so the supplicant starts with the whole set of fields. A refused field does not stop
 * the ones after it.
 */
#include "net/wifi/wifi_configure.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "net/socket/unix_socket.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_info.h"
#include "net/tls/cert_store.h"
#include "net/wifi/wifi_ctrl.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int NETWORK_ID_REPLY_SIZE = 16;
constexpr int CN_SIZE = 256;
constexpr const char* PAC_FILE = "/var/cert_pac";
constexpr const char* BGSCAN = "simple:30:-65:300"; // 30 s below -65 dBm, else 300 s
// The channel an ad hoc network of the device starts on when no IBSS of its name is heard
// (one heard in a scan takes precedence): channel 1, allowed in every regulatory domain.
// Without a frequency the kernel refuses to start the IBSS.
constexpr int IBSS_FREQ_MHZ = 2412;

// Values of eap_auth_type. Up to 2 there is no EAP, and wireless_fields chooses a pre-shared key
// or no key management instead.
enum EapType : int { EAP_MD5 = 3, EAP_TLS = 4, EAP_TTLS = 5, EAP_PEAP = 6, EAP_FAST = 7 };
// The eap_auth_opt value that selects "autheap=TLS", the fifth entry of PHASE2; the two must stay
// in step.
constexpr int INNER_EAP_TLS = 5;

// Indexed by eap_auth_inner - 1, so 1 gives "peaplabel=0" and 5 gives "fast_provisioning=2"; the
// order is part of the stored setting's meaning.
const char* const PHASE1[] = {"peaplabel=0", "peaplabel=1", "peapver=0", "peapver=1",
                              "fast_provisioning=2"};
const char* const PHASE2[] = {"auth=MSCHAP", "auth=MSCHAPV2", "auth=PAP", "autheap=MD5",
                              "autheap=TLS"};

// The lines of one network; ok is the result of the last command.
struct Network {
    // Borrowed: wifi_configure opens and closes it.
    NetSocket* socket;
    char id[NETWORK_ID_REPLY_SIZE];
    bool ok = false;

    // The finished text goes on through "%s", so a percent sign in a network name or pass phrase
    // is not read as a format. A field that does not fit is not sent at all, rather than sent cut
    // short. In the attribute the format is argument 2 because the object itself counts as the
    // first.
    [[gnu::format(printf, 2, 3)]] void set(const char* format, ...) {
        char field[CTRL_LINE_SIZE];
        va_list arguments;
        va_start(arguments, format);
        bool fits = line(field, format, arguments) >= 0;
        va_end(arguments);
        ok = fits && ctrl_set_network(socket, id, "%s", field) == 0;
    }
    [[gnu::format(printf, 2, 3)]] void command(const char* format, ...) {
        char text[CTRL_LINE_SIZE];
        va_list arguments;
        va_start(arguments, format);
        int length = line(text, format, arguments);
        va_end(arguments);
        ok = length >= 0 && ctrl_command(socket, text, length) == 0;
    }

private:
    // The formatted line's length, or -1 when it does not fit.
    static int line(char (&out)[CTRL_LINE_SIZE], const char* format, va_list arguments) {
        // vsnprintf returns the length the full text needs, so a result equal to the buffer's size
        // already means that the last character was lost.
        int length = vsnprintf(out, sizeof out, format, arguments);
        return length >= 0 && length < int(sizeof out) ? length : -1;
    }
};

// A parameter that is not set may be null; here it becomes an empty string, which the callers test
// for.
const char* text(const char* value) {
    return value ? value : "";
}

// Settings 3 to 9 are the WPA ones; 1 and 2 are WEP.
bool wpa(int encrypt) {
    return encrypt >= 3 && encrypt <= 9;
}

bool exists(const char* device_path) {
    return access(board::path(device_path).c_str(), F_OK) == 0;
}

// The device certificate's common name, read without disturbing a certificate page that has
// the work object: false when it cannot be read.
bool certificate_common_name(char* name, size_t size) {
    // The work object is shared, so while someone else holds it, it is neither replaced nor freed
    // here, and the caller falls back to the configured name.
    if (cert_work()) return false;
    bool read = cert_info_load(false, false, CERT_SERVER_FILE) >= 0;
    if (read) snprintf(name, size, "%s", text(cert_field_value(0)));
    cert_work_free();
    return read;
}

void wireless_fields(Network& network) {
    const ParamBlock& p = param_block;
    int encrypt = p.wifi_encrypt;
    // Three ways to manage keys: pre-shared key or none without EAP, WPA with EAP, and plain
    // 802.1X. In the last, eapol_flags 3 demands dynamic WEP keys for both unicast and broadcast,
    // and 0 demands none.
    if (p.eap_auth_type <= 2) {
        network.set("key_mgmt %s", wpa(encrypt) ? "WPA-PSK" : "NONE");
    } else if (wpa(encrypt)) {
        network.set("key_mgmt WPA-EAP");
    } else {
        network.set("key_mgmt IEEE8021X");
        network.set("eapol_flags %d", encrypt == 1 || encrypt == 2 ? 3 : 0);
    }
    network.set("ssid \"%s\"", text(p.wifi_name));
    // Makes the supplicant probe for the name itself, so a network that hides its name is found
    // too.
    network.set("scan_ssid 1");
    if (p.wifi_mode == 3) {
        network.set("mode 1");
        network.set("frequency %d", IBSS_FREQ_MHZ);
    } else if (p.wifi_mode == 1) {
        network.set("mode 0");
    } else {
        // Modes other than 1 and 3 bring up a Wi-Fi Direct group. These are commands to the
        // supplicant as a whole, not fields of the network, so they go through command().
        network.command("SET device_name %s", product.default_name);
        network.command("SET device_type 1-0050F204-1");
        network.command("P2P_GROUP_ADD");
        network.command("SCAN");
    }
    if (encrypt == 1 || encrypt == 2) {
        const char* keys[] = {p.wifi_wepkey1, p.wifi_wepkey2, p.wifi_wepkey3, p.wifi_wepkey4};
        for (int n = 0; n < 4; ++n) {
            const char* key = text(keys[n]);
            if (!key[0]) continue;
            // A key written with 0x is sent as bare hexadecimal digits, another one as quoted
            // text: 0x6162636465 becomes 6162636465, while abcde becomes "abcde".
            if (key[0] == '0' && (key[1] == 'x' || key[1] == 'X'))
                network.set("wep_key%d %s", n, key + 2);
            else
                network.set("wep_key%d \"%s\"", n, key);
        }
        // The parameter counts keys from 1 and the supplicant from 0, so key 4 is sent as 3. The
        // priority after it replaces the 10 that wifi_configure set.
        network.set("wep_tx_keyidx %d", p.wifi_keyid - 1);
        network.set("priority 5");
    }
    // The number fixes ciphers here and the protocol below. Setting 4, for example, gives CCMP
    // with WPA, and 6 gives CCMP with RSN, while 7 to 9 accept both ciphers.
    switch (encrypt) {
    case 7:
    case 8:
    case 9:
        network.set("group CCMP TKIP");
        network.set("pairwise CCMP TKIP");
        break;
    case 3:
    case 5:
        network.set("group TKIP");
        network.set("pairwise TKIP");
        break;
    case 4:
    case 6:
        network.set("group CCMP");
        network.set("pairwise CCMP");
        break;
    case 1:
        network.set("group WEP104 WEP40");
        break;
    case 2:
        network.set("auth_alg SHARED");
        break;
    default:
        break;
    }
    if (encrypt == 9)
        network.set("proto RSN WPA");
    else if (encrypt == 3 || encrypt == 4 || encrypt == 7)
        network.set("proto WPA");
    else if (encrypt == 5 || encrypt == 6 || encrypt == 8)
        network.set("proto RSN");
    const char* psk = text(p.wifi_psk);
    if (wpa(encrypt) && psk[0]) {
        // A pass phrase has at most 63 characters, so a length of 64 can only be the raw 32-byte
        // key.
        if (strlen(psk) == 64)
            network.set("psk %s", psk); // a raw key in hexadecimal
        else
            network.set("psk \"%s\"", psk); // a pass phrase
    }
}

void eap_fields(Network& network, int mode) {
    const ParamBlock& p = param_block;
    int type = p.eap_auth_type;
    switch (type) {
    case EAP_MD5:
        network.set("eap %s", mode == 0 ? "MD5" : "MD5 LEAP");
        network.set("identity \"%s\"", text(p.eap_auth_name));
        network.set("password \"%s\"", text(p.eap_auth_pwd));
        break;
    case EAP_TLS:
        network.set("eap TLS");
        break;
    case EAP_TTLS:
        network.set("eap TTLS");
        break;
    case EAP_PEAP:
        network.set("eap PEAP");
        break;
    case EAP_FAST:
        network.set("eap FAST");
        network.set("pac_file \"%s\"", PAC_FILE);
        break;
    default:
        break;
    }
    // MD5 is complete with its name and password; only TLS, TTLS, PEAP and FAST go on.
    if (type < EAP_TLS || type > EAP_FAST) return;
    char name[CN_SIZE];
    // With TLS the identity is the common name of the device certificate; the configured name
    // serves the other types, and TLS when the certificate cannot be read.
    if (type != EAP_TLS || !certificate_common_name(name, sizeof name))
        snprintf(name, sizeof name, "%s", text(p.eap_auth_name));
    network.set("identity \"%s\"", name);
    if (text(p.eap_auth_pwd)[0]) network.set("password \"%s\"", p.eap_auth_pwd);
    bool root = exists(CERT_ROOT_FILE);
    if (type != EAP_FAST) {
        if (root) network.set("ca_cert \"%s\"", CERT_ROOT_FILE);
        if (type == EAP_TLS) {
            network.set("client_cert \"%s\"", CERT_SERVER_FILE);
            network.set("private_key \"%s\"", CERT_KEY_FILE);
        }
    }
    // The fields ending in 2 belong to the inner authentication, so a tunnel that runs TLS inside
    // gets the certificate and key here.
    if (p.eap_auth_opt == INNER_EAP_TLS) {
        if (root) network.set("ca_cert2 \"%s\"", CERT_ROOT_FILE);
        network.set("client_cert2 \"%s\"", CERT_SERVER_FILE);
        network.set("private_key2 \"%s\"", CERT_KEY_FILE);
    }
}

void closing_fields(Network& network) {
    const ParamBlock& p = param_block;
    if (p.eap_auth_inner >= 1 && p.eap_auth_inner <= 5)
        network.set("phase1 \"%s\"", PHASE1[p.eap_auth_inner - 1]);
    if (p.eap_auth_opt >= 1 && p.eap_auth_opt <= 5)
        network.set("phase2 \"%s\"", PHASE2[p.eap_auth_opt - 1]);
    if (text(p.eap_auth_anonymous_name)[0])
        network.set("anonymous_identity \"%s\"", p.eap_auth_anonymous_name);
    // A free "field value" setting; the supplicant's parsers take it without a line end.
    if (text(p.eap_auth_wpa_addon)[0]) network.set("%s", p.eap_auth_wpa_addon);
    if (p.wifi_roaming) network.set("bgscan \"%s\"", BGSCAN);
}

} // namespace

int wifi_configure(int mode, const char* interface) {
    NetSocket* socket = control_socket_open(interface);
    if (!socket) return 0;
    Network network{socket, {}};
    char reply[NETWORK_ID_REPLY_SIZE];
    int got = ctrl_request(socket, "ADD_NETWORK", 11, reply, sizeof reply - 1);
    const char* end =
        got > 0 ? static_cast<const char*>(memchr(reply, '\n', size_t(got))) : nullptr;
    // A timeout, an error or a reply without its line end gives no id, and without one no field
    // could be addressed.
    if (!end) {
        control_socket_close(socket);
        return 0;
    }
    // Drops the line end, so a reply of "3\n" gives the id "3".
    snprintf(network.id, sizeof network.id, "%.*s", int(end - reply), reply);
    network.set("priority 10");
    if (mode == 1)
        wireless_fields(network);
    else if (mode == 0)
        network.set("key_mgmt IEEE8021X");
    eap_fields(network, mode);
    closing_fields(network);
    network.command("ENABLE_NETWORK %s", network.id);
    // With 1 the supplicant scans and selects the access point itself; 0 suits the wired case,
    // where there is nothing to scan for.
    network.command("AP_SCAN %d", mode != 0 ? 1 : 0);
    control_socket_close(socket);
    // Each command overwrites ok, so this reports how AP_SCAN went, not whether every field was
    // accepted.
    return network.ok ? 1 : 0;
}
