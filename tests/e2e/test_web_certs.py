"""The certificate pages against the daemon on the simulated board, with a device password:
curl and openssl in the LAN namespace (requests, self-signed certificates, PKCS#12 imports,
the CA store) and headless chromium for a request made through the form and a CA chosen for
EAP. tidy checks every view the tests reach."""
import html
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from cert_keys import rsa_key
from daemon import wait_until
from testnet import DEVICE_ADDRESS
from web_support import Browser, Device, product_value, tidy_errors

PASSWORD = "Pa55word"
HTTPS = f"https://{DEVICE_ADDRESS}"
# The pages go over HTTP: HTTPS stops while no device certificate is installed.
HTTP = f"http://{DEVICE_ADDRESS}"
CA_NAME = 'Test <CA> "q" & co'
SUBJECT = [("cert_cn", "printer.example"), ("cert_o", "Example Org"), ("cert_l", "Berlin"),
           ("cert_c", "DE"), ("cert_email", "it@example.org")]


def openssl(*arguments, **options):
    return subprocess.run(["openssl", *arguments], check=True, capture_output=True, **options)


class Material:
    """A test CA, a server key and certificate it signed, and a PKCS#12 file of them."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="pscert", dir="/tmp")
        self.ca_key, self.ca = self.path("ca.key"), self.path("ca.pem")
        rsa_key("web-certs-ca", self.ca_key)
        openssl("req", "-x509", "-key", self.ca_key, "-out", self.ca,
                "-subj", f"/CN={CA_NAME}/O=Test", "-days", "3")
        key, request, self.server = self.path("s.key"), self.path("s.csr"), self.path("s.pem")
        rsa_key("web-certs-server", key)
        openssl("req", "-new", "-key", key, "-out", request,
                "-subj", f"/CN={DEVICE_ADDRESS}/O=Imported")
        openssl("x509", "-req", "-in", request, "-CA", self.ca, "-CAkey", self.ca_key,
                "-CAcreateserial", "-out", self.server, "-days", "2")
        self.pkcs12 = self.path("s.p12")
        openssl("pkcs12", "-export", "-in", self.server, "-inkey", key, "-out", self.pkcs12,
                "-passout", "pass:p12-secret")
        self.other = self.path("other.pem")
        rsa_key("web-certs-other", self.path("o.key"))
        openssl("req", "-x509", "-key", self.path("o.key"), "-out", self.other,
                "-subj", "/CN=other", "-days", "2")

    def path(self, name):
        return os.path.join(self.directory, name)

    def ca_file(self, subject):
        """A self-signed CA certificate with the subject; its file."""
        name = self.path(f"ca{time.monotonic_ns()}.pem")
        rsa_key(f"web-certs-ca-{subject}", name + ".key")
        openssl("req", "-x509", "-key", name + ".key", "-out", name, "-subj", subject,
                "-days", "3")
        return name

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


class CertTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.material = Material()
        cls.addClassCleanup(cls.material.remove)
        cls.device = Device([("passwd", PASSWORD)], prefix="pswc")
        cls.addClassCleanup(cls.device.close)

    def tearDown(self):
        self.device.check_healthy(self)

    def page(self, path, *arguments):
        status, _, body = self.device.curl("-k", "-u", f"admin:{PASSWORD}", *arguments,
                                           f"{HTTP}/{path}")
        self.assertEqual(status, "HTTP/1.0 200 OK", body[:300])
        text = body.decode()
        self.assertEqual(tidy_errors(text), [], path)
        return text

    def protect(self, pairs):
        query = urllib.parse.urlencode(pairs)
        return self.page(f"config/cert_protect_en.html?{query}")

    def served_certificate(self, *arguments):
        result = self.device.lan(["openssl", "s_client", "-connect", f"{DEVICE_ADDRESS}:443",
                                  *arguments], input=b"", timeout=30)
        return result.stdout.decode()


class ServerCertificateTest(CertTestCase):
    def wait_view(self, comment):
        def shows():
            self.text = self.page("config/cert_en.html")
            return f"<!--{comment}-->" in self.text
        wait_until(shows, 60, f"view {comment}")
        return self.text

    def form_value(self, page, name):
        match = re.search(f'name="{name}" value="([^"]*)"', page)
        return html.unescape(match.group(1)) if match else None

    def test_views_from_request_to_self_signed_to_imported(self):
        form = self.protect([("delete_cert", "x")])
        self.assertIn("<!--00-->", form)
        # The alternative names offered name the device: its host name and its address.
        name = product_value(self.device.board, "default_name")
        self.assertEqual(self.form_value(form, "cert_v3s"), f"DNS:{name},IP:{DEVICE_ADDRESS}")
        self.assertEqual(self.form_value(form, "cert_val_end_y").strip(),
                         str(time.localtime().tm_year + 2))
        self.assertNotIn('VALUE="1024"', form)

        # Refused values: the form again with 352 in red and the other values kept.
        for bad in ([("cert_cn", "")], [("cert_cn", "x" * 65)], [("rsaKeyLen", "1024")]):
            with self.subTest(bad=bad):
                values = dict(SUBJECT + [("rsaKeyLen", "2048")] + bad)
                page = self.protect(list(values.items()) + [("sub_req", "x")])
                self.assertIn("<font color=red>At least one of the parameters is invalid</font>",
                              page)
                self.assertEqual(self.form_value(page, "cert_o"), "Example Org")
                self.assertFalse(self.device.board.exists("/etc/certs/cert_req.pem"))

        # A self-signed 4096-bit certificate, served by HTTPS from the next connection on.
        page = self.protect(SUBJECT + [("rsaKeyLen", "4096"), ("cert_val_start_y", "2026"),
                                       ("cert_val_start_m", "1"), ("cert_val_start_d", "1"),
                                       ("cert_val_end_y", "2030"), ("cert_val_end_m", "1"),
                                       ("cert_val_end_d", "1"), ("sub_cert", "x")])
        self.assertIn("<!--10-->", page)
        self.wait_view("11")
        served = self.served_certificate()
        certificate = openssl("x509", "-noout", "-subject", "-text", input=served.encode())
        text = certificate.stdout.decode()
        self.assertIn("CN = printer.example", text)
        self.assertIn("Public-Key: (4096 bit)", text)

        # A certificate for another key is refused and the installed one stays.
        before = self.device.board.read("/etc/certs/cert_srv.pem")
        self.page("config/cert_protect_en.html", "-F", f"cert_file=@{self.material.other}")
        self.assertEqual(self.device.board.read("/etc/certs/cert_srv.pem"), before)

        # PKCS#12: a wrong password changes nothing; the right one installs key and certificate.
        self.protect([("delete_cert", "x")])
        form = self.protect([("pkcs12_req", "x")])
        self.assertIn('enctype="multipart/form-data"', form)
        self.assertIn('name="PrivateKeyPWD"', form)
        page = self.page("config/cert_protect_en.html", "-F",
                         f"pkcs12_req=@{self.material.pkcs12}", "-F", "PrivateKeyPWD=wrong")
        self.assertIn("<!--00-->", page)
        self.assertFalse(self.device.board.exists("/etc/certs/cert_srv.pem"))
        self.assertFalse(os.path.exists(self.device.board.path("/var/pkcs12_tmp")))
        page = self.page("config/cert_protect_en.html", "-F",
                         f"pkcs12_req=@{self.material.pkcs12}", "-F", "PrivateKeyPWD=p12-secret")
        self.assertIn("<B>The certificate has been installed successfully</B>", page)
        self.assertIn("Issued by", page)
        self.assertIn(f"<td>{html.escape(CA_NAME)}</td>", page)
        self.assertFalse(os.path.exists(self.device.board.path("/var/pkcs12_tmp")))
        served = self.served_certificate("-CAfile", self.material.ca, "-verify_return_error")
        self.assertIn("Verify return code: 0 (ok)", served)

        # A body without any of the form's parts shows the store as it is.
        page = self.page("config/cert_protect_en.html", "-F", "nothing=here")
        self.assertIn("<!--22-->", page)

    @unittest.skipUnless(shutil.which("chromedriver"), "chromedriver is installed")
    def test_a_request_made_in_the_browser(self):
        self.protect([("delete_cert", "x")])
        browser = Browser(self.device.net.lan)
        self.addCleanup(browser.quit)
        driver = browser.driver
        browser.get(f"http://admin:{PASSWORD}@{DEVICE_ADDRESS}/config/cert_en.html")
        for name, value in SUBJECT:
            field = driver.find_element("name", name)
            field.clear()
            field.send_keys(value)
        driver.find_element("name", "sub_req").click()
        browser.wait(lambda: "certificate request is in progress" in browser.text(), "progress")
        refresh = driver.find_element("css selector", 'meta[http-equiv="Refresh"]')
        self.assertEqual(refresh.get_attribute("content"),
                         f"5; url=http://{DEVICE_ADDRESS}/config/cert_en.html")
        browser.wait(lambda: "BEGIN CERTIFICATE REQUEST" in browser.text(), "the request", 60)
        self.assertIn("Please use copy and paste", browser.text())
        pem = driver.find_element("tag name", "pre").text
        result = openssl("req", "-verify", "-noout", "-subject", "-text", input=pem.encode())
        self.assertIn("CN = printer.example", result.stdout.decode())
        self.assertIn("O = Example Org", result.stdout.decode())
        # The form's default alternative names went with it.
        name = product_value(self.device.board, "default_name")
        self.assertIn(f"DNS:{name}, IP Address:{DEVICE_ADDRESS}\n", result.stdout.decode())
        browser.screenshot("cert_request")

        # The CA signs the request; its certificate comes back through the same view. One for
        # another key is refused first and changes nothing.
        request = self.material.path("device.csr")
        with open(request, "w") as f:
            f.write(pem + "\n")
        signed = self.material.path("device.pem")
        openssl("x509", "-req", "-in", request, "-CA", self.material.ca, "-CAkey",
                self.material.ca_key, "-CAcreateserial", "-copy_extensions", "copy",
                "-out", signed, "-days", "2")
        request_key = self.device.board.read("/etc/certs/cert_rpriv.pem")

        def upload(path):
            driver.find_element("name", "cert_file").send_keys(path)
            driver.find_element("name", "sub_load").click()

        upload(self.material.other)
        browser.wait(lambda: "do not match" in browser.text(), "the refusal")
        self.assertIn("<font color=\"red\">The certificate and the certificate request do not "
                      "match</font>", driver.page_source)
        self.assertTrue(self.device.board.exists("/etc/certs/cert_req.pem"))
        self.assertFalse(self.device.board.exists("/etc/certs/cert_srv.pem"))
        self.assertEqual(self.device.board.read("/etc/certs/cert_rpriv.pem"), request_key)

        upload(signed)
        browser.wait(lambda: "The certificate has been installed successfully" in browser.text(),
                     "the installed certificate")
        self.assertIn("Issued by", browser.text())
        browser.screenshot("cert_request_signed")
        for gone in ("cert_req.pem", "cert_rpriv.pem"):
            self.assertFalse(self.device.board.exists(f"/etc/certs/{gone}"), gone)
        self.assertEqual(self.device.board.read("/etc/certs/cert_pkey.pem"), request_key)
        for name in ("cert_pkey.pem", "cert_srv.pem"):
            mode = os.stat(self.device.board.path(f"/etc/certs/{name}")).st_mode & 0o777
            self.assertEqual(mode, 0o600, name)
        # The next connection is served with the request's key and the CA's certificate.
        served = self.served_certificate("-CAfile", self.material.ca, "-verify_return_error")
        self.assertIn("Verify return code: 0 (ok)", served)
        subject = [line for line in served.splitlines() if line.startswith("subject=")]
        self.assertTrue(subject and "CN = printer.example" in subject[0], served)

    def test_the_unprotected_page_only_shows(self):
        status, _, _ = self.device.curl(f"{HTTP}/config/cert_protect_en.html")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        present = self.device.board.exists("/etc/certs/cert_srv.pem")
        self.page("config/cert_en.html?delete_cert=x")
        self.assertEqual(self.device.board.exists("/etc/certs/cert_srv.pem"), present)
        status, _, _ = self.device.curl("-k", "-u", f"admin:{PASSWORD}", "-H",
                                        "Origin: http://evil.example",
                                        f"{HTTP}/config/cert_protect_en.html?delete_cert=x")
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")
        self.assertEqual(self.device.board.exists("/etc/certs/cert_srv.pem"), present)
        menu = self.page("config/certs_en.html")
        self.assertIn("config/cert_en.html", menu)
        self.assertIn("config/root_cert_en.html", menu)


class CaCertificateTest(CertTestCase):
    def upload(self, path):
        return self.page("config/root_cert_protect_en.html", "-F", f"cert_file=@{path}")

    def ca_names(self):
        return sorted(name for name in os.listdir(self.device.board.path("/etc/certs"))
                      if re.fullmatch(r"[0-9a-f]{8}\.0", name))

    def test_store_show_choose_and_delete(self):
        ca = self.material.ca
        name = openssl("x509", "-subject_hash", "-noout", "-in", ca).stdout.decode().strip() + ".0"
        page = self.upload(ca)
        self.assertIn(name, self.ca_names())
        shown = html.escape(CA_NAME)
        self.assertIn(f'<td title="{shown}">{shown}</td>', page)
        path = f"/etc/certs/{name}"
        root = self.device.board.path("/etc/certs/cert_root.pem")
        self.assertTrue(os.path.islink(root))  # a self-signed CA is linked when stored

        details = self.page(f"config/root_cert_protect_en.html?{path}=Show")
        for digest in ("-sha1", "-sha256"):
            fingerprint = openssl("x509", "-noout", "-fingerprint", digest, "-in", ca)
            value = fingerprint.stdout.decode().strip().split("=", 1)[1]
            self.assertIn(value, details)

        for name_outside in ("/etc/certs/../params.dat", "/etc/params.dat"):
            self.page(f"config/root_cert_protect_en.html?{name_outside}=Delete")
            self.assertTrue(self.device.board.exists("/etc/params.dat"))
        self.page(f"config/root_cert_protect_en.html?{path}=Delete")
        self.assertNotIn(name, self.ca_names())
        self.assertFalse(os.path.lexists(root))

    def test_choosing_the_eap_ca(self):
        first, second = self.material.ca_file("/CN=first"), self.material.ca_file("/CN=second")
        self.upload(first)
        self.upload(second)  # a self-signed CA becomes the EAP CA when stored
        name = openssl("x509", "-subject_hash", "-noout", "-in", first).stdout.decode().strip()
        path = f"/etc/certs/{name}.0"
        page = self.page("config/root_cert_protect_en.html?" + urllib.parse.urlencode(
            [("EAP", path), ("submit_wpa_ca_cert", "Save authentication settings")]))
        root = self.device.board.path("/etc/certs/cert_root.pem")
        self.assertEqual(os.path.realpath(root), os.path.realpath(self.device.board.path(path)))
        self.assertIn(f'value="{path}" checked>', page)
        for name in self.ca_names():
            self.page(f"config/root_cert_protect_en.html?/etc/certs/{name}=Delete")

    def test_eight_at_the_most(self):
        for n in range(8 - len(self.ca_names())):
            self.upload(self.material.ca_file(f"/CN=ca {n}"))
        self.assertEqual(len(self.ca_names()), 8)
        page = self.upload(self.material.ca_file("/CN=ninth"))
        self.assertEqual(len(self.ca_names()), 8)
        self.assertIn("Maximal number of CA certificates installed", page)
        for name in self.ca_names():
            self.page(f"config/root_cert_protect_en.html?/etc/certs/{name}=Delete")
        page = self.page("config/root_cert_en.html")
        self.assertEqual(page.count("&nbsp;</th></tr>"), 8)
        self.assertIn('name="cert_file"', page)


class RelinkTest(unittest.TestCase):
    """An older store: cert_root.pem a regular file and a CA hash name linking to it."""

    def test_start_moves_the_certificate_to_its_hash_name(self):
        material = Material()
        self.addCleanup(material.remove)
        name = openssl("x509", "-subject_hash", "-noout", "-in", material.ca).stdout.decode()
        name = name.strip() + ".0"

        def older_layout(board):
            os.makedirs(board.path("/etc/certs"), exist_ok=True)
            shutil.copy(material.ca, board.path("/etc/certs/cert_root.pem"))
            os.symlink("cert_root.pem", board.path(f"/etc/certs/{name}"))

        device = Device([], prefix="pswr", before_start=older_layout)
        self.addCleanup(device.close)
        root = device.board.path("/etc/certs/cert_root.pem")
        self.assertTrue(os.path.islink(root))
        self.assertFalse(os.path.islink(device.board.path(f"/etc/certs/{name}")))
        with open(root) as linked, open(material.ca) as original:
            self.assertEqual(linked.read(), original.read())


if __name__ == "__main__":
    unittest.main()
