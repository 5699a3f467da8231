"""The web interface's pages end to end: printsrvd with the simulated printer in a test network,
reached by curl and tidy in the LAN namespace, and Debian's chromium, driven through selenium
and chromedriver, inside the same LAN namespace."""
import ctypes
import html
import json
import os
import re
import shutil
import subprocess
import tempfile

from daemon import wait_until
from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import SimPrinter
from test_web import curl_parts, device_certificate
from testnet import DEVICE_ADDRESS, TestNet, unique_name

BASE = f"http://{DEVICE_ADDRESS}"
ARTEFACTS = os.environ.get("PRINTSRV_ARTEFACTS")

# Outside texts that carry markup and quotes; the pages must show them as they are.
MARKUP_DEVICE_ID = ('MFG:Sim<b>ulated</b> "Co";MDL:<script>window.pwned=1</script>Printer;'
                    "CMD:PCL,POSTSCRIPT,<i>X</i>;CLS:PRINTER;")
MARKUP_DESCRIPTION = "<img src=x onerror=window.pwned=2> \"desc\" & 'more'"
MARKUP_JOB_NAME = "<img src=x onerror=window.pwned=3>\"job\".txt"
MARKUP_FILE_NAME = "<img src=x onerror=window.pwned=4> \"file\" #1"


def product_value(board, key):
    """A value of the board's product description."""
    for line in board.read("/proc/product_params").splitlines():
        name, _, value = line.partition("=")
        if name.strip() == key:
            return value.strip()
    return ""


class Device:
    """printsrvd on a fresh board with the simulated printer and a device certificate, in a
    test network of its own; every part is removed again by close()."""

    def __init__(self, settings, printer_arguments=(), prefix="psw", hw_project=303, wifi=False,
                 before_start=None):
        """wifi: the device reaches the LAN over Wi-Fi (testnet.TestNet's Wi-Fi variant);
        before_start(board) runs once the board is laid out, before the daemon starts."""
        self.parts = []
        try:
            self.board = board_with(STATIC_IPV4 + list(settings), hw_project)
            self.parts.append(self.board.remove)
            device_certificate(self.board)
            self.printer = SimPrinter(self.board, *printer_arguments)
            self.parts.append(self.printer.stop)
            self.net = TestNet(unique_name(prefix), wifi=wifi)
            self.net.up()
            self.parts.append(self.net.down)
            if before_start:
                before_start(self.board)
            self.daemon = start_daemon(self.net, self.board)
            self.parts.append(self.daemon.stop)
            self.printer.wait_log("get-port-status p1", 40)
            wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 515)
                       and self.net.lan_connects(DEVICE_ADDRESS, 80), 40,
                       "the web and print services")
        except BaseException:
            self.close()
            raise

    def close(self):
        while self.parts:
            self.parts.pop()()

    def lan(self, command, **options):
        options.setdefault("timeout", 60)
        return self.net.lan_run(command, capture_output=True, **options)

    def curl(self, *arguments):
        """(status line, headers with lower-case names, body as bytes) of one request."""
        result = self.lan(["curl", "-sS", "-D-", "--max-time", "120", *arguments], timeout=180)
        if result.returncode != 0:
            raise AssertionError(f"curl {arguments}: {result.stderr.decode(errors='replace')}")
        return curl_parts(result.stdout)

    def page(self, path, *arguments):
        """The body of a page that answers 200, as text."""
        status, _, body = self.curl(*arguments, f"{BASE}/{path}")
        if status != "HTTP/1.0 200 OK":
            raise AssertionError(f"{path}: {status}")
        return body.decode("utf-8")

    def print_job(self, name, data=b"%!PS\nshowpage\n", user="alice", host="lanhost"):
        """Prints a file of that name with rlpr from the LAN; waits until the printer has had
        all of it (the job has ended on the device by then)."""
        directory = tempfile.mkdtemp(prefix="psweb", dir="/tmp")
        try:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
            count = len(self.printer.captures())
            result = self.lan(["rlpr", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1", "-U", user,
                               f"--hostname={host}", name], cwd=directory, timeout=120)
            if result.returncode != 0:
                raise AssertionError(result.stderr.decode(errors="replace"))
            self.printer.wait_log(f"job-end p1 {count + 1} ", 60)
        finally:
            shutil.rmtree(directory)

    def daemon_alive(self):
        return self.daemon.process.poll() is None

    def restarted(self, test, status=1):
        """Waits for the daemon to end with the status (a restart a page asked for), then
        starts it again on the board, as the surrounding system would."""
        test.assertEqual(self.daemon.wait(30), status)
        mark = self.printer.mark()
        self.daemon = start_daemon(self.net, self.board)
        self.parts.append(self.daemon.stop)
        self.printer.wait_log("get-port-status p1", 40, mark)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 80), 40, "the web service")

    def check_healthy(self, test):
        """Fails the test when the daemon has ended or a sanitizer reported a fault."""
        test.assertTrue(self.daemon_alive(), self.daemon.text()[-3000:])
        text = self.daemon.text()
        for mark in ("ERROR: AddressSanitizer", "runtime error:"):
            test.assertNotIn(mark, text, text[-3000:])


