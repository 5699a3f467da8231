"""The print server's Wi-Fi Direct group owner under a flood of Authentication frames from
made-up addresses: printsrvd over simair's nl80211 kernel in wifi_mode 4 (the group started
at its start, as in test_wifi_p2p_go.py), a scripted station (air_sta.py) that sends
open-system Authentication frames from ever new addresses, more than the group owner's
station table holds (max_num_sta, 128), and keeps on sending them; tshark reads what the
group owner answered them in sim/air.pcap. Meanwhile a real station (air_sta.py, the radio
with lan0's address) authenticates, associates, runs the 4-way handshake with the group's
passphrase and prints through the group; the made-up entries then leave the table soon. The
tests run in the order of their numbers."""
import hashlib
import re
import struct
import subprocess
import threading
import unittest

from daemon import wait_until
from simprinter import SIMPRINTER
from test_wifi_ap import PRINTSRVD, SIMAIR, Stations
from test_wifi_ap_wpa import RSN, assert_keys_match
from test_wifi_p2p_go import GroupOwnerDevice
from testnet import LAN_INTERFACE, LOADED_MACHINE_SECONDS
from wifi_print import print_from_lan

SUBTYPE_AUTH = 11
STATUS_AP_FULL = 17
TABLE_SIZE = 128
FLOODER = "02:00:00:00:6f:00"


def made_up(number):
    return "02:f1:%02x:%02x:%02x:%02x" % (number >> 24 & 0xFF, number >> 16 & 0xFF,
                                           number >> 8 & 0xFF, number & 0xFF)


def authentication(source, group_owner, sequence):
    """An open-system Authentication request (transaction 1) from source to the group
    owner, as hex."""
    def raw(mac):
        return bytes(int(part, 16) for part in mac.split(":"))
    header = struct.pack("<HH", 0x00B0, 0) + raw(group_owner) + raw(source) + raw(group_owner)
    header += struct.pack("<H", (sequence & 0xFFF) << 4)
    return (header + struct.pack("<HHH", 0, 1, 0)).hex()


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class GroupOwnerUnderAuthenticationFlood(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psgf")
        cls.addClassCleanup(cls.device.close)
        cls.flooder = Stations(cls.device)
        cls.stations = Stations(cls.device)
        cls.freq = int(cls.device.status()["freq"])
        assert cls.flooder("radio", "flooder", FLOODER, cls.freq) == {"ok": True}
        cls.sent = 0
        cls.laptop = None

    def tearDown(self):
        self.device.check_healthy(self)

    def flood(self, count):
        """count more Authentication frames, each from an address not used before."""
        cls = type(self)
        for _ in range(count):
            cls.sent += 1
            self.flooder("tx", "flooder", authentication(made_up(cls.sent), self.device.mac,
                                                         cls.sent))

    def answers_to_made_up(self):
        """What the group owner sent the made-up addresses, from sim/air.pcap: the statuses
        of its Authentication answers, and the reasons of its Deauthentications."""
        result = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.sa == {self.device.mac} && wlan.da[0:2] == 02:f1 && "
             "(wlan.fc.type_subtype == 11 || wlan.fc.type_subtype == 12)",
             "-T", "fields", "-e", "wlan.fc.type_subtype", "-e", "wlan.fixed.status_code",
             "-e", "wlan.fixed.reason_code"],
            capture_output=True, text=True, timeout=120)
        statuses, reasons = [], []
        for line in result.stdout.splitlines():
            subtype, status, reason = (line.split("\t") + ["", ""])[:3]
            if int(subtype, 0) == SUBTYPE_AUTH:
                statuses.append(int(status, 0))
            else:
                reasons.append(int(reason, 0))
        return statuses, reasons

    def test_1_made_up_addresses_that_fill_the_table_make_room_for_newer_ones(self):
        # More than the table holds, at once: once it is full, each newcomer takes the place
        # of the oldest. More made-up addresses than the table holds are taken, and none is
        # refused for a full table (status 17).
        self.flood(400)
        wait_until(lambda: len(self.answers_to_made_up()[0]) > TABLE_SIZE,
                   LOADED_MACHINE_SECONDS, "more answers than the table holds")
        statuses, _ = self.answers_to_made_up()
        self.assertNotIn(STATUS_AP_FULL, statuses)
        self.assertEqual(set(statuses), {0})

    def test_2_a_real_station_joins_during_the_flood_and_prints(self):
        status = self.device.status()
        ssid, passphrase = status["ssid"], self.device.request("P2P_GET_PASSPHRASE")
        pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096, 32).hex()
        shown = self.device.net.lan_run(["ip", "-o", "link", "show", LAN_INTERFACE],
                                        capture_output=True, text=True, timeout=60).stdout
        mac = re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)
        type(self).laptop = mac
        self.assertEqual(self.stations("radio", "laptop", mac, self.freq), {"ok": True})

        # The flooder's radio anew: its listener took no lines while the air went on.
        self.assertEqual(self.flooder("radio", "flooder", FLOODER, self.freq), {"ok": True})
        stop = threading.Event()
        errors = []

        def keep_flooding():
            try:
                while not stop.is_set():
                    self.flood(10)
            except Exception as error:  # handed to the test's thread
                errors.append(error)
        flooding = threading.Thread(target=keep_flooding, daemon=True)
        flooding.start()
        try:
            start = self.device.monitor.mark()
            # The flood goes on while the station authenticates, associates and runs the
            # handshake: each step is answered as without it.
            self.assertEqual(self.stations("auth", "laptop", self.device.mac),
                             {"subtype": SUBTYPE_AUTH, "status": 0})
            answer = self.stations("assoc", "laptop", self.device.mac, ssid.encode().hex(), RSN)
            self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
            result = self.stations("handshake", "laptop", self.device.mac, pmk, RSN, 60)
            self.assertTrue(result.get("mic_3"), result)
            self.device.monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        finally:
            stop.set()
            flooding.join(120)
        self.assertEqual(errors, [])
        self.assertGreater(self.sent, 300)
        assert_keys_match(self, "laptop")
        print_from_lan(self, self.device.net, self.device.printer, 256 * 1024)
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {mac}"))

    def test_3_made_up_addresses_leave_the_table_soon(self):
        # The entries that never associated go after their short life (well within the
        # inactivity limit of 300 s): the real station is the table's only entry (the first,
        # with nothing after it).
        laptop = self.device.request(f"STA {self.laptop}").split("\n", 1)[0]
        self.assertEqual(laptop, self.laptop)
        wait_until(lambda: self.device.request("STA-FIRST").startswith(self.laptop + "\n") and
                   self.device.request(f"STA-NEXT {self.laptop}") == "",
                   LOADED_MACHINE_SECONDS, "the made-up addresses to leave the table")

if __name__ == "__main__":
    unittest.main()
