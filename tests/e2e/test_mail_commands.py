"""Mail commands end to end: the daemon polls dovecot's mailbox once and answers through
aiosmtpd, prints on the simulated printer, and deletes what the rules say."""
import email.message
import unittest

from daemon import wait_until
from mail_support import MailCase, SENDER, mail, raw_mail

ATTACHMENT = bytes((i * 37 + i // 256) & 0xFF for i in range(1001))


def nested(depth, text):
    """A body of depth multiparts around one text part."""
    if depth == 0:
        return f"Content-Type: text/plain\r\n\r\n{text}\r\n"
    boundary = f"level{depth}-boundary"
    return (f'Content-Type: multipart/mixed; boundary="{boundary}"\r\n\r\npreamble\r\n'
            f"--{boundary}\r\n{nested(depth - 1, text)}--{boundary}--\r\n")


def nested_mail(depth, text):
    head, body = nested(depth, text).split("\r\n", 1)
    return raw_mail("cmd: print", [head], body.encode())


class OnePoll(MailCase):
    settings = [("lp7_job_start", "LP7-START"), ("nf_pop3_limit", "10")]

    def mails(self):
        attachment = mail("cmd: printa", "see the attachment")
        attachment.add_attachment(ATTACHMENT, maintype="application", subtype="octet-stream",
                                  filename="blob.bin")
        printed = ("Equals: a=b\n" + "long " * 30 + "end\n" + "..\n" + ".\n" + "after dots\n")
        return [
            mail("cmd: get parameters", "x"),
            mail("CMD: GET HIDDEN", "x"),
            mail("cmd: get jobhistory", "x"),
            mail("hello there", "x"),
            mail("re: an answer", "x"),
            mail("cmd: print lp4 ack", printed, cte="quoted-printable"),
            attachment,
            mail("cmd: print lp7", "seventh printer\n"),
            raw_mail("cmd: print", ["Content-type: text/plain"], b"lower case type\r\n"),
            raw_mail("cmd: print", [], b"no type at all\r\n"),
            nested_mail(3, "three deep"),
            nested_mail(4, "four deep"),
            mail("cmd: print big", "BIG" * 7000),
            mail("cmd: qamp stream", "for the stream"),
        ]

    def test_one_poll(self):
        replies = self.replies(6, 90)
        self.assertEqual(set(replies), {
            "Re: cmd: get parameters", "Re: CMD: GET HIDDEN", "Re: cmd: get jobhistory",
            "Re: hello there", "Re: cmd: print lp4 ack", "Re: cmd: print big"})
        for reply in replies.values():
            self.assertEqual(reply["To"], SENDER)
        listing = self.text_of(replies["Re: cmd: get parameters"])
        self.assertIn("nf_pop3_passwd = *****", listing)
        self.assertNotIn("pop-secret", listing)
        hidden = self.text_of(replies["Re: CMD: GET HIDDEN"])
        self.assertGreater(len(hidden), len(listing))
        history = replies["Re: cmd: get jobhistory"]
        attachments = list(history.iter_attachments())
        self.assertEqual(len(attachments), 1)
        self.assertRegex(attachments[0].get_filename(), r"^jobhistory_.*_lastId_\d+\.txt$")
        self.assertIn("No.; Status;", attachments[0].get_content())
        self.assertTrue(self.text_of(replies["Re: hello there"]).startswith(
            "The command in the subject line seems to contain a syntax error."))
        self.assertIn("Your mail has been successfully processed.",
                      self.text_of(replies["Re: cmd: print lp4 ack"]))
        self.assertIn("Mail size of", self.text_of(replies["Re: cmd: print big"]))

        # The qamp stream mail has no stream channel on a USB printer: it stays.
        wait_until(lambda: len(self.mailbox.messages()) == 1, 60, "the mails deleted")
        wait_until(lambda: b"three deep" in self.printed(0), 30, "the last print")
        printed = self.printed(0)
        # Quoted-printable decoded (=3D, the soft breaks), the dot lines as the mail has them,
        # a form feed behind.
        self.assertIn(("Equals: a=b\r\n" + "long " * 30 + "end\r\n..\r\n.\r\nafter dots\x0c")
                      .encode(), printed)
        self.assertIn(SENDER.encode(), printed, "the banner names the sender")
        self.assertIn(ATTACHMENT, printed)
        self.assertIn(b"LP7-STARTseventh printer\x0c", printed)
        self.assertIn(b"lower case type\x0c", printed)
        self.assertIn(b"no type at all\x0c", printed)
        self.assertIn(b"three deep\x0c", printed)
        self.assertNotIn(b"four deep", printed)
        self.assertNotIn(b"BIGBIG", printed)
        self.assertNotIn(b"for the stream", printed)


class CleanMailqueue(MailCase):
    def mails(self):
        return [mail("cmd: clean mailqueue", "x"), mail("cmd: get statuspage", "x"),
                mail("cmd: get servicepage", "x")]

    def test_the_mails_behind_it_go_unprocessed(self):
        wait_until(lambda: "Logged out" in self.mailbox.log(), 60, "the poll")
        wait_until(lambda: not self.mailbox.messages(), 30, "an empty mailbox")
        self.assertEqual(self.smtp.files(), [])


if __name__ == "__main__":
    unittest.main()
