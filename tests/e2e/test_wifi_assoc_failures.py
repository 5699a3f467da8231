"""Failures and the other kinds of network on the simulated air: printsrvd-air with scripted
access points (air_ap.py with air_ap_assoc.py). An access point that rejects the association
with status 17 sees the device scan again after growing pauses; one that refuses open
authentication with status 13 gets shared-key authentication, and the network's configured
algorithm stays; WPA-PSK (TKIP), WEP and open networks connect, the keys compared by the air;
REASSOCIATE and FLUSH; background scanning at the interval of the signal level. The frames'
times and fields come from tshark on sim/air.pcap. The tests of a class run in the order of
their numbers."""
import subprocess
import time
import unittest

from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

STATION = "wlan0"
AP = "02:00:00:00:22:00"
PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
WEP_KEY = "printsrv-wep1"  # 13 characters: WEP-104
OPEN_SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
# Management frame subtypes as tshark's wlan.fc.type_subtype gives them.
ASSOC_RESPONSE, PROBE_REQUEST, AUTHENTICATION = 1, 4, 11
STATUS_ASSOC_DENIED_RATES = 17
# The pauses before the scans that follow the first four failures of a BSS (s).
RESCAN_PAUSES = [0.1, 0.5, 1.0, 5.0]
# Slack above a pause for a loaded machine: the scan's radio work, the driver and simair.
RESCAN_SLACK = 3.0


def access_point(**options):
    entry = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
             "security": "open", "levels": {STATION: -40}, "assoc": {}}
    entry.update(options)
    return entry


def air_frames(device):
    """The management frames on sim/air.pcap in order, as dictionaries of the fields: time
    (s, simair's clock: this machine's time.time()), subtype, source, destination, status,
    algorithm, sequence, freq (MHz)."""
    fields = ["frame.time_epoch", "wlan.fc.type_subtype", "wlan.sa", "wlan.da",
              "wlan.fixed.status_code", "wlan.fixed.auth.alg", "wlan.fixed.auth_seq",
              "radiotap.channel.freq"]
    command = ["tshark", "-r", device.board.path("/sim/air.pcap"), "-Y", "wlan.fc.type == 0",
               "-T", "fields"]
    for field in fields:
        command += ["-e", field]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    frames = []
    for line in result.stdout.splitlines():
        values = (line.split("\t") + [""] * len(fields))[:len(fields)]
        frame = {"time": float(values[0]), "subtype": int(values[1], 0), "source": values[2],
                 "destination": values[3]}
        for name, value in zip(("status", "algorithm", "sequence", "freq"), values[4:]):
            # A protected frame (the third of shared-key authentication) shows no fields.
            frame[name] = int(value.split(",")[0], 0) if value else None
        frames.append(frame)
    return frames


