#!/usr/bin/python3
"""A TCP proxy that adds a fixed one-way delay, for benchmarks over a slow link.

It listens on LISTEN (127.0.0.2 by default) for a list of ports and forwards
each connection to the same port on TARGET (127.0.0.1). Every chunk read from
either end is held for DELAY ms and then written to the other end, so a round
trip through the proxy costs 2 x DELAY; the end of a stream (a half close)
and a reset travel with the same delay, behind the bytes before them. A
connect is passed on at once: the upstream connection is opened as soon as
the client's arrives. The bytes are not looked at, so TLS passes untouched.

    delay_proxy.py --delay-ms 10 --ports 2121,40000-40199

Prints "ready (... priority)" once every port listens. On SIGUSR1 it prints
"control N data M": the connections accepted so far on the first port given
(the control port) and on all the others (the passive ports). SIGTERM ends it.

The delay is kept in user space (no netem): the event loop's timers wake
within about half a millisecond of the time a chunk is due, and the proxy
asks for a real-time priority so that other work on the machine does not
make them late.
"""

import argparse
import asyncio
import collections
import os
import selectors
import signal
import socket
import sys

EOF = b"<eof>"      # markers in a queue, compared by identity
RESET = b"<reset>"
QUEUE_LIMIT = 16 << 20  # bytes held per direction before reading pauses


class PreciseEpoll(selectors.EpollSelector):
    """epoll waits in whole milliseconds and the stock selector rounds up,
    which would make every hop up to 1 ms late. Rounding to the nearest
    millisecond instead, the loop wakes at most 0.5 ms early and then polls
    without waiting until the timer is due."""

    def select(self, timeout=None):
        if timeout is not None and timeout > 0:
            timeout = max(0.0, round(timeout * 1e3) / 1e3 - 1e-7)
        return super().select(timeout)


def nodelay(transport):
    sock = transport.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class End(asyncio.Protocol):
    """One end of a proxied connection: what it reads goes out on its peer
    after the delay. Reading pauses while the peer's socket is full or too
    much is held."""

    def __init__(self, delay, trace=None, label=""):
        self.delay = delay
        self.trace = trace  # a text file, or None
        self.label = label  # in the trace: connection number, kind, port, direction
        self.loop = asyncio.get_running_loop()
        self.transport = None
        self.peer = None
        self.queue = collections.deque()  # (due time, bytes or marker)
        self.held = 0
        self.timer = None
        self.peer_full = False
        self.done_reading = False  # EOF or reset queued for the peer
        self.done_writing = False  # the peer's EOF passed on to this end

    def connection_made(self, transport):
        self.transport = transport
        nodelay(transport)

    def data_received(self, data):
        self._hold(data)
        if self.held > QUEUE_LIMIT:
            self._update_reading()

    def eof_received(self):
        self._hold(EOF)
        return True  # keep the other direction open (half close)

    def connection_lost(self, exc):
        if not self.done_reading:
            self._hold(RESET if exc is not None else EOF)
        self.done_writing = True

    def pause_writing(self):
        if self.peer is not None:
            self.peer.peer_full = True
            self.peer._update_reading()

    def resume_writing(self):
        if self.peer is not None:
            self.peer.peer_full = False
            self.peer._update_reading()

    def _update_reading(self):
        if self.transport is None or self.transport.is_closing() or self.done_reading:
            return
        if self.peer_full or self.held > QUEUE_LIMIT:
            self.transport.pause_reading()
        elif not self.transport.is_reading():
            self.transport.resume_reading()

    def _hold(self, item):
        if item is EOF or item is RESET:
            self.done_reading = True
        else:
            self.held += len(item)
        now = self.loop.time()
        if self.trace is not None:
            what = "eof" if item is EOF else "reset" if item is RESET else len(item)
            self.trace.write(f"{now:.4f} {self.label} {what}\n")
        due = now + self.delay
        self.queue.append((due, item))
        if self.timer is None:
            self.timer = self.loop.call_at(due, self.flush)

    def flush(self):
        """Writes what is due to the peer and waits for the next due time."""
        self.timer = None
        peer = self.peer
        if peer is None or peer.transport is None:
            return  # the upstream connect calls again
        now = self.loop.time() + 1e-4
        chunks = []
        while self.queue and self.queue[0][0] <= now:
            _, item = self.queue.popleft()
            if item is EOF or item is RESET:
                self._write(chunks)
                chunks = []
                self._end_peer(item)
                continue
            chunks.append(item)
            self.held -= len(item)
        self._write(chunks)
        if self.queue:
            self.timer = self.loop.call_at(self.queue[0][0], self.flush)
        self._update_reading()

    def _write(self, chunks):
        t = self.peer.transport
        if chunks and not t.is_closing():
            t.write(b"".join(chunks))

    def _end_peer(self, marker):
        peer = self.peer
        if peer.transport.is_closing():
            return
        if marker is RESET:
            peer.transport.abort()
            self.transport.abort()
            return
        if peer.transport.can_write_eof():
            try:
                peer.transport.write_eof()
            except OSError:  # the peer's end is gone already
                peer.transport.abort()
                self.transport.abort()
                return
        peer.done_writing = True
        if self.done_writing:
            peer.transport.close()
            self.transport.close()


