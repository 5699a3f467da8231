"""A scripted FTP client for the LAN namespace: it sends exactly the command lines a test
gives (also what no well-behaved client sends) and opens data connections as told, also
from another of its addresses. It takes one JSON request per line on standard input and
answers each with one JSON line on standard output:

    {"op": "open", "host": H, "port": P, "tls": false, "timeout": S}
                                                              -> {"reply": the greeting}
    {"op": "command", "line": TEXT or "hex": BYTES}          -> {"reply": the next reply}
    {"op": "send", "line": TEXT or "hex": BYTES}             -> {} (no reply is read)
    {"op": "reply", "timeout": S}                            -> {"reply": the next reply, "" if none}
    {"op": "auth"}      (AUTH TLS, then the handshake)       -> {"reply": ..., "tls": bool}
    {"op": "passive", "command": "PASV" or "EPSV ..."}       -> {"reply": ..., "port": P}
    {"op": "connect", "port": P, "source": ADDRESS, "family": 4 or 6}
                                                              -> {"connected": bool}
    {"op": "listen", "family": 4 or 6}                        -> {"port": P} (for PORT/EPRT)
    {"op": "accept"}                                          -> {"peer_port": P}
    {"op": "data_tls"}  (the client side of TLS on the data connection, after reply 150) -> {}
    {"op": "data_send", "hex": BYTES}, {"op": "data_shut"}    -> {}
    {"op": "data_read", "timeout": S}                         -> {"hex": what came, "closed": bool,
                                                                  "reset": bool}
    {"op": "data_close"}, {"op": "close"}                     -> {}
    {"op": "control_closed", "timeout": S}                    -> {"closed": bool}

Replies are read whole (all lines of a multi-line reply) and returned as text.
"""
import json
import select
import socket
import ssl
import sys
import time

state = {"control": None, "buffer": b"", "data": None, "listener": None, "host": None,
         "family": socket.AF_INET, "tls": None}


def tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def read_reply(timeout=30):
    """One whole reply from the control connection, or "" after the timeout."""
    deadline = time.monotonic() + timeout
    control = state["control"]
    while True:
        text = state["buffer"]
        lines = text.split(b"\r\n")
        code = None
        for index, line in enumerate(lines[:-1]):
            if code is None:
                if len(line) < 4 or line[3:4] != b"-":
                    end = sum(len(piece) + 2 for piece in lines[:index + 1])
                    state["buffer"] = text[end:]
                    return text[:end].decode("latin-1")
                code = line[:3]
            elif line[:3] == code and line[3:4] == b" ":
                end = sum(len(piece) + 2 for piece in lines[:index + 1])
                state["buffer"] = text[end:]
                return text[:end].decode("latin-1")
        left = deadline - time.monotonic()
        if left <= 0:
            return ""
        control.settimeout(left)
        try:
            piece = control.recv(65536)
        except (socket.timeout, ssl.SSLError, OSError):
            return ""
        if not piece:
            return ""
        state["buffer"] += piece


def line_bytes(request):
    if "hex" in request:
        return bytes.fromhex(request["hex"])
    return request["line"].encode("latin-1") + b"\r\n"


def handle(request):
    op = request["op"]
    if op == "open":
        state["host"] = request["host"]
        info = socket.getaddrinfo(request["host"], request.get("port", 21),
                                  type=socket.SOCK_STREAM)[0]
        state["family"] = info[0]
        control = socket.socket(info[0], socket.SOCK_STREAM)
        control.settimeout(20)
        control.connect(info[4])
        if request.get("tls"):
            control = tls_context().wrap_socket(control)
            state["tls"] = control.session
        state["control"] = control
        return {"reply": read_reply(request.get("timeout", 30))}
    if op == "command":
        state["control"].sendall(line_bytes(request))
        return {"reply": read_reply(request.get("timeout", 30))}
    if op == "send":
        state["control"].sendall(line_bytes(request))
        return {}
    if op == "reply":
        return {"reply": read_reply(request.get("timeout", 30))}
    if op == "auth":
        state["control"].sendall(b"AUTH TLS\r\n")
        answer = read_reply()
        if not answer.startswith("234"):
            return {"reply": answer, "tls": False}
        state["control"] = tls_context().wrap_socket(state["control"])
        state["tls"] = state["control"].session
        return {"reply": answer, "tls": True}
    if op == "passive":
        state["control"].sendall(request["command"].encode() + b"\r\n")
        answer = read_reply()
        port = None
        if answer.startswith("227"):
            numbers = answer[answer.index("(") + 1:answer.index(")")].split(",")
            port = int(numbers[4]) * 256 + int(numbers[5])
        elif answer.startswith("229"):
            port = int(answer.split("|||")[1].split("|")[0])
        return {"reply": answer, "port": port}
    if op == "connect":
        family = socket.AF_INET6 if request.get("family") == 6 else socket.AF_INET
        connection = socket.socket(family, socket.SOCK_STREAM)
        connection.settimeout(20)
        if request.get("source"):
            connection.bind((request["source"], 0))
        host = state["control"].getpeername()[0] if family == state["family"] else state["host"]
        address = (host, request["port"])
        if family == socket.AF_INET6:
            address = (host, request["port"], 0, state["control"].getpeername()[3])
        try:
            connection.connect(address)
        except OSError:
            connection.close()
            return {"connected": False}
        state["data"] = connection
        return {"connected": True}
    if op == "listen":
        family = socket.AF_INET6 if request.get("family") == 6 else socket.AF_INET
        listener = socket.socket(family, socket.SOCK_STREAM)
        local = state["control"].getsockname()
        listener.bind((local[0], 0) if family == socket.AF_INET else local[:1] + (0,) + local[2:])
        listener.listen(1)
        listener.settimeout(30)
        state["listener"] = listener
        return {"port": listener.getsockname()[1]}
    if op == "accept":
        connection, peer = state["listener"].accept()
        state["data"] = connection
        return {"peer_port": peer[1]}
    if op == "data_tls":
        state["data"] = tls_context().wrap_socket(state["data"], session=state["tls"])
        return {}
    if op == "data_send":
        state["data"].sendall(bytes.fromhex(request["hex"]))
        return {}
    if op == "data_shut":
        if isinstance(state["data"], ssl.SSLSocket):
            state["data"] = state["data"].unwrap()
        state["data"].shutdown(socket.SHUT_WR)
        return {}
    if op == "data_read":
        data = state["data"]
        received, closed, reset = b"", False, False
        deadline = time.monotonic() + request.get("timeout", 30)
        while time.monotonic() < deadline:
            data.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                piece = data.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                reset = closed = True
                break
            except ssl.SSLError:
                closed = True
                break
            if not piece:
                closed = True
                break
            received += piece
        return {"hex": received.hex(), "closed": closed, "reset": reset}
    if op == "data_close":
        if state["data"]:
            state["data"].close()
        state["data"] = None
        return {}
    if op == "control_closed":
        control = state["control"]
        readable, _, _ = select.select([control], [], [], request.get("timeout", 10))
        if not readable:
            return {"closed": False}
        try:
            return {"closed": control.recv(65536) == b""}
        except OSError:
            return {"closed": True}
    if op == "close":
        if state["control"]:
            state["control"].close()
        state["control"] = None
        return {}
    return {"error": f"unknown op {op}"}


def main():
    for line in sys.stdin:
        request = json.loads(line)
        try:
            answer = handle(request)
        except Exception as error:  # the test sees what went wrong
            answer = {"error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
