"""The scripted Wi-Fi Direct device (air_p2p.py) on simair alone, without printsrvd: two such
devices find each other (Probe Requests answered in Listen, or not), negotiate a group owner
and run Provision Discovery, and every frame they built is read back from sim/air.pcap with
tshark's wifi_p2p, wlan and wps dissectors and compared with the device's own records. The
device's command line joins a scripted group owner (air_ap.py) with its P2P element and the
4-way handshake, in a namespace of the test's own whose veth pair carries the EAPOL frames.

Runs with Debian's python3 and tshark; nothing leaves the board root.
"""
import hashlib
import json
import os
import subprocess
import threading
import unittest

import air_p2p_frames as f
from air_p2p import P2pDevice
from board_program import BoardProgram
from daemon import Board

SIMAIR = os.environ.get("SIMAIR")
PRINTER = "02:00:00:00:66:01"
PHONE = "02:00:00:00:66:02"
STRANGER = "02:00:00:00:66:09"
WAIT = 10


def tshark_rows(path, display_filter, fields):
    """Per packet passing the filter, {field: [values]} (tshark's "show" texts)."""
    command = ["tshark", "-r", path, "-Y", display_filter, "-T", "fields", "-E", "occurrence=a",
               "-E", "aggregator=|"]
    for field in fields:
        command += ["-e", field]
    output = subprocess.run(command, capture_output=True, text=True, check=True,
                            timeout=120).stdout
    rows = []
    for line in output.splitlines():
        values = line.split("\t")
        rows.append({field: [v for v in value.split("|") if v != ""]
                     for field, value in zip(fields, values)})
    return rows


def board_with_air(test):
    """A board with simair on its root, both removed after the test: (board, simair)."""
    board = Board()
    test.addCleanup(board.remove)
    air = BoardProgram(board, "simair", [SIMAIR, "--root", board.root])
    air.wait_ready()
    test.addCleanup(air.stop)
    return board, air


