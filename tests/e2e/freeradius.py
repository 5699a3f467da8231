"""Debian's freeradius as the RADIUS server of the 802.1X tests.

FreeRadius(directory, users) writes a configuration directory under the test's directory:
Debian's configuration as installed, with everything that points outside replaced: its own CA
and server certificate (made with openssl), users with Cleartext-Password, the one client
127.0.0.1, TLS capped at 1.2, MS-CHAPv2 failures sent to the peer (send_error), running as
root, logs and run files in the directory. start(command_prefix) runs `freeradius -X -d DIR`
in the foreground (in the switch namespace of testnet --dot1x) until it reports itself ready;
installing the package starts nothing.
"""
import os
import re
import shutil
import subprocess

from fixture_process import FixtureProcess, contains

INSTALLED = "/etc/freeradius/3.0"
SECRET = "printsrv-radius-test"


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
    """A CA and a server certificate signed by it (RSA 2048, SHA-256)."""
    os.makedirs(directory, exist_ok=True)

    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
            "-subj", "/CN=printsrv test CA", "-keyout", f"{directory}/ca.key",
            "-out", f"{directory}/ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=radius.test",
            "-keyout", f"{directory}/server.key", "-out", f"{directory}/server.csr")
    openssl("x509", "-req", "-sha256", "-days", "30", "-in", f"{directory}/server.csr",
            "-CA", f"{directory}/ca.pem", "-CAkey", f"{directory}/ca.key", "-CAcreateserial",
            "-out", f"{directory}/server.pem")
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
        ])

    def start(self, command_prefix, timeout=60):
        """Runs the server with the command prefix (a namespace) until it is ready."""
        self.process = FixtureProcess([*command_prefix, "freeradius", "-X", "-d",
                                       self.directory], None, timeout=timeout,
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
