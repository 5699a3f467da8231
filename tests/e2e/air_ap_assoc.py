"""The joining side of a scripted access point (air_ap.py): open authentication and
association answered, each with a status the test may set, and for WPA2-PSK (CCMP) and
WPA-PSK (TKIP) the 4-way handshake run by wpa_authenticator.py on lan0 (where the station's
wlan0 leads) under the access point's address; the keys it gave are reported to the air with
`key`, so that `keys STATION` compares them with the station's. A station whose message 2/4
fails the MIC check (another pass phrase) is deauthenticated with reason 15 (4-way handshake
timeout), as an access point does once its retries are spent. With a WEP key the access
point also answers shared-key authentication (a challenge, which the station returns under
WEP) and reports that key as the group key of an accepted association; it may refuse open
authentication with status 13 (algorithm not supported). The handshake (or, with an "eap"
side, EAP) begins once the air answered that it carried the Association Response, which
opens the path for EAPOL to the station; each handshake's end is a line on standard error:
"handshake STATION message 1/4 sent N". A station's new (re)association or its
Deauthentication ends the handshake (or EAP) still running with it: it sends nothing more and
reports no key, and a handshake so ended is the line "handshake with STATION: superseded".

Commands it adds to the access point (air_ap.py's standard input):
    rekey AP STATION          a GTK rekey of a station whose handshake completed; the new
                              group key is reported once the station's message 2/2 came
    deauth AP STATION REASON  a Deauthentication with the reason"""
import os
import struct
import sys
import threading
import zlib

from scapy.layers.dot11 import Dot11

import wpa_authenticator
from ap_exchange import Superseded

BROADCAST = "ff:ff:ff:ff:ff:ff"
KEY_ALG_WEP, KEY_ALG_TKIP, KEY_ALG_CCMP = 1, 2, 3
REASON_4WAY_HANDSHAKE_TIMEOUT = 15
AUTH_OPEN, AUTH_SHARED_KEY = 0, 1
STATUS_ALG_NOT_SUPPORTED, STATUS_CHALLENGE_FAILURE = 13, 15
ELEMENT_CHALLENGE = 16
PROTECTED = 0x40


def wep_decrypt(body, key):
    """The plain text of a WEP body (IV, key index, data and ICV) under the key, or None when
    its ICV does not check."""
    if len(body) < 8:
        return None
    plain = wpa_authenticator.rc4(body[:3] + key, body[4:], 0)
    data, icv = plain[:-4], plain[-4:]
    return data if zlib.crc32(data).to_bytes(4, "little") == icv else None


def send_management(ap, subtype, destination, body, carried=False):
    """Sends a management frame; with carried, returns once the air answered that it carried
    it (its transmit status), and with it opened the data path the frame opens."""
    header = Dot11(type=0, subtype=subtype, addr1=destination, addr2=ap.bssid, addr3=ap.bssid)
    if carried and ap.control and ap.truncate is None:
        ap.control.command(f"tx {ap.name} {(bytes(header) + body).hex()}")
    else:
        ap.transmit(bytes(header) + body)


def handshake(ap, station, psk, interface, exchange, pmk_source=None, request=b""):
    """Runs the 4-way handshake with the station (WPA-PSK: then the group key handshake) and
    reports the keys it gave, all of it under the exchange (ap_exchange.py), whose
    authenticator it then is. With pmk_source, a function of the station, its
    (Re)Association Request frame and the exchange, the PMK comes from it: (PMK in hex, the
    RSN element the station named, the key data of message 1/4), or None for no handshake."""
    station_element, message_1_data = None, b""
    if pmk_source:
        answer = pmk_source(station, request, exchange)
        if answer is None:
            return
        psk, station_element, message_1_data = answer
    wpa = ap.security == "wpa-psk"
    authenticator = wpa_authenticator.Authenticator(interface, station, ap.ssid.decode(),
                                                    "unused-passphrase", wpa)
    authenticator.pmk = bytes.fromhex(psk)
    authenticator.own = bytes.fromhex(ap.bssid.replace(":", ""))
    authenticator.forge_message_1 = getattr(ap, "forge_message_1", False)
    authenticator.exchange = exchange
    if pmk_source:
        authenticator.element = ap.security_elements()
        authenticator.station_element = station_element
        authenticator.message_1_data = message_1_data
    try:
        result = authenticator.run()
    finally:
        authenticator.close()
    if "message_1_sent" in result:
        print(f"handshake {station} message 1/4 sent {result['message_1_sent']}", flush=True,
              file=sys.stderr)
    if "tk" not in result or not all(result["checks"].values()):
        print(f"handshake with {station}: {result}", flush=True, file=sys.stderr)
        if not result.get("checks", {}).get("2/4 mic", True):
            with exchange.sending():
                send_management(ap, 12, station,
                                struct.pack("<H", REASON_4WAY_HANDSHAKE_TIMEOUT))
        return
    # The result holds the keys as the station's driver gets them; with TKIP the access
    # point's driver gets the two Michael keys the other way round.
    tk, gtk = bytes.fromhex(result["tk"]), bytes.fromhex(result["gtk"])
    alg = KEY_ALG_CCMP
    if wpa:
        tk, gtk = wpa_authenticator.swapped_michael(tk), wpa_authenticator.swapped_michael(gtk)
        alg = KEY_ALG_TKIP
    with exchange.sending():
        exchange.authenticator = authenticator
        ap.control.command(f"key {ap.name} {station} 0 {alg} {tk.hex()}")
        ap.control.command(f"key {ap.name} {BROADCAST} {result['gtk_index']} {alg} {gtk.hex()}")


