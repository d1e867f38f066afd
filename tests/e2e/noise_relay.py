"""Two pseudo-terminals joined by a relay thread that can spoil the line: with
a fixed seed it drops, flips or inserts bytes at a given rate in both
directions, or drops bytes at given positions of one direction. The peer
side is for an lrzsz tool (its standard input and output), the program side
for korvetun's --com1 (a device path)."""

import os
import pty
import random
import select
import threading
import tty

PEER_TO_PROGRAM, PROGRAM_TO_PEER = 0, 1


class Link:
    def __init__(self, rate=0.0, seed=0, drop_at=()):
        self.peer_master, self.peer_slave = pty.openpty()
        self.program_master, self.program_slave = pty.openpty()
        for fd in (self.peer_slave, self.program_slave):
            tty.setraw(fd)
        for fd in (self.peer_master, self.program_master):
            os.set_blocking(fd, False)
        self.peer_path = os.ttyname(self.peer_slave)
        self.program_path = os.ttyname(self.program_slave)
        self.rate = rate
        self.rng = random.Random(seed)
        self.drop_at = set(drop_at)
        self.counts = [0, 0]
        self.spoilt = [0, 0]
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _spoil(self, data, direction):
        out = bytearray()
        for b in data:
            index = self.counts[direction]
            self.counts[direction] += 1
            if direction == PEER_TO_PROGRAM and index in self.drop_at:
                self.spoilt[direction] += 1
                continue
            if self.rate and self.rng.random() < self.rate:
                self.spoilt[direction] += 1
                kind = self.rng.randrange(3)
                if kind == 0:
                    continue
                if kind == 1:
                    b ^= 1 << self.rng.randrange(8)
                else:
                    out.append(self.rng.randrange(256))
            out.append(b)
        return bytes(out)

    def _run(self):
        ends = {self.peer_master: (self.program_master, PEER_TO_PROGRAM),
                self.program_master: (self.peer_master, PROGRAM_TO_PEER)}
        pending = {self.peer_master: b"", self.program_master: b""}
        while not self._stop:
            writers = [fd for fd, data in pending.items() if data]
            try:
                readable, writable, _ = select.select(list(ends), writers, [], 0.05)
            except OSError:
                return
            for fd in readable:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                other, direction = ends[fd]
                pending[other] += self._spoil(data, direction)
            for fd in writable:
                try:
                    n = os.write(fd, pending[fd])
                    pending[fd] = pending[fd][n:]
                except BlockingIOError:
                    pass
                except OSError:
                    pending[fd] = b""

    def close(self):
        self._stop = True
        self._thread.join(timeout=5)
        for fd in (self.peer_master, self.peer_slave, self.program_master, self.program_slave):
            try:
                os.close(fd)
            except OSError:
                pass
