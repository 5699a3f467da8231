"""ThinPrint end to end: the test host (thinprint_host.py, written from the protocol's wire
format) in the LAN namespace against the daemon's ThinPrint server on port 4000, printing to
the simulated USB printer; LPD (a scripted client) holds the printer where a test needs it
busy. The job list is read after a restart, as the raw-port tests read it."""
import ctypes
import os
import random
import shutil
import socket
import ssl
import struct
import tempfile
import threading
import time
import unittest
import zlib

import thinprint_host as host
from daemon import event_deadline, wait_until
from held_input import HeldInput
from print_support import PrintCase
from test_tls import Authority, openssl
from testnet import DEVICE_ADDRESS, LAN_ADDRESS

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)

ABORTED, CANCELED, COMPLETED = 8, 7, 9
THINPRINT_KIND = 6


def lpd_command(text):
    return text.encode("latin-1").hex()


class ThinPrintCase(PrintCase):
    """The daemon and its printer, with the host's sockets made in the LAN namespace."""

    def setUp(self):
        super().setUp()
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 4000),
                   30, "the ThinPrint server")

    def connect(self, address, port, timeout):
        """A TCP connection from the LAN namespace (the socket is made there; this process
        stays where it is)."""
        own = os.open("/proc/self/ns/net", os.O_RDONLY)
        lan = os.open(f"/run/netns/{self.net.lan}", os.O_RDONLY)
        try:
            if _libc.setns(lan, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns to the LAN namespace")
            try:
                connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            finally:
                if _libc.setns(own, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns back")
        finally:
            os.close(lan)
            os.close(own)
        connection.settimeout(timeout)
        connection.connect((address, port))
        return connection

    def connection(self, timeout=60):
        return host.Connection(DEVICE_ADDRESS, connect=self.connect, timeout=timeout)

    def print_data(self, data, printer="1", information=None, level=6):
        return host.print_file(DEVICE_ADDRESS, data, printer, information=information,
                               level=level, connect=self.connect)

    def assert_no_sanitizer_finding(self):
        self.assertIsNone(self.daemon.poll(), "the daemon runs on")
        output = self.daemon.text()
        for finding in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(finding, output)


def text_like(size, seed=26):
    """Printable text of the given size, lines of words."""
    generator = random.Random(seed)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(n))
             for n in (generator.randint(2, 9) for _ in range(500))]
    lines = []
    total = 0
    while total < size:
        line = b" ".join(generator.choice(words) for _ in range(12)) + b"\r\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