def add_handlers(ap, auth_status=0, assoc_status=0, psk=None, interface="lan0",
                 refuse_open=False, wep_key=None, wep_index=0, pmk_source=None,
                 hostile=None):
    """Makes the access point answer Authentication (open system; shared key with a WEP key,
    hex, under its index) and (Re)Association Requests addressed to it; with a PSK (64 hex
    digits) the handshake follows an accepted association, and so it does with pmk_source
    (see handshake(): the PMK of an 802.1X authentication). refuse_open answers open
    authentication with status 13. hostile holds the knobs of air_ap_hostile.py."""
    stations = {}
    challenges = {}
    key = bytes.fromhex(wep_key) if wep_key else None

    def answer(station, algorithm, sequence, status, elements=b""):
        send_management(ap, 11, station,
                        struct.pack("<HHH", algorithm, sequence, status) + elements)

    def on_auth(frame, raw, freq, dbm):
        if not ap.running or frame.addr1 != ap.bssid or len(raw) < 30:
            return
        station = frame.addr2
        if raw[1] & PROTECTED:
            # Message 3 of shared-key authentication: the challenge under WEP.
            plain = wep_decrypt(raw[24:], key) if key else None
            expected = challenges.pop(station, None)
            good = (plain is not None and expected is not None and
                    plain[:6] == struct.pack("<HHH", AUTH_SHARED_KEY, 3, 0) and
                    plain[6:] == bytes([ELEMENT_CHALLENGE, len(expected)]) + expected)
            answer(station, AUTH_SHARED_KEY, 4, auth_status if good else STATUS_CHALLENGE_FAILURE)
            return
        algorithm, sequence, _ = struct.unpack("<HHH", raw[24:30])
        if sequence != 1:
            return
        if algorithm == AUTH_OPEN and refuse_open:
            answer(station, algorithm, 2, STATUS_ALG_NOT_SUPPORTED)
        elif algorithm == AUTH_SHARED_KEY and key and auth_status == 0:
            challenges[station] = os.urandom(128)
            answer(station, algorithm, 2, 0,
                   bytes([ELEMENT_CHALLENGE, 128]) + challenges[station])
        elif algorithm == AUTH_OPEN or (algorithm == AUTH_SHARED_KEY and key):
            answer(station, algorithm, 2, auth_status)
        else:
            answer(station, algorithm, 2, STATUS_ALG_NOT_SUPPORTED)

    def on_assoc(frame, raw, freq, dbm, reassoc=False):
        if not ap.running or frame.addr1 != ap.bssid:
            return
        aid = stations.setdefault(frame.addr2, len(stations) + 1)
        body = struct.pack("<HHH", ap.capabilities(), assoc_status, 0xC000 | aid)
        body += ap.rate_elements() + ap.security_elements()
        # Before the answer goes out: the station's handshake from an earlier association
        # sends nothing more.
        exchange = ap.exchanges.begin(frame.addr2)
        handshake_follows = bool(psk or pmk_source) and assoc_status == 0
        # As an access point starts EAPOL on the transmit status of its Association
        # Response: sent before the air carried the response, message 1/4 (or EAP's first
        # request) would find the path to the station still shut, and go again only after
        # its resend time.
        send_management(ap, 3 if reassoc else 1, frame.addr2, body, carried=handshake_follows)
        if key and assoc_status == 0:
            ap.control.command(f"key {ap.name} {BROADCAST} {wep_index} {KEY_ALG_WEP} {key.hex()}")
        if handshake_follows:
            def run(station=frame.addr2):
                try:
                    handshake(ap, station, psk, interface, exchange, pmk_source, raw)
                except Superseded:
                    print(f"handshake with {station}: superseded", flush=True,
                          file=sys.stderr)
            threading.Thread(target=run, daemon=True).start()

    def rekey(words):
        station, = words
        authenticator = ap.exchanges.running[station].authenticator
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
        ap.exchanges.end(station)
        send_management(ap, 12, station, struct.pack("<H", int(reason)))

    ap.frame_handlers[(0, 11)] = on_auth
    ap.frame_handlers[(0, 0)] = on_assoc
    ap.frame_handlers[(0, 2)] = lambda f, r, fr, d: on_assoc(f, r, fr, d, True)
    ap.commands["rekey"] = rekey
    ap.commands["deauth"] = deauth
    if hostile is not None:
        import air_ap_hostile
        air_ap_hostile.apply(ap, interface, **hostile)
