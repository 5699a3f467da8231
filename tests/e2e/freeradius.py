"""Debian's freeradius as the RADIUS server of the 802.1X tests.

FreeRadius(directory, users) writes a configuration directory under the test's directory:
Debian's configuration as installed, with everything that points outside replaced: its own CA
and server certificate (made with openssl), users with Cleartext-Password, the one client
127.0.0.1, TLS capped at 1.2, MS-CHAPv2 failures sent to the peer (send_error), running as
root, logs and run files in the directory. EAP-TLS takes client certificates of that CA (the
directory's client.pem with client.key, common name CLIENT_NAME); PEAP and TTLS run their
inner methods in the inner-tunnel server; EAP-FAST provisions PACs over a server-authenticated
tunnel (or an anonymous one) with its own PAC-Opaque key and authority. A second CA
(other-ca.pem) signs nothing the server uses: a peer that trusts only it refuses the server.
Debian's build derives EAP-FAST's session key seed wrongly on OpenSSL 3 (its TLS PRF keeps
only the first block): the server runs with freeradius_fast_prf.c in front of its EAP library,
compiled here with the C compiler (CC, else cc), which gives it the PRF of RFC 5246. start(command_prefix) runs `freeradius -X -d DIR`
in the foreground (in the switch namespace of testnet --dot1x) until it reports itself ready;
installing the package starts nothing.
"""
import os
import re
import shutil
import subprocess

from cert_keys import rsa_key
from fixture_process import FixtureProcess, contains

INSTALLED = "/etc/freeradius/3.0"
LIBRARIES = "/usr/lib/freeradius"
SECRET = "printsrv-radius-test"
CLIENT_NAME = "printsrv-device"
FAST_AUTHORITY = "printsrv-test-authority"
FAST_OPAQUE_KEY = "printsrv-fast-pac-opaque-key-32b"  # exactly 32 bytes


def _edit(path, replacements):
    with open(path) as stream:
        text = stream.read()
    for pattern, replacement in replacements:
        text, count = re.subn(pattern, replacement, text, flags=re.MULTILINE)
        if not count:
            raise AssertionError(f"{path}: nothing matches {pattern!r}")
    with open(path, "w") as stream:
        stream.write(text)


def _quote(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def make_certificates(directory):
    """A CA with a server and a client certificate signed by it, and a second CA that signs
    nothing (RSA 2048, SHA-256)."""
    os.makedirs(directory, exist_ok=True)

    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, capture_output=True)

    for name, subject in (("ca", "printsrv test CA"), ("other-ca", "printsrv other CA")):
        key = rsa_key(f"radius-{name}", f"{directory}/{name}.key")
        openssl("req", "-x509", "-key", key, "-sha256", "-days", "30",
                "-subj", f"/CN={subject}", "-out", f"{directory}/{name}.pem")
    for name, subject in (("server", "radius.test"), ("client", CLIENT_NAME)):
        key = rsa_key(f"radius-{name}", f"{directory}/{name}.key")
        openssl("req", "-new", "-key", key, "-sha256", "-subj", f"/CN={subject}",
                "-out", f"{directory}/{name}.csr")
        openssl("x509", "-req", "-sha256", "-days", "30", "-in", f"{directory}/{name}.csr",
                "-CA", f"{directory}/ca.pem", "-CAkey", f"{directory}/ca.key",
                "-CAcreateserial", "-out", f"{directory}/{name}.pem")
    shutil.copy(os.path.join(INSTALLED, "certs", "dh"), os.path.join(directory, "dh"))


