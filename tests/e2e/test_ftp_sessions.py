"""FTP sessions end to end with a scripted client in the LAN namespace: the replies to
commands well-behaved clients never send, passive data connections that another host tries
to take or that nobody opens, and sessions that fill every slot of the service."""
import time
import unittest

from ftp_support import FtpCase
from testnet import LAN_INTERFACE

STRANGER = "192.0.2.3"


class FtpSessionTest(FtpCase):
    def test_scripted_exchanges_get_their_replies_and_the_next_client_is_served(self):
        # A session that opens a passive port and never connects: its transfer, sent
        # meanwhile, is answered 425 once the wait has given up after 60 s.
        silent = self.session()
        silent.command("USER silent")
        self.assertTrue(silent.request("passive", command="PASV")["reply"].startswith("227 "))
        silent.send("LIST")
        waiting_since = time.monotonic()

        session = self.session()
        exchanges = [
            ("USER anna", "230 User anna logged in.\r\n"),
            ("MODE S", "200 Mode set to S, stream mode.\r\n"),
            ("MODE B", "504 Parameter B not accepted, not implemented.\r\n"),
            ("STRU F", "200 STRU set to F, file structure.\r\n"),
            ("TYPE A", "200 Type set to A.\r\n"),
            ("TYPE I", "200 Type set to I.\r\n"),
            ("TYPE X", "504 Parameter X not accepted, not implemented.\r\n"),
            ("SITE IDLE 29", "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"),
            ("SITE IDLE 5401", "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"),
            ("SITE IDLE 30", "200 Maximum idle time set to 30 seconds.\r\n"),
            ("SITE IDLE", "200 Current idle time limit is 30 seconds; max 5400.\r\n"),
            ("EPSV 3", "522 Network protocol not supported, use (1,2).\r\n"),
            ("PBSZ 0", "503 PBSZ not allowed on insecure control connection\r\n"),
            ("PROT P", "503 PROT not allowed on insecure control connection\r\n"),
            ("FEAT", "211-Features:\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n PBSZ\r\n PROT\r\n"
                     "211 End\r\n"),
            ("HELP SITE IDLE", "214 Syntax: SITE IDLE [<sp> maximum-idle-time].\r\n"),
            ("X" * 300, "500 '" + "X" * 222 + "': command not understood.\r\n"),
            ("PORT 192,0,2,3,4,1", "501 Parameter '192,0,2,3,4,1' invalid.\r\n"),
            ("PORT 192,0,2,1,256,1", "501 Parameter '192,0,2,1,256,1' invalid.\r\n"),
            ("EPRT |1|192.0.2.3|1025|", "501 Parameter '|1|192.0.2.3|1025|' invalid.\r\n"),
            ("RETR lp1", "550 lp1: No such file or directory.\r\n"),
        ]
        for line, expected in exchanges:
            self.assertEqual(session.command(line), expected, line)
        self.assertEqual(session.raw(b"\x80\x81\x00\xfe garbage\r\n"),
                         "500 '\x80\x81': command not understood.\r\n")
        self.assertEqual(session.command("NOOP"), "200 NOOP command successful.\r\n")

        # Another LAN host that connects to the session's passive port is refused; the
        # client's own connection then carries the listing.
        self.net.lan_run(["ip", "addr", "add", f"{STRANGER}/24", "dev", LAN_INTERFACE], check=True)
        stranger = self.session()
        answer = session.request("passive", command="EPSV")
        self.assertTrue(answer["reply"].startswith("229 "), answer)
        # Refused either at once (the connect fails when the reset overtakes it) or by a
        # close before any byte.
        if stranger.connect(answer["port"], source=STRANGER):
            data, closed, _ = stranger.data_read(10)
            self.assertEqual(data, b"")
            self.assertTrue(closed)
        self.assertTrue(session.connect(answer["port"]))
        self.assertRegex(session.command("NLST"),
                         r"^150 Binary data connection for NLST \(192\.0\.2\.1,\d+\)\.\r\n$")
        listing, closed, _ = session.data_read()
        self.assertTrue(closed)
        self.assertEqual(listing.split(b"\r\n")[0], b"aix.sh")
        self.assertEqual(session.reply(), "226 Transfer complete.\r\n")

        self.assertEqual(session.command("QUIT"), "221 Goodbye.\r\n")
        self.assertEqual(self.session().command("NOOP"), "200 NOOP command successful.\r\n")

        late = silent.reply(timeout=90)
        self.assertEqual(late, "425 Cannot open data connection.\r\n")
        self.assertGreater(time.monotonic() - waiting_since, 55)

    def test_a_session_that_closes_during_a_passive_wait_frees_its_slot(self):
        sessions = []
        for n in range(8):
            session = self.session()
            session.command(f"USER user{n}")
            self.assertTrue(session.request("passive", command="EPSV")["reply"].startswith("229"))
            sessions.append(session)
        ninth = self.session(timeout=2)
        self.assertEqual(ninth.greeting, "")  # every slot waits for a data connection
        started = time.monotonic()
        sessions[0].close()
        self.assertRegex(ninth.reply(timeout=50), r"^220 ")
        # At once, not when the first session's passive wait (60 s) would have ended; a busy
        # machine may take several seconds.
        self.assertLess(time.monotonic() - started, 45)
        self.assertEqual(ninth.command("NOOP"), "200 NOOP command successful.\r\n")


if __name__ == "__main__":
    unittest.main()
