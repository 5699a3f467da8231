"""The supplicant's global control socket end to end: printsrvd-air in the Wi-Fi test network,
driven by a Python client and socat. Requests routed to an interface, a second station
interface (a veth the test adds, wlan1) added from a configuration file and removed again,
a hang-up, and TERMINATE, after which a restart of the daemon registers its radio again."""
import os
import signal
import unittest

from daemon import wait_until
from wifi_air import (BANNER, GLOBAL_SOCKET, IFACE_SOCKET, PRINTSRVD_AIR, SIMAIR, AirTestCase,
                      socat_request, start_air_device)

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", "secret passphrase")]
WLAN1_CONFIG = """# wlan1: two networks, a blob and a credential
ap_scan=1
network={
	ssid="Office"
	psk="office passphrase"
	priority=2
}
network={
	ssid="Guest # open"   # the hash inside the quotes belongs to the SSID
	key_mgmt=NONE
}
cred={
	realm="example.com"
	username="printer"
	domain="example.com"
}
blob-base64-ca={
MIIB
AA==
}
"""
WLAN1_SOCKET = "/var/wifi/wlan1"


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class GlobalSocketTest(AirTestCase):
    """One device for all of these tests, which run in the order of their numbers."""

    @classmethod
    def setUpClass(cls):
        start_air_device(cls, SETTINGS, "pswq", "Print Net")
        cls.board = cls.device.board
        net = cls.device.net
        net.device_run(["ip", "link", "add", "wlan1", "type", "veth", "peer", "name",
                        "wlan1peer"], check=True, timeout=20)
        net.device_run(["ip", "link", "set", "wlan1", "up"], check=True, timeout=20)
        with open(cls.board.path("/tmp/wlan1.conf"), "w") as config:
            config.write(WLAN1_CONFIG)

    def request(self, text, where=GLOBAL_SOCKET):
        return self.client.request(where, text)

    def test_1_routing_by_interface_name(self):
        cases = [
            ("PING", "PONG\n"),
            ("IFNAME=wlan0 PING", "PONG\n"),
            ("IFNAME=wlan0 IFNAME", "wlan0"),
            ("IFNAME=wlan0 GET_NETWORK 0 ssid", '"Print Net"'),
            ("IFNAME=wlan1 PING", "FAIL-NO-IFNAME-MATCH\n"),
            ("IFNAME=wlan0", "UNKNOWN COMMAND\n"),
            ("INTERFACE_LIST", ""),
            ("SET device_name x", "FAIL\n"),
            ("BOGUS", "UNKNOWN COMMAND\n"),
        ]
        for text, reply in cases:
            with self.subTest(text):
                self.assertEqual(self.request(text), reply)
        # socat, an independent client, gets the same answers.
        self.assertEqual(socat_request(self.board, GLOBAL_SOCKET, "IFNAME=wlan0 PING"), "PONG\n")
        self.assertEqual(socat_request(self.board, GLOBAL_SOCKET, "IFNAME=wlan9 PING"),
                         "FAIL-NO-IFNAME-MATCH\n")

    def test_2_interface_added_from_a_file_and_removed(self):
        wlan1 = self.device.mac_of("wlan1")
        refused = [
            "INTERFACE_ADD wlan0\t\tnl80211\t/var/wifi",
            "INTERFACE_ADD \t/tmp/wlan1.conf",
            "INTERFACE_ADD wlan1\t/tmp/missing.conf\tnl80211\t/var/wifi",
            "INTERFACE_ADD wlan1\t/tmp/wlan1.conf\tnl80211\t/var/wifi\t\t\tmake",
            "INTERFACE_ADD wlan1\t/tmp/wlan1.conf\tmadwifi\t/var/wifi",
        ]
        for text in refused:
            with self.subTest(text):
                self.assertEqual(self.request(text), "FAIL\n")
        self.assertEqual(
            socat_request(self.board, GLOBAL_SOCKET,
                          "INTERFACE_ADD wlan1\t/tmp/wlan1.conf\tnl80211\t/var/wifi"), "OK\n")
        self.assertTrue(self.board.exists(WLAN1_SOCKET))
        self.assertEqual(self.request("LIST_NETWORKS", WLAN1_SOCKET),
                         "network id / ssid / bssid / flags\n0\tOffice\tany\t\n"
                         "1\tGuest # open\tany\t\n")
        self.assertEqual(self.request("LIST_CREDS", WLAN1_SOCKET),
                         "cred id / realm / username / domain / imsi\n"
                         "0\texample.com\tprinter\texample.com\t\n")
        self.assertEqual(self.request("IFNAME=wlan1 GET_NETWORK 0 psk"), "*")
        self.assertEqual(self.request("INTERFACES"), "wlan1\nwlan0\n")
        self.assertEqual(self.request("INTERFACES ctrl"),
                         "wlan1 ctrl_iface=/var/wifi\nwlan0 ctrl_iface=/var/wifi\n")
        status = self.request("STATUS")
        self.assertEqual(status, f"ifname=wlan1\naddress={wlan1}\nifname=wlan0\n"
                                 f"address={self.device.mac_of('wlan0')}\n")
        self.assertEqual(self.device.air_command("freq wlan1 2412"), "OK")

        # The configuration file is read again on a hang-up; both sockets keep answering.
        self.device.daemon.signal(signal.SIGHUP)
        wait_until(lambda: self.request("PING") == "PONG\n", 30, "the global socket")
        self.assertEqual(self.request("PING", IFACE_SOCKET), "PONG\n")
        self.assertEqual(self.request("GET_NETWORK 0 ssid", IFACE_SOCKET), '"Print Net"')
        self.assertEqual(self.request("GET_NETWORK 1 ssid", WLAN1_SOCKET), '"Guest # open"')

        self.assertEqual(self.request("INTERFACE_REMOVE wlan1"), "OK\n")
        self.assertFalse(self.board.exists(WLAN1_SOCKET))
        self.assertEqual(self.request("INTERFACE_REMOVE wlan1"), "FAIL\n")
        self.assertEqual(self.request("INTERFACES"), "wlan0\n")

    def test_3_files_the_supplicant_must_not_read(self):
        long_line = "driver_param=" + "x" * 600 + "\n"
        with open(self.board.path("/tmp/long.conf"), "w") as config:
            config.write(long_line)
        fifo = self.board.path("/tmp/config.fifo")
        os.mkfifo(fifo)
        for path in ("/tmp/long.conf", "/tmp/config.fifo"):
            with self.subTest(path):
                self.assertEqual(self.request(f"INTERFACE_ADD wlan1\t{path}\tnl80211\t/var/wifi"),
                                 "FAIL\n")
        self.assertEqual(self.request("PING"), "PONG\n")
        self.assertFalse(self.board.exists(WLAN1_SOCKET))

    def test_4_terminate_then_a_restart_registers_the_radio_again(self):
        monitor = self.device.client()
        self.assertEqual(monitor.request(IFACE_SOCKET, "ATTACH"), "OK\n")
        self.assertEqual(self.request("TERMINATE"), "OK\n")
        self.assertEqual(monitor.wait_event("CTRL-EVENT-TERMINATING "),
                         "<3>CTRL-EVENT-TERMINATING ")
        wait_until(lambda: not self.board.exists(GLOBAL_SOCKET), 30, "the global socket to go")
        self.assertFalse(self.board.exists(IFACE_SOCKET))
        self.assertFalse(self.board.exists("/var/wifi"))
        # The print server runs on without its supplicant.
        self.assertIsNone(self.device.daemon.poll())

        # A restart stops the (ended) thread and exits with 1; the daemon started again
        # registers wlan0 on the air anew.
        self.restart()
        self.device.start()
        self.assertEqual(self.device.daemon.text().count(BANNER), 1)
        self.assertEqual(self.request("PING"), "PONG\n")
        self.assertEqual(self.device.air_command("freq wlan0 2412"), "OK")
        wait_until(lambda: self.request("IFNAME=wlan0 LIST_NETWORKS").endswith(
            "0\tPrint Net\tany\t\n"), 60, "the network configured again")

        # A restart while the thread runs stops it and waits for it: its sockets are gone
        # when the daemon has ended.
        self.restart()
        self.assertFalse(self.board.exists(GLOBAL_SOCKET))
        self.assertFalse(self.board.exists(IFACE_SOCKET))
        text = self.device.daemon.text()
        self.assertNotIn("ERROR: AddressSanitizer", text, text[-3000:])
        self.device.start()
        self.assertEqual(self.request("PING"), "PONG\n")

    def restart(self):
        # Asked in the device: no access point carries the LAN's traffic to it.
        self.device.net.device_run(["curl", "-sS", "--max-time", "30",
                                    "http://192.0.2.10/cgibin/restart_en"], capture_output=True)
        self.assertEqual(self.device.daemon.wait(60), 1)


if __name__ == "__main__":
    unittest.main()
