"""The printer as a Wi-Fi Direct client on the air: printsrvd with simair's nl80211 kernel as a
station (wifi_mode 1, its network not on the air) with the simulated printer on its USB port,
and a scripted phone (air_p2p_formation.py) in Listen on channel 1 whose group interface takes
lan0's address. The printer finds the phone and negotiates with "P2P_CONNECT <phone> pbc
go_intent=0": the phone answers with intent 15 and becomes group owner ("P2P-GO-NEG-SUCCESS
role=client"). The phone then runs its group on channel 1 with an active push-button
registrar; the printer enrolls with WPS push button on wlan0 (M1 to M8 on lan0, tshark),
joins with the credential ("P2P-GROUP-FORMATION-SUCCESS ", "P2P-GROUP-STARTED wlan0 client"),
both sides' keys alike, and the LAN namespace prints to port 9100 through the phone's group.
The group's credential stays the group's: the print server keeps its own network and does
not restart. "P2P_GROUP_REMOVE wlan0" leaves the group. The tests run in the order of their
numbers."""
import re
import unittest

import air_p2p_frames as f
from daemon import wait_until
from netup_support import records_of
from simprinter import SIMPRINTER
from test_wifi_ap import PRINTSRVD, SIMAIR
from test_wifi_p2p_formation import (WSC_M1_TO_M8, FormationBench, once_each,
                                      wps_messages)
from wifi_print import print_from_lan
from wifi_roads import lan_mac
from wifi_scan_support import EVENT_WAIT, keys_of

PHONE = "02:00:00:00:6e:01"
PHONE_LISTEN_FREQ = 2412
PASSPHRASE = "phone group pass"


def find_phone(test, bench, phone):
    """P2P_FIND until the printer knows the phone and its Listen channel, then the printer
    listens on channel 6."""
    test.assertEqual(bench.request("P2P_FIND 30"), "OK\n")
    wait_until(lambda: f"listen_freq={PHONE_LISTEN_FREQ}" in bench.request(f"P2P_PEER {phone}"),
               EVENT_WAIT, "the phone in P2P_PEER")
    test.assertEqual(bench.request("P2P_STOP_FIND"), "OK\n")
    bench.listen_on_channel_6(test)


def start_phone_bench(cls, prefix, *options):
    """The class's bench (FormationBench with the printer) and the phone in Listen on
    channel 1, its group interface on lan0's address (cls.interface); options go to its
    radio."""
    cls.bench = FormationBench(prefix, with_printer=True)
    cls.addClassCleanup(cls.bench.device.close)
    cls.device = cls.bench.device
    cls.interface = lan_mac(cls.device.net)
    assert cls.bench.air("radio", "phone", PHONE, PHONE_LISTEN_FREQ, f"iface={cls.interface}",
                         "name=Phone", f"listen={PHONE_LISTEN_FREQ}", *options) == {"ok": True}


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class JoinThePhonesGroup(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_phone_bench(cls, "psgc")
        cls.group = {}

    def tearDown(self):
        self.device.check_healthy(self)

    def require_group(self):
        if not self.group:
            self.skipTest("no negotiated group")

    def test_1_the_printers_negotiation_makes_the_phone_group_owner(self):
        bench, monitor = self.bench, self.bench.monitor
        find_phone(self, bench, PHONE)
        start = monitor.mark()
        self.assertEqual(bench.request(f"P2P_CONNECT {PHONE} pbc go_intent=0"), "OK\n")
        exchange = bench.air("gon-answer", "phone", EVENT_WAIT, "intent=15")
        request, response, confirm = exchange["request"], exchange["response"], exchange["confirm"]
        self.assertIsNotNone(request, "no GO Negotiation Request from the printer")
        self.assertEqual(f.attribute_of(request, "go_intent")["intent"], 0)
        self.assertEqual(request["password_id"], f.PASSWORD_PBC)
        self.assertIs(exchange["go"], True)
        self.assertIsNotNone(confirm, "no GO Negotiation Confirmation from the printer")
        self.assertEqual(f.attribute_of(confirm, "status")["value"], 0, confirm)
        group_id = f.attribute_of(response, "group_id")
        event = monitor.events[monitor.wait_for("P2P-GO-NEG-SUCCESS ", after=start)]
        self.assertRegex(event, rf"P2P-GO-NEG-SUCCESS role=client freq={PHONE_LISTEN_FREQ} "
                                rf"ht40=\d peer_dev={PHONE} peer_iface={self.interface} "
                                rf"wps_method=PBC$")
        self.group.update(ssid=group_id["ssid"], start=start)

    def test_2_the_printer_enrolls_with_push_button_and_joins(self):
        self.require_group()
        bench, monitor = self.bench, self.bench.monitor
        ssid = self.group["ssid"]
        self.assertEqual(bench.air("go-start", "phone", ssid.encode().hex(), PHONE_LISTEN_FREQ,
                                   PASSPHRASE), {"ok": True})
        success = monitor.wait_for("P2P-GROUP-FORMATION-SUCCESS ", after=self.group["start"])
        started = monitor.events[monitor.wait_for("P2P-GROUP-STARTED ", after=success)]
        self.assertTrue(started.startswith(f'<3>P2P-GROUP-STARTED wlan0 client ssid="{ssid}" '
                                           f'freq={PHONE_LISTEN_FREQ} '), started)
        self.assertIn(f" go_dev_addr={PHONE}", started)
        status = bench.request("STATUS")
        for line in (f"bssid={self.interface}", f"ssid={ssid}", "wpa_state=COMPLETED",
                     "key_mgmt=WPA2-PSK", "pairwise_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.device.air_command("peer wlan0"), self.interface)
        self.assertEqual(keys_of(self.device, "wlan0"), "pairwise match group match")

        def registration():
            return once_each([value for value in wps_messages(bench.capture, bench.mac)
                              if value in WSC_M1_TO_M8])
        wait_until(lambda: registration() == WSC_M1_TO_M8, EVENT_WAIT, "M1 to M8 on lan0")

    def test_3_the_lan_prints_through_the_phones_group(self):
        self.require_group()
        print_from_lan(self, self.device.net, self.bench.printer, 256 * 1024)
        # The group's credential was the group's: the print server kept its own network
        # (and did not restart, which tearDown sees).
        self.assertEqual(records_of(self.device.board).get("wifi_name"), "Print Net")

    def test_4_the_printer_leaves_the_group(self):
        self.require_group()
        monitor = self.bench.monitor
        start = monitor.mark()
        self.assertEqual(self.bench.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
        removed = monitor.events[monitor.wait_for("P2P-GROUP-REMOVED wlan0 client", after=start)]
        self.assertTrue(re.search(r" reason=REQUESTED\b", removed), removed)
        wait_until(lambda: self.device.air_command("peer wlan0") == "none", EVENT_WAIT,
                   "the printer gone from the phone's group")


if __name__ == "__main__":
    unittest.main()
