#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Zips a folder the same way every time: members sorted by name, each with
the time SOURCE_DATE_EPOCH names (UTC), the same permissions, and no
extra fields. With TOP, every member lies in a folder of that name, so
that unpacking in a full folder makes one new folder only.

Usage: make_zip.py FOLDER OUT.zip [TOP]
"""
import os
import sys
import time
import zipfile


def main():
    folder, out = sys.argv[1], sys.argv[2]
    top = sys.argv[3] + "/" if len(sys.argv) > 3 else ""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # A zip's times start in 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = []
    for root, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    names.sort()
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo(top + name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
