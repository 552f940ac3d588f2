#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""The files installed beside the program, checked against what they describe.

Usage: data_check.py SOURCE_DIR HOST FIXTURES WORKDIR

- data/vellum.thumbnailer is a key file the desktop reads, with the Exec line
  and MIME type a thumbnail factory needs;
- shared-mime-info names the real DOS-EPS files and the fixture builder's
  files by the MIME type the entry claims, from their bytes alone, so that a
  file manager hands them to vellum whatever their names;
- data/vellum.1 formats without a warning and names every command and option
  that the host's usage lists.
Exits 77 (skipped) when GLib's Python bindings are missing.
"""
import os
import re
import subprocess
import sys

try:
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError) as error:
    print(f"data-check: skipped, no GLib bindings ({error})")
    sys.exit(77)

source, host, fixtures, work = sys.argv[1:5]
failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", file=sys.stderr)


# The thumbnailer entry, read as the desktop reads it.
entry = GLib.KeyFile()
entry.load_from_file(os.path.join(source, "data", "vellum.thumbnailer"), GLib.KeyFileFlags.NONE)
group = "Thumbnailer Entry"
if entry.get_string(group, "TryExec") != "vellum":
    fail("TryExec is not vellum")
exec_line = GLib.shell_parse_argv(entry.get_string(group, "Exec"))[1]
if exec_line[:2] != ["vellum", "thumbnail"]:
    fail(f"Exec does not run vellum thumbnail: {exec_line}")
# The factory refuses an entry without %i or %u, and needs %o for the result.
for field in ("%s", "%i", "%o"):
    if exec_line.count(field) != 1:
        fail(f"Exec has {field} {exec_line.count(field)} times")
if exec_line[2:5] != ["-s", "%s", "%i"] or exec_line[-1] != "%o":
    fail(f"Exec's arguments are not -s %s %i %o: {exec_line}")
mime_types = entry.get_string_list(group, "MimeType")
if mime_types != ["image/x-eps"]:
    fail(f"MimeType is {mime_types}")

# Detection from the bytes alone (no name), as for a file without extension.
os.makedirs(work, exist_ok=True)
catalogue = os.path.join(work, "catalogue")
os.makedirs(catalogue, exist_ok=True)
subprocess.run([fixtures, "catalogue", catalogue], check=True, stdout=subprocess.DEVNULL)
files = [os.path.join(catalogue, name) for name in sorted(os.listdir(catalogue))]
real = os.path.join(source, "..", "shared", "fixtures", "real")
if os.path.isdir(real):
    files += [os.path.join(real, name) for name in sorted(os.listdir(real)) if name.endswith(".eps")]
else:
    print(f"data-check: no real files at {real}; fixtures only")
for path in files:
    with open(path, "rb") as file:
        head = file.read(4096)
    guessed, uncertain = Gio.content_type_guess(None, head)
    if guessed not in mime_types or uncertain:
        fail(f"{os.path.basename(path)} is detected as {guessed} (uncertain: {uncertain})")
    by_name, _ = Gio.content_type_guess(os.path.basename(path), head)
    if by_name not in mime_types:
        fail(f"{os.path.basename(path)} with its name is detected as {by_name}")

# The man page: clean roff, and every command and option of the usage in it.
page = os.path.join(source, "data", "vellum.1")
lint = subprocess.run(["groff", "-man", "-z", "-ww", page], capture_output=True, text=True)
if lint.returncode or lint.stderr:
    fail(f"groff warns about vellum.1: {lint.stderr.strip()}")
usage = subprocess.run([host, "--help"], capture_output=True, text=True, check=True).stdout
with open(page) as file:
    roff = file.read().replace("\\-", "-")
words = set(re.findall(r"^\s*vellum\s+([a-z]+)", usage, re.M))
words |= set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", usage))
if not words:
    fail("no commands found in the host's usage")
for word in sorted(words):
    if not re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", roff):
        fail(f"vellum.1 does not mention {word}, which the usage lists")

print(f"data-check: {'FAILED' if failures else 'all good'} ({len(files)} files detected)")
sys.exit(1 if failures else 0)
