"""A scripted Wi-Fi Direct device that forms a group with a peer on the simulated air
(board/simair): air_p2p.py's P2P device, whose group interface is a radio of its own with the
intended interface address it names in GO Negotiation (lan0's address, so that the LAN
namespace's traffic comes from it). Once a GO Negotiation made the peer group owner, the
interface enrolls as the Wi-Fi P2P specification has a new client do: a Probe Request for the
group (WPS push button, P2P Capability and Device Info) until the group owner answers,
Authentication, an Association Request with the WPS and P2P elements, EAP-WSC as a push
button enrollee (air_sta.py with wps_model.py's enrollee) for the group's credential, then
Authentication and Association again with RSN and the 4-way handshake with the credential.

Once a GO Negotiation made the device group owner, the interface runs the group as the
specification has a group owner do (air_ap.py's access point on the interface address):
Beacons and Probe Responses with the group's SSID, the P2P element (P2P Capability with the
Group Owner bit, and the Group Formation bit until a client comes with RSN, and the
device's P2P Device Info) and the WPS element of an active push-button registrar; open
authentication and association; EAP-WSC with the registrar of air_ap_wps.py
(wps_model.py's), which hands out the group's credential (WPA2-Personal, AES, the
passphrase); then the 4-way handshake with the passphrase's PSK (air_ap_assoc.py) and the
keys reported to the air.

From the command line (Debian's /usr/bin/python3, in the test network's LAN namespace):

    air_p2p_formation.py BOARD_ROOT

It prints "ready", then answers each line of standard input with one line of JSON, as
air_p2p.py does, with its commands and these:
    radio NAME MAC FREQ iface=MAC [name=TEXT] [listen=FREQ] [sd=1]
                                   a P2P device radio whose intended interface address is
                                   the iface one ({"ok": true})
    form NAME BSSID SSID FREQ [SECONDS]
                                   (SSID in hex) the interface enrolls with push button on
                                   FREQ and joins the group with the credential: {"probe",
                                   "auth", "assoc", "wps" (air_sta.py's eap result),
                                   "credential", "rejoin": {"auth", "assoc", "handshake"}}
    find-group NAME BSSID SSID FREQ   the interface's Probe Requests for the group until
                                   the group owner answers: {"probe": answer or null}
    forget NAME                    drops what the radio heard so far ({"forgot": count})
    hear-requests NAME PEER SECONDS   the GO Negotiation Requests of PEER that come within
                                   the seconds, unanswered: {"requests": [records with
                                   "at", seconds after the start]}
    join-group NAME BSSID SSID FREQ PASSPHRASE   (SSID in hex, the pass phrase the rest of
                                   the line with single blanks) the interface joins a running
                                   group on FREQ: {"auth", "assoc", "handshake"}
    go-start NAME SSID FREQ PASSPHRASE   (the same) the interface runs the group as its
                                   owner on FREQ: {"ok": true}
    go-stop NAME                   the group ends ({"ok": true})
"""
import hashlib
import sys
import time

import air_ap
import air_ap_assoc
import air_ap_wps
import air_p2p
import air_p2p_frames as f
import air_sta
from air_ap import element

PROBE_TRIES_SECONDS = 60
REGISTRATION_SECONDS = 60
ELEMENT_RSN = 48


