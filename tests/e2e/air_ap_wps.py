"""WPS on a scripted access point (air_ap.py): Beacons and Probe Responses with a WPS element
(configured, an active registrar for push button or PIN, its UUID-E, authorised addresses),
an association that carries a WPS element and no RSN element answered and followed by
EAP-WSC over EAPOL on lan0 (the model's server and registrar of wps_model.py, under the
access point's address), and afterwards the joining side of air_ap_assoc.py for the network
the credential names: WPA2-PSK with the passphrase it handed out, its keys reported to the
air. A new association of the station ends an EAP-WSC exchange still running with it (the
report's line "end superseded").

The access point's entry in air_ap.py's description takes "wps_registrar":
{"credentials": [[SSID, AUTH, ENCR, KEY], ...], "pbc": true} or with "pin": "12345670", and
optionally "uuid" (hex, 16 bytes), "authorized" (addresses) and "fragment_size"; the PSK of
the later 4-way handshake comes from its "assoc" entry."""
import struct
import sys
import threading

import air_ap
import air_ap_assoc
import wps_model
from ap_exchange import Superseded

ELEMENT_RSN, ELEMENT_VENDOR = 48, 221
WPS_OUI = bytes.fromhex("0050f204")


def elements_of(raw, reassoc):
    """The elements of a (Re)Association Request as {id or OUI: body}."""
    position = 24 + (10 if reassoc else 4)
    found = {}
    while position + 2 <= len(raw):
        kind, length = raw[position], raw[position + 1]
        body = raw[position + 2:position + 2 + length]
        found[WPS_OUI if kind == ELEMENT_VENDOR and body[:4] == WPS_OUI else kind] = body
        position += 2 + length
    return found


def add_handlers(ap, credentials, pbc=False, pin=None, uuid=None, authorized=(),
                 fragment_size=1400, interface="lan0"):
    uuid_e = bytes.fromhex(uuid) if uuid else wps_model.uuid_from_mac(
        air_ap.mac_bytes(ap.bssid))

    def wps_element():
        extension = bytes.fromhex("00372a" "000120")
        if authorized:
            macs = b"".join(air_ap.mac_bytes(mac) for mac in authorized)
            extension += bytes([1, len(macs)]) + macs
        attributes = (air_ap.wps_attribute(0x104A, b"\x10") +
                      air_ap.wps_attribute(0x1044, b"\x02") +
                      air_ap.wps_attribute(0x1041, b"\x01") +
                      air_ap.wps_attribute(0x1012, struct.pack(">H", 4 if pbc else 0)) +
                      air_ap.wps_attribute(0x1047, uuid_e) +
                      air_ap.wps_attribute(0x1049, extension))
        return air_ap.element(ELEMENT_VENDOR, WPS_OUI + attributes)

    ap.wps = True
    ap.wps_element = wps_element
    built = [wps_model.credential(ssid.encode(), int(auth, 0), int(encr, 0), key.encode(),
                                  mac=air_ap.mac_bytes(ap.bssid))
             for ssid, auth, encr, key in credentials]
    joining = ap.frame_handlers.get((0, 0))
    rejoining = ap.frame_handlers.get((0, 2))

    def exchange(station, running):
        registrar = wps_model.Registrar(pin=pin.encode() if pin else None, pbc=pbc,
                                        credentials=built)

        def report(line):
            print(f"wps {ap.name} {line}", file=sys.stderr, flush=True)

        server = wps_model.EapWscServer(interface, registrar, fragment_size, report,
                                        station=air_ap.mac_bytes(station), exchange=running)
        try:
            server.serve()
        except Superseded:
            report("end superseded")
        finally:
            server.socket.close()

    def on_assoc(frame, raw, freq, dbm, reassoc=False):
        if not ap.running or frame.addr1 != ap.bssid:
            return
        found = elements_of(raw, reassoc)
        if WPS_OUI not in found or ELEMENT_RSN in found:
            handler = rejoining if reassoc else joining
            if handler:
                handler(frame, raw, freq, dbm)
            return
        running = ap.exchanges.begin(frame.addr2)
        body = struct.pack("<HHH", ap.capabilities(), 0, 0xC001) + ap.rate_elements()
        air_ap_assoc.send_management(ap, 3 if reassoc else 1, frame.addr2, body)
        threading.Thread(target=exchange, args=(frame.addr2, running), daemon=True).start()

    ap.frame_handlers[(0, 0)] = on_assoc
    ap.frame_handlers[(0, 2)] = lambda f, r, fr, d: on_assoc(f, r, fr, d, True)