@unittest.skipUnless(SIMAIR, "SIMAIR names the program")
class P2pPeerTest(unittest.TestCase):
    def setUp(self):
        self.board, self.air = board_with_air(self)
        self.printer = P2pDevice(self.board.root, "printer", PRINTER, 2412,
                                 device_name=b"Printer P2P", primary_type=f.PRIMARY_TYPE_PRINTER,
                                 config_methods=f.CONFIG_PUSHBUTTON | f.CONFIG_DISPLAY)
        self.addCleanup(self.printer.close)
        self.phone = P2pDevice(self.board.root, "phone", PHONE, 2437, device_name=b"Phone")
        self.addCleanup(self.phone.close)
        self.pcap = os.path.join(self.board.root, "sim", "air.pcap")

    def in_background(self, function, *arguments, **keywords):
        """Runs function on a thread: a callable that joins it and gives its result."""
        result = {}
        thread = threading.Thread(target=lambda: result.update(value=function(*arguments,
                                                                               **keywords)))
        thread.start()

        def join():
            thread.join(WAIT * 3)
            self.assertFalse(thread.is_alive())
            return result.get("value")
        return join

    def test_listen_answers_p2p_probe_requests_only(self):
        self.printer.listen(2412)
        # (what the phone sends, whether the printer answers)
        cases = [({}, True),
                 ({"device": PRINTER}, True),
                 ({"device": STRANGER}, False),
                 ({"ssid": b"Office"}, False),
                 ({"cck": True}, True),  # 11b rates beside OFDM are still a P2P device's
                 ({"cck": "only"}, False)]
        for options, answered in cases:
            with self.subTest(options=options):
                self.phone.send_p2p_probe(2412, **options)
                heard = self.printer.pump(WAIT if answered else 0.5, enough=1)
                self.assertEqual(len(heard), 1 if answered else 0)
                answers = self.phone.probe_responses(1.0 if answered else 0.2)
                self.assertEqual(len(answers), 1 if answered else 0)
                if not answered:
                    continue
                request, answer = heard[0], answers[0]
                self.assertEqual(request["source"], PHONE)
                self.assertEqual(request["ssid"], "DIRECT-" if "ssid" not in options else "")
                self.assertEqual(f.has_cck_rates(request["rates"]), bool(options.get("cck")))
                self.assertEqual(f.attribute_of(request, "listen_channel")["channel"], 1)
                self.assertEqual(request["wps_name"], "Phone")
                self.assertEqual(answer["source"], PRINTER)
                self.assertEqual(answer["ssid"], "DIRECT-")
                self.assertFalse(f.has_cck_rates(answer["rates"]))
                info = f.attribute_of(answer, "device_info")
                self.assertEqual((info["address"], info["device_name"], info["primary_type"],
                                  info["config_methods"]),
                                 (PRINTER, "Printer P2P", f.PRIMARY_TYPE_PRINTER.hex(), 0x0088))
        # Out of Listen, nothing is answered.
        self.printer.listen(None)
        self.phone.send_p2p_probe(2412)
        self.assertEqual(self.printer.pump(0.5), [])

        rows = tshark_rows(self.pcap, "wlan.fc.type_subtype == 4",
                           ["wlan.sa", "wlan.ssid", "wlan.supported_rates",
                            "wlan.extended_supported_rates",
                            "wifi_p2p.listen_channel.channel_number", "wifi_p2p.device_id",
                            "wps.device_name", "wps.primary_device_type"])
        self.assertEqual(len(rows), len(cases) + 1)
        self.assertEqual(rows[0]["wifi_p2p.listen_channel.channel_number"], ["1"])
        self.assertEqual(rows[0]["wps.device_name"], ["Phone"])
        self.assertEqual(rows[0]["wps.primary_device_type"], [f.PRIMARY_TYPE_PHONE.hex()])
        self.assertEqual(rows[1]["wifi_p2p.device_id"], [PRINTER])
        rates = [[int(rate, 0) for rate in row["wlan.supported_rates"] +
                  row["wlan.extended_supported_rates"]] for row in rows]
        self.assertEqual(rates[0], list(f.RATES_OFDM))
        self.assertEqual(rates[4], list(f.RATES_11B + f.RATES_OFDM))
        self.assertEqual(rates[5], list(f.RATES_11B))
        responses = tshark_rows(self.pcap, "wlan.fc.type_subtype == 5",
                                ["wlan.sa", "wlan.da", "wifi_p2p.dev_info.dev_name",
                                 "wifi_p2p.dev_info.p2p_dev_addr",
                                 "wifi_p2p.dev_info.config_methods",
                                 "wifi_p2p.p2p_capability.device_capability", "wps.device_name"])
        self.assertEqual(len(responses), 3)
        for row in responses:
            self.assertEqual(row["wlan.sa"], [PRINTER])
            self.assertEqual(row["wlan.da"], [PHONE])
            self.assertEqual(row["wifi_p2p.dev_info.dev_name"], ["Printer P2P"])
            self.assertEqual(row["wifi_p2p.dev_info.p2p_dev_addr"], [PRINTER])
            self.assertEqual(int(row["wifi_p2p.dev_info.config_methods"][0], 0), 0x0088)
            self.assertEqual(row["wps.device_name"], ["Printer P2P"])

    def test_go_negotiation_and_provision_discovery_both_ways(self):
        self.phone.tune(2412)
        # Intents 3 and 12: the printer, which answers, becomes group owner.
        answer = self.in_background(self.printer.go_answer, WAIT, intent=12, tie=0)
        outcome = self.phone.go_negotiate(PRINTER, intent=3, tie=1, token=0x21)
        answered = answer()
        self.assertEqual(outcome["request_answer"], "acked")
        self.assertIs(outcome["go"], False)
        self.assertIs(answered["go"], True)
        request, response, confirm = answered["request"], outcome["response"], answered["confirm"]
        self.assertEqual((request["kind"], request["dialog_token"]), ("go-neg-request", 0x21))
        self.assertEqual(f.attribute_of(request, "go_intent"), {
            "id": f.GO_INTENT, "name": "go_intent", "hex": "07", "intent": 3, "tie_breaker": 1})
        self.assertEqual(f.attribute_of(request, "intended_address")["address"],
                         "00:00:00:00:66:02")
        self.assertEqual(request["password_id"], f.PASSWORD_PBC)
        self.assertEqual([a["name"] for a in request["p2p"]],
                         ["capability", "go_intent", "config_timeout", "listen_channel",
                          "ext_listen_timing", "intended_address", "channel_list",
                          "device_info", "operating_channel"])
        self.assertEqual((response["kind"], response["dialog_token"]), ("go-neg-response", 0x21))
        self.assertEqual(f.attribute_of(response, "status")["value"], 0)
        group = f.attribute_of(response, "group_id")
        self.assertEqual(group["address"], PRINTER)
        self.assertTrue(group["ssid"].startswith("DIRECT-"))
        self.assertEqual(f.attribute_of(response, "capability")["group"], f.GROUP_FORMATION)
        self.assertEqual(f.attribute_of(response, "channel_list")["entries"][0],
                         {"op_class": 81, "channels": list(range(1, 12))})
        self.assertEqual((confirm["kind"], confirm["dialog_token"]), ("go-neg-confirm", 0x21))
        self.assertEqual(f.attribute_of(confirm, "operating_channel")["channel"], 1)
        self.assertIsNone(f.attribute_of(confirm, "group_id"))  # the phone is the client

        # Both intents 15: the responder refuses with status 9 and no Confirmation follows.
        answer = self.in_background(self.printer.go_answer, WAIT, intent=15)
        outcome = self.phone.go_negotiate(PRINTER, intent=15, token=0x22)
        answered = answer()
        self.assertEqual(f.attribute_of(outcome["response"], "status")["value"], 9)
        self.assertIsNone(outcome["confirm"])
        self.assertIsNone(answered["confirm"])

        # Provision Discovery: the printer answers with the method asked for.
        answer = self.in_background(self.printer.provision_answer, WAIT)
        response = self.phone.provision_discovery(PRINTER, f.CONFIG_PUSHBUTTON, token=0x33,
                                                  group_owner=PRINTER, group_ssid=b"DIRECT-ab")
        asked = answer()
        self.assertEqual((response["kind"], response["dialog_token"], response["config_methods"]),
                         ("provision-response", 0x33, f.CONFIG_PUSHBUTTON))
        self.assertEqual(asked["request"]["config_methods"], f.CONFIG_PUSHBUTTON)
        self.assertEqual(f.attribute_of(asked["request"], "group_id")["ssid"], "DIRECT-ab")
        self.assertEqual(f.attribute_of(asked["request"], "device_info")["device_name"], "Phone")

        # tshark reads the same frames as the devices' records say.
        fields = ["wifi_p2p.public_action.subtype", "wifi_p2p.public_action.dialog_token",
                  "wlan.sa", "wlan.da", "wifi_p2p.status", "wifi_p2p.go_intent",
                  "wifi_p2p.go_intent_tie_breaker", "wifi_p2p.intended_interface_addr",
                  "wifi_p2p.dev_info.dev_name", "wifi_p2p.operating_channel.channel_number",
                  "wifi_p2p.listen_channel.channel_number", "wifi_p2p.channel_list.operating_class",
                  "wifi_p2p.p2p_group_id.ssid", "wifi_p2p.config_timeout.go", "wps.config_methods",
                  "wps.device_password_id"]
        rows = tshark_rows(self.pcap, "wifi_p2p.public_action.subtype", fields)
        subtypes = [(int(row[fields[0]][0]), int(row[fields[1]][0])) for row in rows]
        self.assertEqual(subtypes, [(0, 0x21), (1, 0x21), (2, 0x21), (0, 0x22), (1, 0x22),
                                    (7, 0x33), (8, 0x33)])
        first = rows[0]
        self.assertEqual((first["wlan.sa"], first["wlan.da"]), ([PHONE], [PRINTER]))
        self.assertEqual(first["wifi_p2p.go_intent"], ["3"])
        self.assertEqual(first["wifi_p2p.go_intent_tie_breaker"], ["1"])
        self.assertEqual(first["wifi_p2p.intended_interface_addr"], ["00:00:00:00:66:02"])
        self.assertEqual(first["wifi_p2p.dev_info.dev_name"], ["Phone"])
        self.assertEqual(first["wifi_p2p.listen_channel.channel_number"], ["1"])
        self.assertEqual(first["wifi_p2p.operating_channel.channel_number"], ["1"])
        self.assertEqual(first["wifi_p2p.channel_list.operating_class"], ["81", "115"])
        self.assertEqual(first["wifi_p2p.config_timeout.go"], ["100"])
        self.assertEqual(int(first["wps.device_password_id"][0], 0), f.PASSWORD_PBC)
        self.assertEqual(rows[1]["wifi_p2p.status"], ["0"])
        self.assertEqual(rows[1]["wifi_p2p.go_intent"], ["12"])
        self.assertEqual(rows[1]["wifi_p2p.p2p_group_id.ssid"], [group["ssid"]])
        self.assertEqual(rows[4]["wifi_p2p.status"], ["9"])
        self.assertEqual(rows[5]["wifi_p2p.p2p_group_id.ssid"], ["DIRECT-ab"])
        self.assertEqual(int(rows[5]["wps.config_methods"][0], 0), f.CONFIG_PUSHBUTTON)
        self.assertEqual(int(rows[6]["wps.config_methods"][0], 0), f.CONFIG_PUSHBUTTON)