class PrintingTest(ThinPrintCase):
    settings = [("lp1_prt_name", "B\u00fcro 1"), ("tp_bandwidth", "on"),
                ("tp_bandwidthval", "128000")]

    def test_jobs_arrive_byte_for_byte_and_are_named_by_their_information_block(self):
        data = text_like(300000)
        result = self.print_data(data)
        self.assertEqual(result.claim, host.GO_ON)
        self.assertEqual(result.answers, [host.GO_ON] * 10)  # 300000 bytes in 32632-byte pieces
        self.assertEqual(self.job_end(1), data)

        named = text_like(50000, seed=2)
        information = host.information_block("alice", "Quarterly report.pdf", "pc-7")
        result = self.print_data(named, information=information)
        self.assertEqual((result.claim, result.information), (host.GO_ON, host.GO_ON))
        self.assertEqual(self.job_end(2), named)

        withdrawn = host.information_block("bob", "withdrawn.doc", "pc-8", refuse=1)
        result = self.print_data(b"never printed", information=withdrawn)
        self.assertEqual(result.information, host.STOP)

        for number, printer in enumerate(("0", "9", "x"), start=3):
            self.assertEqual(self.print_data(printer.encode() * 100, printer).answers, [1])
            self.assertEqual(self.job_end(number), printer.encode() * 100)

        self.assertEqual(len(self.printer.captures()), 5, "the withdrawn job printed nothing")
        jobs = self.stored_jobs()
        self.assertEqual([job["state"] for job in jobs], [COMPLETED, COMPLETED, CANCELED] +
                         [COMPLETED] * 3)
        self.assertEqual({job["kind"] for job in jobs}, {THINPRINT_KIND})
        self.assertEqual({job["printer"] for job in jobs}, {0})
        self.assertEqual((jobs[0]["user"], jobs[0]["host"], jobs[0]["bytes"]),
                         ("anonymous", LAN_ADDRESS, len(data)))
        self.assertEqual((jobs[1]["user"], jobs[1]["name"], jobs[1]["host"]),
                         ("alice", "Quarterly report.pdf", "pc-7"))
        # A withdrawn job is not named by the block the host withdrew it with.
        self.assertEqual((jobs[2]["user"], jobs[2]["host"], jobs[2]["bytes"]),
                         ("anonymous", LAN_ADDRESS, 0))

    def test_queries_with_one_named_printer(self):
        for wide in (False, True):
            self.assertEqual(host.printer_list(DEVICE_ADDRESS, wide, connect=self.connect),
                             [{"number": 1, "class": "", "name": "B\u00fcro 1", "driver": ""}])
        self.assertEqual(host.query(DEVICE_ADDRESS, host.BANDWIDTH, connect=self.connect),
                         b"\x01" + struct.pack("<I", 128000))
        self.assertEqual(host.query(DEVICE_ADDRESS, host.VERSION, connect=self.connect),
                         bytes([0x01, 0x78, 0x7D, 0x00, 0x00]))
        self.assertEqual(host.query(DEVICE_ADDRESS, 99, connect=self.connect), b"\x03")

    def test_a_busy_printer_makes_the_host_wait(self):
        # An LPD job holds the printer until the host has heard WAITS waits.
        waits = 4
        data = os.urandom(100000)
        path = self.file("held.bin", data)
        held = HeldInput(self.scratch)
        self.addCleanup(held.release)
        lpd = self.client_popen(515, [
            {"send": lpd_command("\x02lp1\n"), "expect": 1},
            {"send": lpd_command(f"\x03{len(data)} dfA100holder\n"), "expect": 1},
            {"send_file": [path, 0, 50000]},
            {"until_file": held.go_ahead},
            {"send_file": [path, 50000, len(data) - 50000]},
            {"send": "00", "expect": 1},
        ])
        self.printer.wait_log("job-start p1 1", 20)
        thin = text_like(40000)
        with self.connection() as connection:
            def release_after_the_waits():
                # The greeting's byte, then the waits.
                deadline = event_deadline(30)
                while len(connection.reply_times) < 1 + waits and time.monotonic() < deadline:
                    time.sleep(0.05)
                held.release()
            releaser = threading.Thread(target=release_after_the_waits)
            releaser.start()
            connection.greeting()
            result = host.print_blocks(connection, host.compressed_blocks(thin))
            self.assertTrue(connection.closed_by_server(30))
            times = connection.reply_times
            releaser.join()
        lpd.wait(60)
        self.assertEqual(result.claim, host.GO_ON)
        self.assertGreaterEqual(result.waits, waits)
        # About one wait a second: the last of them cannot have come before its seconds
        # since the connection began (a busy machine only delays it; no upper bound holds).
        self.assertGreaterEqual(times[waits], 0.9 * (waits - 1), times[:1 + waits])
        self.assertEqual(self.printed(len(data) + len(thin)), data + thin)

    def test_a_second_host_waits_for_the_first_jobs_end(self):
        first = text_like(100000)
        second = text_like(70000, seed=3)
        blocks = host.compressed_blocks(first)
        outcome = {}
        second_connection = []

        def second_host():
            with self.connection() as connection:
                second_connection.append(connection)
                connection.greeting()
                outcome["result"] = host.print_blocks(connection, host.compressed_blocks(second))
                connection.closed_by_server(30)

        with self.connection() as connection:
            connection.greeting()
            result = host.print_blocks(connection, blocks[:2], end=False)
            self.assertEqual(result.answers, [1, 1])
            waiting = threading.Thread(target=second_host)
            waiting.start()
            self.addCleanup(waiting.join, 120)
            # The second host hears 2 once in 30 seconds of waiting for the pool (after the
            # greeting's byte).
            wait_until(lambda: second_connection and len(second_connection[0].reply_times) >= 2,
                       40, "the second host's wait")
            self.assertEqual(second_connection[0].replies[1], host.WAIT)
            self.assertGreaterEqual(second_connection[0].reply_times[1], 28, "not before 30 s")
            self.assertTrue(waiting.is_alive())
            for compressed in blocks[2:]:
                self.assertEqual(connection.send_block(compressed), host.GO_ON)
            connection.send(host.data_block(host.END_OF_JOB))
            self.assertTrue(connection.closed_by_server(30))
        waiting.join(60)
        self.assertGreaterEqual(outcome["result"].waits, 1)
        self.assertEqual(outcome["result"].answers, [1, 1, 1])
        self.assertEqual(self.printed(len(first) + len(second)), first + second)


