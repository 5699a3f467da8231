"""Wi-Fi Direct exchanges on the air: printsrvd with simair's nl80211 kernel as a station
(wifi_mode 1) in Listen on channel 6, and a scripted Wi-Fi Direct device (air_p2p.py) that
sends it Provision Discovery Requests and a GO Negotiation Request. The printer answers
PushButton with PushButton ("P2P-PROV-DISC-PBC-REQ"), Display with Display and a PIN of its own
("P2P-PROV-DISC-SHOW-PIN", the eighth digit the WPS checksum), an unsupported method with
status 2 and no method, and a GO Negotiation it was not asked for with status 1
("P2P-GO-NEG-REQUEST"). tshark reads the answers back from sim/air.pcap."""
import re
import unittest

import air_p2p_frames as f
from wifi_p2p_station import P2pListenCase

PHONE = "02:00:00:00:6e:01"
CONFIG_ETHERNET = 0x0002
STATUS_UNAVAILABLE, STATUS_INCOMPATIBLE = 1, 2
FIELDS = ["wifi_p2p.public_action.subtype", "wifi_p2p.public_action.dialog_token",
          "wifi_p2p.status", "wps.config_methods", "wps.device_password_id",
          "wifi_p2p.go_intent"]
MAC = r"[0-9a-f]{2}(?::[0-9a-f]{2}){5}"


def wps_checksum(seven_digits):
    """The WPS checksum digit of a seven-digit PIN."""
    accum, value = 0, seven_digits
    while value:
        accum += 3 * (value % 10)
        value //= 10
        accum += value % 10
        value //= 10
    return (10 - accum % 10) % 10


class Exchanges(P2pListenCase):
    prefix = "psfx"
    phone_mac = PHONE

    def provision(self, methods):
        return self.until_answered(
            lambda: self.phone.provision_discovery(self.mac, methods, wait=2.0))

    def event(self, text):
        return self.monitor.events[self.monitor.wait_for(text, after=self.start)]

    def on_the_air(self, subtype, token):
        """The printer's frame of the subtype and dialog token to the phone, as tshark
        reads it."""
        return self.actions_on_the_air(self.mac, PHONE, subtype, token, FIELDS)[0]

    def test_push_button_is_answered_with_push_button(self):
        response = self.provision(f.CONFIG_PUSHBUTTON)
        self.assertEqual(response["source"], self.mac)
        self.assertEqual(response["config_methods"], f.CONFIG_PUSHBUTTON)
        # A plain accepted request is answered with the WPS element alone.
        self.assertNotIn("p2p", response)
        event = self.event(f"P2P-PROV-DISC-PBC-REQ {PHONE} ")
        self.assertIn(f" p2p_dev_addr={PHONE} ", event)
        self.assertIn(" name='Phone' ", event)
        row = self.on_the_air(f.PROVISION_RESPONSE, response["dialog_token"])
        self.assertEqual(int(row["wps.config_methods"], 0), f.CONFIG_PUSHBUTTON)

    def test_display_shows_a_pin_with_its_checksum(self):
        response = self.provision(f.CONFIG_DISPLAY)
        self.assertEqual(response["config_methods"], f.CONFIG_DISPLAY)
        event = self.event(f"P2P-PROV-DISC-SHOW-PIN {PHONE} ")
        match = re.search(rf"P2P-PROV-DISC-SHOW-PIN {MAC} (\d{{8}})(?: |$)", event)
        self.assertTrue(match, event)
        pin = match.group(1)
        self.assertEqual(int(pin[7]), wps_checksum(int(pin[:7])), pin)
        self.assertIn(f" p2p_dev_addr={PHONE} ", event)
        row = self.on_the_air(f.PROVISION_RESPONSE, response["dialog_token"])
        self.assertEqual(int(row["wps.config_methods"], 0), f.CONFIG_DISPLAY)

    def test_unsupported_method_is_refused(self):
        response = self.provision(CONFIG_ETHERNET)
        self.assertEqual(f.attribute_of(response, "status")["value"], STATUS_INCOMPATIBLE)
        self.assertEqual(response["config_methods"], 0)
        row = self.on_the_air(f.PROVISION_RESPONSE, response["dialog_token"])
        self.assertEqual(int(row["wifi_p2p.status"]), STATUS_INCOMPATIBLE)
        self.assertEqual(int(row["wps.config_methods"], 0), 0)

    def test_unauthorized_go_negotiation_is_deferred(self):
        def negotiate():
            return self.phone.go_negotiate(self.mac, intent=7, tie=0,
                                           password_id=f.PASSWORD_PBC, wait=2.0)["response"]
        response = self.until_answered(negotiate)
        self.assertEqual(f.attribute_of(response, "status")["value"], STATUS_UNAVAILABLE)
        self.event(f"P2P-GO-NEG-REQUEST {PHONE} dev_passwd_id=4 go_intent=7")
        row = self.on_the_air(f.GO_NEG_RESPONSE, response["dialog_token"])
        self.assertEqual(int(row["wifi_p2p.status"]), STATUS_UNAVAILABLE)


if __name__ == "__main__":
    unittest.main()
