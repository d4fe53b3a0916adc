#!/usr/bin/env python3
"""Writes a synthetic launcher payload for demos and benchmarks.

make_payload.py DIR --files N --megabytes M [--text-only] [--seed S]

About N files in nested folders, M megabytes in total (roughly), of mixed
sizes (many small files, some medium, a few large) and mixed content: text
and structured data that compress well, and random bytes that do not (in
every third file; none with --text-only, which packs about fivefold at 7-Zip's
fastest level). The same arguments always give the same bytes.
"""
import argparse
import os
import random


def text_block(rng, size):
    words = ["launcher", "asset", "texture", "level", "config", "shader", "sound",
             "zezori", "vizo", "amber", "vale", "{", "}", "=", "0.5", "1024", "\n"]
    out = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--text-only", action="store_true")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    budget = args.megabytes * 1024 * 1024
    # Relative weights of the size classes: (share of files, share of bytes).
    classes = [(0.80, 0.10, 64, 16 * 1024),          # small
               (0.18, 0.40, 16 * 1024, 1024 * 1024),  # medium
               (0.02, 0.50, 1024 * 1024, 64 * 1024 * 1024)]  # large
    sizes = []
    for file_share, byte_share, low, high in classes:
        count = max(1, int(args.files * file_share))
        target = budget * byte_share
        raw = [rng.uniform(low, high) for _ in range(count)]
        scale = target / sum(raw)
        sizes += [max(0, int(r * scale)) for r in raw]
    rng.shuffle(sizes)
    # A few empty files and folders, as real distributions have.
    sizes[:5] = [0] * 5

    random_pool = rng.randbytes(8 * 1024 * 1024) if hasattr(rng, "randbytes") else os.urandom(8 << 20)
    for index, size in enumerate(sizes):
        folder = os.path.join(args.dir, "data%02d" % (index % 23), "sub%d" % (index % 7))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "file%05d.%s" % (index, ["txt", "bin", "dat", "pak"][index % 4]))
        with open(path, "wb") as out:
            left = size
            incompressible = not args.text_only and index % 3 == 0
            while left > 0:
                chunk = min(left, 1 << 20)
                if incompressible:
                    start = rng.randrange(0, len(random_pool) - chunk + 1)
                    out.write(random_pool[start:start + chunk])
                else:
                    out.write(text_block(rng, chunk))
                left -= chunk
    for name in ("empty_a", "empty_b/inner"):
        os.makedirs(os.path.join(args.dir, name), exist_ok=True)


if __name__ == "__main__":
    main()
