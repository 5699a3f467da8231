"""Who may cancel a job and change a subscription over IPP, end to end: jobs printed from
one LAN address (raw port with nc, IPP Print-Job with a user name through curl) and
cancelled from others with IPP requests built by hand and sent with curl (whose --interface
chooses the address), and with ipptool's cancel-current-job.test, which an owner who knows
the password uses with the password in the printer URI. Subscriptions: at most 8 for one
address, a lease of a day at most, and under access control none without the password."""
import os
import struct
import unittest

from daemon import wait_until
from print_support import PrintCase
from test_ipp import attribute, operation
from testnet import DEVICE_ADDRESS

PASSWORD = "Pa55word-9"
STRANGER = "192.0.2.2"
ORIGIN = "192.0.2.3"
SELF = "192.0.2.1"  # ipptool's address in the LAN
PRINT_JOB, CANCEL_JOB, GET_JOBS = 0x0002, 0x0008, 0x000A
CREATE_PRINTER_SUBSCRIPTIONS, CANCEL_SUBSCRIPTION = 0x0016, 0x001B
CHALLENGED = "401"  # HTTP 401 with a Basic challenge, no IPP answer
TAG_INTEGER, TAG_NAME, TAG_URI, TAG_KEYWORD = 0x21, 0x42, 0x45, 0x44


def attributes(body):
    """(group tag, name, value bytes) of every attribute of an IPP answer's body; an
    additional value keeps its attribute's name."""
    found = []
    at, group, name = 8, None, b""
    while at < len(body):
        tag = body[at]
        at += 1
        if tag < 0x10:
            if tag == 0x03:
                break
            group = tag
            continue
        length = struct.unpack(">H", body[at:at + 2])[0]
        name = body[at + 2:at + 2 + length] or name
        at += 2 + length
        length = struct.unpack(">H", body[at:at + 2])[0]
        found.append((group, name.decode(), body[at + 2:at + 2 + length]))
        at += 2 + length
    return found


def number(value):
    return struct.unpack(">i", value)[0]


def subscription(lease=None):
    group = b"\x06" + attribute(TAG_URI, b"notify-recipient-uri", b"mailto:ops@example.org")
    if lease is not None:
        group += attribute(TAG_INTEGER, b"notify-lease-duration", struct.pack(">i", lease))
    return group


class OwnerCase(PrintCase):
    settings = []

    def setUp(self):
        super().setUp()
        for address in (STRANGER, ORIGIN):
            self.lan(["ip", "addr", "add", f"{address}/24", "dev", "lan0"], check=True)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 631), 30, "the IPP server")

    def ipp(self, source, body, credentials=None, background=False):
        """Sends one IPP request from the address with curl: (HTTP status code as text, IPP
        status or None, attributes). With background the curl process is given back."""
        path = self.file(f"request-{os.urandom(4).hex()}", body)
        command = ["curl", "-s", "-i", "--max-time", "120", "--interface", source,
                   "--data-binary", f"@{path}", "-H", "Content-Type: application/ipp",
                   f"http://{DEVICE_ADDRESS}:631/ipp/lp1"]
        if credentials:
            command[1:1] = ["-u", credentials]
        if background:
            return self.lan_popen(command)
        answer = self.lan(command, timeout=180).stdout
        head, _, body = answer.partition(b"\r\n\r\n")
        status = head.split(b" ")[1].decode() if head.startswith(b"HTTP/") else ""
        if status != "200" or len(body) < 8:
            return status, None, []
        return status, struct.unpack(">H", body[2:4])[0], attributes(body)

    def jobs(self):
        """{job id: state} of the jobs not finished, newest first."""
        _, _, found = self.ipp(SELF, operation(
            GET_JOBS, attribute(TAG_KEYWORD, b"requested-attributes", b"job-id"),
            attribute(TAG_KEYWORD, b"", b"job-state")) + b"\x03")
        jobs, job_id = {}, None
        for _, name, value in found:
            if name == "job-id":
                job_id = number(value)
            elif name == "job-state" and job_id is not None:
                jobs[job_id] = number(value)
        return jobs

    def start_job(self, source, user=None):
        """A job from the address that stays active (the printer holds it): a raw job, or an
        IPP Print-Job of the user. Its id."""
        before = set(self.jobs())
        document = os.urandom(2 * 1024 * 1024)
        if user is None:
            path = self.file("raw.bin", document)
            self.lan_popen(["sh", "-c", f"nc -s {source} -N {DEVICE_ADDRESS} 9100 < {path}"])
        else:
            self.ipp(source, operation(PRINT_JOB, attribute(TAG_NAME, b"requesting-user-name",
                                                            user.encode())) + b"\x03" + document,
                     background=True)
        found = []
        wait_until(lambda: found.extend(set(self.jobs()) - before) or found, 60, "the job")
        return found[0]

    def cancel(self, job, source, user, credentials=None):
        status, ipp_status, _ = self.ipp(source, operation(
            CANCEL_JOB, attribute(TAG_INTEGER, b"job-id", struct.pack(">i", job)),
            attribute(TAG_NAME, b"requesting-user-name", user.encode())) + b"\x03", credentials)
        return CHALLENGED if status == "401" else ipp_status

    def subscribe(self, source, lease=None, credentials=None):
        status, ipp_status, found = self.ipp(source, operation(
            CREATE_PRINTER_SUBSCRIPTIONS, attribute(TAG_NAME, b"requesting-user-name", b"alice"))
            + subscription(lease) + b"\x03", credentials)
        values = {name: number(value) for group, name, value in found
                  if group == 0x06 and len(value) == 4}
        return (CHALLENGED if status == "401" else ipp_status), values

    def ipptool(self, *arguments):
        home = self.file("home-marker", b"")
        return self.lan(["env", f"HOME={os.path.dirname(home)}", "ipptool", "-T", "30",
                         *arguments], timeout=180)


