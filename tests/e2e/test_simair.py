"""The simulated air (board/simair) carrying scapy-built frames: who receives what, the pcap
that tshark reads (its wlan and eapol dissectors), and the supplicant's element parser
(through tests/elements_fixture.cpp) against tshark's fields for the same frames.

Runs with Debian's python3 (scapy) and tshark; nothing leaves the board root.
"""
import os
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from air_capture import air_frames
from board_program import BoardProgram, DatagramClient
from daemon import Board
from scapy.layers.dot11 import (Dot11, Dot11AssoReq, Dot11Beacon, Dot11Elt, Dot11EltDSSSet,
                                Dot11EltHTCapabilities, Dot11EltMicrosoftWPA, Dot11EltRates,
                                Dot11EltRSN, Dot11EltVendorSpecific, Dot11ProbeResp)
from scapy.layers.eap import EAPOL
from scapy.layers.l2 import LLC, SNAP
from scapy.packet import Raw

SIMAIR = os.environ.get("SIMAIR")
ELEMENTS_FIXTURE = os.environ.get("ELEMENTS_FIXTURE")

AP = "02:00:00:00:00:01"
STA = "02:00:00:00:00:02"
FAR = "02:00:00:00:00:03"
OTHER = "02:00:00:00:00:04"
NOBODY = "02:00:00:00:00:99"
BROADCAST = "ff:ff:ff:ff:ff:ff"
RADIOTAP_LENGTH = 14


# Elements, built with scapy.

def vendor(oui, payload):
    return Dot11EltVendorSpecific(oui=oui, info=payload)


def wps_attribute(kind, value):
    return struct.pack(">HH", kind, len(value)) + value


def p2p_attribute(kind, value):
    return struct.pack("<BH", kind, len(value)) + value


SSID = Dot11Elt(ID=0, info=b"printsrv")
RATES = Dot11EltRates(rates=[0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24])
DS = Dot11EltDSSSet(channel=6)
RSN = Dot11EltRSN()
WPA = Dot11EltMicrosoftWPA()
WMM = vendor(0x0050F2, bytes([2, 1, 1, 0x80, 0]) + bytes.fromhex("03a4000027a4000042435e0062322f00"))
WPS = vendor(0x0050F2, bytes([4]) + wps_attribute(0x104A, b"\x10") +
             wps_attribute(0x1044, b"\x02") + wps_attribute(0x1041, b"\x01"))
P2P = vendor(0x506F9A, bytes([9]) + p2p_attribute(2, b"\x21\x00") +
             p2p_attribute(3, bytes.fromhex(AP.replace(":", ""))))
HT_CAPABILITIES = Dot11EltHTCapabilities(Short_GI_20Mhz=1, Max_A_MSDU=1, RX_MSC_Bitmask=0xFF)
HT_OPERATION = Dot11Elt(ID=61, info=bytes([6, 0x05]) + bytes(20))
VHT_CAPABILITIES = Dot11Elt(ID=191, info=struct.pack("<I", 0x0F8259B2) +
                            bytes.fromhex("faff0000faff0000"))
VHT_OPERATION = Dot11Elt(ID=192, info=bytes([1, 42, 0, 0xFA, 0xFF]))
EXTENDED_CAPABILITIES = Dot11Elt(ID=127, info=bytes([4, 0, 0, 2]))
UNKNOWN_VENDOR = vendor(0x001122, b"\x05abc")


def management(subtype, source, destination, body, *elements):
    frame = Dot11(type=0, subtype=subtype, addr1=destination, addr2=source, addr3=AP) / body
    for element in elements:
        frame = frame / element
    return bytes(frame)


def beacon(*elements):
    return management(8, AP, BROADCAST, Dot11Beacon(cap=0x0431), *elements)


def eapol_key_frame():
    """Message 1 of a 4-way handshake from the access point, in an LLC/SNAP data frame."""
    key = struct.pack(">BHH8s32s16s8s8s16sH", 2, 0x008A, 16, (1).to_bytes(8, "big"),
                      bytes(range(32)), bytes(16), bytes(8), bytes(8), bytes(16), 0)
    frame = (Dot11(type=2, subtype=0, FCfield="from-DS", addr1=STA, addr2=AP, addr3=AP) /
             LLC() / SNAP() / EAPOL(version=2, type=3) / Raw(key))
    return bytes(frame)


def start_simair(board):
    air = BoardProgram(board, "simair", [SIMAIR, "--root", board.root])
    air.wait_ready()
    return air


