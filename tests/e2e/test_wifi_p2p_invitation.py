"""Wi-Fi Direct invitation and device discoverability on the air: printsrvd with simair's
nl80211 kernel as a station (wifi_mode 1) in Listen on channel 6, and a scripted Wi-Fi Direct
device (air_p2p.py, its invitation frames in air_p2p_invite.py) that invites it to persistent
groups and asks its group owner for a client. A persistent group the printer never stored is
refused with status 8 (unknown P2P group). A group it stored ("P2P_GROUP_ADD persistent", then
"P2P_GROUP_REMOVE wlan0") waits for the user without `persistent_reconnect` (status 1,
"P2P-INVITATION-RECEIVED") and starts again at once with it (status 0 with the operating
channel and the group's BSSID, "P2P-INVITATION-ACCEPTED", the group's Beacons back on the air).
Invitation Requests without a mandatory attribute get status 4, one from a device that does
not describe itself status 1, one whose P2P Group ID does not parse no answer, and the printer
keeps serving. Its group owner answers a Device Discoverability Request for a device that is
not its client with status 5, one with dialog token 0 or without P2P Device ID with status 4;
for a client that offers client discoverability it first sends that client a GO
Discoverability Request and answers status 0, for one that does not status 5.
tshark reads the Action frames back from sim/air.pcap."""
import re
import subprocess
import unittest

import air_p2p_frames as f
import air_p2p_invite as inv
from air_capture import air_frames, is_beacon_from
from air_p2p import P2pDevice
from air_sta import elements
from daemon import wait_until
from wifi_p2p_station import P2pListenCase, public_actions
from wifi_scan_support import EVENT_WAIT

PHONE = "02:00:00:00:71:01"
STRANGER = "02:00:00:00:71:02"
NEVER_STORED_SSID = b"DIRECT-zz-Never"
DEVICE_NAME = "Office Printer"
# How long the printer may take over an answer to a frame it heard, on a loaded machine.
ANSWER_WAIT = 15
FIELDS = ["wifi_p2p.public_action.subtype", "wifi_p2p.public_action.dialog_token",
          "wifi_p2p.status", "wifi_p2p.invitation_flags", "wifi_p2p.p2p_group_id.p2p_dev_addr",
          "wifi_p2p.p2p_group_id.ssid", "wifi_p2p.operating_channel.channel_number",
          "wifi_p2p.p2p_group_bssid", "wifi_p2p.device_id"]


class DiscoverableClient(P2pDevice):
    """A P2P device that offers client discoverability: a group owner may ask it to stay
    awake for a seeker."""

    def capability(self, group=0):
        return f.capability(f.DEV_CLIENT_DISCOVERABILITY | f.DEV_CONCURRENT | f.DEV_INVITATION,
                            group)


def go_discoverability_requests(pcap, source, destination):
    """The frame numbers of the GO Discoverability Requests (P2P Action subtype 3) from
    source to destination in the capture."""
    result = subprocess.run(
        ["tshark", "-r", pcap, "-Y",
         f"wifi_p2p.action.subtype == {inv.GO_DISCOVERABILITY_REQUEST} && "
         f"wlan.sa == {source} && wlan.da == {destination}", "-T", "fields", "-e", "frame.number"],
        capture_output=True, text=True, timeout=120)
    return result.stdout.split()


def beacon_ssids(pcap, source):
    """The SSIDs of the source's Beacons in the capture, in order, read without a dissector:
    cheap enough for a wait to ask often, where tshark over the growing capture was not."""
    ssids = []
    for _, frame in air_frames(pcap):
        # A Beacon's elements follow its timestamp, interval and capability.
        if is_beacon_from(frame, source):
            ssids.extend(body for kind, body in elements(frame[36:]) if kind == 0)
    return ssids


