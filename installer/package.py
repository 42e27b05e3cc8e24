#!/usr/bin/env python3
"""Packs built program folders into what a school downloads.

    package.py setup   --app build/windows/app --out dist [--version V] [--bank FILE] [--fast]
    package.py zip     --app build/windows/app --out dist
    package.py tarball --app build/linux/app   --out dist

A program folder that has been run in place holds the run's own files (logs, session, progress,
shortcut backups); only what the build put there is packed: everything at the top except
those, and of data/ only the bundled bank. The version is the one CMakeLists.txt declares.
Prints the path of what it made.
"""
from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
NSI = ROOT / "installer" / "tavrin.nsi"
# What a run of the program (or an install) leaves in its folder; never shipped.
RUN_LEFTOVERS = {"logs", "icon-link-backups", "unins000.exe", "cloud-default.json"}
BANK = "bank.json"


def version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text("utf-8")
    m = re.search(r"project\(\s*tavrin\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if not m:
        sys.exit("package: no 'project(tavrin VERSION x.y.z' in CMakeLists.txt")
    return m.group(1)


def shipped(app: Path) -> list[Path]:
    """The folder's files to ship, relative to it, in a fixed order."""
    if not (app / "data" / BANK).is_file():
        sys.exit(f"package: {app}/data/{BANK} is missing (build the program folder first)")
    out = [Path("data") / BANK]
    for top in sorted(app.iterdir()):
        if top.name in RUN_LEFTOVERS or top.name == "data":
            continue
        if top.is_dir() and not top.is_symlink():
            out += sorted(p.relative_to(app) for p in top.rglob("*") if p.is_file() or p.is_symlink())
        else:
            out.append(top.relative_to(app))
    return out


def stage(app: Path, dest: Path, bank: Path | None = None) -> Path:
    """A clean copy of the folder's shipped files at dest."""
    if dest.exists():
        shutil.rmtree(dest)
    for rel in shipped(app):
        target = dest / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(app / rel, target, follow_symlinks=False)
    if bank:
        shutil.copyfile(bank, dest / "data" / BANK)
    return dest


def nsis_quote(text: str) -> str:
    if any(c in text for c in '"`\r\n'):
        sys.exit(f"package: cannot ship a file named {text!r}")
    return '"' + text.replace("$", "$$") + '"'


def installed(name: str) -> str:
    """The quoted path of a top-level entry of the installed folder."""
    return '"$INSTDIR\\' + nsis_quote(name)[1:]


def file_lists(stage_dir: Path) -> str:
    """Install and removal lists of the folder's top level (data/ is the script's own affair)."""
    files, dirs = [], []
    for top in sorted(stage_dir.iterdir()):
        if top.name == "data":
            continue
        (dirs if top.is_dir() else files).append(top.name)
    lines = ["!macro TAVRIN_INSTALL_FILES"]
    lines += [f"  File {nsis_quote(str(stage_dir / f))}" for f in files]
    lines += [f"  File /r {nsis_quote(str(stage_dir / d))}" for d in dirs]
    lines += ["!macroend", "!macro TAVRIN_REMOVE_FILES"]
    lines += [f"  Delete {installed(f)}" for f in files]
    lines += ["!macroend", "!macro TAVRIN_REMOVE_DIRS"]
    lines += [f"  RMDir /r {installed(d)}" for d in dirs]
    lines += ["!macroend", ""]
    return "\n".join(lines)


def make_setup(app: Path, out: Path, ver: str, bank: Path | None, fast: bool) -> Path:
    out.mkdir(parents=True, exist_ok=True)
    target = out / f"Tavrin-{ver}-setup.exe"
    with tempfile.TemporaryDirectory(prefix="tavrin-setup-") as tmp:
        staged = stage(app, Path(tmp) / "Tavrin", bank)
        lists = Path(tmp) / "files.nsh"
        lists.write_text(file_lists(staged), "utf-8")
        cmd = ["makensis", "-V2", "-INPUTCHARSET", "UTF8",
               f"-DVERSION={ver}", f"-DSTAGE={staged}", f"-DFILES={lists}", f"-DOUTFILE={target}"]
        if fast:  # test builds: quicker to pack, the same installer otherwise
            cmd.append("-XSetCompressor /FINAL zlib")
        cmd.append(str(NSI))
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        r = subprocess.run(cmd, capture_output=True, text=True, env=env)
        if r.returncode != 0:
            sys.exit(f"package: makensis failed\n{r.stdout}\n{r.stderr}")
    return target


def _zip_info(name: str, path: Path) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo.from_file(path, name)
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def make_zip(app: Path, out: Path, ver: str) -> Path:
    out.mkdir(parents=True, exist_ok=True)
    target = out / f"Tavrin-{ver}-windows-x64.zip"
    partial = target.with_suffix(".zip.part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for rel in shipped(app):
            name = "Tavrin/" + rel.as_posix()
            with open(app / rel, "rb") as f:
                z.writestr(_zip_info(name, app / rel), f.read())
    partial.replace(target)
    return target


def make_tarball(app: Path, out: Path, ver: str) -> Path:
    out.mkdir(parents=True, exist_ok=True)
    top = f"tavrin-{ver}"
    target = out / f"{top}-linux-x86_64.tar.gz"
    partial = target.with_name(target.name + ".part")

    def clean(info: tarfile.TarInfo) -> tarfile.TarInfo:
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        return info
    with tarfile.open(partial, "w:gz", format=tarfile.PAX_FORMAT) as t:
        for rel in shipped(app):
            t.add(app / rel, f"{top}/{rel.as_posix()}", recursive=False, filter=clean)
    partial.replace(target)
    return target


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("kind", choices=["setup", "zip", "tarball"])
    p.add_argument("--app", type=Path, required=True)
    p.add_argument("--out", type=Path, required=True)
    p.add_argument("--version", default=None)
    p.add_argument("--bank", type=Path, default=None, help="setup: ship this bank instead")
    p.add_argument("--fast", action="store_true", help="setup: quick compression (tests)")
    a = p.parse_args()
    ver = a.version or version()
    if not re.fullmatch(r"\d+\.\d+\.\d+", ver):
        sys.exit(f"package: version {ver!r} is not x.y.z")
    started = time.monotonic()
    if a.kind == "setup":
        made = make_setup(a.app.resolve(), a.out.resolve(), ver, a.bank, a.fast)
    elif a.kind == "zip":
        made = make_zip(a.app.resolve(), a.out.resolve(), ver)
    else:
        made = make_tarball(a.app.resolve(), a.out.resolve(), ver)
    print(f"{made}\t{made.stat().st_size}\t{time.monotonic() - started:.1f}")


if __name__ == "__main__":
    main()
