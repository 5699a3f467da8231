"""The device password against a guesser, on every road that checks it, end to end: FTP and
the web (HTTP Basic) answer each wrong guess after the pause the guesser's address has
earned, SNMP and ENPC answer nothing while it waits (SNMP counts every refusal as a bad
community and traps it), and the owner at another address is answered on every road. An
FTP guesser that pipelines its guesses and leaves gives its place back at once: the
service greets eight clients after it.
Guesses come from a client built for it (tests/e2e/guess_client.py), the counters from
net-snmp's snmpget, the information page and snmptrapd. Also: SLP moves no device that has
a password, with access control on or off."""
import json
import os
import re
import subprocess
import tempfile
import unittest

from daemon import wait_until
from ftp_support import FtpSession
from snmp_peer import tool, values
from test_slp_zebra import SLP_GROUP, SLP_PORT, srvrqst
from mdns_peer import Peer
from netup_support import stored
from testnet import DEVICE_ADDRESS
from trap_receiver import TrapReceiver
from web_support import Device

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = "Right-pw-7"
OWNER = "192.0.2.2"
EPSON_ID = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:Stylus Photo;CLS:PRINTER;DES:EPSON Stylus Photo;"
# The guard's rule: five free wrong guesses, then a pause of 0.2 s that doubles with each.
FREE_WRONG = 5
FIRST_PAUSE = 0.2
BAD_COMMUNITY_NAMES = ".1.3.6.1.2.1.11.4.0"
GUESSES = 12
# The FTP service's places (the service table's connections per service).
FTP_PLACES = 8


def pause_after(wrong):
    return 0.0 if wrong <= FREE_WRONG else min(10.0, FIRST_PAUSE * 2 ** (wrong - FREE_WRONG - 1))


class PasswordGuardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([("passwd", PASSWORD), ("nf_trap_ip1", "192.0.2.1"),
                             ("nf_trap_aut1", "on"), ("nf_trap_com1", "public")],
                            printer_arguments=["--device-id", EPSON_ID], prefix="psg")
        # Every road's guesser has an address of its own; the owner has one more.
        for address in (OWNER, "192.0.2.3", "192.0.2.4", "192.0.2.5", "192.0.2.6",
                        "192.0.2.7", "192.0.2.8"):
            cls.device.lan(["ip", "addr", "add", f"{address}/24", "dev", "lan0"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.device.close()

    def tearDown(self):
        self.device.check_healthy(self)

    def offer(self, road, source, *passwords):
        result = self.device.lan(["/usr/bin/python3", os.path.join(HERE, "guess_client.py"), road,
                                  DEVICE_ADDRESS, source, *passwords], timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return [json.loads(line) for line in result.stdout.decode().splitlines()]

    def offer_burst(self, road, source, passwords, answers_expected):
        """Offers the passwords at once on a UDP road; the guesser collects answers until
        answers_expected(), called once it is running, says how many to wait for."""
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        until = os.path.join(directory.name, "answers")
        guesser = self.device.net.lan_popen(
            ["/usr/bin/python3", os.path.join(HERE, "guess_client.py"), road, DEVICE_ADDRESS,
             source, f"--until={until}", *passwords],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        count = 0  # also when the test fails before it knows: the guesser ends then
        try:
            count = answers_expected()
        finally:
            with open(until + ".new", "w") as f:
                f.write(str(count))
            os.rename(until + ".new", until)
            stdout, stderr = guesser.communicate(timeout=300)
        self.assertEqual(guesser.returncode, 0, stderr.decode())
        return [json.loads(line) for line in stdout.decode().splitlines()]

    def guard_counts(self):
        page = self.device.page("info")
        found = re.search(r"Wrong passwords / held back<TD> (\d+)/(\d+)", page)
        self.assertIsNotNone(found, page)
        return int(found.group(1)), int(found.group(2))

    def test_tcp_roads_answer_each_wrong_guess_after_its_pause(self):
        for road, guesser in (("ftp", "192.0.2.3"), ("http", "192.0.2.4")):
            with self.subTest(road=road):
                wrong = [f"guess-{n}" for n in range(10)]
                answers = self.offer(road, guesser, *wrong, PASSWORD)
                self.assertEqual([a["answer"] for a in answers], ["wrong"] * 10 + ["right"])
                # The device checks a guess no sooner than the pause after the check of the
                # one before, which it cannot have made before that one was sent; a loaded
                # machine only makes it later. (Its clock counts in hundredths.)
                for n in range(FREE_WRONG + 1, len(answers)):
                    gap = answers[n]["at"] - answers[n - 1]["sent"]
                    self.assertGreaterEqual(gap, pause_after(n) - 0.02, f"{road} guess {n + 1}")
                # The owner elsewhere is answered on the same road.
                self.assertEqual(self.offer(road, OWNER, PASSWORD)[0]["answer"], "right")

    def test_a_pipelining_ftp_guesser_that_leaves_gives_its_place_back(self):
        # The guesser sends 100 USER/PASS pairs at once, reads answers until it is being
        # paused, and leaves (reset, or both halves shut): the rest of its pairs are still
        # queued at the device, each a paused check. The service then greets eight clients
        # at once, and does not go on checking the queued guesses.
        for road, guesser in (("ftp-pipelined-reset", "192.0.2.7"),
                              ("ftp-pipelined-close", "192.0.2.8")):
            with self.subTest(road=road):
                wrong_before, _ = self.guard_counts()
                answers = self.offer(road, guesser, f"--after={FREE_WRONG + 3}",
                                     *[f"guess-{n}" for n in range(100)])
                self.assertEqual([a["answer"] for a in answers[:FREE_WRONG + 3]],
                                 ["wrong"] * (FREE_WRONG + 3))
                sessions = []
                try:
                    for _ in range(FTP_PLACES):
                        sessions.append(FtpSession(self.device.net, timeout=60))
                    self.assertEqual([s.greeting[:4] for s in sessions], ["220 "] * FTP_PLACES)
                    # All eight at once: the first still has its place (a place held by the
                    # guesser would have come free for the eighth only when the first's
                    # time to log in ended).
                    self.assertEqual(sessions[0].command("NOOP"),
                                     "200 NOOP command successful.\r\n")
                finally:
                    for session in sessions:
                        session.kill()
                # At most the check that was waiting when the guesser left was made.
                wrong_after, _ = self.guard_counts()
                self.assertLessEqual(wrong_after - wrong_before, FREE_WRONG + 4)

    def test_udp_roads_answer_nothing_while_the_guesser_waits(self):
        receiver = TrapReceiver(self.device.net)
        self.addCleanup(receiver.stop)
        for road, guesser in (("snmp", "192.0.2.5"), ("enpc", "192.0.2.6")):
            with self.subTest(road=road):
                _, before = tool(self.device.net, "snmpget", BAD_COMMUNITY_NAMES)
                counts_before = self.guard_counts()
                traps_before = len(receiver.traps())
                # Fewer than the 16 datagrams a task's queue holds, all at once.
                guesses = [f"guess-{n}" for n in range(GUESSES)]

                def checked():
                    # Every guess was either checked and found wrong or held back unchecked;
                    # ENPC answers the checked ones, SNMP none.
                    wait_until(lambda: sum(self.guard_counts()) - sum(counts_before) >= GUESSES,
                               30, "every guess counted")
                    checked.counts = [now - then for now, then in
                                      zip(self.guard_counts(), counts_before)]
                    return checked.counts[0] if road == "enpc" else 0

                answers = [a["answer"] for a in self.offer_burst(road, guesser, guesses, checked)]
                wrong, held = checked.counts
                self.assertEqual(wrong + held, GUESSES)
                self.assertGreater(held, 0)
                self.assertGreaterEqual(wrong, FREE_WRONG + 1)
                if road == "enpc":
                    # Only the checked guesses were answered.
                    self.assertEqual(answers.count("wrong"), wrong)
                    self.assertEqual(answers.count("none"), held)
                else:
                    self.assertEqual(answers, ["none"] * GUESSES)
                    _, after = tool(self.device.net, "snmpget", BAD_COMMUNITY_NAMES)
                    counter = lambda text: int(values(text)[BAD_COMMUNITY_NAMES].split()[-1])
                    self.assertEqual(counter(after) - counter(before), GUESSES)
                    # Each refusal, held back or not, is an authenticationFailure trap.
                    wait_until(lambda: len([t for t in receiver.traps()[traps_before:]
                                            if t["generic"] == 4]) == GUESSES, 30,
                               "an authenticationFailure trap for every guess")
                self.assertEqual(self.offer(road, OWNER, PASSWORD)[0]["answer"], "right")

    def test_slp_moves_no_device_with_a_password(self):
        peer = Peer(self.device.net)
        self.addCleanup(peer.stop)
        move = srvrqst("service:x-orvps://X-ORV-NAME == PS-5E1001,X-ORV-IP == 192.0.2.77")
        replies = peer.ask(move, to=SLP_GROUP, port=SLP_PORT, wait=1)
        self.assertEqual(len(replies), 1)
        self.assertIn(b"//192.0.2.10;", bytes.fromhex(replies[0][0]["data"]))
        self.assertEqual(stored(self.device.board, "ip_addr"), "192.0.2.10")
        self.assertTrue(self.device.daemon_alive())


if __name__ == "__main__":
    unittest.main()