class AirClient(DatagramClient):
    def command(self, text):
        answer = self.request("/sim/air", text)
        assert answer is not None, f"no answer to {text!r}"
        return answer

    def next_rx(self, timeout=None):
        """(frequency, signal, frame bytes) of the next frame heard, or None (without a time,
        the frame is expected: DatagramClient.receive)."""
        line = self.receive(timeout)
        if line is None:
            return None
        words = line.split()
        assert words[0] == "rx", words
        return int(words[1]), int(words[2]), bytes.fromhex(words[3])


class AirCase(unittest.TestCase):
    def setUp(self):
        if not (SIMAIR and ELEMENTS_FIXTURE):
            self.skipTest("SIMAIR and ELEMENTS_FIXTURE name the programs")
        self.board = Board()
        self.addCleanup(self.board.remove)
        self.air = start_simair(self.board)
        self.addCleanup(self.air.stop)
        self.control = self.client()
        for name, mac, freq in (("ap", AP, 2437), ("sta", STA, 2437), ("far", FAR, 2437),
                                ("other", OTHER, 5180)):
            self.assertEqual(self.control.command(f"radio {name} {mac} {freq}"), "OK")
        self.assertEqual(self.control.command("signal ap far -100"), "OK")
        self.listeners = {}
        for name in ("ap", "sta", "far", "other"):
            self.listeners[name] = self.client()
            self.assertEqual(self.listeners[name].command(f"listen {name}"), "OK")

    def client(self):
        client = AirClient(self.board)
        self.addCleanup(client.close)
        return client

    def send(self, sender, frame):
        return self.control.command(f"tx {sender} {frame.hex()}")


class Delivery(AirCase):
    def test_who_hears_what(self):
        frame = beacon(SSID, RATES, DS)
        self.assertEqual(self.send("ap", frame), "noack")
        self.assertEqual(self.listeners["sta"].next_rx(), (2437, -50, frame))
        self.assertIsNone(self.listeners["far"].next_rx(0.2), "out of range")
        self.assertIsNone(self.listeners["other"].next_rx(0.2), "another frequency")
        self.assertIsNone(self.listeners["ap"].next_rx(0.2), "the sender itself")

        # The far radio hears the station at the default signal.
        self.assertEqual(self.send("sta", frame), "noack")
        self.assertEqual(self.listeners["far"].next_rx(), (2437, -50, frame))
        self.assertEqual(self.listeners["ap"].next_rx(), (2437, -50, frame))

        # Moving and bringing in range.
        self.assertEqual(self.control.command("freq other 2437"), "OK")
        self.assertEqual(self.control.command("signal ap far -99"), "OK")
        self.assertEqual(self.send("ap", frame), "noack")
        for name, level in (("sta", -50), ("far", -99), ("other", -50)):
            self.assertEqual(self.listeners[name].next_rx(), (2437, level, frame), name)

        unicast = management(5, AP, STA, Dot11ProbeResp(cap=0x0431), SSID)
        self.assertEqual(self.send("ap", unicast), "acked")
        self.assertEqual(self.listeners["sta"].next_rx(), (2437, -50, unicast))
        self.assertIsNone(self.listeners["other"].next_rx(0.2), "unicast to another radio")
        lost = management(5, AP, NOBODY, Dot11ProbeResp(cap=0x0431), SSID)
        self.assertEqual(self.send("ap", lost), "noack")
        self.assertEqual(self.send("ghost", lost), "FAIL")
        self.assertEqual(self.control.command("tx ap 0800"), "FAIL")


