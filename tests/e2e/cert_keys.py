"""RSA keys for the certificates the tests make with the openssl tool. A 2048-bit key takes
the tool about a third of a second of a core (a certificate with a given key a fifteenth),
and the tests make some two hundred certificates: under ctest (PRINTSRV_TEST_KEYS, a folder
of the build tree) each key is made once and kept there by the name of its role, and every
certificate of that role, in any test, takes a copy of it. The certificates themselves are
made new each time. Roles that one test must tell apart (a CA and the CA that did not sign,
a server and its client) have names of their own, so their keys differ. Run by hand,
without the folder, every key is made new."""
import os
import re
import shutil
import subprocess

KEYS = os.environ.get("PRINTSRV_TEST_KEYS")


def _generate(path):
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                    "rsa_keygen_bits:2048", "-out", path], check=True, capture_output=True)


def rsa_key(role, path):
    """Writes role's RSA 2048 key to path (PEM, unencrypted); returns path."""
    if not KEYS:
        _generate(path)
        return path
    kept = os.path.join(KEYS, re.sub(r"[^\w.-]", "_", role) + ".key")
    if not os.path.exists(kept):
        os.makedirs(KEYS, exist_ok=True)
        # Tests that ask for a new role at once each make a key; the last one stays, and
        # each test goes on with a whole key.
        draft = f"{kept}.{os.getpid()}"
        _generate(draft)
        os.replace(draft, kept)
    shutil.copyfile(kept, path)
    return path
