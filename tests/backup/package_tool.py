#!/usr/bin/env python3
"""Reads and writes backup packages with nothing of the program's own: Python's zipfile and the
cryptography package's AES-GCM.

  package_tool.py read PACKAGE PASSPHRASE
      prints one JSON object: the package's layout and, for every entry in order, its name, flag
      bits, method, DOS date and time, extra field and comment lengths, and the SHA-256 of its
      bytes. Exit status 1 when the tag does not match.
  package_tool.py seal OUT PASSPHRASE [NAME=FILE | NAME@link=TARGET | --raw=FILE] ...
      writes a package of entries made by zipfile (NAME=FILE), an entry marked as a symbolic link,
      or seals the bytes of FILE as they are (--raw, for archives that are no ZIP at all).
"""
import hashlib
import io
import json
import os
import struct
import sys
import zipfile

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"ZVRBAK01"


def key_of(passphrase):
    return hashlib.sha256(passphrase.encode("utf-8")).digest()


def local_headers(archive):
    """Flag, DOS time and date and extra length of each local header, walked from the start."""
    out = []
    pos = 0
    while archive[pos:pos + 4] == b"PK\x03\x04":
        (_, _, flag, method, time, date, _, csize, _, name_len, extra_len) = struct.unpack(
            "<IHHHHHIIIHH", archive[pos:pos + 30])
        out.append({"flag": flag, "method": method, "time": time, "date": date, "extra": extra_len})
        pos += 30 + name_len + extra_len + csize
    return out


def read(package, passphrase):
    data = open(package, "rb").read()
    nonce = data[8:20]
    try:
        archive = AESGCM(key_of(passphrase)).decrypt(nonce, data[20:], None)
    except Exception:
        print(json.dumps({"error": "tag"}))
        return 1
    zf = zipfile.ZipFile(io.BytesIO(archive))
    locals_ = local_headers(archive)
    entries = []
    for i, info in enumerate(zf.infolist()):
        entries.append({
            "name": info.filename,
            "flag": info.flag_bits,
            "method": info.compress_type,
            "dateTime": list(info.date_time),
            "extra": len(info.extra),
            "comment": len(info.comment),
            "sha256": hashlib.sha256(zf.read(info)).hexdigest(),
            "local": locals_[i] if i < len(locals_) else None,
        })
    print(json.dumps({
        "magic": data[:8].decode("latin-1"),
        "nonce": nonce.hex(),
        "packageSize": len(data),
        "archiveSize": len(archive),
        "testzip": zf.testzip(),
        "entries": entries,
    }, ensure_ascii=False))
    return 0


def seal(out, passphrase, entries):
    raw = None
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for entry in entries:
            if entry.startswith("--raw="):
                raw = open(entry[6:], "rb").read()
            elif "@link=" in entry:
                name, target = entry.split("@link=", 1)
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (0o120777 << 16)
                zf.writestr(info, target)
            else:
                name, path = entry.split("=", 1)
                zf.writestr(zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10)), open(path, "rb").read())
    archive = raw if raw is not None else buf.getvalue()
    nonce = os.urandom(12)
    with open(out, "wb") as f:
        f.write(MAGIC + nonce + AESGCM(key_of(passphrase)).encrypt(nonce, archive, None))
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "read":
        return read(argv[2], argv[3])
    if len(argv) >= 4 and argv[1] == "seal":
        return seal(argv[2], argv[3], argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
