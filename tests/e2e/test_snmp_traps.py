"""The agent's traps, received by snmptrapd in the LAN namespace: coldStart and warmStart at
the agent's start, authenticationFailure after a bad community, and the port status trap
masked per destination, to an IPv4 destination and to an IPv6 literal."""
import signal
import time
import unittest

from daemon import wait_until
from netup_support import (DEVICE_IPV6, LAN_IPV6, STATIC_IPV4, board_with, global_ipv6_addresses,
                           partition, records_of, start_daemon)
from simprinter import SimPrinter
from snmp_peer import tool
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, LAN_INTERFACE, TestNet, unique_name
from trap_receiver import TrapReceiver

STATUS_WORD_1 = ".1.3.6.1.4.1.4417.2.2.2.1.2.1"
# A quiet time long enough for a trap that should not come (two status polls).
QUIET = 12


class TrapTest(unittest.TestCase):
    def setUp(self):
        settings = STATIC_IPV4 + [
            ("ipv6_addr", DEVICE_IPV6), ("ipv6_plen", "64"),
            ("nf_trap_ip1", LAN_ADDRESS), ("nf_trap_com1", "trapone"), ("nf_trap_aut1", "on"),
            ("nf_trap_pr1", "on"),
            ("nf_trap_ip2", LAN_ADDRESS), ("nf_trap_com2", "traptwo"), ("nf_trap_aut2", "off"),
            ("nf_trap_pr2", "on"),
            ("nf1_trap_mask1", "2"), ("nf1_trap_mask2", "32768")]
        self.board = board_with(settings)
        self.addCleanup(self.board.remove)
        self.printer = SimPrinter(self.board)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("pst"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.net.lan_run(["ip", "-6", "addr", "add", f"{LAN_IPV6}/64", "dev", LAN_INTERFACE,
                          "nodad"], check=True)
        self.receiver = TrapReceiver(self.net, ipv6=LAN_IPV6)
        self.addCleanup(self.receiver.stop)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(lambda: self.daemon.stop())

    def wait_traps(self, predicate, what, timeout=30):
        wait_until(lambda: len([t for t in self.receiver.traps() if predicate(t)]) > 0,
                   timeout, what)

    def status_traps(self):
        return [t for t in self.receiver.traps() if t["generic"] == 6]

    def test_start_authentication_and_status_traps(self):
        # Two coldStart traps, one per destination with its own community, from the device.
        wait_until(lambda: len([t for t in self.receiver.traps() if t["generic"] == 0]) == 2,
                   40, "two coldStart traps")
        cold = [t for t in self.receiver.traps() if t["generic"] == 0]
        self.assertEqual(sorted(t["community"] for t in cold), ["trapone", "traptwo"])
        for trap in cold:
            self.assertEqual(trap["agent"], DEVICE_ADDRESS)

        # A bad community: one authenticationFailure, at destination 1 only.
        self.assertNotEqual(tool(self.net, "snmpget", ".1.3.6.1.2.1.1.5.0",
                                 community="wrong")[0], 0)
        self.wait_traps(lambda t: t["generic"] == 4, "authenticationFailure")
        time.sleep(1)
        failures = [t for t in self.receiver.traps() if t["generic"] == 4]
        self.assertEqual([t["community"] for t in failures], ["trapone"])

        # paper-out is in nf1_trap_mask1 only: one trap to destination 1 with the masked word.
        self.printer.wait_log("get-port-status p1", 40)
        self.printer.command("paper-out on")
        self.wait_traps(lambda t: t["generic"] == 6, "status trap for paper-out on")
        self.printer.command("paper-out off")
        wait_until(lambda: len(self.status_traps()) >= 2, 30, "status trap for paper-out off")
        traps = self.status_traps()
        self.assertEqual([(t["community"], t["specific"]) for t in traps],
                         [("trapone", 1), ("trapone", 1)])
        self.assertIn(f"{STATUS_WORD_1} = INTEGER: 2", traps[0]["varbinds"])
        self.assertIn(f"{STATUS_WORD_1} = INTEGER: 0", traps[1]["varbinds"])

        # offline is outside both masks: nothing; the same state again: nothing.
        self.printer.command("offline on")
        self.printer.command("paper-out off")
        time.sleep(QUIET)
        self.assertEqual(len(self.status_traps()), 2)
        self.printer.command("offline off")

        # A restart of the device is a warm start. Destination 2 becomes an IPv6 literal.
        self.daemon.signal(signal.SIGINT)
        self.daemon.wait()
        records = records_of(self.board)
        records["nf_trap_ip2"] = LAN_IPV6
        with open(self.board.path("/etc/params.dat"), "wb") as f:
            f.write(partition(list(records.items())))
        self.daemon = start_daemon(self.net, self.board)
        self.wait_traps(lambda t: t["generic"] == 1, "warmStart", 40)

        # An error bit is in nf1_trap_mask2 only: one trap, to destination 2 over IPv6.
        # Until its duplicate check ends, the address is tentative and the kernel sends
        # from the link-local one.
        wait_until(lambda: any(a.startswith(DEVICE_IPV6) and "tentative" not in a
                               for a in global_ipv6_addresses(self.net)), 60,
                   "the device's IPv6 address")
        self.printer.wait_log("get-port-status p1", 40, after=self.printer.mark())
        self.printer.command("error on")
        wait_until(lambda: len(self.status_traps()) >= 3, 30, "status trap for error on")
        trap = self.status_traps()[2]
        self.assertEqual(trap["community"], "traptwo")
        self.assertIn(LAN_IPV6, trap["source"])
        self.assertIn(f"{STATUS_WORD_1} = INTEGER: 32768", trap["varbinds"])
        time.sleep(2)
        self.assertEqual(len(self.status_traps()), 3)

if __name__ == "__main__":
    unittest.main()