class BadInputTest(ThinPrintCase):
    job_gap_ms = 600

    def exchange(self, steps, close=True):
        """Greeting, then each step: bytes to send, or an int: reply bytes to read. Returns
        what the device sent after the greeting, once it closed (or the host closed)."""
        with self.connection(timeout=30) as connection:
            connection.greeting()
            for step in steps:
                if isinstance(step, int):
                    connection.receive(step)
                else:
                    connection.send(step)
            if close:
                connection.socket.shutdown(socket.SHUT_WR)
            connection.closed_by_server(20)
            # A job's printer task may still hold the printer for a moment after the job
            # before: the host then hears 2 until it has it.
            return bytes(connection.replies[1:]).lstrip(b"\x02")

    def test_what_no_host_should_send(self):
        good = os.urandom(20000)
        good_block = host.data_block(zlib.compress(good))
        record = host.command_record("1", host.PRINT)
        info_record = host.command_record("1", host.PRINT_WITH_INFO)
        end = host.data_block(host.END_OF_JOB)
        largest = os.urandom(32621)
        stored = zlib.compress(largest, 0)
        self.assertEqual(len(stored), 32632)
        too_long = zlib.compress(os.urandom(32622), 0)
        cases = [
            # (name, steps, replies after the greeting, what prints)
            ("record cut short", [record[:35]], b"", None),
            ("largest block", [record, host.data_block(stored), end], b"\x01\x01", largest),
            ("block one byte too long", [record, good_block, host.data_block(too_long)],
             b"\x01\x01", good),
            ("announces more than it sends",
             [record, good_block, host.block_header(5000) + b"x" * 100], b"\x01\x01", good),
            ("inflates past a block",
             [record, good_block, host.data_block(zlib.compress(bytes(1 << 20), 9))],
             b"\x01\x01\x00", good),
            ("garbage", [record, good_block, host.data_block(b"\x78\x9c" + os.urandom(500))],
             b"\x01\x01\x00", good),
            ("information size 0", [info_record, b"\x00\x00"], b"\x01\x03", None),
            ("information size 1", [info_record, b"\x01\x00"], b"\x01\x03", None),
            ("information size 11", [info_record, b"\x0b\x00" + bytes(9)], b"\x01\x03", None),
            ("offsets past the size",
             [info_record, struct.pack("<HHHHHH", 14, 0, 14, 300, 0, 65535) + b"zz", good_block,
              end], b"\x01\x01\x01", good),
            ("strings without NUL",
             [info_record, struct.pack("<HHHHHH", 16, 0, 12, 12, 0, 14) + b"abcd", good_block,
              end], b"\x01\x01\x01", good),
        ]
        number = 0
        for name, steps, replies, printed in cases:
            with self.subTest(name):
                self.assertEqual(self.exchange(steps), replies)
                if printed is not None:
                    number += 1
                    self.assertEqual(self.job_end(number), printed)

        # The host leaves mid-job while the printer takes nothing: what was queued prints.
        self.printer.command("hold on")
        data = text_like(6 * 32632, seed=5)
        with self.connection() as connection:
            connection.greeting()
            result = host.print_blocks(connection, host.compressed_blocks(data)[:3], end=False)
            self.assertEqual(result.answers, [1, 1, 1])
            connection.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                         struct.pack("ii", 1, 0))
        time.sleep(1)
        self.printer.command("hold off")
        number += 1
        self.assertEqual(self.job_end(number), data[:3 * 32632])

        # The pool is free: the next job starts at once.
        result = self.print_data(b"after all that")
        self.assertEqual((result.waits, result.claim, result.answers), (0, 1, [1]))
        number += 1
        self.assertEqual(self.job_end(number), b"after all that")
        self.assert_no_sanitizer_finding()

        jobs = self.stored_jobs()
        self.assertEqual([job["state"] for job in jobs],
                         [COMPLETED, ABORTED, COMPLETED, ABORTED, ABORTED,
                          ABORTED, ABORTED, ABORTED, COMPLETED, COMPLETED, COMPLETED, COMPLETED])
        self.assertEqual([(job["user"], job["name"], job["host"]) for job in jobs[8:10]],
                         [("", "", ""), ("abcd", "abcd", "cd")])


