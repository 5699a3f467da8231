#!/usr/bin/python3
"""FTP and FTPS throughput of printsrvd, against its own raw port and against vsftpd, side
by side, and printsrvd's resident memory during a 1 GB STOR.

One client in a LAN namespace sends the same file in every round, the rounds interleaved:
  - to printsrvd's raw port 9100 (bench/send_file.py) and by STOR lp1 (bench/ftp_send.py:
    PASV, STOR, sendfile on the data socket), both into the simulated printer, which keeps
    only each job's length and Adler-32 (--keep digest), checked against the file;
  - by the same STOR to vsftpd (Debian package vsftpd, run here in namespaces of its own,
    never as a system service), which writes it to a file in tmpfs (/dev/shm), checked
    and removed after each round: vsftpd refuses a FIFO or /dev/null as target, and so each
    server hands every byte once from its data socket to a memory sink;
  - by curl --ssl-reqd (AUTH TLS, PROT P) to both servers, vsftpd with ssl_enable=YES and
    ssl_ciphers=HIGH, printsrvd's key and certificate; the negotiated cipher of both is
    printed and must be the same.
The time of a transfer is the client's, from its connect to the server's last answer (226,
or the close after the last byte on the raw port); the best round of each way counts.

    bench/ftp_bench.py BUILD_DIR [--size MB] [--rounds N] [--big MB]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release). Run as root. Not a test: it prints its figures and exits.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

MB = 1024 * 1024
SEND_FILE = os.path.join(HERE, "send_file.py")
FTP_SEND = os.path.join(HERE, "ftp_send.py")
CIPHER = re.compile(r"SSL connection using (\S+) / (\S+)")


def memory_kb(pid):
    """Peak resident memory of a process, and how much of its resident memory is its own."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "RssAnon", "RssShmem"):
                fields[name] = int(value.split()[0])
    return fields["VmHWM"], fields["RssAnon"] + fields["RssShmem"]


def adler32(file_path):
    digest = zlib.adler32(b"")
    with open(file_path, "rb") as f:
        while piece := f.read(MB):
            digest = zlib.adler32(piece, digest)
    return digest


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB per throughput job")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big", type=int, default=1024, help="MB of the memory job")
    return parser.parse_args()


def vsftpd_config(directory, board):
    """A configuration of vsftpd's own: anonymous uploads into tmpfs, TLS offered."""
    root = os.path.join(directory, "root")
    os.makedirs(os.path.join(root, "incoming"))
    os.makedirs(os.path.join(directory, "empty"))
    shutil.chown(os.path.join(root, "incoming"), user="ftp")
    path = os.path.join(directory, "vsftpd.conf")
    with open(path, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "background=NO", "anonymous_enable=YES",
            "local_enable=NO", "write_enable=YES", "anon_upload_enable=YES",
            f"anon_root={root}", f"secure_chroot_dir={os.path.join(directory, 'empty')}",
            "pasv_enable=YES", "seccomp_sandbox=NO", "xferlog_enable=NO",
            "ssl_enable=YES", "allow_anon_ssl=YES", "ssl_ciphers=HIGH",
            f"rsa_cert_file={board.path('/etc/certs/cert_srv.pem')}",
            f"rsa_private_key_file={board.path('/etc/certs/cert_pkey.pem')}", ""]))
    return path, os.path.join(root, "incoming")


