"""The printer's own Wi-Fi Direct requests on the air: printsrvd with simair's nl80211 kernel as
a station (wifi_mode 1, its network not on the air) with the simulated printer on its USB
port, and a scripted phone (air_p2p_formation.py) in Listen on channel 1, offering service
discovery, whose group interface takes lan0's address; the printer knows the phone from a
find.
- "P2P_PROV_DISC <phone> pbc": a Provision Discovery Request with push button on the phone's
  channel; the phone's Response gives "P2P-PROV-DISC-PBC-RESP".
- "P2P_SERV_DISC_REQ <phone> <TLVs>" and a find: the printer asks the phone in a GAS Initial
  Request with those service request TLVs; the phone's Initial Response gives
  "P2P-SERV-DISC-RESP" with its update indicator and response TLVs.
- "P2P_INVITE persistent=<id> peer=<phone>" for a persistent group the printer stored: an
  Invitation Request for that group (persistent, the printer as its owner); the phone's
  acceptance gives "P2P-INVITATION-RESULT status=0" and the group starts again on wlan0
  ("P2P-GROUP-STARTED ... [PERSISTENT]"); the phone's interface joins it with its passphrase
  and the LAN prints through it.
tshark reads the printer's frames back from sim/air.pcap. The tests run in the order of their
numbers."""
import re
import unittest

import air_p2p_frames as f
import air_p2p_invite as inv
from simprinter import SIMPRINTER
from test_wifi_ap import PRINTSRVD, SIMAIR
from test_wifi_p2p_client import (PHONE, PHONE_LISTEN_FREQ, find_phone,
                                  start_phone_bench)
from wifi_p2p_station import public_actions
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, keys_of

DEVICE_NAME = "Office Printer"
# The printer's query: Bonjour PTR records of IPP printers (transaction id 7).
QUERY = f.service_request_tlv(f.SERVICE_BONJOUR, 7, f.bonjour_query("_ipp._tcp.local", 12))
# The phone's answer: one printer of its own under that name.
ANSWER = f.service_response_tlv(f.SERVICE_BONJOUR, 7, f.SD_SUCCESS,
                                f.bonjour_query("_ipp._tcp.local", 12) +
                                f.dns_name("phone._ipp._tcp.local"))
UPDATE_INDICATOR = 3


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class PrinterRequests(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_phone_bench(cls, "psgq", "sd=1")
        assert cls.bench.request(f"SET device_name {DEVICE_NAME}") == "OK\n"

    def setUp(self):
        self.start = self.bench.monitor.mark()

    def tearDown(self):
        self.bench.request("P2P_STOP_FIND")
        self.device.check_healthy(self)

    def printer_frames(self, subtype):
        """The printer's P2P Public Action frames of the subtype to the phone: their
        frequencies."""
        rows = public_actions(self.bench.pcap, self.bench.mac, PHONE,
                              ["wifi_p2p.public_action.subtype", "wlan_radio.frequency"])
        return [int(row["wlan_radio.frequency"]) for row in rows
                if int(row["wifi_p2p.public_action.subtype"]) == subtype]

    def test_1_provision_discovery_with_push_button(self):
        find_phone(self, self.bench, PHONE)
        self.assertEqual(self.bench.request(f"P2P_PROV_DISC {PHONE} pbc"), "OK\n")
        answered = self.bench.air("pd-answer", "phone", EVENT_WAIT)
        request = answered["request"]
        self.assertIsNotNone(request, "no Provision Discovery Request from the printer")
        self.assertEqual(request["source"], self.bench.mac)
        self.assertEqual(request["config_methods"], f.CONFIG_PUSHBUTTON)
        self.assertEqual(f.attribute_of(request, "device_info")["device_name"], DEVICE_NAME)
        self.bench.monitor.wait_for(f"P2P-PROV-DISC-PBC-RESP {PHONE}", after=self.start)
        self.assertEqual(set(self.printer_frames(f.PROVISION_REQUEST)), {PHONE_LISTEN_FREQ})

    def test_2_a_service_discovery_query_during_find(self):
        reply = self.bench.request(f"P2P_SERV_DISC_REQ {PHONE} {QUERY.hex()}")
        self.assertRegex(reply, r"^[0-9a-f]+$")
        self.assertEqual(self.bench.request("P2P_FIND 30"), "OK\n")
        answered = self.bench.air("sd-answer", "phone", EVENT_WAIT, ANSWER.hex(),
                                  f"update={UPDATE_INDICATOR}")
        self.assertIsNotNone(answered["request"], "no GAS Initial Request from the printer")
        self.assertEqual(answered["request"]["source"], self.bench.mac)
        self.assertEqual(answered["query"]["tlvs"], QUERY.hex(), answered)
        self.assertEqual(answered["answer"], "acked")
        self.bench.monitor.wait_for(f"P2P-SERV-DISC-RESP {PHONE} {UPDATE_INDICATOR} "
                                    f"{ANSWER.hex()}", after=self.start)

    def test_3_an_invitation_to_a_stored_group_starts_it_for_the_phone(self):
        bench, monitor = self.bench, self.bench.monitor
        self.assertEqual(bench.request("P2P_GROUP_ADD persistent"), "OK\n")
        first = monitor.events[monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ", after=self.start)]
        ssid = re.search(r' ssid="(.*)" freq=', first).group(1)
        self.assertEqual(bench.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
        removed = monitor.wait_for("P2P-GROUP-REMOVED wlan0 GO", after=self.start)
        stored = [line.split("\t") for line in bench.request("LIST_NETWORKS").splitlines()[1:]]
        ids = [fields[0] for fields in stored
               if fields[1] == ssid and "[P2P-PERSISTENT]" in fields[3]]
        self.assertEqual(len(ids), 1, stored)

        find_phone(self, bench, PHONE)
        self.assertEqual(bench.request(f"P2P_INVITE persistent={ids[0]} peer={PHONE}"), "OK\n")
        answered = bench.air("invite-answer", "phone", EVENT_WAIT)
        request = inv.summary(answered["request"])
        self.assertIsNotNone(request, "no Invitation Request from the printer")
        self.assertEqual((request["missing"], request["malformed"]), ([], []), request)
        self.assertTrue(request["persistent"])
        self.assertEqual((request["group_owner"], request["ssid"]), (bench.mac, ssid))
        self.assertEqual(request["group_bssid"], bench.mac)
        monitor.wait_for("P2P-INVITATION-RESULT status=0", after=removed)
        started = monitor.events[monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ", after=removed)]
        self.assertIn(f' ssid="{ssid}" ', started)
        self.assertTrue(started.endswith(" [PERSISTENT]"), started)
        freq = int(re.search(r" freq=(\d+) ", started).group(1))
        passphrase = re.search(r' passphrase="([^"]*)"', started).group(1)
        self.assertEqual(set(self.printer_frames(f.INVITATION_REQUEST)), {PHONE_LISTEN_FREQ})

        joined = bench.air("join-group", "phone", bench.mac, ssid.encode().hex(), freq,
                           passphrase)
        self.assertTrue(joined.get("handshake", {}).get("mic_3"), joined)
        monitor.wait_for(f"AP-STA-CONNECTED {self.interface}", after=removed)
        self.assertEqual(keys_of(self.device, "phone-group"), "pairwise match group match")
        print_from_lan(self, self.device.net, bench.printer, 256 * 1024)


if __name__ == "__main__":
    unittest.main()