class FormingDevice(air_p2p.P2pDevice):
    """A P2P device (its device address the radio's) whose group interface is a second
    radio with the given intended interface address."""

    def __init__(self, board_root, name, mac, freq, interface_mac, device_name=b"air p2p"):
        super().__init__(board_root, name, mac, freq, device_name=device_name)
        self.board_root = board_root
        self.interface_address = interface_mac
        self.interface = None
        self.group = None

    def transmit(self, frame):
        """Sends a frame; a GO Negotiation Confirmation again while the peer's radio does not
        acknowledge it (for up to ANSWER_WAIT), as the peer completes only on one."""
        answer = super().transmit(frame)
        record = f.parse_action(frame)
        if record is None or record["subtype"] != f.GO_NEG_CONFIRM:
            return answer
        deadline = time.monotonic() + air_p2p.ANSWER_WAIT
        while answer != "acked" and time.monotonic() < deadline:
            self.wait_frame(lambda raw: False, air_p2p.RETRY_PAUSE)
            answer = super().transmit(frame)
        return answer

    def p2p_client_element(self):
        """The P2P element of the client's Probe and Association Requests: Capability and
        Device Info naming the device address."""
        return f.p2p_element([self.capability(), self.device_info()])

    def group_interface(self, freq):
        if self.interface is None:
            self.interface = air_sta.Station(self.board_root, f"{self.name}-group",
                                             self.interface_address, freq)
        elif self.interface.freq != freq:
            self.interface.freq = freq
            answer = self.interface.command(f"freq {self.interface.name} {freq}")
            if answer != "OK":
                raise RuntimeError(f"freq {freq}: {answer}")
        return self.interface

    def find_group(self, station, bssid, ssid, seconds):
        """Probe Requests for the group (WPS push button and the P2P element) until the group
        owner answers: its answer, or None."""
        ies = bytes.fromhex(air_sta.wps_probe_element(station.mac, True)) + \
            self.p2p_client_element()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            answers = station.probe(ssid.hex(), ies.hex())["answers"]
            found = [answer for answer in answers if answer["bssid"] == bssid]
            if found:
                return found[0]
        return None

    def form(self, bssid, ssid, freq, seconds=REGISTRATION_SECONDS):
        """The client's side of group formation with push button; see the module text."""
        station = self.group_interface(freq)
        result = {"probe": self.find_group(station, bssid, ssid, PROBE_TRIES_SECONDS)}
        if result["probe"] is None:
            return result
        result["auth"] = station.auth(bssid)
        if result["auth"].get("status") != 0:
            return result
        wps_ies = bytes.fromhex(air_sta.wps_assoc_element()) + self.p2p_client_element()
        result["assoc"] = station.assoc(bssid, ssid.hex(), wps_ies.hex())
        if result["assoc"].get("status") != 0:
            return result
        result["wps"] = station.eap(bssid, air_sta.WSC_IDENTITY, "pbc", seconds)
        credentials = result["wps"]["credentials"]
        if not credentials:
            return result
        credential = credentials[0]
        result["credential"] = credential
        result["rejoin"] = self.join_group(bssid, ssid, freq, pmk_of(credential, ssid), seconds)
        return result

    def join_group(self, bssid, ssid, freq, pmk, seconds=REGISTRATION_SECONDS):
        """The interface joins the group with its PSK: Authentication, an Association
        Request with RSN and the P2P element, and the 4-way handshake."""
        station = self.group_interface(freq)
        rsn = element(48, air_p2p.RSN_CCMP_PSK)
        result = {"auth": station.auth(bssid)}
        if result["auth"].get("status") != 0:
            return result
        result["assoc"] = station.assoc(bssid, ssid.hex(),
                                        (rsn + self.p2p_client_element()).hex())
        if result["assoc"].get("status") != 0:
            return result
        result["handshake"] = station.handshake(bssid, pmk, rsn.hex(), seconds)
        return result

    def start_group(self, ssid, freq, passphrase):
        """Runs the group on the interface address as its owner (see the module's text)."""
        self.stop_group()
        owner = GroupOwner(self, ssid, freq)
        psk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32)
        air_ap_assoc.add_handlers(owner, psk=psk.hex())
        air_ap_wps.add_handlers(owner, [[ssid.decode(), "0x0020", "0x0008", passphrase]],
                                pbc=True)
        owner.watch_rsn_joins()
        self.group = air_ap.AccessPointSet(self.board_root, [owner])
        self.group.start()

    def stop_group(self):
        if self.group is not None:
            self.group.stop()
            self.group = None

    def close(self):
        self.stop_group()
        if self.interface is not None:
            self.interface.close()
        super().close()