class ClientEnd(End):
    """The end a client connected to: opens the upstream connection at once."""

    def __init__(self, proxy, port, kind):
        super().__init__(proxy.delay, proxy.trace)
        self.proxy, self.port, self.kind = proxy, port, kind

    def connection_made(self, transport):
        super().connection_made(transport)
        self.proxy.accepted[self.kind] += 1
        number = sum(self.proxy.accepted.values())
        self.label = f"{number} {self.kind} {self.port} >"
        if self.trace is not None:
            self.trace.write(f"{self.loop.time():.4f} {self.label} connect\n")
        self.loop.create_task(self.connect())

    async def connect(self):
        server = End(self.delay, self.trace, self.label[:-1] + "<")
        server.peer, self.peer = self, server
        try:
            await self.loop.create_connection(lambda: server, self.proxy.target, self.port)
        except OSError:
            self.transport.abort()
            return
        if self.timer is None and self.queue:
            self.flush()


class Proxy:
    def __init__(self, target, delay, trace):
        self.target = target
        self.delay = delay
        self.trace = trace
        self.accepted = collections.Counter()


async def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--delay-ms", type=float, required=True, help="one-way delay")
    ap.add_argument("--ports", required=True,
                    help="control port first, then passive ports: 2121,40000-40199")
    ap.add_argument("--listen", default="127.0.0.2")
    ap.add_argument("--target", default="127.0.0.1")
    ap.add_argument("--trace", help="a file for one line per chunk read: time, connection, "
                    "kind, port, direction (> to the server), bytes or eof")
    args = ap.parse_args()
    ports = []
    for part in args.ports.split(","):
        first, _, last = part.partition("-")
        ports += range(int(first), int(last or first) + 1)
    trace = open(args.trace, "w", buffering=1 << 16) if args.trace else None
    proxy = Proxy(args.target, args.delay_ms / 1000, trace)
    loop = asyncio.get_running_loop()
    servers = []
    for i, port in enumerate(ports):
        kind = "control" if i == 0 else "data"
        servers.append(await loop.create_server(
            lambda port=port, kind=kind: ClientEnd(proxy, port, kind), args.listen, port,
            reuse_address=True, backlog=256))
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    loop.add_signal_handler(signal.SIGINT, stop.set_result, None)
    loop.add_signal_handler(signal.SIGUSR1, lambda: print(
        f"control {proxy.accepted['control']} data {proxy.accepted['data']}", flush=True))
    print(f"ready ({prefer_cpu()} priority)", flush=True)
    await stop
    for s in servers:
        s.close()
    if trace is not None:
        trace.close()


def prefer_cpu():
    """Timers of a few milliseconds must fire on time on a busy machine: a
    real-time priority where allowed (root), else a better nice value."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
        return "real-time"
    except (OSError, AttributeError):
        pass
    try:
        os.nice(-10)
        return "nice -10"
    except OSError:
        return "normal"


if __name__ == "__main__":
    loop = asyncio.SelectorEventLoop(PreciseEpoll())
    try:
        loop.run_until_complete(main())
    finally:
        loop.close()
    sys.exit(0)
