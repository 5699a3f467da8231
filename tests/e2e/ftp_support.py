"""FTP end to end: the daemon with the simulated printer (print_support.PrintCase), curl
and lftp in the LAN namespace, and FtpSession, a scripted client (ftp_client.py) that
says exactly what a test wants, one request at a time."""
import json
import os
import shutil
import subprocess

from daemon import wait_until
from netup_support import start_daemon
from print_support import PrintCase
from testnet import DEVICE_ADDRESS, LAN_INTERFACE

HERE = os.path.dirname(os.path.abspath(__file__))
FTP_CLIENT = os.path.join(HERE, "ftp_client.py")
FIRMWARE_IMAGE = os.path.join(HERE, "firmware_image.py")
PARTITION_SIZE = 8192


class FtpSession:
    """One control connection of ftp_client.py in the LAN namespace."""

    def __init__(self, net, host=DEVICE_ADDRESS, port=21, tls=False, timeout=30):
        self.process = net.lan_popen(["/usr/bin/python3", FTP_CLIENT], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.greeting = self.request("open", host=host, port=port, tls=tls,
                                     timeout=timeout)["reply"]

    def request(self, op, **fields):
        self.process.stdin.write(json.dumps(dict(fields, op=op)) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline() or '{"error": "client ended"}')
        if "error" in answer:
            raise AssertionError(f"ftp client, {op}: {answer['error']}")
        return answer

    def command(self, line, timeout=30):
        return self.request("command", line=line, timeout=timeout)["reply"]

    def raw(self, data, timeout=30):
        """Sends bytes as they are; the reply to them."""
        return self.request("command", hex=data.hex(), timeout=timeout)["reply"]

    def send(self, line):
        self.request("send", line=line)

    def reply(self, timeout=30):
        return self.request("reply", timeout=timeout)["reply"]

    def passive(self, command="EPSV", source=None, family=4):
        """The passive command, and the data connection to the port it names (from source)."""
        answer = self.request("passive", command=command)
        if answer["port"] is None:
            raise AssertionError(f"{command}: {answer['reply']!r}")
        connected = self.request("connect", port=answer["port"], source=source,
                                 family=family)["connected"]
        return answer["reply"], answer["port"], connected

    def connect(self, port, source=None, family=4):
        return self.request("connect", port=port, source=source, family=family)["connected"]

    def data_send(self, data):
        self.request("data_send", hex=data.hex())

    def data_shut(self):
        self.request("data_shut")

    def data_read(self, timeout=30):
        answer = self.request("data_read", timeout=timeout)
        return bytes.fromhex(answer["hex"]), answer["closed"], answer["reset"]

    def store(self, name, data, command="EPSV"):
        """STOR of data over a passive connection; the two replies."""
        self.passive(command)
        self.data_send(data)
        self.data_shut()
        first = self.command(f"STOR {name}")
        return first, self.reply() if first.startswith("150") else ""

    def close(self):
        if self.process.poll() is None:
            self.request("close")
            self.process.stdin.close()
            self.process.wait(10)
        self.process.stdout.close()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            if not stream.closed:
                stream.close()


class FtpCase(PrintCase):
    """The print case with the FTP server answering and the device's certificate made."""

    job_gap_ms = 300

    def setUp(self):
        super().setUp()
        wait_until(lambda: all(os.path.getsize(path) > 0 if os.path.exists(path) else False
                               for path in self.certificate_files()), 60,
                   "the device certificate")

    def remove_scratch(self):
        shutil.rmtree(self.scratch, ignore_errors=True)  # the client scripts' logs included

    def certificate_files(self):
        return [self.board.path("/etc/certs/cert_pkey.pem"),
                self.board.path("/etc/certs/cert_srv.pem")]

    def session(self, **options):
        session = FtpSession(self.net, **options)
        self.addCleanup(session.kill)
        return session

    def curl(self, *arguments, timeout=120):
        return self.lan(["curl", "-sS", "--max-time", "90", *arguments], timeout=timeout)

    def restart_daemon(self):
        """A new run of the daemon on the same board, once its services answer."""
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 21),
                   30, "the FTP server")

    def partition(self):
        with open(self.board.path("/etc/params.dat"), "rb") as f:
            return f.read()

    def partition_records(self):
        """The stored (name, value) records, in order."""
        records = []
        image = self.partition()
        position = 0
        while position < len(image) and image[position] not in (0, 0xFF):
            name_end = image.index(b"\0", position)
            value_end = image.index(b"\0", name_end + 1)
            records.append((image[position:name_end].decode(),
                            image[name_end + 1:value_end].decode()))
            position = value_end + 1
        return records

    def firmware_image(self, name, *options):
        path = os.path.join(self.scratch, name)
        subprocess.run(["/usr/bin/python3", FIRMWARE_IMAGE, *options, "-o", path], check=True)
        with open(path, "rb") as f:
            return f.read()

    def link_local(self, lan=False):
        """The link-local IPv6 address of the device's (or the LAN's) interface."""
        run = self.net.lan_run if lan else self.net.device_run
        interface = LAN_INTERFACE if lan else "eth0"
        result = run(["ip", "-6", "-o", "addr", "show", "dev", interface, "scope", "link"],
                     capture_output=True, text=True)
        for word in result.stdout.split():
            if word.startswith("fe80::"):
                return word.split("/")[0]
        return None