class FailureCase(StationCase):
    """A class on one device and its access points; the daemon is checked after each test."""

    settings = OPEN_SETTINGS
    prefix = "pswf"
    entries = []

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(cls.settings, cls.prefix)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, cls.entries)

    def wait_connected(self, after):
        return self.station.monitor.wait_for(
            f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=after)

    def own_authentications(self, since=0.0):
        """(algorithm, sequence) of the station's Authentication frames from the time on; a
        protected one reads (None, None)."""
        return [(f["algorithm"], f["sequence"]) for f in air_frames(self.device)
                if f["subtype"] == AUTHENTICATION and f["source"] == self.mac and
                f["destination"] == AP and f["time"] >= since]


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class AssocRejectTest(FailureCase):
    """The access point answers every Association Request with status 17."""

    prefix = "pswr"
    entries = [access_point(assoc={"assoc_status": STATUS_ASSOC_DENIED_RATES})]

    def test_rejected_association_rescans_after_growing_pauses(self):
        monitor = self.station.monitor
        disabled = monitor.wait_for('CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid="Print Net" '
                                    'auth_failures=1 ', timeout=3 * EVENT_WAIT, after=self.start)
        self.assertIn("reason=CONN_FAILED", monitor.events[disabled])
        # The scan that follows the fourth failure.
        monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=disabled)
        events = monitor.events[self.start:]
        rejects = [i for i, e in enumerate(events) if "CTRL-EVENT-ASSOC-REJECT" in e]
        self.assertEqual(len(rejects), 4, events)
        for i in rejects:
            self.assertIn(f"bssid={AP} status_code={STATUS_ASSOC_DENIED_RATES}", events[i])
        # Each rejection is followed by a scan before the next attempt.
        for this, following in zip(rejects, rejects[1:] + [len(events)]):
            self.assertTrue([e for e in events[this:following] if "CTRL-EVENT-SCAN-STARTED" in e],
                            events[this:following])
        self.assertFalse([e for e in events if "CTRL-EVENT-CONNECTED" in e])

        # The pauses on the air: from each rejecting Association Response to the station's
        # next Probe Request. A timer never fires early; the slack covers a loaded machine.
        frames = air_frames(self.device)
        responses = [f["time"] for f in frames
                     if f["subtype"] == ASSOC_RESPONSE and f["source"] == AP and
                     f["status"] == STATUS_ASSOC_DENIED_RATES]
        # The network comes back 10 s after its disable and fails again: the first four.
        self.assertGreaterEqual(len(responses), 4, frames)
        pauses = []
        for sent in responses[:4]:
            probes = [f["time"] for f in frames if f["subtype"] == PROBE_REQUEST and
                      f["source"] == self.mac and f["time"] > sent]
            self.assertTrue(probes, frames)
            pauses.append(probes[0] - sent)
        for pause, nominal in zip(pauses, RESCAN_PAUSES):
            self.assertGreaterEqual(pause, nominal - 0.01, pauses)
            self.assertLess(pause, nominal + RESCAN_SLACK, pauses)
        self.assertGreater(pauses[3], pauses[0] + 1.0, pauses)


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class SharedKeyFallbackTest(FailureCase):
    """A WEP network (open authentication configured) at an access point that refuses open
    authentication with status 13 and answers shared key under the same key."""

    prefix = "psws"
    settings = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "1"),
                ("wifi_keyid", "1"), ("wifi_wepkey1", WEP_KEY)]
    entries = [access_point(security="wep", assoc={"refuse_open": True,
                                                   "wep_key": WEP_KEY.encode().hex()})]

    def check_attempt(self, start, since):
        """Open authentication refused, shared key accepted, then connected with the key."""
        monitor = self.station.monitor
        connected = self.wait_connected(start)
        rejected = monitor.wait_for(f"CTRL-EVENT-AUTH-REJECT {AP} auth_type=0 "
                                    "auth_transaction=2 status_code=13", after=start)
        self.assertLess(rejected, connected)
        self.assertEqual(self.wait_for_keys("pairwise none group match"),
                         "pairwise none group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)
        # On the air: open refused, then the shared-key exchange (its third frame under WEP).
        self.assertEqual(self.own_authentications(since)[:3], [(0, 1), (1, 1), (None, None)])

    def test_1_refused_open_authentication_is_retried_with_shared_key(self):
        self.check_attempt(self.start, 0.0)
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "wpa_state=COMPLETED", "key_mgmt=NONE"):
            self.assertIn(line + "\n", status)
        # The fallback belonged to that attempt: the configuration names no algorithm.
        self.assertEqual(self.request("GET_NETWORK 0 auth_alg"), self.configured_auth_alg())

    def test_2_the_next_attempt_starts_with_open_authentication_again(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        since = time.time()
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        self.check_attempt(start, since)
        self.assertEqual(self.request("GET_NETWORK 0 auth_alg"), self.configured_auth_alg())

    def configured_auth_alg(self):
        """What GET_NETWORK answers for a network without auth_alg: that of a new one."""
        network = self.request("ADD_NETWORK").strip()
        self.assertTrue(network.isdigit(), network)
        try:
            return self.request(f"GET_NETWORK {network} auth_alg")
        finally:
            self.assertEqual(self.request(f"REMOVE_NETWORK {network}"), "OK\n")



@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class TkipTest(FailureCase):
    """A WPA-PSK network with TKIP: the 4-way handshake, then the group key handshake; then
    the connection commands REASSOCIATE and FLUSH on it."""

    prefix = "pswt"
    settings = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "3"),
                ("wifi_psk", PSK)]
    entries = [access_point(security="wpa-psk", assoc={"psk": PSK})]

    def test_1_joins_with_tkip_keys_that_match(self):
        monitor = self.station.monitor
        self.wait_connected(self.start)
        completed = monitor.wait_for("WPA: Key negotiation completed", after=self.start)
        self.assertIn("[PTK=TKIP GTK=TKIP]", monitor.events[completed])
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "wpa_state=COMPLETED", "key_mgmt=WPA-PSK",
                     "pairwise_cipher=TKIP", "group_cipher=TKIP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys("pairwise match group match"),
                         "pairwise match group match")

    def test_2_reassociate_runs_the_handshake_again(self):
        monitor = self.station.monitor
        self.assertEqual(self.wait_for_keys("pairwise match group match"),
                         "pairwise match group match")
        start = monitor.mark()
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        connected = self.wait_connected(start)
        completed = monitor.wait_for("WPA: Key negotiation completed", after=start)
        self.assertLess(completed, connected + 2)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertEqual(self.wait_for_keys("pairwise match group match"),
                         "pairwise match group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)

    def test_3_flush_removes_the_network_and_leaves_the_access_point(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("FLUSH"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        self.assertEqual(self.request("LIST_NETWORKS"), "network id / ssid / bssid / flags\n")
        self.assertIn("wpa_state=DISCONNECTED\n", self.request("STATUS"))
        self.assertEqual(self.device.air_command(f"peer {STATION}"), "none")
        # Without a network the device stays away: a scan of its own finds the access point
        # and no attempt follows.
        events = self.station.scan_and_wait()
        self.assertFalse([e for e in events if "Trying to" in e], events)
        self.assertNotIn("wpa_state=COMPLETED\n", self.request("STATUS"))


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class OpenNetworkTest(FailureCase):
    """A network without security."""

    prefix = "pswo"
    entries = [access_point()]

    def test_open_network_connects_without_keys(self):
        self.wait_connected(self.start)
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "freq=2437", "ssid=Print Net", "wpa_state=COMPLETED",
                     "key_mgmt=NONE"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)
        self.assertEqual(self.keys(), "pairwise none group none")
        self.assertEqual(self.own_authentications()[:1], [(0, 1)])



def scan_bursts(frames, station, since):
    """The station's scans on the air that began from the time on, as (first, last) times of
    their Probe Requests. A scan visits its channels in rising order (simair dwells a tenth of
    a second on each, a Probe Request per SSID), so the next scan begins where the channel
    falls back: however soon it follows the last one, which a gap in time would not show."""
    bursts, last_freq = [], None
    for frame in frames:
        if frame["subtype"] != PROBE_REQUEST or frame["source"] != station:
            continue
        if bursts and frame["freq"] >= last_freq:
            bursts[-1][1] = frame["time"]
        else:
            bursts.append([frame["time"], frame["time"]])
        last_freq = frame["freq"]
    return [tuple(burst) for burst in bursts if burst[0] >= since]


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class BgscanTest(FailureCase):
    """Background scanning "simple:2:-65:6" on an open network: every 6 s while the access
    point is heard above -65 dBm, every 2 s below it, the change coming from the air's signal
    watch."""

    prefix = "pswb"
    entries = [access_point()]
    LONG, SHORT = 6.0, 2.0

    def scans_after(self, start, count):
        """Waits for `count` scans of the station from the event index on to end."""
        monitor = self.station.monitor
        index = start
        for _ in range(count):
            index = monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=index) + 1
        monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=index - 1)

    def assert_pauses(self, since, interval, count):
        """The pauses between the last count + 1 scans on the air since the time: from the end
        of one (its results arm the next) to the start of the next. Each is at least the
        interval (a timer never fires early) and shorter than what it must be told from: the
        long interval for the short pauses, twice the long one for the long pauses (the
        module's default is 30 s). A loaded machine only lengthens a pause."""
        limit = self.LONG if interval < self.LONG else 2 * self.LONG
        bursts = scan_bursts(air_frames(self.device), self.mac, since)[-(count + 1):]
        pauses = [b[0] - a[1] for a, b in zip(bursts, bursts[1:])]
        self.assertEqual(len(pauses), count, bursts)
        for pause in pauses:
            self.assertGreaterEqual(pause, interval, (pauses, bursts))
            self.assertLess(pause, limit, (pauses, bursts))

    def test_scans_at_the_interval_of_the_signal_level(self):
        monitor = self.station.monitor
        self.wait_connected(self.start)
        self.assertEqual(self.request('SET_NETWORK 0 bgscan "simple:2:-65:6"'), "OK\n")
        # The module starts with the next connection. simair stamps the air with this
        # machine's clock, so the time before it needs no reading of the air.
        start = monitor.mark()
        before = time.time()
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        connected = self.wait_connected(start)

        # Heard at -40 dBm: the long interval.
        self.scans_after(connected, 3)
        self.assert_pauses(before, self.LONG, 2)

        # Below the threshold: a scan soon, then the short interval. The three scans after
        # the change are the last three on the air.
        mark = monitor.mark()
        before = time.time()
        self.aps.command(f"level office {STATION} -75")
        below = monitor.wait_for("CTRL-EVENT-SIGNAL-CHANGE above=0 signal=-75", after=mark)
        self.scans_after(below, 3)
        self.assert_pauses(before, self.SHORT, 2)

        # Above it again: the long interval from the change on.
        mark = monitor.mark()
        since = time.time()
        self.aps.command(f"level office {STATION} -40")
        above = monitor.wait_for("CTRL-EVENT-SIGNAL-CHANGE above=1 signal=-40", after=mark)
        self.scans_after(above, 2)
        self.assert_pauses(since, self.LONG, 1)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))


if __name__ == "__main__":
    unittest.main()
