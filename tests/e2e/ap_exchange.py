"""One exchange of a scripted access point with a station: its 4-way handshake, EAP or
EAP-WSC, run on a thread of its own. An access point keeps one such exchange a station: a
new (re)association or a Deauthentication ends the one before, so that an association the
station gave up (its answer came after the station's timeout) leaves no handshake running
beside the next one. An ended exchange sends nothing more: its next frame raises Superseded,
which ends its thread."""
import contextlib
import threading


class Superseded(Exception):
    """The exchange was ended: the station associated again or was sent away."""


class Exchange:
    def __init__(self):
        self.lock = threading.Lock()
        self.ended = False
        # The 4-way handshake's authenticator once it gave the station its keys (a GTK
        # rekey runs on it).
        self.authenticator = None

    @contextlib.contextmanager
    def sending(self):
        """Holds the exchange while a frame goes out or a result is reported, so that once
        end() returned, nothing of it follows; raises Superseded when it has ended."""
        with self.lock:
            if self.ended:
                raise Superseded()
            yield

    def end(self):
        with self.lock:
            self.ended = True


class StationExchanges:
    """The running exchange of each station of an access point."""

    def __init__(self):
        self.running = {}

    def begin(self, station):
        """A new exchange with the station; the one before ends first."""
        self.end(station)
        exchange = self.running[station] = Exchange()
        return exchange

    def end(self, station):
        previous = self.running.pop(station, None)
        if previous:
            previous.end()