class GroupOwner(air_ap.AccessPoint):
    """The device's group on its interface address: a WPA2-PSK access point whose Beacons and
    Probe Responses carry the group owner's P2P element."""

    def __init__(self, device, ssid, freq):
        super().__init__(f"{device.name}-go", device.interface_address, freq, ssid,
                         security="wpa2-psk")
        self.device = device
        self.forming = True

    def p2p_element(self):
        group = f.GROUP_OWNER | (f.GROUP_FORMATION if self.forming else 0)
        return f.p2p_element([self.device.capability(group), self.device.device_info()])

    def watch_rsn_joins(self):
        """The group has formed once a client associates with RSN (after its enrolment)."""
        joining = self.frame_handlers[(0, 0)]

        def on_assoc(frame, raw, freq, dbm):
            if ELEMENT_RSN in air_ap_wps.elements_of(raw, False):
                self.forming = False
            joining(frame, raw, freq, dbm)
        self.frame_handlers[(0, 0)] = on_assoc


def hear_requests(device, peer, seconds):
    """The GO Negotiation Requests of the peer that the device hears within the seconds, left
    unanswered."""
    start = time.monotonic()
    requests = []
    while True:
        left = start + seconds - time.monotonic()
        if left <= 0:
            return requests
        record = device.expect_action({f.GO_NEG_REQUEST}, left, peer)
        if record is not None:
            record["at"] = round(time.monotonic() - start, 3)
            requests.append(record)


def pmk_of(credential, ssid):
    """The PMK of a WPS credential's network key: 64 hex digits are the PSK itself, anything
    else a passphrase hashed with the SSID."""
    key = bytes.fromhex(credential["key"])
    if len(key) == 64:
        return bytes.fromhex(key.decode())
    return hashlib.pbkdf2_hmac("sha1", key, ssid, 4096, 32)


# --- The command line ----------------------------------------------------------------------

def make_device(board_root, name, mac, freq, rest):
    given = air_p2p.options(rest)
    if "iface" in given:
        device = FormingDevice(board_root, name, mac, freq, given["iface"],
                               device_name=given.get("name", "air p2p").encode())
        return air_p2p.configured(device, given)
    return air_p2p.make_device(board_root, name, mac, freq, rest)


def formation_command(device, word, arguments):
    if word == "form":
        bssid, ssid, freq = arguments[0], bytes.fromhex(arguments[1]), int(arguments[2])
        seconds = float(arguments[3]) if len(arguments) > 3 else REGISTRATION_SECONDS
        return device.form(bssid, ssid, freq, seconds)
    if word == "find-group":
        bssid, ssid, freq = arguments[0], bytes.fromhex(arguments[1]), int(arguments[2])
        return {"probe": device.find_group(device.group_interface(freq), bssid, ssid,
                                           PROBE_TRIES_SECONDS)}
    if word == "forget":
        device.drain()
        count = len(device.heard)
        device.heard.clear()
        return {"forgot": count}
    if word == "join-group":
        bssid, ssid, freq = arguments[0], bytes.fromhex(arguments[1]), int(arguments[2])
        pmk = hashlib.pbkdf2_hmac("sha1", " ".join(arguments[3:]).encode(), ssid, 4096, 32)
        return device.join_group(bssid, ssid, freq, pmk)
    if word == "go-start":
        device.start_group(bytes.fromhex(arguments[0]), int(arguments[1]),
                           " ".join(arguments[2:]))
        return {"ok": True}
    if word == "go-stop":
        device.stop_group()
        return {"ok": True}
    if word == "hear-requests":
        return {"requests": hear_requests(device, arguments[0], float(arguments[1]))}
    return air_p2p.p2p_command(device, word, arguments)


def main(arguments):
    air_sta.serve(arguments, make_device, formation_command, air_p2p.listening)


if __name__ == "__main__":
    main(sys.argv[1:])