class QueriesTest(ThinPrintCase):
    def test_no_named_printer_and_bandwidth_off(self):
        for command in (host.LIST_8BIT, host.LIST_16BIT):
            self.assertEqual(host.query(DEVICE_ADDRESS, command, connect=self.connect),
                             b"\x01" + struct.pack("<IHH", 4, 0, 0))
        self.assertEqual(host.query(DEVICE_ADDRESS, host.BANDWIDTH, connect=self.connect),
                         b"\x01\x00\x00\x00\x00")


NAMES = ["Empfang", "B\u00fcro \u00c4rger", "\u6253\u5370\u673a", "\u30d7\u30ea\u30f3\u30bf",
         "Lager", "Stra\u00dfe 5", "\uc778\uc1c4", "Druck 8"]


class EightPrintersTest(ThinPrintCase):
    settings = [(f"lp{n + 1}_prt_name", name) for n, name in enumerate(NAMES)] + \
               [("lp1_prt_class", "PS"), ("lp3_prt_driver", "\u5370\u5237 Treiber"),
                ("lp8_prt_class", "PCL5e"), ("lp8_prt_driver", "Generic PCL")]

    def test_both_list_forms(self):
        expected = [{"number": n + 1, "class": "", "name": name, "driver": ""}
                    for n, name in enumerate(NAMES)]
        expected[0]["class"] = "PS"
        expected[2]["driver"] = "\u5370\u5237 Treiber"
        expected[7].update({"class": "PCL5e", "driver": "Generic PCL"})
        for wide in (False, True):
            with self.subTest(wide=wide):
                self.assertEqual(host.printer_list(DEVICE_ADDRESS, wide, connect=self.connect),
                                 expected)


class TlsTest(ThinPrintCase):
    def setUp(self):
        super().setUp()
        self.files = tempfile.mkdtemp(prefix="pstp", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.files, True)
        self.trusted = Authority(self.files, "trusted")
        self.unknown = Authority(self.files, "unknown")
        subject_hash = openssl("x509", "-hash", "-noout", "-in", self.trusted.certificate).stdout
        shutil.copy(self.trusted.certificate,
                    self.board.path(f"/etc/certs/{subject_hash.strip()}.0"))
        # The device presents its own certificate, made at its first start.
        wait_until(lambda: self.board.exists("/etc/certs/cert_srv.pem"), 60,
                   "the device certificate")

    def test_a_job_through_tls_and_a_host_the_device_does_not_trust(self):
        data = text_like(80000)
        certificate, key = self.trusted.issue(LAN_ADDRESS)
        with self.connection() as connection:
            connection.greeting()
            self.assertEqual(connection.start_tls(certificate, key), host.GO_ON)
            result = host.print_blocks(connection, host.compressed_blocks(data))
            self.assertEqual(result.answers, [1, 1, 1])
            self.assertTrue(connection.closed_by_server(30))
        self.assertEqual(self.job_end(1), data)

        for issuer, name in ((self.unknown, LAN_ADDRESS), (self.trusted, "192.0.2.99")):
            with self.subTest(issuer=issuer.name, name=name):
                certificate, key = issuer.issue(name)
                with self.connection(timeout=30) as connection:
                    connection.greeting()
                    with self.assertRaises((ssl.SSLError, ConnectionError)):
                        connection.start_tls(certificate, key)
                        host.print_blocks(connection, host.compressed_blocks(b"not trusted"))
        time.sleep(2)
        self.assertEqual(len(self.printer.captures()), 1, "nothing printed after the first")
        self.assert_no_sanitizer_finding()


if __name__ == "__main__":
    unittest.main()
