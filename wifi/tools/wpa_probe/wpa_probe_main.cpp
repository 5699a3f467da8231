// wpa-probe: the Wi-Fi crypto operations and the WPA key machine, driven from outside.
//
//   wpa-probe                 one command per line on stdin, one answer line each:
//     digest md4|md5|sha1|sha256 DATA        hmac md5|sha1|sha256 KEY DATA
//     pbkdf2 PASSPHRASE SALT ITERATIONS LENGTH
//     sha1prf KEY LABEL DATA LENGTH          tlsprf|tls12prf SECRET LABEL SEED LENGTH
//     ptk PMK ADDR1 ADDR2 NONCE1 NONCE2 AKM CIPHER   (answer: KCK KEK TK)
//     pmkid PMK AA SPA                       mic VERSION KCK FRAME
//     wrap KEK DATA    unwrap KEK DATA       rc4 KEY SKIP DATA    des KEY7 BLOCK
//     wsckdf KEY LABEL BITS                  wscsession SECRET NONCE_E MAC NONCE_R
//     wscpsk AUTHKEY PASSWORD (answer: PSK1 PSK2)   wschash AUTHKEY SNONCE PSK PK_E PK_R
//     wscencrypt KEYWRAPKEY IV PLAIN         wscdecrypt KEYWRAPKEY VALUE
//     tprf KEY LABEL SEED LENGTH             peapprf VERSION KEY LABEL SEED LENGTH
//     pacmaster PACKEY SERVERRANDOM CLIENTRANDOM
//     mschapv2 USER PASSWORD AUTHCHALLENGE PEERCHALLENGE
//                          (answer: NT-RESPONSE AUTHENTICATOR-RESPONSE MASTER-KEY MSK)
//     ntpwhash PASSWORD    chap ID SECRET CHALLENGE
//   Bytes, labels and pass phrases are hex ("-" for none), addresses xx:xx:xx:xx:xx:xx, AKM
//   and cipher the WPA bit values; answers are lower-case hex, or FAIL.
//
//   wpa-probe station IFNAME --bssid MAC --ssid TEXT (--passphrase TEXT | --psk HEX)
//             [--proto RSN|WPA] [--pairwise CCMP|TKIP] [--group CCMP|TKIP] [--ap-ie HEX]
//   runs one key machine associated with the BSSID, on a packet socket for EAPOL on the
//   interface, until SIGTERM; prints one line per hook call: "state N",
//   "install alg=N addr=MAC|none idx=N tx=0|1 seq=HEX key=HEX", "deauth N" and
//   "event LEVEL TEXT". Installed keys are printed: a test tool, never part of the daemon.
//
//   wpa-probe wsc enrollee|registrar [--pin DIGITS | --pbc] [--dev-pw-id N] [--uuid HEX]
//             [--mac MAC] [--ap] [--unconfigured] [--locked 0|1|2] [--ssid TEXT] [--key TEXT]
//             [--psk HEX] [--auth HEX] [--encr HEX]
//   runs one WPS context and run (wpa_probe_wsc.cpp tells its lines).
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 1) return probe_commands(stdin, stdout);
    if (strcmp(argv[1], "station") == 0) return probe_station(argc - 2, argv + 2);
    if (strcmp(argv[1], "wsc") == 0) return probe_wsc(argc - 2, argv + 2);
    fprintf(stderr, "usage: wpa-probe [station IFNAME --bssid MAC --ssid TEXT "
                    "(--passphrase TEXT | --psk HEX) ... | wsc enrollee|registrar ...]\n");
    return 2;
}