class JobOwnerTest(OwnerCase):
    settings = [("passwd", PASSWORD)]

    def test_only_the_owner_or_the_password_cancels_a_job(self):
        cases = [
            # (what, the job's user, canceller's address, user, credentials, status)
            ("a stranger, raw job", None, STRANGER, "anonymous", None, CHALLENGED),
            ("a stranger naming the owner's user", "alice", STRANGER, "alice", None, CHALLENGED),
            ("another user at the job's address", "alice", ORIGIN, "bob", None, CHALLENGED),
            ("a wrong password", None, STRANGER, "anonymous", f"x:not-{PASSWORD}", CHALLENGED),
            ("the raw job's address, any user", None, ORIGIN, "mallory", None, 0x0000),
            ("the job's user at its address", "alice", ORIGIN, "alice", None, 0x0000),
            ("the password from anywhere", "alice", STRANGER, "anonymous", f"x:{PASSWORD}",
             0x0000),
        ]
        for what, owner, source, user, credentials, status in cases:
            with self.subTest(what=what):
                # The printer holds the job, so that it stays active until it is cancelled.
                self.printer.command("hold on")
                try:
                    job = self.start_job(ORIGIN, owner)
                    self.assertEqual(self.cancel(job, source, user, credentials), status)
                    if status == 0x0000:
                        self.assertNotIn(job, self.jobs())
                    else:
                        self.assertIn(job, self.jobs())
                        self.assertEqual(self.cancel(job, ORIGIN, owner or "anonymous"), 0x0000)
                finally:
                    self.printer.command("hold off")
                wait_until(lambda: not self.jobs(), 60, "no job left")

    def test_ipptool_cancels_with_the_password_in_the_printer_uri(self):
        self.printer.command("hold on")
        self.addCleanup(self.printer.command, "hold off")
        job = self.start_job(ORIGIN)
        wrong = f"ipp://admin:not-{PASSWORD}@{DEVICE_ADDRESS}/ipp/lp1"
        refused = self.ipptool("-t", wrong, "cancel-current-job.test")
        self.assertNotEqual(refused.returncode, 0, refused.stdout.decode())
        self.assertIn(job, self.jobs())
        with_password = f"ipp://admin:{PASSWORD}@{DEVICE_ADDRESS}/ipp/lp1"
        taken = self.ipptool("-t", with_password, "cancel-current-job.test")
        self.assertEqual(taken.returncode, 0, taken.stdout.decode() + taken.stderr.decode())
        wait_until(lambda: job not in self.jobs(), 30, "the cancelled job to end")


class SubscriptionTest(OwnerCase):
    def test_one_address_holds_eight_for_a_day_at_most(self):
        granted = []
        for lease in (0, 60, 86400, 86401, 67108863, None, 10, 20):
            status, values = self.subscribe(ORIGIN, lease)
            self.assertEqual(status, 0x0000, lease)
            granted.append(values["notify-lease-duration"])
        self.assertEqual(granted, [86400, 60, 86400, 86400, 86400, 86400, 10, 20])
        status, values = self.subscribe(ORIGIN, 60)
        self.assertEqual(values.get("notify-status-code"), 0x0415)
        self.assertNotIn("notify-subscription-id", values)
        # Another address still gets one; a stranger cancels none of the first's.
        status, values = self.subscribe(STRANGER, 60)
        self.assertEqual(status, 0x0000)
        cancel = operation(CANCEL_SUBSCRIPTION, attribute(TAG_INTEGER, b"notify-subscription-id",
                                                          struct.pack(">i", 1)),
                           attribute(TAG_NAME, b"requesting-user-name", b"alice")) + b"\x03"
        self.assertEqual(self.ipp(STRANGER, cancel)[1], 0x0401)
        self.assertEqual(self.ipp(ORIGIN, cancel)[1], 0x0000)


class SubscriptionAccessControlTest(OwnerCase):
    settings = [("passwd", PASSWORD), ("access_control", "on")]

    def test_creating_needs_the_password(self):
        self.assertEqual(self.subscribe(ORIGIN, 60)[0], CHALLENGED)
        self.assertEqual(self.subscribe(ORIGIN, 60, f"x:not-{PASSWORD}")[0], CHALLENGED)
        status, values = self.subscribe(ORIGIN, 60, f"x:{PASSWORD}")
        self.assertEqual(status, 0x0000)
        self.assertIn("notify-subscription-id", values)


if __name__ == "__main__":
    unittest.main()
