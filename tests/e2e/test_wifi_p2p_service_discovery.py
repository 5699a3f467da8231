"""Wi-Fi Direct service discovery on the air: printsrvd with simair's nl80211 kernel as a
station (wifi_mode 1) in Listen on channel 6, with local Bonjour and UPnP services
("P2P_SERVICE_ADD"), and a scripted Wi-Fi Direct device (air_p2p.py) that asks for them in GAS
Initial Requests. Each query TLV gets its answer: the stored RDATA for a Bonjour query whose
name ends in a compression pointer, the UPnP texts for "ssdp:all", status 2 for a name the
printer does not offer and status 1 for a protocol it does not know; a monitor sees
"P2P-SERV-DISC-REQ". An answer longer than 1400 bytes comes back after an Initial Response
with a comeback delay, in Comeback Responses that the device fetches and reassembles; tshark
reads their fragment ids back from sim/air.pcap. The kept fragments go to the device and
dialog token that asked, not to another device or token."""
import subprocess
import unittest

import air_p2p_frames as f
from air_p2p import P2pDevice
from daemon import wait_until
from wifi_p2p_station import P2pListenCase
from wifi_scan_support import EVENT_WAIT

PHONE = "02:00:00:00:6f:01"
OTHER = "02:00:00:00:6f:02"
# How long the printer may take over an answer to a frame it heard, on a loaded machine.
ANSWER_WAIT = 15
FRAGMENT_SIZE = 1400
# The ANQP element's header before the TLVs: Info ID, length, OUI and type, update indicator.
ANQP_HEADER = 10
UPDATE_INDICATOR = 5
DNS_PTR, DNS_TXT = 12, 16
TCP_LOCAL_POINTER = ("_tcp.local", 0x0C)  # where _tcp.local sits in the uncompression prefix

IPP_QUERY = f.bonjour_query("_ipp._tcp.local", DNS_PTR)
IPP_RDATA = f.dns_name("printsrv._ipp._tcp.local")
UPNP_TEXT = "uuid:6859dede-8574-59ab-9332-123456789012::urn:schemas-upnp-org:device:Printer:1"
UPNP_VERSION = 0x10
# A TXT record whose answer needs two fragments: TXT strings of "key=value", 1650 bytes.
TXT_QUERY = f.bonjour_query("printsrv._ipp._tcp.local", DNS_TXT)
TXT_RDATA = b"".join(bytes([54]) + f"note{index:02d}=".encode() + bytes([0x61 + index % 26]) * 47
                     for index in range(30))
GAS_FIELDS = ["wlan.fixed.publicact", "wlan.fixed.gas_comeback_delay",
              "wlan.fixed.gas_fragment_id"]


def gas_frames(pcap, source, destination, token):
    """The GAS frames with the dialog token from source to destination in the capture, each
    {field: text}."""
    result = subprocess.run(
        ["tshark", "-r", pcap, "-Y",
         f"wlan.fixed.publicact >= 10 && wlan.fixed.publicact <= 13 && wlan.sa == {source} && "
         f"wlan.da == {destination} && wlan.fixed.dialog_token == {token}",
         "-T", "fields", *(item for field in GAS_FIELDS for item in ("-e", field))],
        capture_output=True, text=True, timeout=120)
    return [dict(zip(GAS_FIELDS, line.split("\t"))) for line in result.stdout.splitlines()]


