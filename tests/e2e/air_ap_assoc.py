"""The joining side of a scripted access point (air_ap.py): open authentication and
association answered, each with a status the test may set, and for WPA2-PSK the 4-way
handshake run by wpa_authenticator.py on lan0 (where the station's wlan0 leads) under the
access point's address; the keys it gave are reported to the air with `key`, so that
`keys STATION` compares them with the station's. A station whose message 2/4 fails the MIC
check (another pass phrase) is deauthenticated with reason 15 (4-way handshake timeout), as
an access point does once its retries are spent.

Commands it adds to the access point (air_ap.py's standard input):
    rekey AP STATION          a GTK rekey of a station whose handshake completed; the new
                              group key is reported once the station's message 2/2 came
    deauth AP STATION REASON  a Deauthentication with the reason"""
import struct
import sys
import threading

from scapy.layers.dot11 import Dot11

import wpa_authenticator

BROADCAST = "ff:ff:ff:ff:ff:ff"
KEY_ALG_CCMP = 3
REASON_4WAY_HANDSHAKE_TIMEOUT = 15


def send_management(ap, subtype, destination, body):
    header = Dot11(type=0, subtype=subtype, addr1=destination, addr2=ap.bssid, addr3=ap.bssid)
    ap.transmit(bytes(header) + body)


def handshake(ap, station, psk, interface, authenticators):
    """Runs the WPA2-PSK 4-way handshake with the station and reports the keys it gave."""
    authenticator = wpa_authenticator.Authenticator(interface, station, ap.ssid.decode(),
                                                    "unused-passphrase", False)
    authenticator.pmk = bytes.fromhex(psk)
    authenticator.own = bytes.fromhex(ap.bssid.replace(":", ""))
    try:
        result = authenticator.run()
    finally:
        authenticator.close()
    if "tk" not in result or not all(result["checks"].values()):
        print(f"handshake with {station}: {result}", flush=True, file=sys.stderr)
        if not result.get("checks", {}).get("2/4 mic", True):
            send_management(ap, 12, station, struct.pack("<H", REASON_4WAY_HANDSHAKE_TIMEOUT))
        return
    authenticators[station] = authenticator
    ap.control.command(f"key {ap.name} {station} 0 {KEY_ALG_CCMP} {result['tk']}")
    ap.control.command(f"key {ap.name} {BROADCAST} {result['gtk_index']} {KEY_ALG_CCMP} "
                       f"{result['gtk']}")


def add_handlers(ap, auth_status=0, assoc_status=0, psk=None, interface="lan0"):
    """Makes the access point answer Authentication (open system) and (Re)Association
    Requests addressed to it; with a PSK (64 hex digits) the handshake follows an accepted
    association."""
    stations = {}
    authenticators = {}

    def on_auth(frame, raw, freq, dbm):
        if not ap.running or frame.addr1 != ap.bssid or len(raw) < 30:
            return
        algorithm, sequence, _ = struct.unpack("<HHH", raw[24:30])
        if sequence != 1:
            return
        send_management(ap, 11, frame.addr2, struct.pack("<HHH", algorithm, 2, auth_status))

    def on_assoc(frame, raw, freq, dbm, reassoc=False):
        if not ap.running or frame.addr1 != ap.bssid:
            return
        aid = stations.setdefault(frame.addr2, len(stations) + 1)
        body = struct.pack("<HHH", ap.capabilities(), assoc_status, 0xC000 | aid)
        body += ap.rate_elements() + ap.security_elements()
        authenticators.pop(frame.addr2, None)
        send_management(ap, 3 if reassoc else 1, frame.addr2, body)
        if psk and assoc_status == 0:
            threading.Thread(target=handshake,
                             args=(ap, frame.addr2, psk, interface, authenticators),
                             daemon=True).start()

    def rekey(words):
        station, = words
        authenticator = authenticators[station]
        authenticator.open(interface)
        try:
            result = authenticator.rekey()
        finally:
            authenticator.close()
        if not all(result["checks"].values()):
            # The command fails loudly: the test reads this on standard error.
            raise RuntimeError(f"rekey of {station}: {result}")
        ap.control.command(f"key {ap.name} {BROADCAST} {result['gtk_index']} {KEY_ALG_CCMP} "
                           f"{result['gtk']}")

    def deauth(words):
        station, reason = words
        authenticators.pop(station, None)
        send_management(ap, 12, station, struct.pack("<H", int(reason)))

    ap.frame_handlers[(0, 11)] = on_auth
    ap.frame_handlers[(0, 0)] = on_assoc
    ap.frame_handlers[(0, 2)] = lambda f, r, fr, d: on_assoc(f, r, fr, d, True)
    ap.commands["rekey"] = rekey
    ap.commands["deauth"] = deauth
