"""Independent model of the salt generator, for SaltGeneratorTest.

Reads lines "seed chunk count" (decimal) and prints, for each, the hex of the
first `count` bytes drawn after initialisation with a counter source that
delivers up to `chunk` bytes (little-endian) of a 64-bit value starting at
`seed` and incremented by each call.
"""
import struct
import sys

SIZE = 260
MASK = 0xFFFFFFFF


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def compress(state, block):
    w = list(struct.unpack(">16I", block))
    for i in range(16, 80):
        w.append(rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1))
    a, b, c, d, e = state
    for i in range(80):
        if i < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif i < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif i < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        t = (rotl(a, 5) + (f & MASK) + e + k + w[i]) & MASK
        e, d, c, b, a = d, c, rotl(b, 30), a, t
    return [(x + y) & MASK for x, y in zip(state, (a, b, c, d, e))]


def mix(buf):
    for i in range(0, SIZE, 20):
        prev = SIZE - 20 if i == 0 else i - 20
        state = list(struct.unpack("<5I", bytes(buf[prev:prev + 20])))
        block = bytes(buf[(i + j) % SIZE] for j in range(64))
        buf[i:i + 20] = struct.pack("<5I", *compress(state, block))


class Generator:
    def __init__(self, seed, chunk):
        self.value, self.chunk = seed, chunk
        self.pool, self.out = bytearray(SIZE), bytearray(SIZE)
        self.refill()
        for _ in range(20):
            mix(self.pool)
        self.refill()
        self.pos = 0

    def source(self, n):
        m = min(n, self.chunk)
        data = self.value.to_bytes(8, "little")[:m]
        self.value = (self.value + 1) % (1 << 64)
        return data

    def refill(self):
        self.out = bytearray(self.pool)
        fresh = bytearray()
        while len(fresh) < SIZE:
            fresh += self.source(SIZE - len(fresh))
        self.pool = bytearray(p ^ (~o & 0xFF) for p, o in zip(fresh, self.out))
        mix(self.pool)
        mix(self.out)

    def draw(self, n):
        result = bytearray()
        while n > 0:
            if self.pos >= SIZE:
                self.refill()
                self.pos = 0
            take = min(n, SIZE - self.pos)
            result += self.out[self.pos:self.pos + take]
            self.pos += take
            n -= take
        return bytes(result)


for line in sys.stdin:
    if line.strip():
        seed, chunk, count = (int(x) for x in line.split())
        print(Generator(seed, chunk).draw(count).hex())
