"""Sockets, the connection manager and connection streams in the test network.

net_fixture (tests/net_fixture.cpp) runs the task kernel and the connection manager with test
services inside the device namespace; socat and nc in the LAN namespace are the peers.
"""
import glob
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from daemon import Board, Daemon, Namespace, wait_until
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet
from fixture_process import FixtureProcess

FIXTURE = os.environ.get("NET_FIXTURE")


class Fixture(FixtureProcess):
    """net_fixture in the device namespace."""

    def __init__(self, net, root):
        environment = dict(os.environ, PRINTSRV_ROOT=root, ASAN_OPTIONS="detect_leaks=0")
        super().__init__(net.device_command([FIXTURE, DEVICE_ADDRESS]), environment,
                         timeout=10, stop_timeout=5)


@unittest.skipUnless(FIXTURE, "NET_FIXTURE names the fixture program")
class NetTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="psn", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.root, True)
        for directory in ("var/tmp", "var/wifi", "etc", "tmp"):
            os.makedirs(os.path.join(self.root, directory))
        self.net = TestNet()
        self.net.up()
        self.addCleanup(self.net.down)
        self.peers = []
        self.addCleanup(self._stop_peers)
        self.fixture = Fixture(self.net, self.root)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("services open")

    def _stop_peers(self):
        for peer in self.peers:
            if peer.poll() is None:
                peer.kill()
            peer.wait()
            for stream in (peer.stdin, peer.stdout, peer.stderr):
                if stream:
                    stream.close()

    def lan_peer(self, command, **options):
        peer = self.net.lan_popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, **options)
        self.peers.append(peer)
        return peer

    def send_in_pieces(self, port, pieces, pause=0.05):
        """socat in the LAN sends each piece as its own segment, then closes."""
        peer = self.lan_peer(["socat", "-u", "STDIN", f"TCP:{DEVICE_ADDRESS}:{port},nodelay"])
        for piece in pieces:
            peer.stdin.write(piece)
            peer.stdin.flush()
            time.sleep(pause)
        peer.stdin.close()
        peer.wait(10)

    def test_ninth_connection_waits_until_one_of_eight_closes(self):
        # One at a time, so that clients[0] is an accepted connection, not the one queued.
        clients = []
        for count in range(1, 9):
            clients.append(self.lan_peer(["nc", DEVICE_ADDRESS, "9000"]))
            self.assertIn(f" {LAN_ADDRESS}", self.fixture.wait_for(f"accepted {count} "))
        clients.append(self.lan_peer(["nc", DEVICE_ADDRESS, "9000"]))
        self.assertTrue(self.fixture.quiet_for("accepted 9", 1.5))
        self.assertIsNone(clients[8].poll())  # it waits in the listen queue
        clients[0].kill()
        self.fixture.wait_for("hold ended -3")
        self.fixture.wait_for("accepted 9 ")

    def test_mode_0_commands_in_pieces_and_a_peer_closing_mid_line(self):
        self.send_in_pieces(9001, [b"US", b"ER anna\r", b"\nPASS  se", b"cret\nCWD /a b\r",
                                   b"NOOP\r\n", b"QUIT mi", b"d"])
        for expected in ("command USER [anna]", "command PASS [secret]",
                         "command CWD [/a] [b]", "command NOOP", "partial command QUIT [mid]",
                         "commands ended 1"):
            self.assertEqual(self.fixture.wait_for(expected.split()[0]), expected)

    def test_mode_1_header_lines_with_folds(self):
        self.send_in_pieces(9002, [b"Ho", b"st: pri", b"nter\r\nX-Lo", b"ng: a\r\n b\r",
                                   b"\nAccept:  */", b"*  \r\n\r\n"])
        self.assertEqual(self.fixture.wait_for("header"), "header Host=printer")
        self.assertEqual(self.fixture.wait_for("header"), "header X-Long=a\\r\\n b")
        self.assertEqual(self.fixture.wait_for("header"), "header Accept=*/*")
        self.assertEqual(self.fixture.wait_for("header"), "headers done")

    def test_timeout_cancel_and_peer_closed(self):
        silent = self.lan_peer(["nc", DEVICE_ADDRESS, "9003"])
        timed_out = self.fixture.wait_for("timed")
        self.assertRegex(timed_out, r"^timed -2 word 0 after \d+$")
        # Not before its 200 ticks (a busy machine may wake the task later).
        self.assertGreaterEqual(int(timed_out.split()[-1]), 200, timed_out)
        silent.kill()

        talker = self.lan_peer(["nc", DEVICE_ADDRESS, "9003"])
        talker.stdin.write(b"hi\n")
        talker.stdin.flush()
        self.assertRegex(self.fixture.wait_for("timed"), r"^timed 3 word 0 ")
        self.fixture.command("cancel")
        self.assertRegex(self.fixture.wait_for("timed"), r"^timed 0 word 2000000 ")
        talker.kill()

        # The closer connects, sends nothing and closes its side; nc ends when the fixture
        # has closed the connection too.
        closer = self.net.lan_run(["nc", "-N", DEVICE_ADDRESS, "9003"], stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
        self.assertEqual(closer.returncode, 0, closer.stderr)
        self.assertRegex(self.fixture.wait_for("timed"), r"^timed -3 word 0 ")

    def test_udp_socket_receives_and_answers(self):
        result = self.net.lan_run(["socat", "-T", "3", "-", f"UDP:{DEVICE_ADDRESS}:9004"],
                                  input=b"ping", capture_output=True, timeout=10)
        self.assertEqual(result.stdout, b"echo:ping")
        self.assertEqual(self.fixture.wait_for("udp from"), f"udp from {LAN_ADDRESS}")

    def control_server(self, path, received=os.devnull):
        """socat serving a control socket at path (under the board root) in the device
        namespace: it answers each request with "OK" once it has read the request's four
        bytes into received. (A server that answered without reading loses the request when
        its shell has ended before socat hands it over: socat's write fails and it ends
        unanswered.)"""
        server = subprocess.Popen(
            self.net.device_command(["socat", f"UNIX-RECVFROM:{path},fork",
                                     f"SYSTEM:head -c 4 > {received}; printf OK"]),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.peers.append(server)
        wait_until(lambda: os.path.exists(path), 10, "the control socket's server")

    def test_unix_datagram_client_reaches_the_control_socket(self):
        path = os.path.join(self.root, "var/wifi/eth0")
        received = os.path.join(self.root, "received")
        self.control_server(path, received)
        self.fixture.command("control eth0")
        self.assertEqual(self.fixture.wait_for("control connected"), f"control connected {path}")
        self.assertEqual(self.fixture.wait_for("control reply"), "control reply 2 OK")
        with open(received) as f:
            self.assertEqual(f.read(), "PING")

    def test_control_socket_waits_for_a_late_server(self):
        # The server runs from the start under another name, and takes the control socket's
        # name once the client has begun to try (its own socket is bound then): the client
        # finds it on a later try, however long socat took to start.
        path = os.path.join(self.root, "var/wifi/eth0")
        waiting = path + ".late"
        self.control_server(waiting)
        self.fixture.command("control eth0")
        wait_until(lambda: glob.glob(os.path.join(self.root, "var/unixsock_*")), 10,
                   "the client's socket")
        os.rename(waiting, path)
        self.assertEqual(self.fixture.wait_for("control connected"), f"control connected {path}")
        self.assertEqual(self.fixture.wait_for("control reply"), "control reply 2 OK")

    def test_netlink_socket_sees_link_changes(self):
        self.fixture.command("netlink")
        self.fixture.wait_for("netlink ready")
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        self.assertEqual(self.fixture.wait_for("link"), "link new eth0")
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        self.assertEqual(self.fixture.wait_for("link"), "link new eth0")

    def test_multicast_socket_receives_group_datagrams(self):
        self.fixture.command("multicast")
        self.fixture.wait_for("multicast ready")
        self.net.lan_run(["socat", "-u", "-",
                          f"UDP4-DATAGRAM:224.0.0.251:5353,ip-multicast-if={LAN_ADDRESS}"],
                         input=b"query", check=True, timeout=10)
        self.assertEqual(self.fixture.wait_for("multicast"),
                         f"multicast query from {LAN_ADDRESS}")

    def test_packet_socket_reads_ipv4_frames_and_sends_a_broadcast(self):
        listener = self.lan_peer(["socat", "-u", "UDP4-RECV:9998", "STDOUT"])
        # The broadcast is sent once: the listener must hold its port before it is asked for.
        wait_until(lambda: ":9998 " in self.net.lan_run(["ss", "-H", "-uln"], capture_output=True,
                                                         text=True).stdout,
                   30, "the LAN's listener on 9998")
        self.fixture.command("packet")
        self.fixture.wait_for("packet ready")
        self.net.lan_run(["socat", "-u", "-", f"UDP4-SENDTO:{DEVICE_ADDRESS}:9999"],
                         input=b"x", check=True, timeout=10)
        self.assertEqual(self.fixture.wait_for("packet udp"), f"packet udp from {LAN_ADDRESS}")
        self.assertEqual(self.fixture.wait_for("packet sent"), "packet sent 33")
        ready, _, _ = select.select([listener.stdout], [], [], 10)
        self.assertTrue(ready, "the broadcast did not arrive")
        self.assertEqual(os.read(listener.stdout.fileno(), 5), b"hello")


@unittest.skipUnless(os.environ.get("PRINTSRVD"), "PRINTSRVD names the daemon")
class ButtonTest(unittest.TestCase):
    """The button device is a socket object: the connection manager calls its callback."""

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.remove)
        self.namespace = Namespace()
        self.addCleanup(self.namespace.remove)
        self.daemon = Daemon(self.board, self.namespace)
        self.addCleanup(self.daemon.stop)
        # The button task is up once its LED test has ended (the last LED off).
        wait_until(lambda: "write mask=00010002 value=00000000" in self.board.read("/dev/gpio"),
                   20, "the LED test")

    def press(self, text):
        fd = os.open(self.board.path("/dev/button0"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, text)
        finally:
            os.close(fd)

    def test_0_starts_the_status_page_and_1_the_factory_reset(self):
        # Without a printer the status page prints nothing (tests/e2e/test_status_page.py
        # prints it); the daemon takes each press and goes on.
        for _ in range(2):
            self.press(b"0")
            wait_until(lambda: self.board.button_unread() == 0, 10, "the press read")
        self.assertIsNone(self.daemon.poll())
        self.press(b"1")
        self.assertEqual(self.daemon.wait(60), 1)  # the factory reset restarts the device
        self.assertIn("write mask=ffffffff value=00000001 steps=00000001",
                      self.board.read("/dev/gpio"))


if __name__ == "__main__":
    unittest.main()