def main():
    arguments = parse()
    build = os.path.abspath(arguments.build)
    os.environ["PRINTSRVD"] = os.path.join(build, "printsrvd", "printsrvd")
    os.environ["SIMPRINTER"] = os.path.join(build, "board", "simprinter")
    import daemon
    import simprinter
    from netup_support import STATIC_IPV4, board_with, start_daemon
    from testnet import DEVICE_ADDRESS, TestNet, unique_name
    daemon.PRINTSRVD = os.environ["PRINTSRVD"]
    simprinter.SIMPRINTER = os.environ["SIMPRINTER"]

    scratch = tempfile.mkdtemp(prefix="psbench", dir="/tmp")
    sink = tempfile.mkdtemp(prefix="psbench", dir="/dev/shm")
    board = board_with(STATIC_IPV4)
    printer = simprinter.SimPrinter(board, "--keep", "digest", "--printer", "p1",
                                    job_gap_ms=600000)
    device_net = TestNet(unique_name("bfd"))
    peer_net = TestNet(unique_name("bfp"))
    server = peer = None
    try:
        device_net.up()
        peer_net.up()
        server = start_daemon(device_net, board)
        printer.wait_log("get-port-status p1", 60)
        daemon.wait_until(lambda: os.path.exists(board.path("/etc/certs/cert_srv.pem")), 60,
                          "the device certificate")
        time.sleep(1)
        config, incoming = vsftpd_config(sink, board)
        peer = peer_net.device_popen(["/usr/sbin/vsftpd", config], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for net, port in ((device_net, "21"), (device_net, "9100"), (peer_net, "21")):
            deadline = time.monotonic() + 30
            while net.lan_run(["nc", "-z", "-w", "1", DEVICE_ADDRESS, port]).returncode != 0:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"no server on port {port}")
                time.sleep(0.2)

        path = os.path.join(scratch, "job.bin")
        with open(path, "wb") as f:
            for _ in range(arguments.size):
                f.write(os.urandom(MB))
        size = arguments.size * MB
        digest = adler32(path)
        jobs = [0]
        ciphers = {}

        def printed(length, file_digest):
            """Ends the simulated printer's job and checks it."""
            jobs[0] += 1
            printer.command("p1 cut")
            line = printer.wait_log(f"job-end p1 {jobs[0]} {length} ", 600)
            if not line.endswith(f" adler32={file_digest:08x}"):
                raise RuntimeError(f"printsrvd printed other bytes than were sent: {line}")

        def stored(name, file_digest):
            target = os.path.join(incoming, name)
            if adler32(target) != file_digest:
                raise RuntimeError("vsftpd stored other bytes than were sent")
            os.unlink(target)

        def client(net, command):
            result = net.lan_run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
            if result.returncode != 0:
                raise RuntimeError(f"{command[0:3]} failed: {result.stderr.strip()}")
            return result

        def raw(file_path, length, file_digest):
            result = client(device_net, ["/usr/bin/python3", SEND_FILE, DEVICE_ADDRESS, "9100",
                                         file_path])
            printed(length, file_digest)
            return float(result.stdout)

        def ftp_printsrvd(file_path, length, file_digest):
            result = client(device_net, ["/usr/bin/python3", FTP_SEND, DEVICE_ADDRESS, "lp1",
                                         file_path])
            printed(length, file_digest)
            return float(result.stdout)

        def ftp_vsftpd(file_path, length, file_digest):
            result = client(peer_net, ["/usr/bin/python3", FTP_SEND, DEVICE_ADDRESS,
                                       "incoming/job.bin", file_path])
            stored("job.bin", file_digest)
            return float(result.stdout)

        def curl_tls(net, label, target):
            result = client(net, ["curl", "-sS", "-v", "--ssl-reqd", "-k", "-w", "%{time_total}",
                                  "-T", path, f"ftp://{DEVICE_ADDRESS}/{target}"])
            found = CIPHER.findall(result.stderr)
            ciphers[label] = found[-1] if found else ("?", "?")
            return float(result.stdout)

        def ftps_printsrvd(file_path, length, file_digest):
            seconds = curl_tls(device_net, "printsrvd", "lp1")
            printed(length, file_digest)
            return seconds

        def ftps_vsftpd(file_path, length, file_digest):
            seconds = curl_tls(peer_net, "vsftpd", "incoming/job.bin")
            stored("job.bin", file_digest)
            return seconds

        ways = [("raw port", raw), ("FTP printsrvd", ftp_printsrvd),
                ("FTP vsftpd", ftp_vsftpd), ("FTPS printsrvd", ftps_printsrvd),
                ("FTPS vsftpd", ftps_vsftpd)]
        best = {}
        for round_number in range(arguments.rounds):
            for label, way in ways:
                seconds = way(path, size, digest)
                rate = size / MB / seconds
                print(f"round {round_number + 1} {label:14s} {size // MB} MB in {seconds:6.2f} s "
                      f"= {rate:7.1f} MB/s", flush=True)
                best[label] = max(best.get(label, 0.0), rate)
        print("best: " + ", ".join(f"{label} {rate:.1f} MB/s" for label, rate in best.items()))
        print(f"FTP printsrvd / raw port = {best['FTP printsrvd'] / best['raw port']:.2f} "
              f"(goal >= 0.9)")
        print(f"FTP printsrvd / vsftpd = {best['FTP printsrvd'] / best['FTP vsftpd']:.2f}")
        print(f"FTPS printsrvd / vsftpd = {best['FTPS printsrvd'] / best['FTPS vsftpd']:.2f} "
              f"(goal >= 0.9); ciphers: printsrvd {' '.join(ciphers['printsrvd'])}, "
              f"vsftpd {' '.join(ciphers['vsftpd'])}")
        if ciphers["printsrvd"] != ciphers["vsftpd"]:
            print("warning: the servers negotiated different ciphers")

        before = memory_kb(server.process.pid)
        big = os.path.join(scratch, "big.bin")
        with open(path, "rb") as piece:
            block = piece.read()
        big_size = 0
        with open(big, "wb") as f:
            while big_size < arguments.big * MB:
                f.write(block)
                big_size += len(block)
        os.unlink(path)
        seconds = ftp_printsrvd(big, big_size, adler32(big))
        after = memory_kb(server.process.pid)
        print(f"printsrvd peak resident memory: {before[0]} kB after the {size // MB} MB jobs, "
              f"{after[0]} kB after a {big_size // MB} MB STOR "
              f"({big_size / MB / seconds:.1f} MB/s); of it its own (not program or library "
              f"pages): {before[1]} kB, then {after[1]} kB")
    finally:
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait()
        if server:
            server.stop()
        printer.stop()
        peer_net.down()
        device_net.down()
        board.remove()
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(sink, ignore_errors=True)


if __name__ == "__main__":
    main()
