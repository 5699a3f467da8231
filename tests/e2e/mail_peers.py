"""Mail servers for the daemon's mail clients, in the LAN namespace of a test network, in the
foreground with configurations of their own: aiosmtpd as the SMTP server (it stores every
message it accepts; STARTTLS with a test certificate, AUTH LOGIN with the prompts
"Username:" and "Password:"), and dovecot as the POP3 server (passwd-file, a Maildir in a
temporary directory, pop3 on 110 and pop3s on 995, APOP). The test CA that signed both
certificates goes into the board's certificate store under its subject-hash name."""
import email
import email.policy
import os
import shutil
import subprocess
import tempfile
import time

from cert_keys import rsa_key
from daemon import terminate, wait_until
from lan_servers import LanServer
from testnet import LAN_ADDRESS

SMTP_SERVER = r'''
import asyncio, os, ssl, sys, time
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

directory, port, cert, key, credentials = sys.argv[1:6]

class Store:
    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(directory, "%.6f.eml" % time.time())
        with open(name + ".tmp", "wb") as f:
            f.write(("X-Envelope-From: %s\r\nX-Envelope-To: %s\r\nX-Helo: %s\r\n"
                     % (envelope.mail_from, ",".join(envelope.rcpt_tos),
                        session.host_name)).encode())
            f.write(envelope.original_content)
        os.rename(name + ".tmp", name)
        return "250 OK stored"

def authenticator(server, session, envelope, mechanism, data):
    user, password = credentials.split(":", 1)
    ok = (isinstance(data, LoginPassword) and data.login.decode() == user
          and data.password.decode() == password)
    with open(os.path.join(directory, "auth.log"), "a") as f:
        f.write("%s %s\n" % (mechanism, "ok" if ok else "refused"))
    return AuthResult(success=ok)

class Server(SMTP):
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"

def factory():
    options = {}
    if cert != "-":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        options["tls_context"] = context
    if credentials != "-":
        options["authenticator"] = authenticator
        options["auth_require_tls"] = False
    return Server(Store(), hostname="mail.lab.example", **options)

loop = asyncio.new_event_loop()
server = loop.run_until_complete(loop.create_server(factory, "192.0.2.1", int(port)))
print("listening", flush=True)
loop.run_forever()
'''


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


class TestCertificates:
    """A test CA and a server certificate for 192.0.2.1 signed by it; with other=True also a
    second CA the device does not trust, with its own server certificate."""

    def __init__(self, directory):
        self.directory = directory
        self.ca_cert, self.ca_key = self._ca("ca")
        self.cert, self.key = self._server("server", self.ca_cert, self.ca_key)
        other_cert, other_key = self._ca("other-ca")
        self.other_cert, self.other_key = self._server("other", other_cert, other_key)

    def _path(self, name):
        return os.path.join(self.directory, name)

    def _ca(self, name):
        cert, key = self._path(name + ".pem"), self._path(name + ".key")
        rsa_key(f"mail-{name}", key)
        run("openssl", "req", "-x509", "-key", key, "-days", "2",
            "-subj", f"/CN=Mail test {name}", "-out", cert)
        return cert, key

    def _server(self, name, ca_cert, ca_key):
        cert, key = self._path(name + ".pem"), self._path(name + ".key")
        request = self._path(name + ".csr")
        extensions = self._path(name + ".ext")
        with open(extensions, "w") as f:
            f.write(f"subjectAltName=IP:{LAN_ADDRESS}\n")
        rsa_key(f"mail-{name}", key)
        run("openssl", "req", "-new", "-key", key, "-subj", f"/CN={LAN_ADDRESS}",
            "-out", request)
        run("openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
            "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", cert)
        return cert, key

    def install(self, board):
        """The test CA in the board's certificate store under its subject-hash name."""
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", self.ca_cert],
                                check=True, capture_output=True, text=True).stdout.strip()
        os.makedirs(board.path("/etc/certs"), exist_ok=True)
        shutil.copy(self.ca_cert, board.path(f"/etc/certs/{digest}.0"))


