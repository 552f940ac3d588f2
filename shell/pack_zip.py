#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Packs files into a zip that depends on their contents alone: one date for
# every entry, no access or change times, the names in the order given.
#   pack_zip.py OUT.zip FOLDER NAME...   (names relative to FOLDER)
import os
import sys
import zipfile

out, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as archive:
    for name in names:
        entry = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0  # as Windows' own zip folders write them
        with open(folder + "/" + name, "rb") as source:
            archive.writestr(entry, source.read())
os.replace(out + ".part", out)