def tidy_errors(html):
    """The "Error:" lines tidy reports on a page (the pages are legacy HTML: warnings stay)."""
    with tempfile.NamedTemporaryFile("w", suffix=".html", dir="/tmp", delete=False) as f:
        f.write(html)
    try:
        result = subprocess.run(["tidy", "-q", "-e", f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    return [line for line in result.stderr.splitlines() if "Error:" in line]


def preformatted(page):
    """The texts of the page's <pre> elements, unescaped."""
    return [html.unescape(text) for text in re.findall(r"<pre>(.*?)</pre>", page, re.S)]


CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _set_network_namespace(descriptor):
    if _libc.setns(descriptor, CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


class Browser:
    """Headless chromium with a fresh profile, driven from this thread inside the LAN
    namespace: the browser, its driver and the thread's sockets all live there until quit()
    takes the thread home again. Nothing of it reaches beyond the test network."""

    def __init__(self, namespace, ignore_certificate_errors=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="pschrome", dir="/tmp")
        self.home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/run/netns/{namespace}", os.O_RDONLY)
        try:
            _set_network_namespace(target)
        finally:
            os.close(target)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                         f"--user-data-dir={self.profile}", "--window-size=1280,900"):
            options.add_argument(argument)
        if ignore_certificate_errors:  # the device's own self-signed certificate
            options.add_argument("--ignore-certificate-errors")
        try:
            self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                           options=options)
        except BaseException:
            self._go_home()
            raise
        self.driver.set_page_load_timeout(120)

    def _go_home(self):
        _set_network_namespace(self.home)
        os.close(self.home)
        shutil.rmtree(self.profile, ignore_errors=True)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self._go_home()

    def get(self, url):
        self.driver.get(url)

    def status(self):
        """The HTTP status of the document of the current frame."""
        return self.driver.execute_script(
            "return performance.getEntriesByType('navigation')[0].responseStatus")

    def text(self):
        return self.driver.find_element("tag name", "body").text

    # Each document of the device, once parsed, adds its text to a list in the origin's
    # localStorage.
    RECORD_PAGES = """addEventListener("DOMContentLoaded", () => {
        const seen = JSON.parse(localStorage.getItem("pages_seen") || "[]");
        seen.push(document.body ? document.body.innerText : "");
        localStorage.setItem("pages_seen", JSON.stringify(seen));
    });"""

    def record_pages(self):
        """From now on the browser keeps the text of every page it loads, for pages_seen():
        a page that another replaces before a poll could read it (one that refreshes at
        once to a device that has gone to restart) is seen too."""
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                    {"source": self.RECORD_PAGES})

    def pages_seen(self):
        """The texts of the pages loaded since record_pages(), in order; read from a page
        of the device."""
        return json.loads(self.script('return localStorage.getItem("pages_seen") || "[]"'))

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def top(self):
        self.driver.switch_to.default_content()

    def frame(self, name):
        """Switches to a frame of the frameset: "links", "Main" or "copyright"."""
        self.top()
        frames = {"links": 0, "Main": "Main", "copyright": 2}
        self.driver.switch_to.frame(frames[name])

    def follow(self, link):
        """Clicks the navigation frame's link to a page; the main frame then shows it."""
        self.frame("links")
        self.driver.find_element("css selector", f'a[href="/{link}"]').click()
        self.frame("Main")
        self.wait(lambda: self.script("return location.href").endswith(f"/{link}") and
                  self.script("return document.readyState") == "complete", link)

    def wait(self, predicate, what, timeout=20):
        wait_until(lambda: self._holds(predicate), timeout, what)

    @staticmethod
    def _holds(predicate):
        from selenium.common.exceptions import WebDriverException
        try:
            return predicate()
        except WebDriverException:
            return False

    def screenshot(self, name):
        """Keeps a picture of the whole window as an artefact of the build tree."""
        if not ARTEFACTS:
            return
        os.makedirs(ARTEFACTS, exist_ok=True)
        self.top()
        self.driver.save_screenshot(os.path.join(ARTEFACTS, f"{name}.png"))

    def nothing_ran(self):
        """True when no text of the pages ran as a script in any frame seen so far."""
        return self.script("return window.pwned === undefined && window.top.pwned === undefined")
