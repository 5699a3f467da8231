"""What the joins of printsrvd itself over simair's nl80211 kernel share (the device's own
road, as opposed to printsrvd-air's test radio): the device (wifi_air.AirDevice with nl80211)
with the simulated printer on its USB port and the scripted access points (air_ap.py) in
the LAN namespace, lan0's address, and the checks of a completed join.

The access point a test prints through runs its radio on lan0's address: the LAN
namespace's traffic then comes through the station's association with it, as a radio link
carries it."""
import os
import re
import shutil
import unittest

from daemon import PRINTSRVD, wait_until
from dot1x_support import install_root_certificate
from freeradius import FreeRadius
from simprinter import SIMPRINTER, SimPrinter
from wifi_air import SIMAIR, AirDevice
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

STATION = "wlan0"
JOB_SIZE = 256 * 1024


# The certificate store's files the device certificate comes from (freeradius.py's names).
DEVICE_CERTIFICATE = {"cert_srv.pem": "client.pem", "cert_pkey.pem": "client.key"}


def radius_and_certificates(directory, users):
    """A prepare(device) for AirDevice: freeradius with the users ({name: password}, its
    configuration under directory) on the LAN side's loopback, its CA as the device's root
    certificate, and its client certificate and key as the device's own."""
    def prepare(device):
        radius = FreeRadius(directory, users)
        radius.start(device.net.lan_command([]))
        device.parts.append(radius.stop)
        certificates = os.path.join(radius.directory, "certs")
        install_root_certificate(device.board, os.path.join(certificates, "ca.pem"))
        for name, source in DEVICE_CERTIFICATE.items():
            shutil.copy(os.path.join(certificates, source),
                        device.board.path(f"/etc/certs/{name}"))
    return prepare


def lan_mac(net):
    """lan0's hardware address in the LAN namespace."""
    shown = net.lan_run(["ip", "-o", "link", "show", "lan0"], capture_output=True, text=True,
                        timeout=20).stdout
    return re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)


def classes_of_rows(namespace, base, rows, suffix):
    """A test class of the base for each key of the table rows, named the key and the
    suffix, whose `row` is that key, put into the module's namespace (so that a file's shares
    run the rows side by side); each is skipped unless printsrvd, simair and simprinter are
    named."""
    for row in rows:
        name = f"{row}{suffix}"
        namespace[name] = unittest.skipUnless(
            PRINTSRVD and SIMAIR and SIMPRINTER,
            "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")(
                type(name, (base,), {"row": row, "__module__": namespace["__name__"]}))


class RoadCase(StationCase):
    """A class on printsrvd over nl80211 with the simulated printer; start_road() in its
    setUpClass."""

    @classmethod
    def start_road(cls, settings, prefix, access_points, prepare=None):
        """The device with the settings, then (once a monitor is attached, so that no event
        of the join comes before it) the access points that access_points(lan0's address)
        describes. prepare(device), when given, starts what must be there before the daemon
        and adds its end to device.parts."""
        def printer_and_more(device):
            cls.printer = SimPrinter(device.board)
            device.parts.append(cls.printer.stop)
            if prepare:
                prepare(device)

        cls.device = AirDevice(settings, prefix, nl80211=True, prepare=printer_and_more)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.lan_mac = lan_mac(cls.device.net)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, access_points(cls.lan_mac))

    def wait_connected(self, bssid, after, timeout=EVENT_WAIT):
        """The index of the event of the completed connection to the access point."""
        return self.station.monitor.wait_for(
            f"CTRL-EVENT-CONNECTED - Connection to {bssid} completed", timeout, after)

    def assert_joined(self, bssid, status_lines, keys="pairwise match group match"):
        """STATUS names the access point and the lines, simair's kernel has the station with
        it, and both sides gave their drivers the same keys."""
        status = self.request("STATUS")
        for line in (f"bssid={bssid}", "wpa_state=COMPLETED", *status_lines):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.device.air_command(f"peer {STATION}"), bssid)
        self.assertEqual(self.wait_for_keys(keys), keys)

    def print_through_the_join(self):
        print_from_lan(self, self.device.net, self.printer, JOB_SIZE)

    def reconnect(self, bssid):
        """DISCONNECT, then RECONNECT to a completed connection with the access point: the
        events in between."""
        monitor = self.station.monitor
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        wait_until(lambda: "wpa_state=DISCONNECTED\n" in self.request("STATUS"), EVENT_WAIT,
                   "the disconnected state")
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        connected = self.wait_connected(bssid, start)
        return monitor.events[start:connected + 1]
