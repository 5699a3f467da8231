"""The registrar's Beacon and Probe Response WPS elements, read by tshark.

wpa-probe's registrar hands out its elements as push button, PINs, a cancel and the lock
change them; the test puts them into Beacon and Probe Response frames of a pcap (802.11
without radiotap) and reads tshark's WPS fields. Runs with Debian's python3 and tshark.
"""
import os
import struct
import subprocess
import tempfile
import unittest

import wps_model as wps

WPA_PROBE = os.environ.get("WPA_PROBE")
BSSID = bytes.fromhex("020000005102")
FIELDS = ["wps.wifi_protected_setup_state", "wps.selected_registrar", "wps.device_password_id",
          "wps.selected_registrar_config_methods", "wps.ext.authorizedmacs",
          "wps.ap_setup_locked", "wps.response_type", "wps.uuid_e", "wps.version"]


def management_frame(subtype, elements):
    header = bytes([subtype << 4, 0]) + bytes(2) + b"\xff" * 6 + BSSID + BSSID + bytes(2)
    fixed = bytes(8) + struct.pack("<HH", 100, 0x0411)
    return header + fixed + bytes([0, 7]) + b"HomeNet" + elements


def tshark_fields(frames, directory):
    """tshark's WPS fields of each frame: a dict of field to value ("" when absent)."""
    path = os.path.join(directory, "elements.pcap")
    with open(path, "wb") as capture:
        capture.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 105))
        for frame in frames:
            capture.write(struct.pack("<IIII", 0, 0, len(frame), len(frame)) + frame)
    command = ["tshark", "-r", path, "-T", "fields", "-E", "separator=/t"]
    for field in FIELDS:
        command += ["-e", field]
    output = subprocess.run(command, capture_output=True, text=True, timeout=120,
                            check=True).stdout
    return [dict(zip(FIELDS, line.split("\t"))) for line in output.splitlines()]


class Elements(unittest.TestCase):
    def setUp(self):
        if not WPA_PROBE:
            self.skipTest("WPA_PROBE names the program")
        self.directory = tempfile.mkdtemp(prefix="wps-elements-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.directory])

    def registrar(self, *options):
        probe = wps.ProbeWsc(WPA_PROBE, "registrar", "--ssid", "HomeNet", "--key",
                             "correct horse", *options)
        self.addCleanup(probe.stop)
        return probe

    def snapshot(self, probe, frames):
        """Adds the current Beacon and Probe Response to the frames."""
        beacon, probe_response = probe.elements()
        frames += [management_frame(8, beacon), management_frame(5, probe_response)]

    def read(self, frames):
        """tshark's fields, as (Beacon, Probe Response) per snapshot."""
        fields = tshark_fields(frames, self.directory)
        self.assertEqual(len(fields), len(frames))
        return list(zip(fields[0::2], fields[1::2]))

    def test_push_button_pins_and_cancel(self):
        probe, frames = self.registrar("--ap"), []
        self.snapshot(probe, frames)
        self.assertEqual(probe.command("button", "button "), "button 0")
        self.snapshot(probe, frames)
        self.assertEqual(probe.command("cancel", "cancel "), "cancel 1")
        self.snapshot(probe, frames)
        # One PIN for an enrollee's UUID, one wildcard (a second wildcard would replace it).
        self.assertEqual(probe.command("pin 11111111-2222-3333-4444-555555555555 12345670 0 "
                                       "02:00:00:00:00:09", "pin "), "pin 0")
        self.assertEqual(probe.command("pin any 87654325 0 02:00:00:00:00:0a", "pin "), "pin 0")
        self.snapshot(probe, frames)
        first, button, cancelled, pins = self.read(frames)

        beacon, response = first
        self.assertEqual(beacon["wps.selected_registrar"], "", "not selected at first")
        self.assertEqual(beacon["wps.wifi_protected_setup_state"], "0x02")
        self.assertEqual(response["wps.response_type"], "0x03", "an access point")

        beacon, response = button
        self.assertEqual(beacon["wps.selected_registrar"], "0x01")
        self.assertEqual(beacon["wps.device_password_id"], "0x0004")
        self.assertEqual(beacon["wps.ext.authorizedmacs"], "ffffffffffff")
        self.assertEqual(int(beacon["wps.selected_registrar_config_methods"], 16) & 0x0080,
                         0x0080, "push button announced")
        self.assertEqual(response["wps.device_password_id"], "0x0004")
        self.assertEqual(response["wps.version"], "0x10")

        beacon, _ = cancelled
        self.assertEqual(beacon["wps.selected_registrar"], "")
        self.assertEqual(beacon["wps.ext.authorizedmacs"], "", "the broadcast address left")

        beacon, response = pins
        self.assertEqual(beacon["wps.selected_registrar"], "0x01")
        self.assertEqual(beacon["wps.device_password_id"], "0x0000", "PIN mode")
        self.assertEqual(beacon["wps.ext.authorizedmacs"], "02000000000a020000000009")
        self.assertEqual(int(beacon["wps.selected_registrar_config_methods"], 16) & 0x0680, 0)
        self.assertEqual(response["wps.ext.authorizedmacs"], "02000000000a020000000009")

    def test_lock_state_and_role(self):
        cases = [
            (("--ap", "--locked", "1"), "0x01", "0x03", "0x02"),
            (("--ap", "--locked", "2"), "", "0x03", "0x02"),  # locked only against changes
            (("--unconfigured",), "", "0x02", "0x01"),  # a station's registrar
        ]
        frames = []
        for options, *_ in cases:
            self.snapshot(self.registrar(*options), frames)
        for (options, locked, response_type, state), (beacon, response) in zip(
                cases, self.read(frames)):
            with self.subTest(options=options):
                self.assertEqual(beacon["wps.ap_setup_locked"], locked)
                self.assertEqual(response["wps.ap_setup_locked"], locked)
                self.assertEqual(response["wps.response_type"], response_type)
                self.assertEqual(beacon["wps.wifi_protected_setup_state"], state)


if __name__ == "__main__":
    unittest.main()
