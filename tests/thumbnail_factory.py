#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""GNOME's thumbnail factory asks the installed vellum for thumbnails.

Usage: thumbnail_factory.py VELLUM WORKDIR MODE GOOD_FOLDER... -- BAD_FILE... -- HANDED_FILE...
       -- RENDERED_FILE...

Run by thumbnail_factory_test.sh with HOME and XDG_DATA_DIRS pointing at
throw-away folders where our thumbnailer entry is the first for EPS. For
every EPS file of the good folders, at the normal (128) and large (256)
sizes, the factory's pixbuf must have the size the longest-side rule gives
and the very pixels of `vellum thumbnail` run directly (so whatever the
factory and its sandbox do to the command, they change nothing). Each bad
file must give the factory's failure. The handed files have no preview
vellum shows: in MODE "evince" (evince's entry visible after ours) each must
give evince's own picture, the pixels of evince-thumbnailer run directly, in
the proportions of its bounding box; in MODE "alone" (no other entry for
EPS) and "strict" (a strict copy of our entry in the user's folder) each
must fail. In MODE "installed" (the package's entry beside evince's, the
factory's pick unknown) every good and handed file must get a thumbnail. A call that hangs ends the run.
The rendered files have no preview either, but PostScript vellum renders
confined: they are checked as the good files are (the pixels of `vellum
thumbnail`, so the confinement works inside the factory's own sandbox),
but for MODE "strict", where each must fail.
"""
import faulthandler
import json
import os
import shutil
import subprocess
import sys

# Before the bindings load: GTK's start takes "--" out of the arguments.
separator = sys.argv.index("--")
second = sys.argv.index("--", separator + 1)
third = sys.argv.index("--", second + 1)
vellum, work, mode = sys.argv[1:4]
good_folders = sys.argv[4:separator]
bad_files = sys.argv[separator + 1 : second]
handed_files = sys.argv[second + 1 : third]
rendered_files = sys.argv[third + 1 :]

import gi  # noqa: E402

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib, GnomeDesktop  # noqa: E402

MIME = "image/x-eps"
SECONDS = 60  # far beyond any one thumbnail; only a hang reaches it

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", file=sys.stderr, flush=True)


def page_size(path):
    """The preview's page, or for a rendered one the bounding box's shape, far larger."""
    out = subprocess.run([vellum, "info", "--json", path], capture_output=True, text=True,
                         timeout=SECONDS).stdout
    described = json.loads(out)
    if "pages" not in described or path in rendered_files:
        x0, y0, x1, y1 = described["render"]["boundingBox"]
        return (x1 - x0) * 100, (y1 - y0) * 100
    page = described["pages"][0]
    return page["width"], page["height"]


def pixel_bytes(pixbuf):
    """The pixels without the padding at the end of each row."""
    data = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    row = pixbuf.get_width() * pixbuf.get_n_channels() * pixbuf.get_bits_per_sample() // 8
    return b"".join(data[y * stride : y * stride + row] for y in range(pixbuf.get_height()))


def read_png(path):
    """Read as the factory reads the thumbnailer's output: as PNG, whatever its name."""
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    with open(path, "rb") as file:
        loader.write(file.read())
    loader.close()
    return loader.get_pixbuf()


def bounding_box(path):
    """The width and height of the first %%BoundingBox with numbers."""
    with open(path, "rb") as file:
        for line in file.read().splitlines():
            if line.startswith(b"%%BoundingBox:"):
                try:
                    x0, y0, x1, y1 = (float(v) for v in line.split()[1:5])
                except ValueError:
                    continue
                return x1 - x0, y1 - y0
    return None


def generate(factory, path):
    """The factory's answer, as a file manager asks: a pixbuf or None."""
    faulthandler.dump_traceback_later(SECONDS, exit=True)
    try:
        return factory.generate_thumbnail(Gio.File.new_for_path(path).get_uri(), MIME, None)
    except GLib.Error as error:
        return error
    finally:
        faulthandler.cancel_dump_traceback_later()


if not shutil.which("bwrap"):
    fail("no bwrap: the factory would run the thumbnailer without its sandbox")
good = sorted(os.path.join(folder, name) for folder in good_folders
              for name in os.listdir(folder) if name.endswith(".eps"))
if mode != "strict":
    good += rendered_files
sizes = [(GnomeDesktop.DesktopThumbnailSize.NORMAL, 128),
         (GnomeDesktop.DesktopThumbnailSize.LARGE, 256)]
for size_name, size in sizes:
    factory = GnomeDesktop.DesktopThumbnailFactory.new(size_name)
    if mode == "installed":
        # Both entries in one folder, as the package leaves them: whichever
        # the factory picks, no file with a preview or without one lacks a
        # thumbnail.
        for path in good + handed_files:  # the rendered ones among the good
            pixbuf = generate(factory, path)
            if not isinstance(pixbuf, GdkPixbuf.Pixbuf):
                fail(f"{os.path.basename(path)} at {size}: no thumbnail: {pixbuf}")
            elif not 1 <= max(pixbuf.get_width(), pixbuf.get_height()) <= size:
                fail(f"{os.path.basename(path)} at {size}: {pixbuf.get_width()} x"
                     f" {pixbuf.get_height()}")
        continue
    for path in good:
        name = os.path.basename(path)
        uri = Gio.File.new_for_path(path).get_uri()
        if not factory.can_thumbnail(uri, MIME, int(os.stat(path).st_mtime)):
            fail(f"{name}: the factory finds no thumbnailer for {MIME}")
            continue
        pixbuf = generate(factory, path)
        if not isinstance(pixbuf, GdkPixbuf.Pixbuf):
            fail(f"{name} at {size}: the factory fails: {pixbuf}")
            continue
        width, height = page_size(path)
        longest = min(size, max(width, height))
        got = (pixbuf.get_width(), pixbuf.get_height())
        exact = (width * longest / max(width, height), height * longest / max(width, height))
        if max(got) != longest or any(abs(g - e) > 1 or g < 1 for g, e in zip(got, exact)):
            fail(f"{name} at {size}: {got[0]} x {got[1]} from a page of {width} x {height}")

        reference = os.path.join(work, f"direct-{size}-{name}.png")
        direct = subprocess.run([vellum, "thumbnail", "-s", str(size), path, reference],
                                capture_output=True, text=True, timeout=SECONDS)
        if direct.returncode:
            fail(f"{name} at {size}: vellum thumbnail fails: {direct.stderr.strip()}")
            continue
        expected = read_png(reference)
        shape = lambda p: (p.get_width(), p.get_height(), p.get_n_channels(), p.get_has_alpha())
        if shape(pixbuf) != shape(expected):
            fail(f"{name} at {size}: the factory's {shape(pixbuf)}, directly {shape(expected)}")
        elif pixel_bytes(pixbuf) != pixel_bytes(expected):
            fail(f"{name} at {size}: the factory's pixels differ from vellum thumbnail's")
    for path in bad_files + (handed_files if mode != "evince" else []) + \
            (rendered_files if mode == "strict" else []):
        answer = generate(factory, path)
        if isinstance(answer, GdkPixbuf.Pixbuf):
            fail(f"{os.path.basename(path)} at {size}: the factory made a thumbnail of it")
    for path in handed_files if mode == "evince" else []:
        name = os.path.basename(path)
        pixbuf = generate(factory, path)
        if not isinstance(pixbuf, GdkPixbuf.Pixbuf):
            fail(f"{name} at {size}: not handed to evince: {pixbuf}")
            continue
        got = (pixbuf.get_width(), pixbuf.get_height())
        box = bounding_box(path)
        if box and (max(got) != size or
                    abs(got[0] * box[1] - got[1] * box[0]) > max(box) * 1.5):
            fail(f"{name} at {size}: {got[0]} x {got[1]} for a bounding box of {box}")
        reference = os.path.join(work, f"evince-{size}-{name}.png")
        direct = subprocess.run(["evince-thumbnailer", "-s", str(size),
                                 Gio.File.new_for_path(path).get_uri(), reference],
                                capture_output=True, text=True, timeout=SECONDS)
        if direct.returncode:
            fail(f"{name} at {size}: evince-thumbnailer fails: {direct.stderr.strip()}")
            continue
        expected = read_png(reference)
        if (expected.get_width(), expected.get_height()) != got or \
                pixel_bytes(pixbuf) != pixel_bytes(expected):
            fail(f"{name} at {size}: the factory's picture is not evince's")
handed = {"evince": "drawn by evince", "installed": "drawn"}.get(mode, "that must fail")
bad = "" if mode == "installed" else f", {len(bad_files)} that must fail"
rendered = "that must fail" if mode == "strict" else "rendered"
print(f"factory, {mode}: {'FAILED' if failures else 'all good'} ({len(good)} files at 128 and"
      f" 256{bad}, {len(handed_files)} without preview {handed}, {len(rendered_files)} without"
      f" preview {rendered})")
sys.exit(1 if failures else 0)