class Dissection(AirCase):
    """Frames through the air, then tshark and the element parser on the same bytes."""

    def test_element_parser_agrees_with_tshark(self):
        full = beacon(SSID, RATES, DS, RSN, WPA, WMM, WPS, P2P, HT_CAPABILITIES, HT_OPERATION,
                      VHT_CAPABILITIES, VHT_OPERATION, EXTENDED_CAPABILITIES, UNKNOWN_VENDOR)
        frames = [
            ("ap", full, "noack", "sta"),
            ("ap", management(5, AP, STA, Dot11ProbeResp(cap=0x0431), SSID, RATES, DS, RSN, WMM,
                              HT_CAPABILITIES, HT_OPERATION, WPS, P2P), "acked", "sta"),
            ("sta", management(0, STA, AP, Dot11AssoReq(cap=0x0431, listen_interval=10), SSID,
                               RATES, RSN, HT_CAPABILITIES, EXTENDED_CAPABILITIES), "acked",
             "ap"),
            ("ap", beacon(SSID, RATES, RSN) + b"\x07", "noack", "sta"),  # a stray byte
            ("ap", beacon(SSID, RATES) + bytes([48, 40, 1, 0]), "noack", "sta"),  # overruns
            ("ap", eapol_key_frame(), "acked", "sta"),
        ]
        for sender, frame, answer, receiver in frames:
            self.assertEqual(self.send(sender, frame), answer)
            self.assertEqual(self.listeners[receiver].next_rx(), (2437, -50, frame))
        self.assertIsNone(self.listeners["far"].next_rx(0.2))
        self.assertIsNone(self.listeners["other"].next_rx(0.2))

        # The pcap holds every frame carried, as sent, while simair still runs.
        sent = [frame for _, frame, _, _ in frames]
        self.assertEqual([frame for _, frame in air_frames(self.board.path("/sim/air.pcap"))], sent)

        packets = tshark_packets(self.board.path("/sim/air.pcap"))
        self.assertEqual(len(packets), len(sent))
        parsed = run_fixture(sent)
        for index, (frame, packet, ours) in enumerate(zip(sent, packets, parsed)):
            with self.subTest(frame=index):
                self.assertEqual(packet["fields"]["radiotap.channel.freq"], ["2437"])
                self.assertEqual(ours["bssid"], packet["fields"].get("wlan.bssid", ["none"])[0])
                if ours["result"] == "skip":
                    continue
                expected, result = expected_from_tshark(frame, packet)
                self.assertEqual(ours["result"], result)
                self.assertEqual(set(ours["fields"]), set(expected))
                for name, body in expected.items():
                    if name in FIXED_SIZE:
                        self.assertEqual(ours["fields"][name], body[:FIXED_SIZE[name]].hex(), name)
                    else:
                        self.assertEqual(ours["fields"][name], body.hex(), name)
                self.check_decoded_fields(ours["fields"], packet["fields"])

        # The comparison covered what the frames hold.
        self.assertEqual(parsed[0]["result"], "1")  # the unknown vendor element
        self.assertLessEqual({"ssid", "supp_rates", "ds_params", "rsn_ie", "wpa_ie", "wmm",
                              "wps_ie", "p2p", "ht_capabilities", "ht_operation",
                              "vht_capabilities", "vht_operation", "ext_capab"},
                             set(parsed[0]["fields"]))
        self.assertEqual([p["result"] for p in parsed[1:]], ["0", "0", "-1", "-1", "skip"])
        self.assertEqual(parsed[-1]["bssid"], AP)  # a data frame from the DS: the second address

        # tshark's EAPOL dissector reads the data frame: an EAPOL-Key of the RSN kind.
        eapol = packets[-1]["fields"]
        self.assertEqual(eapol.get("eapol.type"), ["3"])
        self.assertEqual(eapol.get("eapol.keydes.type"), ["2"])

    def check_decoded_fields(self, ours, theirs):
        """A few values tshark decodes, read from the bodies our parser points at."""
        if "ssid" in ours:
            self.assertEqual(theirs["wlan.ssid"][-1].replace(":", ""), ours["ssid"])
        if "rsn_ie" in ours:
            version = int.from_bytes(bytes.fromhex(ours["rsn_ie"])[:2], "little")
            self.assertEqual(int(theirs["wlan.rsn.version"][-1]), version)
        if "ht_capabilities" in ours:
            info = int.from_bytes(bytes.fromhex(ours["ht_capabilities"])[:2], "little")
            self.assertEqual(int(theirs["wlan.ht.capabilities"][-1], 16), info)
        if "vht_capabilities" in ours:
            info = int.from_bytes(bytes.fromhex(ours["vht_capabilities"])[:4], "little")
            self.assertEqual(int(theirs["wlan.vht.capabilities"][-1], 16), info)
        if "wps_ie" in ours:
            self.assertEqual(int(theirs["wps.version"][-1], 16), 0x10)


# What our parser keeps, by element id and by vendor OUI and type; the parser's own table
# as the specification states it. Elements of a fixed size print that size.
ELEMENT_FIELDS = {0: "ssid", 1: "supp_rates", 3: "ds_params", 16: "challenge", 42: "erp_info",
                  50: "ext_supp_rates", 48: "rsn_ie", 36: "supp_channels", 54: "mdie",
                  55: "ftie", 56: "timeout_int", 45: "ht_capabilities", 61: "ht_operation",
                  113: "mesh_config", 114: "mesh_id", 117: "peer_mgmt", 191: "vht_capabilities",
                  192: "vht_operation", 199: "vht_opmode_notif", 101: "link_id",
                  107: "interworking", 110: "qos_map_set", 127: "ext_capab",
                  90: "bss_max_idle_period", 84: "ssid_list", 139: "ampe", 140: "mic",
                  59: "supp_op_classes", 70: "rrm_enabled"}