class FreeRadius:
    def __init__(self, directory, users):
        """users: {name: password}; the configuration goes to directory/raddb."""
        self.directory = os.path.join(directory, "raddb")
        self.process = None
        shutil.copytree(INSTALLED, self.directory, symlinks=True)
        for sub in ("log", "run"):
            os.makedirs(os.path.join(self.directory, sub), exist_ok=True)
        make_certificates(os.path.join(self.directory, "certs"))
        d = self.directory
        _edit(os.path.join(d, "radiusd.conf"), [
            (r"^raddbdir = .*$", f"raddbdir = {d}"),
            (r"^logdir = .*$", f"logdir = {d}/log"),
            (r"^run_dir = .*$", f"run_dir = {d}/run"),
            (r"^(\s*)user = freerad$", r"\1user = root"),
            (r"^(\s*)group = freerad$", r"\1group = root"),
        ])
        with open(os.path.join(d, "clients.conf"), "w") as stream:
            stream.write("client localhost {\n\tipaddr = 127.0.0.1\n\tproto = *\n"
                         f"\tsecret = {SECRET}\n\trequire_message_authenticator = no\n"
                         "\tnas_type = other\n}\n")
        with open(os.path.join(d, "mods-config", "files", "authorize"), "w") as stream:
            for name, password in users.items():
                stream.write(f'"{_quote(name)}" Cleartext-Password := "{_quote(password)}"\n')
        _edit(os.path.join(d, "mods-available", "eap"), [
            (r"^(\s*)private_key_file = .*$", r"\1private_key_file = ${certdir}/server.key"),
            (r"^(\s*)certificate_file = .*$", r"\1certificate_file = ${certdir}/server.pem"),
            (r"^(\s*)ca_file = .*$", r"\1ca_file = ${cadir}/ca.pem"),
            (r"^(\s*)#\s*dh_file = .*$", r"\1dh_file = ${certdir}/dh"),
            (r"^(\s*)tls_max_version = .*$", r'\1tls_max_version = "1.2"'),
            (r"^(\s*)#\s*send_error = no$", r"\1send_error = yes"),
            # EAP-FAST: authenticated provisioning (any cipher suite but an anonymous one)
            # or anonymous (ADH), the inner methods in the inner-tunnel server.
            (r"^\t#fast \{$", "\tfast {\n"
             "\t\ttls = tls-common\n"
             '\t\tcipher_list = "ALL:!EXPORT:!eNULL:!SSLv2"\n'
             f'\t\tauthority_identity = "{FAST_AUTHORITY}"\n'
             f'\t\tpac_opaque_key = "{FAST_OPAQUE_KEY}"\n'
             "\t\tdefault_eap_type = mschapv2\n"
             "\t\tvirtual_server = inner-tunnel\n"
             "\t}\n\t#fast {"),
        ])

    def _fast_prf(self):
        """A directory whose libfreeradius-eap.so is freeradius_fast_prf.c in front of
        Debian's library (see the module's text): the server loads its EAP modules with
        RTLD_DEEPBIND, so the corrected function must come in their own dependencies."""
        directory = os.path.join(self.directory, "lib")
        os.makedirs(directory, exist_ok=True)
        shutil.copy(os.path.join(LIBRARIES, "libfreeradius-eap.so"),
                    os.path.join(directory, "libfreeradius-eap-upstream.so"))
        subprocess.run([os.environ.get("CC", "cc"), "-shared", "-fPIC", "-O2", "-o",
                        os.path.join(directory, "libfreeradius-eap.so"),
                        os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "freeradius_fast_prf.c"),
                        f"-L{directory}", "-Wl,--no-as-needed", "-l:libfreeradius-eap-upstream.so", "-lssl",
                        "-lcrypto"], check=True, capture_output=True)
        return directory

    def start(self, command_prefix, timeout=60):
        """Runs the server with the command prefix (a namespace) until it is ready."""
        environment = dict(os.environ, LD_LIBRARY_PATH=self._fast_prf())
        self.process = FixtureProcess([*command_prefix, "freeradius", "-X", "-d",
                                       self.directory], environment, timeout=timeout,
                                      matches=contains)
        self.process.wait_for("Ready to process requests")
        return self

    def stop(self):
        if self.process:
            self.process.process.terminate()
            try:
                self.process.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.process.kill()
                self.process.process.wait()
            self.process.stop()
            self.process = None
