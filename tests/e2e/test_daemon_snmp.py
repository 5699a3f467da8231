"""The daemon's own SNMP agent: the service table starts "snmpd" once the address is set."""
import unittest

from daemon import wait_until
from netup_support import STATIC_IPV4, TestNet, board_with, output, start_daemon


class DaemonSnmpTest(unittest.TestCase):
    def test_agent_answers_on_the_configured_address(self):
        board = board_with(STATIC_IPV4 + [("sys_name", "lobby-printer")])
        self.addCleanup(board.remove)
        net = TestNet(device_address=False)
        net.up()
        self.addCleanup(net.down)
        daemon = start_daemon(net, board)
        self.addCleanup(daemon.stop)

        def get(oid):
            return output(net, "snmpget", "-v1", "-c", "public", "-m", "", "-On", "-t", "1",
                          "-r", "0", "192.0.2.10", oid, lan=True)

        # sysName.0 is bound to the configuration key sys_name.
        wait_until(lambda: "lobby-printer" in get(".1.3.6.1.2.1.1.5.0"), 30, "sysName.0")
        self.assertIn("Timeticks", get(".1.3.6.1.2.1.1.3.0"))
        # The second read community, a setting of its own, reads and is shown masked.
        community2 = output(net, "snmpget", "-v1", "-c", "quorbest", "-m", "", "-On", "-t", "1",
                            "-r", "0", "192.0.2.10", ".1.3.6.1.4.1.4417.2.7.10.0", lan=True)
        self.assertIn('STRING: "*****"', community2)


if __name__ == "__main__":
    unittest.main()