SKIPPED = {4, 5, 33}
VENDOR_FIELDS = {(0x0050F2, 1): "wpa_ie", (0x0050F2, 4): "wps_ie", (0x00904C, 0x33): "vendor_ht_cap",
                 (0x001374, 0): "pref_freq_list", (0x506F9A, 9): "p2p", (0x506F9A, 10): "wfd",
                 (0x506F9A, 16): "hs20", (0x506F9A, 18): "osen", (0x506F9A, 22): "mbo"}
FIXED_SIZE = {"ds_params": 1, "erp_info": 1, "timeout_int": 5, "ht_capabilities": 26,
              "ht_operation": 22, "vht_capabilities": 12, "vht_operation": 5,
              "vht_opmode_notif": 1, "link_id": 18, "bss_max_idle_period": 3}


def field_for(tag, body):
    """Our field for a tag tshark found, None for an unknown one, "" for one skipped."""
    number = tag["number"]
    if number in SKIPPED:
        return ""
    if number != 221:
        return ELEMENT_FIELDS.get(number)
    key = (tag.get("oui"), tag.get("oui_type"))
    if key == (0x0050F2, 2):
        subtype = body[4] if len(body) > 4 else None
        return {0: "wmm", 1: "wmm", 2: "wmm_tspec"}.get(subtype)
    if key == (0x00904C, 4):
        return "vendor_vht" if len(body) > 4 and body[4] in (0, 8) else None
    return VENDOR_FIELDS.get(key)


def expected_from_tshark(frame, packet):
    """The fields and the result our parser should give, from tshark's tags of the frame."""
    expected = {}
    unknown = False
    for tag in packet["tags"]:
        start = tag["pos"] - RADIOTAP_LENGTH
        if tag["size"] != tag["length"] + 2:
            continue  # cut off by the end of the frame: the parser stops there
        body = frame[start + 2:start + tag["size"]]
        name = field_for(tag, body)
        if name is None:
            unknown = True
        elif name:
            expected[name] = body
    result = "-1" if packet["malformed"] else "1" if unknown else "0"
    return expected, result


DECODED = {"wlan.ssid", "wlan.rsn.version", "wlan.ht.capabilities", "wlan.vht.capabilities",
           "wlan.bssid", "radiotap.channel.freq", "eapol.type", "eapol.keydes.type",
           "wps.version"}


def tshark_packets(path):
    """Per packet of the pcap: tshark's tags, a few decoded fields, and the malformed mark."""
    pdml = subprocess.run(["tshark", "-r", path, "-T", "pdml"], capture_output=True,
                          check=True).stdout
    packets = []
    for packet in ElementTree.fromstring(pdml).iter("packet"):
        info = {"tags": [], "fields": {}, "malformed": False}
        for field in packet.iter("field"):
            name = field.get("name")
            if name == "wlan.tag":
                tag = {"pos": int(field.get("pos")), "size": int(field.get("size"))}
                for child in field:
                    child_name = child.get("name")
                    if child_name == "wlan.tag.number":
                        tag["number"] = int(child.get("show"))
                    elif child_name == "wlan.tag.length":
                        tag["length"] = int(child.get("show"))
                    elif child_name == "wlan.tag.oui":
                        tag["oui"] = int(child.get("value"), 16)
                    elif child_name == "wlan.tag.vendor.oui.type":
                        tag["oui_type"] = int(child.get("show"))
                info["tags"].append(tag)
            elif name in DECODED:
                info["fields"].setdefault(name, []).append(field.get("show"))
        info["malformed"] = any(proto.get("name") == "_ws.malformed"
                                for proto in packet.iter("proto"))
        packets.append(info)
    return packets


def run_fixture(frames):
    """elements_fixture's view of each frame: result, BSSID and fields."""
    output = subprocess.run([ELEMENTS_FIXTURE], input="".join(f"{f.hex()}\n" for f in frames),
                            capture_output=True, text=True, check=True, timeout=30).stdout
    parsed = []
    for line in output.splitlines():
        words = dict(word.split("=", 1) for word in line.split())
        result = words.pop("result")
        bssid = words.pop("bssid")
        parsed.append({"result": result, "bssid": bssid, "fields": words})
    return parsed


if __name__ == "__main__":
    unittest.main()
