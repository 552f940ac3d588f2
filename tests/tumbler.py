#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""XFCE's thumbnail service, tumbler, asks the installed vellum for thumbnails.

Usage: tumbler.py VELLUM WORKDIR MODE GOOD_FILE... -- NO_PREVIEW_FILE...

Run by tumbler_test.sh inside a private D-Bus session whose HOME,
XDG_CACHE_HOME and XDG_DATA_DIRS it has set. Every file is queued at the
normal (128) and large (256) flavours through
org.freedesktop.thumbnails.Thumbnailer1.Queue, as a file manager does. Each
good file must be Ready, and its cached PNG
($XDG_CACHE_HOME/thumbnails/FLAVOUR/MD5(URI).png, whose Thumb::URI names it)
must hold the very pixels of `vellum thumbnail` run directly (a file whose
page vellum renders is a good file). MODE says what the files without a
preview vellum can show or render must give: "error" where no other thumbnailer
for the type is visible, "ready" where one is (the desktop's own, e.g.
evince's, draws them).
"""
import hashlib
import os
import subprocess
import sys
import time

separator = sys.argv.index("--")
vellum, work, mode = sys.argv[1:4]
good = sys.argv[4:separator]
no_preview = sys.argv[separator + 1 :]

import dbus  # noqa: E402
import gi  # noqa: E402
from dbus.mainloop.glib import DBusGMainLoop  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

NAME = "org.freedesktop.thumbnails.Thumbnailer1"
PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
MIME = "image/x-eps"
SECONDS = 300  # far beyond the whole queue; only a hang reaches it

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", file=sys.stderr, flush=True)


def service():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    deadline = time.monotonic() + 30
    while not bus.name_has_owner(NAME):
        if time.monotonic() > deadline:
            sys.exit("FAIL: tumblerd never took its name on the bus")
        time.sleep(0.05)
    return dbus.Interface(bus.get_object(NAME, PATH), NAME)


def queue(thumbnailer, uris, flavour):
    """The answer for each URI: ("ready", None) or ("error", message)."""
    answers = {}
    loop = GLib.MainLoop()
    handles = []

    def ready(handle, ready_uris):
        if handle in handles:
            for uri in ready_uris:
                answers[str(uri)] = ("ready", None)

    def error(handle, failed_uris, code, message):
        if handle in handles:
            for uri in failed_uris:
                answers[str(uri)] = ("error", f"{code} {message}")

    def finished(handle):
        if handle in handles:
            loop.quit()

    signals = [thumbnailer.connect_to_signal("Ready", ready),
               thumbnailer.connect_to_signal("Error", error),
               thumbnailer.connect_to_signal("Finished", finished)]
    handles.append(thumbnailer.Queue(uris, [MIME] * len(uris), flavour, "default", 0))
    timer = GLib.timeout_add_seconds(SECONDS, loop.quit)
    loop.run()
    GLib.source_remove(timer)
    for signal in signals:
        signal.remove()
    return answers


def pixels(pixbuf):
    """8-bit RGB rows without padding, whatever the PNG's layout; an alpha
    channel must be opaque (None otherwise)."""
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    rows = []
    for y in range(pixbuf.get_height()):
        row = data[y * stride : y * stride + pixbuf.get_width() * channels]
        if channels == 4:
            if any(a != 255 for a in row[3::4]):
                return None
            row = bytes(b for i, b in enumerate(row) if i % 4 != 3)
        elif channels == 1:
            row = bytes(b for b in row for _ in range(3))
        rows.append(bytes(row))
    return b"".join(rows)


thumbnailer = service()
cache = os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails")
uri_of = {path: Gio.File.new_for_path(path).get_uri() for path in good + no_preview}
for flavour, size in (("normal", 128), ("large", 256)):
    answers = queue(thumbnailer, [uri_of[p] for p in good + no_preview], flavour)
    for path in good:
        name = os.path.basename(path)
        uri = uri_of[path]
        state, message = answers.get(uri, ("silent", None))
        if state != "ready":
            fail(f"{name} at {flavour}: {state} {message or ''}".strip())
            continue
        cached = os.path.join(cache, flavour, hashlib.md5(uri.encode()).hexdigest() + ".png")
        if not os.path.exists(cached):
            fail(f"{name} at {flavour}: Ready, but no {cached}")
            continue
        picture = GdkPixbuf.Pixbuf.new_from_file(cached)
        if picture.get_option("tEXt::Thumb::URI") != uri:
            fail(f"{name} at {flavour}: Thumb::URI is {picture.get_option('tEXt::Thumb::URI')}")
        reference = os.path.join(work, f"direct-{size}-{name}.png")
        direct = subprocess.run([vellum, "thumbnail", "-s", str(size), path, reference],
                                capture_output=True, text=True, timeout=60)
        if direct.returncode:
            fail(f"{name} at {flavour}: vellum thumbnail fails: {direct.stderr.strip()}")
            continue
        expected = GdkPixbuf.Pixbuf.new_from_file(reference)
        got_size = (picture.get_width(), picture.get_height())
        want_size = (expected.get_width(), expected.get_height())
        if got_size != want_size:
            fail(f"{name} at {flavour}: tumbler's {got_size}, directly {want_size}")
        elif pixels(picture) != pixels(expected):
            fail(f"{name} at {flavour}: tumbler's pixels differ from vellum thumbnail's")
    for path in no_preview:
        name = os.path.basename(path)
        state, message = answers.get(uri_of[path], ("silent", None))
        if state != mode:
            fail(f"{name} (no preview) at {flavour}: {state} {message or ''}, not {mode}")
print(f"tumbler: {'FAILED' if failures else 'all good'} ({len(good)} files shown or rendered at"
      f" normal and large, {len(no_preview)} without, expected {mode})")
sys.exit(1 if failures else 0)