class LineProgram:
    """A program on the command line in the test's namespace, read line by line."""

    def __init__(self, namespace, arguments):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, "/usr/bin/python3"] + arguments,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            cwd=os.path.dirname(os.path.abspath(__file__)),
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def line(self):
        line = self.process.stdout.readline()
        if not line:
            raise EOFError(f"{self.process.args} ended")
        return line.strip()

    def ask(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return json.loads(self.line())

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@unittest.skipUnless(SIMAIR, "SIMAIR names the program")
class P2pCommandLineTest(unittest.TestCase):
    GO = "02:00:00:00:66:10"
    SSID = b"DIRECT-ab-Printer"
    PASSPHRASE = "group pass phrase"

    def setUp(self):
        self.board, self.air = board_with_air(self)
        # The group owner's end of the link is gopeer, the device's lan0, as air_sta.py has it.
        self.namespace = f"s59j{os.getpid()}"
        subprocess.run(["ip", "netns", "add", self.namespace], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.namespace])
        for command in (["link", "add", "lan0", "type", "veth", "peer", "name", "gopeer"],
                        ["link", "set", "lan0", "up"], ["link", "set", "gopeer", "up"]):
            subprocess.run(["ip", "-n", self.namespace] + command, check=True)

    def test_listens_between_commands(self):
        device = LineProgram(self.namespace, ["air_p2p.py", self.board.root])
        self.addCleanup(device.stop)
        self.assertEqual(device.line(), "ready")
        self.assertEqual(device.ask(f"radio printer {PRINTER} 2412 name=Printer listen=2412"),
                         {"ok": True})
        searcher = P2pDevice(self.board.root, "phone", PHONE, 2412, device_name=b"Phone")
        self.addCleanup(searcher.close)
        answers = searcher.p2p_probe(2412, wait=WAIT)
        self.assertEqual([(a["source"], f.attribute_of(a, "device_info")["device_name"])
                          for a in answers[:1]], [(PRINTER, "Printer")])
        # What it heard meanwhile waits for its commands: the Probe Request was answered, not
        # kept; a Provision Discovery Request sent now is read by the next command.
        searcher.send_action(PRINTER, f.PROVISION_REQUEST, 9, [searcher.device_info()],
                             f.wps_config_methods(f.CONFIG_DISPLAY))
        answered = device.ask("pd-answer printer 10")
        self.assertEqual(answered["request"]["dialog_token"], 9)
        self.assertEqual(searcher.expect_action({f.PROVISION_RESPONSE}, WAIT)["config_methods"],
                         f.CONFIG_DISPLAY)

    def test_joins_a_group_owner_with_its_p2p_element(self):
        pmk = hashlib.pbkdf2_hmac("sha1", self.PASSPHRASE.encode(), self.SSID, 4096, 32)
        description = os.path.join(self.board.root, "tmp", "go.json")
        with open(description, "w") as out:
            json.dump([{"name": "go", "bssid": self.GO, "freq": 2437,
                        "ssid": self.SSID.decode(), "security": "wpa2-psk", "p2p": True,
                        "assoc": {"psk": pmk.hex(), "interface": "gopeer"}}], out)
        group_owner = LineProgram(self.namespace, ["air_ap.py", self.board.root, description])
        self.addCleanup(group_owner.stop)
        self.assertEqual(group_owner.line(), "ready")
        device = LineProgram(self.namespace, ["air_p2p.py", self.board.root])
        self.addCleanup(device.stop)
        self.assertEqual(device.line(), "ready")
        self.assertEqual(device.ask(f"radio phone {PHONE} 2437 name=Phone"), {"ok": True})
        joined = device.ask(f"join phone {self.GO} {self.SSID.hex()} {self.PASSPHRASE}")
        self.assertEqual(joined["auth"].get("status"), 0, joined)
        self.assertEqual(joined["assoc"].get("status"), 0, joined)
        self.assertIn("tk", joined["handshake"], joined)
        self.assertTrue(joined["handshake"]["mic_3"])

        rows = tshark_rows(os.path.join(self.board.root, "sim", "air.pcap"),
                           "wlan.fc.type_subtype == 0",
                           ["wlan.sa", "wlan.ssid", "wlan.rsn.akms.type",
                            "wifi_p2p.p2p_capability.device_capability",
                            "wifi_p2p.dev_info.p2p_dev_addr", "wifi_p2p.dev_info.dev_name"])
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0]["wlan.sa"], [PHONE])
        self.assertIn(rows[0]["wlan.ssid"], ([self.SSID.decode()], [self.SSID.hex()]))
        self.assertEqual(rows[0]["wlan.rsn.akms.type"], ["2"])
        self.assertEqual(int(rows[0]["wifi_p2p.p2p_capability.device_capability"][0], 0),
                         f.DEV_CONCURRENT | f.DEV_INVITATION)
        self.assertEqual(rows[0]["wifi_p2p.dev_info.p2p_dev_addr"], [PHONE])
        self.assertEqual(rows[0]["wifi_p2p.dev_info.dev_name"], ["Phone"])


if __name__ == "__main__":
    unittest.main()
