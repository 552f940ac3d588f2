#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian package from the tree CPack staged, with Debian's own
tools: dpkg-shlibdeps for the dependencies, dpkg-deb for the archive. No
maintainer scripts: the plug-in's libraries are private to the package, so
there is nothing for ldconfig to do. The same tree and SOURCE_DATE_EPOCH
give the same bytes.

Usage: build_deb.py STAGED OUT.deb VERSION MAINTAINER SOURCE_DIR [PACKAGE]
PACKAGE is vellum (the default) or vellum-kde, KDE's thumbnail plug-in,
which depends on vellum of the same version.
"""
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PACKAGE = "vellum"
# What each package adds: its description, what it depends on beyond
# what its binaries link, and what they contain of other projects.
EXTRAS = {
    "vellum": ("description.txt", [],
               "libpng, libjpeg, libjbig, libdeflate, zlib, libseccomp and\n the C runtime",
               "libtiff 4.5, built from Debian's source package with the\n codecs previews use, and GCC's C++ runtime, under the GCC Runtime\n Library Exception",
               "copyright-libtiff.txt"),
    "vellum-kde": ("description-kde.txt", ["vellum (= {version})"],
                   "Qt and KDE Frameworks' KIO, KConfig and KCoreAddons, the C\n and C++ runtimes",
                   "no code of any other project: nothing is linked statically", None),
}


def template(path, **values):
    """The file without its comment lines, @NAME@ replaced."""
    with open(path, encoding="utf-8") as source:
        text = "".join(line for line in source if not line.startswith("#"))
    return re.sub(r"@(\w+)@", lambda m: values[m.group(1)], text)


def licence_text(source_dir):
    """LICENSE from its grant onwards, as a DEP-5 licence paragraph's body."""
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as source:
        text = source.read()
    text = text[text.index("Permission is hereby granted"):].rstrip("\n")
    return "\n".join(" " + line if line else " ." for line in text.split("\n"))


def changelog(source_dir, version, maintainer, epoch):
    """The first section of NEWS.md as a Debian changelog entry."""
    with open(os.path.join(source_dir, "NEWS.md"), encoding="utf-8") as source:
        lines = source.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("## "))
    if not lines[start].startswith("## " + version + " "):
        sys.exit(f"build_deb: NEWS.md begins with {lines[start]!r}, not version {version}")
    items, current = [], None
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("- "):
            current = [line[2:].strip()]
            items.append(current)
        elif line.strip() and current is not None and line.startswith(" "):
            current.append(line.strip())
        elif line.strip():
            current = [line.strip()]
            items.append(current)
        else:
            current = None
    entry = [f"{PACKAGE} ({version}) unstable; urgency=medium", ""]
    for item in items:
        words = re.sub(r"[`*\\]", "", " ".join(item)).split()
        line = "  *"
        for word in words:
            if len(line) + 1 + len(word) > 78:
                entry.append(line)
                line = "   "
            line += " " + word
        entry.append(line)
    # RFC 5322 in English whatever the locale, in UTC.
    when = time.gmtime(epoch)
    day = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[when.tm_wday]
    month = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
             "Dec")[when.tm_mon - 1]
    date = f"{day}, {when.tm_mday:02d} {month} {when.tm_year} " + time.strftime(
        "%H:%M:%S +0000", when)
    entry += ["", f" -- {maintainer}  {date}", ""]
    return "\n".join(entry)


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    os.chmod(path, mode)


def compress_documentation(doc):
    """As policy wants: every file of the documentation over 4 KB gzipped
    (as gzip -9n does, without name or time), pictures aside."""
    for folder, dirs, names in os.walk(doc):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith((".gz", ".png")) or os.path.getsize(path) <= 4096:
                continue
            with open(path, "rb") as source:
                data = source.read()
            write(path + ".gz", gzip.compress(data, compresslevel=9, mtime=0))
            os.remove(path)


def main():
    global PACKAGE
    staged, out, version, maintainer, source_dir = sys.argv[1:6]
    if len(sys.argv) > 6:
        PACKAGE = sys.argv[6]
    description_file, more_depends, linked, contained, stanza = EXTRAS[PACKAGE]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="vellum-deb.")
    try:
        root = os.path.join(work, "root")
        shutil.copytree(staged, root, symlinks=True)
        doc = os.path.join(root, "usr/share/doc", PACKAGE)
        compress_documentation(doc)
        copyright_text = template(os.path.join(here, "copyright.in"),
                                  VELLUM_MAINTAINER=maintainer, VELLUM_LINKED=linked,
                                  VELLUM_CONTAINED=contained,
                                  VELLUM_LICENCE_TEXT=licence_text(source_dir))
        if stanza:
            copyright_text += "\n" + template(os.path.join(here, stanza)).lstrip("\n")
        write(os.path.join(doc, "copyright"), copyright_text.encode())
        overrides = os.path.join(here, "lintian-overrides")
        if PACKAGE == "vellum":
            write(os.path.join(root, "usr/share/lintian/overrides", PACKAGE),
                  template(overrides).encode())
        write(os.path.join(doc, "changelog.gz"),
              gzip.compress(changelog(source_dir, version, maintainer, epoch).encode(),
                            compresslevel=9, mtime=0))

        # Modes as policy wants them, whatever the umask: programs 0755,
        # everything else (shared libraries too) 0644.
        files, elves = [], []
        for folder, dirs, names in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names:
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root)
                program = relative.startswith("usr/bin/")
                os.chmod(path, 0o755 if program else 0o644)
                files.append(relative)
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        elves.append(relative)
        files.sort()

        # dpkg-shlibdeps wants a source package's control file, and a
        # DEBIAN folder to resolve $ORIGIN; the private libraries are ours.
        os.makedirs(os.path.join(root, "debian"))
        write(os.path.join(root, "debian/control"), b"")
        os.makedirs(os.path.join(root, "DEBIAN"))
        shlibdeps = subprocess.run(
            ["dpkg-shlibdeps", "-O", "--ignore-missing-info", f"-l{root}/usr/lib/{PACKAGE}"]
            + ["-e" + e for e in elves],
            cwd=root, check=True, capture_output=True, text=True)
        shutil.rmtree(os.path.join(root, "debian"))
        depends = re.sub(r"^.*Depends=", "", shlibdeps.stdout.strip().splitlines()[-1])
        depends = ", ".join([depends] + [d.format(version=version) for d in more_depends])

        size = sum((os.path.getsize(os.path.join(root, f)) + 1023) // 1024 for f in files)
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                              capture_output=True, text=True).stdout.strip()
        description = template(os.path.join(here, description_file)).rstrip("\n")
        control = (f"Package: {PACKAGE}\nVersion: {version}\nArchitecture: {arch}\n"
                   f"Maintainer: {maintainer}\nInstalled-Size: {size}\nDepends: {depends}\n"
                   # Ghostscript renders, confined, the pages of files with
                   # no preview; run as a program, never linked.
                   f"Recommends: ghostscript\n"
                   f"Section: graphics\nPriority: optional\nDescription: {description}\n")
        write(os.path.join(root, "DEBIAN/control"), control.encode())
        md5sums = "".join(
            f"{hashlib.md5(open(os.path.join(root, f), 'rb').read()).hexdigest()}  {f}\n"
            for f in files)
        write(os.path.join(root, "DEBIAN/md5sums"), md5sums.encode())

        for folder, dirs, names in os.walk(root):
            for name in dirs + names:
                os.utime(os.path.join(folder, name), (epoch, epoch), follow_symlinks=False)
        os.utime(root, (epoch, epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, out],
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
