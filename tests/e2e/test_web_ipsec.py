"""The IPsec configuration pages and cgibin/ipsec_files with curl and tidy against the daemon
on the simulated board: HTTPS only, the forms, the uploaded files and their deletion."""
import os
import unittest

from testnet import DEVICE_ADDRESS
from web_support import Device, tidy_errors

HTTP = f"http://{DEVICE_ADDRESS}"
HTTPS = f"https://{DEVICE_ADDRESS}"
PAGES = (["config/ipsec.html", "config/ipsec_rules.html", "config/iaddr_tmpl.html",
          "config/iserv_tmpl.html"] + [f"config/iserv_tmpl{n}.html" for n in range(1, 5)]
         + ["config/ipsec_tmpl.html"] + [f"config/ipsec_tmpl{n}.html" for n in range(1, 5)]
         + ["config/ipsec_ike.html"] + [f"config/ipsec_ike{n}.html" for n in range(1, 5)]
         + ["config/ipsec_files.html"])
FILES = {"setkey_conf": ("/etc/ipsec/setkey.conf", 0o644),
         "racoon_conf": ("/etc/ipsec/racoon.conf", 0o644),
         "psk_txt": ("/etc/ipsec/psk.txt", 0o400)}


class IpsecPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([])

    @classmethod
    def tearDownClass(cls):
        cls.device.close()

    def tearDown(self):
        self.device.check_healthy(self)

    def https(self, path, *arguments):
        return self.device.curl("-k", *arguments, f"{HTTPS}/{path}")

    def test_every_page_is_https_only_and_shows_its_form(self):
        for page in PAGES + ["cgibin/ipsec_files"]:
            with self.subTest(page=page):
                status, _, body = self.device.curl(f"{HTTP}/{page}")
                self.assertEqual(status, "HTTP/1.1 403 Forbidden")
                self.assertIn(b"HTTPS access is required", body)
        for page in PAGES:
            with self.subTest(page=page):
                status, _, body = self.https(page)
                self.assertEqual(status, "HTTP/1.0 200 OK")
                text = body.decode()
                self.assertIn("cgibin/configure_en", text)
                self.assertEqual(tidy_errors(text), [])

    def test_families_and_their_contents(self):
        # The bases show their family's first template.
        for base, first in (("iserv_tmpl", "iserv_tmpl1"), ("ipsec_tmpl", "ipsec_tmpl1"),
                            ("ipsec_ike", "ipsec_key_exchange1")):
            base_page = self.https(f"config/{base}.html")[2].decode()
            self.assertIn(f'NAME="{first}_begin"', base_page)
        fixed = self.https("config/iserv_tmpl1.html")[2].decode()
        self.assertIn('<INPUT NAME="iserv_tmpl1_services" disabled TYPE=CHECKBOX VALUE="ALL" '
                      "CHECKED>", fixed)
        self.assertIn('value="All services" disabled size=16', fixed)
        services = self.https("config/iserv_tmpl2.html")[2].decode()
        self.assertEqual(services.count('NAME="iserv_tmpl2_services" TYPE=CHECKBOX'), 8)
        self.assertEqual(services.count("<TR><td align=\"right\">"), 2)
        ike = self.https("config/ipsec_ike1.html")[2].decode()
        for value in ("3des", "des", "aes"):  # the stored list "3des,des,aes"
            self.assertIn(f'<option value="{value}" selected>', ike)
        self.assertIn('<option value="des_iv64">des64</option>', ike)
        rules = self.https("config/ipsec_rules.html")[2].decode()
        # Templates without a name are not offered: the three fixed address templates.
        self.assertEqual(rules.count(">All IPv4 addresses</option>"), 4)
        self.assertNotIn('<option value="4"', rules.split('ipsec_rule1_iaddr_tmpl')[1]
                         .split("</select>")[0])
        sa = self.https("config/ipsec_tmpl2.html")[2].decode()
        self.assertIn('METHOD=POST', sa)
        self.assertIn('<input type=password name="ipsec_tmpl2_psk" value=""', sa)

    def test_saving_a_rule_page_shows_the_rules_page_without_a_restart(self):
        status, _, body = self.https(
            "cgibin/configure_en?ipsec_rule1_enabled=on&ipsec_rule1_action=1&page=43&S_K_P=Save")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn(b"ipsec_rule1_iaddr_tmpl", body)
        self.assertNotIn(b"restarting", body)
        status, _, body = self.https(
            "cgibin/configure_en", "-X", "POST", "--data",
            "ipsec_tmpl1_begin=on&ipsec_tmpl1_name=sa&ipsec_tmpl1_psk=k&ipsec_tmpl1_end=on"
            "&page=43&S_K_P=Save")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn(b"IPsec rules", body)
        self.assertTrue(self.device.daemon_alive())

    def test_files_are_uploaded_with_their_modes_and_deleted(self):
        board = self.device.board
        for field, (path, mode) in FILES.items():
            status, _, body = self.https("cgibin/ipsec_files_en", "-F",
                                         f"{field}=@/etc/hostname;filename=x.conf")
            self.assertEqual(status, "HTTP/1.0 200 OK")
            with open("/etc/hostname", "rb") as f:
                with open(board.path(path), "rb") as uploaded:
                    self.assertEqual(uploaded.read(), f.read())
            self.assertEqual(os.stat(board.path(path)).st_mode & 0o777, mode)
            self.assertIn(f'name="delete" value="{path}"'.encode(), body)
        status, _, _ = self.https("cgibin/ipsec_files_en", "-F", "other=@/etc/hostname")
        self.assertEqual(status, "HTTP/1.0 400 Bad Request")

        self.https("cgibin/ipsec_files_en?delete=/etc/params.dat")
        self.https("cgibin/ipsec_files_en?delete=/etc/ipsec/../params.dat")
        self.assertTrue(board.exists("/etc/params.dat"))
        status, _, _ = self.https("cgibin/ipsec_files_en?delete=/etc/ipsec/psk.txt",
                                  "-H", "Origin: http://evil.example")
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")
        self.assertTrue(board.exists("/etc/ipsec/psk.txt"))
        for path, _ in FILES.values():
            status, _, body = self.https(f"cgibin/ipsec_files_en?delete={path}")
            self.assertEqual(status, "HTTP/1.0 200 OK")
            self.assertFalse(board.exists(path))
        self.assertEqual(body.count(b'<input type=file name="'), 3)
        self.assertEqual(tidy_errors(body.decode()), [])

    def test_a_file_larger_than_its_use_is_refused_and_the_stored_one_stays(self):
        board = self.device.board
        path = board.path("/etc/ipsec/setkey.conf")
        for what, size, taken in (("64 KB", 65536, True), ("one byte more", 65537, False),
                                  ("8 MB", 8 << 20, False)):
            with self.subTest(what=what):
                upload = board.path(f"/tmp/upload-{size}")
                with open(upload, "wb") as f:
                    f.write(bytes([0x41 + size % 26]) * size)
                before = open(path, "rb").read() if os.path.exists(path) else None
                status, _, body = self.https("cgibin/ipsec_files_en", "-H", "Expect:", "-F",
                                             f"setkey_conf=@{upload};filename=x.conf")
                os.unlink(upload)
                self.assertEqual(status, "HTTP/1.0 200 OK")
                if taken:
                    self.assertEqual(os.path.getsize(path), size)
                    self.assertNotIn(b"invalid", body)
                else:
                    self.assertEqual(open(path, "rb").read() if os.path.exists(path) else None,
                                     before)
                    self.assertIn(b"invalid:</H3>\n<P>setkey_conf</P>", body)
        self.assertTrue(self.device.daemon_alive())


if __name__ == "__main__":
    unittest.main()