class Invitation(P2pListenCase):
    prefix = "psiv"
    phone_mac = PHONE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Named as the print server names it: its groups are "DIRECT-" and the name.
        assert cls.request(f"SET device_name {DEVICE_NAME}") == "OK\n"
        cls.stored_ssid, cls.stored_id = cls.store_persistent_group()

    @classmethod
    def store_persistent_group(cls):
        """A persistent group of the printer as group owner, started and ended: its SSID and
        the id under which the printer keeps it."""
        mark = cls.monitor.mark()
        assert cls.request("P2P_GROUP_ADD persistent") == "OK\n"
        started = cls.monitor.events[cls.monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ",
                                                          after=mark)]
        ssid = re.search(r' ssid="(.*)" freq=', started).group(1).encode()
        assert ssid == f"DIRECT-{DEVICE_NAME}".encode(), started
        assert cls.request("P2P_GROUP_REMOVE wlan0") == "OK\n"
        cls.monitor.wait_for("P2P-GROUP-REMOVED wlan0 GO", after=mark)
        ids = cls.stored_ids(ssid)
        assert len(ids) == 1, cls.request("LIST_NETWORKS")
        return ssid, ids[0]

    @classmethod
    def stored_ids(cls, ssid):
        """The ids of the stored persistent groups with the SSID."""
        stored = [line.split("\t") for line in cls.request("LIST_NETWORKS").splitlines()[1:]]
        return [int(fields[0]) for fields in stored
                if fields[1].encode() == ssid and "[P2P-PERSISTENT]" in fields[3]]

    def set_reconnect(self, value):
        """Sets `persistent_reconnect` for the test; it is off again after it."""
        self.assertEqual(self.request(f"SET persistent_reconnect {value}"), "OK\n")
        self.addCleanup(self.request, "SET persistent_reconnect 0")

    def invite(self, group_owner, ssid, **options):
        """The printer's Invitation Response (its summary) to the phone's Invitation
        Request, sent again until the printer in its Listen hears it."""
        result = self.until_answered(
            lambda: inv.invite(self.phone, self.mac, group_owner, ssid, wait=ANSWER_WAIT,
                               **options)["response"])
        response = inv.summary(result)
        self.assertEqual((response["missing"], response["malformed"]), ([], []), result)
        return response

    def on_the_air(self, source, destination, subtype, token):
        """The last frame of the subtype and dialog token from source to destination, as
        tshark reads it from the capture."""
        return self.actions_on_the_air(source, destination, subtype, token, FIELDS)[-1]

    def test_a_group_never_stored_is_unknown(self):
        self.set_reconnect(1)
        cases = [  # name, group owner, SSID
            ("own address, another SSID", self.mac, NEVER_STORED_SSID),
            ("the stored SSID under another owner", PHONE, self.stored_ssid),
        ]
        for name, group_owner, ssid in cases:
            with self.subTest(name):
                response = self.invite(group_owner, ssid)
                self.assertEqual(response["status"], inv.STATUS_UNKNOWN_GROUP, response)
                # A refusal names no channel.
                self.assertNotIn("oper_freq", response)
                self.assertNotIn("channels", response)
                row = self.on_the_air(self.mac, PHONE, f.INVITATION_RESPONSE,
                                      response["dialog_token"])
                self.assertEqual(int(row["wifi_p2p.status"]), inv.STATUS_UNKNOWN_GROUP)
        # tshark reads the phone's own request as the specification has it.
        request = self.on_the_air(PHONE, self.mac, f.INVITATION_REQUEST,
                                  response["dialog_token"])
        self.assertEqual((request["wifi_p2p.p2p_group_id.p2p_dev_addr"],
                          int(request["wifi_p2p.invitation_flags"], 0) & inv.INVITATION_PERSISTENT),
                         (PHONE, inv.INVITATION_PERSISTENT))
        self.assertNotIn("P2P-INVITATION-", "".join(self.monitor.events[self.start:]))

    def test_a_stored_group_waits_for_the_user_without_persistent_reconnect(self):
        self.set_reconnect(0)
        response = self.invite(self.mac, self.stored_ssid)
        self.assertEqual(response["status"], inv.STATUS_INFO_UNAVAILABLE, response)
        event = self.monitor.events[self.monitor.wait_for("P2P-INVITATION-RECEIVED ",
                                                          after=self.start)]
        self.assertTrue(event.endswith(f"P2P-INVITATION-RECEIVED sa={PHONE} "
                                       f"persistent={self.stored_id}"), event)
        self.assertNotIn("P2P-GROUP-STARTED", "".join(self.monitor.events[self.start:]))

    def test_a_stored_group_starts_again_with_persistent_reconnect(self):
        self.set_reconnect(1)
        self.addCleanup(self.request, "P2P_GROUP_REMOVE wlan0")
        beacons_before = beacon_ssids(self.pcap, self.mac).count(self.stored_ssid)
        response = self.invite(self.mac, self.stored_ssid)
        self.assertEqual(response["status"], inv.STATUS_SUCCESS, response)
        # The printer is the group's owner: it names the operating channel, the group's
        # BSSID (its own address) and the channels both can use.
        self.assertEqual(response["group_bssid"], self.mac)
        freq = response["oper_freq"]
        self.assertIsNotNone(freq, response)
        self.assertTrue(response["channels"], response)
        event = self.monitor.events[self.monitor.wait_for("P2P-INVITATION-ACCEPTED ",
                                                          after=self.start)]
        self.assertTrue(event.endswith(f"P2P-INVITATION-ACCEPTED sa={PHONE} "
                                       f"persistent={self.stored_id} freq={freq}"), event)
        started = self.monitor.events[self.monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ",
                                                            after=self.start)]
        self.assertIn(f' ssid="{self.stored_ssid.decode()}" freq={freq} ', started)
        wait_until(lambda: beacon_ssids(self.pcap, self.mac).count(self.stored_ssid) >
                   beacons_before, EVENT_WAIT, "the re-invoked group's Beacons")
        row = self.on_the_air(self.mac, PHONE, f.INVITATION_RESPONSE, response["dialog_token"])
        self.assertEqual((int(row["wifi_p2p.status"]), row["wifi_p2p.p2p_group_bssid"]),
                         (inv.STATUS_SUCCESS, self.mac))
        # The restarted group is stored again under its id, not a second time.
        self.assertEqual(self.stored_ids(self.stored_ssid), [self.stored_id])

        # The re-invoked group waits for its first client; the print server's next group on
        # wlan0 waits for none, so its removal ends no formation (and no formation timeout
        # takes it down while no phone joins). No phone joins here: on a busy machine the
        # re-invoked group's wait may have ended it before this point.
        mark = self.monitor.mark()
        answer = self.request("P2P_GROUP_REMOVE wlan0")
        if answer == "OK\n":
            self.monitor.wait_for("AP-DISABLED", after=mark)
        else:
            self.assertEqual(answer, "FAIL\n")
            self.assertIn("P2P-GROUP-REMOVED wlan0 GO ",
                          "".join(self.monitor.events[self.start:mark]))
        mark = self.monitor.mark()
        self.assertEqual(self.request("P2P_GROUP_ADD"), "OK\n")
        self.monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ", after=mark)
        self.assertEqual(self.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
        events = "".join(self.monitor.events[mark:self.monitor.wait_for("AP-DISABLED", after=mark)])
        self.assertIn("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED", events)
        self.assertNotIn("P2P-GROUP-FORMATION-FAILURE", events)

    def test_malformed_requests_are_refused_or_ignored(self):
        self.set_reconnect(1)
        for missing in ("group_id", "channel_list"):
            with self.subTest(missing):
                response = self.invite(self.mac, self.stored_ssid, omit=(missing,))
                self.assertEqual(response["status"], inv.STATUS_INVALID_PARAMS, response)
        # A request without Invitation Flags counts as persistent: a group never stored.
        response = self.invite(self.mac, NEVER_STORED_SSID, omit=("invitation_flags",))
        self.assertEqual(response["status"], inv.STATUS_UNKNOWN_GROUP, response)

        # A device the printer never met that does not describe itself is not added, and
        # gets status 1 (the user hears of it: status 1 is the one answer that is reported).
        stranger = P2pDevice(self.device.board.root, "stranger", STRANGER, self.listen_freq,
                             device_name=b"Stranger")
        self.addCleanup(stranger.close)
        result = self.until_answered(
            lambda: inv.invite(stranger, self.mac, self.mac, NEVER_STORED_SSID,
                               wait=ANSWER_WAIT, omit=("device_info",))["response"])
        self.assertEqual(inv.summary(result)["status"], inv.STATUS_INFO_UNAVAILABLE, result)
        self.monitor.wait_for(f"P2P-INVITATION-RECEIVED sa={STRANGER} go_dev_addr={self.mac} "
                              "unknown-network", after=self.start)

        # A P2P Group ID with an SSID longer than 32 bytes does not parse: no answer. The
        # printer answers in the order it hears, so the answer to the request after it comes
        # first when there is one. The token is the phone's next one that no answer in the
        # capture carries: the phone's Requests after it take the tokens after it in turn.
        answered = {int(row["wifi_p2p.public_action.dialog_token"])
                    for row in public_actions(self.pcap, self.mac, PHONE, FIELDS)}
        token = self.phone.new_token()
        while token in answered:
            token = self.phone.new_token()
        frame = self.phone.action_frame(self.mac, f.INVITATION_REQUEST, token,
                                        inv.invitation_request_attributes(
                                            self.phone, self.mac, b"S" * 33))
        self.assertEqual(self.phone.transmit_until_acked(frame, ANSWER_WAIT), "acked")
        response = self.invite(self.mac, NEVER_STORED_SSID)
        self.assertEqual(response["status"], inv.STATUS_UNKNOWN_GROUP, response)
        self.on_the_air(self.mac, PHONE, f.INVITATION_RESPONSE, response["dialog_token"])
        self.assertNotIn(token, [int(row["wifi_p2p.public_action.dialog_token"])
                                 for row in public_actions(self.pcap, self.mac, PHONE, FIELDS)])

        # The printer goes on serving: a Provision Discovery gets its answer.
        answer = self.until_answered(
            lambda: self.phone.provision_discovery(self.mac, f.CONFIG_PUSHBUTTON, wait=2.0))
        self.assertEqual(answer["config_methods"], f.CONFIG_PUSHBUTTON)
        self.assertNotIn(f"P2P-INVITATION-RECEIVED sa={PHONE}",
                         "".join(self.monitor.events[self.start:]))

    def own_group(self):
        """The printer's autonomous group owner ("P2P_GROUP_ADD"), removed after the test,
        and the phone on its channel: the group's SSID and frequency."""
        mark = self.monitor.mark()
        self.assertEqual(self.request("P2P_GROUP_ADD"), "OK\n")
        self.addCleanup(self.request, "P2P_GROUP_REMOVE wlan0")
        started = self.monitor.events[self.monitor.wait_for("P2P-GROUP-STARTED wlan0 GO ",
                                                            after=mark)]
        found = re.search(r' ssid="(.*)" freq=(\d+) ', started)
        ssid, freq = found.group(1).encode(), int(found.group(2))
        self.phone.tune(freq)
        self.addCleanup(self.phone.tune, self.listen_freq)
        return ssid, freq

    def discoverability(self, client, ssid, token=None, omit=()):
        """The group owner's Device Discoverability Response (its summary) to the phone's
        request for the client, as the phone and tshark read it."""
        result = self.until_answered(
            lambda: inv.discoverability(self.phone, self.mac, client, ssid, token=token,
                                        wait=ANSWER_WAIT, omit=omit)["response"])
        response = inv.summary(result)
        self.assertEqual(response["missing"], [], result)
        row = self.on_the_air(self.mac, PHONE, f.DISCOVERABILITY_RESPONSE,
                              response["dialog_token"])
        self.assertEqual(int(row["wifi_p2p.status"]), response["status"])
        return response

    def test_the_group_owner_refuses_discoverability_of_a_device_that_is_no_client(self):
        ssid, _ = self.own_group()
        cases = [  # name, dialog token, attributes left out, status
            ("no client", None, (), inv.STATUS_UNABLE_TO_ACCOMMODATE),
            ("dialog token 0", 0, (), inv.STATUS_INVALID_PARAMS),
            ("no P2P Device ID", None, ("device_id",), inv.STATUS_INVALID_PARAMS),
        ]
        for name, token, omit, status in cases:
            with self.subTest(name):
                response = self.discoverability(STRANGER, ssid, token, omit)
                self.assertEqual(response["status"], status, response)

    def test_the_group_owner_wakes_a_discoverable_client(self):
        ssid, freq = self.own_group()
        cases = [  # name, the client's device, status
            ("discoverable", DiscoverableClient, inv.STATUS_SUCCESS),
            ("not discoverable", P2pDevice, inv.STATUS_UNABLE_TO_ACCOMMODATE),
        ]
        for number, (name, kind, status) in enumerate(cases, 1):
            with self.subTest(name):
                mac = f"02:00:00:00:71:1{number}"
                client = kind(self.device.board.root, f"client{number}", mac, freq,
                              device_name=name.encode())
                self.addCleanup(client.close)
                # Association alone makes it the group's client, with its P2P element.
                self.assertEqual(client.auth(self.mac).get("status"), 0)
                answer = client.assoc(self.mac, ssid.hex(), client.association_elements())
                self.assertEqual(answer.get("status"), 0, answer)
                response = self.discoverability(mac, ssid)
                self.assertEqual(response["status"], status, response)
                # The group owner answers once its request to the client is out, so the
                # capture that holds the answer holds the request (the client's own socket
                # may have dropped it among the Beacons it did not read meanwhile).
                self.assertEqual(len(go_discoverability_requests(self.pcap, self.mac, mac)),
                                 1 if status == inv.STATUS_SUCCESS else 0)


if __name__ == "__main__":
    unittest.main()