class SmtpServer(LanServer):
    """aiosmtpd on 192.0.2.1:port; mails() gives the messages it stored, parsed."""

    def __init__(self, net, port=25, certificates=None, credentials=None, other_ca=False):
        self.port = port

        def command(directory):
            script = os.path.join(directory, "smtp_server.py")
            with open(script, "w") as f:
                f.write(SMTP_SERVER)
            cert = key = "-"
            if certificates:
                cert = certificates.other_cert if other_ca else certificates.cert
                key = certificates.other_key if other_ca else certificates.key
            return ["/usr/bin/python3", script, directory, str(port), cert, key,
                    credentials or "-"]
        super().__init__(net, command, "smtp")
        self.wait_for_log("listening")

    def files(self):
        return sorted(name for name in os.listdir(self.directory) if name.endswith(".eml"))

    def mails(self):
        result = []
        for name in self.files():
            with open(os.path.join(self.directory, name), "rb") as f:
                result.append(email.message_from_bytes(f.read(), policy=email.policy.default))
        return result

    def wait_for_mails(self, count, timeout=60):
        wait_until(lambda: len(self.files()) >= count, timeout, f"{count} stored mails")
        return self.mails()

    def auth_log(self):
        try:
            with open(os.path.join(self.directory, "auth.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""


DOVECOT_CONFIG = """base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
info_log_path = {dir}/dovecot.log
ssl = {ssl}
{ssl_files}
protocols = pop3
listen = 192.0.2.1
disable_plaintext_auth = no
auth_mechanisms = plain apop
mail_location = maildir:{dir}/mail/%u
first_valid_uid = 8
default_internal_user = dovecot
default_login_user = dovenull
service anvil {{
  chroot =
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = 110
  }}
  inet_listener pop3s {{
    port = 995
    ssl = yes
  }}
}}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {dir}/passwd
}}
userdb {{
  driver = static
  args = uid=mail gid=mail home={dir}/home/%u
}}
pop3_uidl_format = %08Xu%08Xv
"""


class Dovecot:
    """dovecot in the foreground on 192.0.2.1 (110, and 995 with certificates) with one
    mailbox user:password; deliver() puts a message into its Maildir."""

    def __init__(self, net, user, password, certificates=None):
        self.directory = tempfile.mkdtemp(prefix="psdovecot", dir="/tmp")
        os.chmod(self.directory, 0o755)
        self.user = user
        for sub in ("run", "state", "home", f"mail/{user}/new", f"mail/{user}/cur",
                    f"mail/{user}/tmp"):
            os.makedirs(os.path.join(self.directory, sub), exist_ok=True)
        # The mailbox belongs to the user "mail" (uid 8), which the mail processes run as.
        for root, directories, _ in os.walk(os.path.join(self.directory, "mail")):
            for name in directories:
                os.chown(os.path.join(root, name), 8, 8)
        os.chown(os.path.join(self.directory, "mail"), 8, 8)
        os.chown(os.path.join(self.directory, "home"), 8, 8)
        with open(os.path.join(self.directory, "passwd"), "w") as f:
            f.write(f"{user}:{{PLAIN}}{password}\n")
        ssl_files = ""
        if certificates:
            ssl_files = (f"ssl_cert = <{certificates.cert}\nssl_key = <{certificates.key}\n")
        config = os.path.join(self.directory, "dovecot.conf")
        with open(config, "w") as f:
            f.write(DOVECOT_CONFIG.format(dir=self.directory, ssl="yes" if certificates else "no",
                                          ssl_files=ssl_files))
        self.output = open(os.path.join(self.directory, "foreground.out"), "w")
        self.process = net.lan_popen(["dovecot", "-F", "-c", config], stdout=self.output,
                                     stderr=subprocess.STDOUT)
        wait_until(lambda: net.lan_connects(LAN_ADDRESS, 110), 20, "dovecot")
        self.counter = 0

    def maildir(self):
        return os.path.join(self.directory, "mail", self.user)

    def deliver(self, message):
        """Puts the message (an email.message.Message or bytes) into the mailbox, in order."""
        data = message if isinstance(message, bytes) else message.as_bytes(
            policy=email.policy.SMTP)
        self.counter += 1
        name = f"{int(time.time())}.M{self.counter:06d}P1.test"
        path = os.path.join(self.maildir(), "tmp", name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, 8, 8)
        os.rename(path, os.path.join(self.maildir(), "new", name))
        # Distinct modification times keep the delivery order.
        stamp = time.time() - 1000 + self.counter
        os.utime(os.path.join(self.maildir(), "new", name), (stamp, stamp))

    def messages(self):
        """The mails still in the mailbox."""
        names = []
        for sub in ("new", "cur"):
            names += os.listdir(os.path.join(self.maildir(), sub))
        return names

    def log(self):
        try:
            with open(os.path.join(self.directory, "dovecot.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        terminate(self.process)
        self.output.close()
        shutil.rmtree(self.directory, ignore_errors=True)