class ServiceDiscovery(P2pListenCase):
    prefix = "pssd"
    phone_mac = PHONE

    def tearDown(self):
        self.assertEqual(self.request("P2P_SERVICE_FLUSH"), "OK\n")
        super().tearDown()

    def add_service(self, text):
        self.assertEqual(self.request(f"P2P_SERVICE_ADD {text}"), "OK\n", text)

    def initial_response(self, tlvs):
        """The record of the printer's Initial Response to the query TLVs."""
        return self.until_answered(
            lambda: self.phone.service_request(self.mac, tlvs, UPDATE_INDICATOR,
                                               wait=ANSWER_WAIT))

    def answer(self, initial):
        result = self.phone.service_answer(self.mac, initial, ANSWER_WAIT)
        self.assertNotIn("incomplete", result, result)
        return result

    def ask(self, tlvs):
        """The printer's whole answer to the query TLVs."""
        return self.answer(self.initial_response(tlvs))

    def test_queries_are_answered_from_the_local_services(self):
        self.add_service(f"bonjour {IPP_QUERY.hex()} {IPP_RDATA.hex()}")
        self.add_service(f"upnp {UPNP_VERSION:02x} {UPNP_TEXT}")
        compressed = f.bonjour_query("_ipp._tcp.local", DNS_PTR, compress_tail=TCP_LOCAL_POINTER)
        unknown = f.bonjour_query("_scanner._tcp.local", DNS_PTR, compress_tail=TCP_LOCAL_POINTER)
        cases = [  # name, protocol, query, status, answer data
            ("bonjour compressed", f.SERVICE_BONJOUR, compressed, f.SD_SUCCESS,
             IPP_QUERY + IPP_RDATA),
            ("upnp ssdp:all", f.SERVICE_UPNP, f.upnp_query(UPNP_VERSION, "ssdp:all"),
             f.SD_SUCCESS, bytes([UPNP_VERSION]) + UPNP_TEXT.encode()),
            ("unknown name", f.SERVICE_BONJOUR, unknown, f.SD_INFO_UNAVAILABLE, b""),
            ("unknown protocol", f.SERVICE_WS_DISCOVERY, b"\x01", f.SD_PROTOCOL_UNAVAILABLE,
             b""),
        ]
        tlvs = b"".join(f.service_request_tlv(protocol, number, query)
                        for number, (_, protocol, query, _, _) in enumerate(cases, 1))
        result = self.ask(tlvs)
        self.assertEqual(result["initial"]["comeback_delay"], 0)
        self.assertEqual(result["info_id"], f.ANQP_VENDOR_SPECIFIC)
        self.assertEqual(result["oui_type"], "506f9a09")
        responses = result["responses"]
        self.assertEqual(len(responses), len(cases), responses)
        for number, ((name, protocol, _, status, data), response) in \
                enumerate(zip(cases, responses), 1):
            with self.subTest(name):
                self.assertEqual(response, {"protocol": protocol, "transaction_id": number,
                                            "status": status, "data": data.hex()})
        self.monitor.wait_for(f"P2P-SERV-DISC-REQ {self.listen_freq} {PHONE} {result['token']} "
                              f"{UPDATE_INDICATOR} {tlvs.hex()}", after=self.start)

    def test_a_long_answer_comes_back_in_fragments(self):
        self.add_service(f"bonjour {TXT_QUERY.hex()} {TXT_RDATA.hex()}")
        answer = f.service_request_tlv(f.SERVICE_BONJOUR, 7, bytes([f.SD_SUCCESS]) + TXT_QUERY +
                                       TXT_RDATA)
        self.assertTrue(FRAGMENT_SIZE < len(answer) <= 2 * FRAGMENT_SIZE, len(answer))
        result = self.ask(f.service_request_tlv(f.SERVICE_BONJOUR, 7, TXT_QUERY))
        initial = result["initial"]
        self.assertEqual((initial["status"], initial["comeback_delay"], initial["query_response"]),
                         (0, 1, ""))
        fragments = result["fragments"]
        self.assertEqual([(fragment["fragment_id"], fragment["more"]) for fragment in fragments],
                         [(0, True), (1, False)])
        self.assertEqual([len(fragment["query_response"]) // 2 for fragment in fragments],
                         [ANQP_HEADER + FRAGMENT_SIZE, len(answer) - FRAGMENT_SIZE])
        self.assertEqual((result["info_id"], result["anqp_length"], result["oui_type"]),
                         (f.ANQP_VENDOR_SPECIFIC, len(answer) + 6, "506f9a09"))
        self.assertEqual(result["tlvs"], answer.hex())

        def on_the_air(action):
            return [row for row in gas_frames(self.pcap, self.mac, PHONE, result["token"])
                    if int(row["wlan.fixed.publicact"], 0) == action]
        # The capture holds the last fragment once simair wrote it out.
        wait_until(lambda: len(on_the_air(f.GAS_COMEBACK_RESPONSE)) >= 2, EVENT_WAIT,
                   "both Comeback Responses in the capture")
        self.assertEqual([int(row["wlan.fixed.gas_comeback_delay"], 0)
                          for row in on_the_air(f.GAS_INITIAL_RESPONSE)], [1])
        self.assertEqual([int(row["wlan.fixed.gas_fragment_id"], 0)
                          for row in on_the_air(f.GAS_COMEBACK_RESPONSE)], [0, 1])

    def test_fragments_go_only_to_the_asker(self):
        self.add_service(f"bonjour {TXT_QUERY.hex()} {TXT_RDATA.hex()}")
        other = P2pDevice(self.device.board.root, "other", OTHER, self.listen_freq,
                          device_name=b"Other")
        self.addCleanup(other.close)
        initial = self.initial_response(f.service_request_tlv(f.SERVICE_BONJOUR, 3, TXT_QUERY))
        token = initial["dialog_token"]
        wrong_token = token % 255 + 1
        # Another device asks for the kept answer with its token, then the phone with another
        # token: neither gets a fragment, and the phone's own requests get all of them. The
        # printer answers in the order it hears, so a fragment to either comes before the
        # phone's first one.
        self.assertEqual(other.transmit_until_acked(
            f.gas_comeback_request(self.mac, OTHER, token), ANSWER_WAIT), "acked")
        self.assertEqual(self.phone.transmit_until_acked(
            f.gas_comeback_request(self.mac, PHONE, wrong_token), ANSWER_WAIT), "acked")
        result = self.answer(initial)
        self.assertEqual([fragment["fragment_id"] for fragment in result["fragments"]], [0, 1])
        self.assertEqual(result["responses"][0]["data"], (TXT_QUERY + TXT_RDATA).hex())
        other.drain()
        self.assertIsNone(other.expect_gas(f.GAS_COMEBACK_RESPONSE, token, 0, self.mac))
        self.phone.drain()
        self.assertIsNone(self.phone.expect_gas(f.GAS_COMEBACK_RESPONSE, wrong_token, 0, self.mac))


if __name__ == "__main__":
    unittest.main()
