"""What a school downloads. The Windows installer under Wine, in a prefix of the suite's own
whose user folders (desktop, Start menu, application data, local application data) point into
the test's temporary folder:
a silent install, an upgrade over a copy holding progress, a teacher's exercise and a running
instance, an uninstall, and an install and uninstall in a folder with Chinese characters and
spaces. The installers are made once per run from the built program folder by
installer/package.py (an "older" one with one exercise less, and the current one). Shortcuts
are read back with build/windows/tools/lnktool.exe. The archives are checked on the Linux lane."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

import pytest

import tavrin as tv

sys.path.insert(0, str(tv.ROOT / "installer"))
import package  # noqa: E402

BUILD = Path(os.environ.get("TAVRIN_BUILD", tv.ROOT / "build" / ("windows" if tv.WINDOWS else "linux")))
LNKTOOL = BUILD / "tools" / "lnktool.exe"
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin"
SHELL_FOLDERS = [r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders",
                 r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"]
TIMEOUT = 600  # an installer run under Wine on two loaded cores
VERSION = package.version()
OLD_VERSION = "0.9.0"
TIMES: dict[str, float] = {}
# What the run measured (sizes, times), one line each. pytest keeps a passing test's output to
# itself, so they go to a file in the build folder, which scripts/test.sh shows at its end.
FIGURES = BUILD / "release-figures.txt"
FIGURE_LINES: list[str] = []

# Start-menu shortcuts: file name -> (target in the program folder, arguments, display text)
MENU = {
    "Tavrin.lnk": ("Tavrin.exe", "", "Tavrin"),
    "Tavrin · 浏览器模式.lnk": ("Tavrin.exe", "--browser", "Tavrin · 浏览器模式"),
    "停止Tavrin.lnk": ("Tavrin.exe", "--stop", "停止Tavrin"),
    "卸载Tavrin.lnk": ("unins000.exe", "", "卸载Tavrin"),
    "Tavrin · 使用说明.lnk": ("使用说明.md", "", "Tavrin · 使用说明"),
    "Tavrin · 安装与更新说明.lnk": ("安装与更新说明.md", "", "Tavrin · 安装与更新说明"),
    "Tavrin · 账号与同步.lnk": ("云端账号使用说明.md", "", "Tavrin · 账号与同步"),
}


def figure(line: str) -> None:
    FIGURE_LINES.append(line)


def mib(path: Path) -> str:
    return f"{path.stat().st_size / 2**20:.1f} MiB"


@pytest.fixture(scope="module", autouse=True)
def figures_file():
    FIGURES.unlink(missing_ok=True)  # never last run's figures
    yield
    if TIMES:
        figure("under Wine: " + ", ".join(f"{k} {v:.1f} s" for k, v in TIMES.items()))
    if FIGURE_LINES:
        head = f"release suite, {tv.LANE} lane ({time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}):"
        text = "\n  ".join([head, *FIGURE_LINES]) + "\n"
        FIGURES.write_text(text, "utf-8")
        sys.stderr.write("\n" + text)


def win(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


# ---- the Windows side ------------------------------------------------------------------

windows_only = pytest.mark.skipif(not tv.WINDOWS, reason="the installer is the Windows side")


class Machine:
    """One user's Windows under Wine: a prefix of its own and that user's folders."""

    def __init__(self, root: Path):
        shared = Path(os.environ.get("TAVRIN_WINEPREFIX", Path.home() / ".wine-tavrin"))
        self.root = root
        self.prefix = root / "prefix"
        self.prefix.mkdir(parents=True)
        for name in ("system.reg", "user.reg", "userdef.reg"):
            shutil.copy(shared / name, self.prefix / name)
        # drive C is shared (read-only use): everything written goes to the folders below
        (self.prefix / "drive_c").symlink_to(shared / "drive_c")
        shutil.copytree(shared / "dosdevices", self.prefix / "dosdevices", symlinks=True)
        self.desktop = root / "Desktop"
        self.programs = root / "Programs"
        self.appdata = root / "AppData" / "Roaming"
        self.local = root / "AppData" / "Local"
        self.temp = root / "Temp"
        for d in (self.desktop, self.programs, self.appdata, self.local, self.temp):
            d.mkdir(parents=True)
        self.default_dir = self.local / "Programs" / "Tavrin"
        values = {key: [(name, folder) for name, folder in (
            ("Desktop", self.desktop), ("Programs", self.programs), ("AppData", self.appdata),
            ("Local AppData", self.local))] for key in SHELL_FOLDERS}
        values[r"HKCU\Environment"] = [("TEMP", self.temp), ("TMP", self.temp)]
        text = "Windows Registry Editor Version 5.00\r\n"
        for key, pairs in values.items():
            text += f"\r\n[{key.replace('HKCU', 'HKEY_CURRENT_USER')}]\r\n"
            text += "".join(f'"{name}"="{win(folder).replace(chr(92), chr(92) * 2)}"\r\n' for name, folder in pairs)
        reg = root / "folders.reg"
        reg.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        assert self.wine("reg", "import", win(reg)).returncode == 0  # one Wine start, not ten
        self.settle()

    def env(self) -> dict:
        # no menu entries or desktop files of Wine's own for the shortcuts the installer makes
        return dict(tv.program_env(), WINEPREFIX=str(self.prefix),
                    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def wine(self, *args, timeout=TIMEOUT) -> subprocess.CompletedProcess:
        return subprocess.run([str(tv.ROOT / "scripts" / "wine-run.sh"), *args], capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL, env=self.env())

    def settle(self):
        """Waits until every process of this prefix has ended (the registry is then on disk)."""
        subprocess.run(["wineserver", "-w"], env=self.env(), timeout=TIMEOUT)

    def run_timed(self, what: str, *args) -> int:
        started = time.monotonic()
        r = self.wine(*args)
        self.settle()  # an uninstaller goes on in a copy of itself
        TIMES[what] = time.monotonic() - started
        return r.returncode

    def registry(self) -> dict | None:
        r = self.wine("reg", "query", UNINST_KEY)
        if r.returncode != 0:
            return None
        values = {}
        # reg.exe writes to a pipe in the console's code page (936 under wine-run.sh)
        for line in r.stdout.decode("gbk", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def read_links(self, paths: list[Path]) -> list[dict | None]:
        script = self.root / "lnktool.txt"
        script.write_text("".join(f"read\t{win(p)}\n" for p in paths), "utf-8")
        r = self.wine(str(LNKTOOL), win(script))
        out = []
        for line in r.stdout.decode("utf-8").splitlines():
            fields = line.split("\t")
            if fields[0] != "ok":
                out.append(None)
                continue
            target, args, description, icon, index, _app_id = fields[1:]
            out.append(dict(target=target, args=args, description=description, icon=icon, index=int(index)))
        assert len(out) == len(paths), r
        return out

    def start(self, folder: Path, *args) -> tv.Tavrin:
        env = self.env()
        return tv.Tavrin.start(folder, *args, env={k: env[k] for k in ("WINEPREFIX", "WINEDLLOVERRIDES")})


def listing(folder: Path) -> set[str]:
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}


# The older installer is made from the built folder without its toolchain/ (some 240 MB of GCC
# one more install under Wine would unpack); the current one ships the folder whole.
_SOURCE: list[Path] = []


def source() -> Path:
    if not _SOURCE:
        import tempfile
        _SOURCE.append(tv.copy_app(Path(tempfile.mkdtemp(prefix="tavrin-release-")) / "app"))
    return _SOURCE[0]


def shipped() -> set[str]:
    """What every install holds: the toolchain comes with the current installer only."""
    return {p.as_posix() for p in package.shipped(source())}


def question(qid: str) -> dict:
    return {"id": qid, "topic": 1, "stars": 1, "compare": "tokens", "title": "老师的题 " + qid,
            "scenario": "情境", "task": "读入两个整数，输出它们的和。", "input": "两个整数", "output": "和",
            "constraints": "范围", "starter": "int main(void){return 0;}\n",
            "reference": "#include <stdio.h>\nint main(void){int a,b;scanf(\"%d%d\",&a,&b);printf(\"%d\\n\",a+b);return 0;}\n",
            "samples": [{"input": "1 2\n", "output": "3\n"}],
            "tests": [{"input": f"{a} 2\n", "output": f"{a + 2}\n"} for a in (1, 40, -7)]}


@pytest.fixture(scope="module")
def installers(tmp_path_factory):
    """(older installer, current installer, the bundled bank, the exercise only the current one has)."""
    out = tmp_path_factory.mktemp("installers")
    bank = json.loads((tv.APP / "data" / "bank.json").read_text("utf-8"))
    newest = bank["questions"][-1]["id"]
    older = dict(bank, questions=bank["questions"][:-1])
    older_bank = out / "older-bank.json"
    older_bank.write_text(json.dumps(older, ensure_ascii=False), "utf-8")
    made = []
    for ver, app, extra in ((OLD_VERSION, source(), ["--bank", str(older_bank)]), (VERSION, tv.APP, [])):
        started = time.monotonic()
        r = subprocess.run([sys.executable, str(tv.ROOT / "installer" / "package.py"), "setup", "--fast",
                            "--app", str(app), "--out", str(out), "--version", ver, *extra],
                           capture_output=True, text=True, timeout=TIMEOUT)
        assert r.returncode == 0, r.stdout + r.stderr
        made.append(out / f"Tavrin-{ver}-setup.exe")
        what = "" if (app / "toolchain").is_dir() else ", no toolchain"
        figure(f"{made[-1].name}: {mib(made[-1])} (--fast, zlib{what}), "
               f"makensis {time.monotonic() - started:.1f} s")
    yield made[0], made[1], bank, newest
    shutil.rmtree(source().parent, ignore_errors=True)
    _SOURCE.clear()


@pytest.fixture(scope="module")
def machine(tmp_path_factory):
    m = Machine(tmp_path_factory.mktemp("user"))
    yield m
    subprocess.run(["wineserver", "-k"], env=m.env(), timeout=60)  # this suite's own prefix only


def check_installed(m: Machine, folder: Path, version: str):
    """Files, shortcuts and the Apps entry of an install in folder."""
    assert listing(folder) - {"data/state.json"} >= shipped() | {"unins000.exe"}
    exe, icon = win(folder / "Tavrin.exe"), win(folder / "Tavrin-brand.ico")
    paths = [m.desktop / "Tavrin.lnk"] + [m.programs / "Tavrin" / name for name in MENU]
    wanted = [("Tavrin.exe", "", "Tavrin")] + list(MENU.values())
    for path, link, (target, args, display) in zip(paths, m.read_links(paths), wanted):
        assert link is not None, f"{path.name} is missing or unreadable"
        assert (link["target"].lower(), link["args"], link["description"]) == \
            (win(folder / target).lower(), args, display), path.name
        assert (link["icon"].lower(), link["index"]) == (icon.lower(), 0), path.name
    # Wine keeps no property-store values in links (the refresh suite says the same), so the
    # application id is not read back here.
    reg = m.registry()
    assert reg is not None, "the Apps entry"
    assert {k: reg.get(k) for k in ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation",
                                    "UninstallString", "DisplayIcon")} == {
        "DisplayName": "Tavrin", "DisplayVersion": version, "Publisher": "Tavrin",
        "InstallLocation": win(folder), "UninstallString": f'"{win(folder)}\\unins000.exe"',
        "DisplayIcon": icon}
    assert int(reg["EstimatedSize"], 16) * 1024 >= sum((folder / f).stat().st_size for f in shipped()) // 2


HELP = {"/help/guide.md": "使用说明.md", "/help/install.md": "安装与更新说明.md",
        "/help/account.md": "云端账号使用说明.md"}


def check_help(app: tv.Tavrin, folder: Path) -> None:
    """The page's help window reads the documents beside the program."""
    for path, name in HELP.items():
        r = app.get(path, auth=False)
        assert (r.status, r.headers["content-type"], r.body) == \
            (200, "text/markdown; charset=utf-8", (folder / name).read_bytes()), path


def check_serves(m: Machine, folder: Path) -> None:
    app = m.start(folder)
    try:
        assert app.get("/api/status").json()["version"] == VERSION
        page = app.get("/")
        assert page.status == 200 and b"<html" in page.body.lower()
        check_help(app, folder)
        if (folder / "toolchain" / "bin" / "gcc.exe").is_file():
            status = app.get("/api/status").json()
            assert status["compiler"].lower() == (win(folder) + "\\toolchain\\bin\\gcc.exe").lower(), status
            check_judges(app, folder)
    finally:
        assert app.stop() == 0


def check_judges(app, folder: Path) -> None:
    """The installed or unpacked program accepts the reference of its bank's first exercise."""
    q = json.loads((folder / "data" / "bank.json").read_text("utf-8"))["questions"][0]
    v = app.post("/api/judge", json.dumps({"id": q["id"], "code": q["reference"]},
                                          ensure_ascii=False).encode()).json()
    assert v["status"] == "accepted", v


@windows_only
def test_install_upgrade_uninstall(installers, machine):
    older, current, bank, newest = installers
    m, folder = machine, machine.default_dir

    # A fresh install into the user's own programs folder, without asking anything.
    assert m.run_timed("install", str(older), "/S") == 0
    check_installed(m, folder, OLD_VERSION)
    installed_bank = json.loads((folder / "data" / "bank.json").read_text("utf-8"))
    assert [q["id"] for q in installed_bank["questions"]] == [q["id"] for q in bank["questions"][:-1]]
    check_serves(m, folder)

    # The learner's work: progress, a teacher's exercise, a school's service address, and the
    # program running while the upgrade comes.
    app = m.start(folder)
    own = dict(installed_bank, questions=installed_bank["questions"] + [question("teacher-sum")])
    assert app.post("/api/bank", json.dumps(own, ensure_ascii=False).encode()).json() == {"ok": True}
    progress = {"solved": {bank["questions"][0]["id"]: True}, "drafts": {"teacher-sum": "int main(){}\n"}}
    assert app.post("/api/state", json.dumps(progress).encode()).json() == {"ok": True}
    state = (folder / "data" / "state.json").read_bytes()
    (folder / "cloud-default.json").write_text('{"server":"https://tavrin.school.example"}', "utf-8")
    logs_before = listing(folder / "logs")

    assert m.run_timed("upgrade", str(current), "/S") == 0
    tv.wait_for(lambda: app.proc.poll() is not None, what="the running copy ends for the upgrade")
    assert (folder / "data" / "state.json").read_bytes() == state, "progress kept"
    merged = [q["id"] for q in json.loads((folder / "data" / "bank.json").read_text("utf-8"))["questions"]]
    assert merged == [q["id"] for q in bank["questions"]] + ["teacher-sum"], "new exercise merged, own kept"
    assert (folder / "cloud-default.json").read_text("utf-8") == '{"server":"https://tavrin.school.example"}'
    assert listing(folder / "logs") >= logs_before, "logs kept"
    assert any((folder / "data").glob("bank-backup-*.json")), "the bank before the merge is kept"
    check_installed(m, folder, VERSION)
    # the Windows folder's own GCC came with the upgrade, and the program judges with it
    assert (folder / "toolchain" / "bin" / "gcc.exe").is_file() == (tv.APP / "toolchain" / "bin" / "gcc.exe").is_file()
    check_serves(m, folder)

    # Uninstall, silently: the program goes, the learner's data stays.
    assert m.run_timed("uninstall", win(folder / "unins000.exe"), "/S") == 0
    left = listing(folder)
    assert left and all(f.startswith("data/") for f in left), sorted(left)
    assert (folder / "data" / "state.json").read_bytes() == state
    assert "data/bank.json" in left
    assert not (m.desktop / "Tavrin.lnk").exists() and not (m.programs / "Tavrin").exists()
    assert m.registry() is None, "the Apps entry is removed"


@windows_only
def test_chinese_folder_with_spaces_install_and_second_uninstall(installers, machine):
    _, current, _, _ = installers
    m = machine
    folder = m.root / "学生 文件夹" / "Tavrin 练习"
    # /D= takes the rest of the command line unquoted, as a learner types it; wine would quote
    # an argument with blanks, so the line goes through cmd as it stands
    line = f"{win(current)} /S /D={win(folder)}"
    assert m.run_timed("install (Chinese folder)", "cmd", "/c", line) == 0
    check_installed(m, folder, VERSION)
    check_serves(m, folder)
    assert m.run_timed("uninstall (Chinese folder)", win(folder / "unins000.exe"), "/S") == 0
    assert all(f.startswith("data/") for f in listing(folder)), sorted(listing(folder))
    assert m.registry() is None and not (m.desktop / "Tavrin.lnk").exists()


@windows_only
def test_folder_holding_other_files_is_refused(installers, machine, tmp_path):
    # Installing merges into the folder and uninstalling removes its web/: never someone else's.
    _, current, _, _ = installers
    foreign = tmp_path / "projects"
    (foreign / "web").mkdir(parents=True)
    (foreign / "web" / "index.html").write_text("my own page", "utf-8")
    (foreign / "notes.txt").write_text("mine", "utf-8")
    assert machine.run_timed("refused (folder holds other files)", str(current), "/S", "/D=" + win(foreign)) == 2
    assert listing(foreign) == {"web/index.html", "notes.txt"}
    assert (foreign / "web" / "index.html").read_text("utf-8") == "my own page"
    assert machine.registry() is None and not (machine.desktop / "Tavrin.lnk").exists()


@windows_only
def test_folder_that_cannot_be_made_is_refused(installers, machine, tmp_path):
    # A file holds the parent's name: the installer must not fall back to its default folder.
    _, current, _, _ = installers
    in_the_way = tmp_path / "in-the-way"
    in_the_way.write_text("a file, not a folder", "utf-8")
    assert machine.run_timed("refused (folder cannot be made)", str(current), "/S", "/D=" + win(in_the_way / "Tavrin")) == 2
    assert in_the_way.read_text("utf-8") == "a file, not a folder"
    assert not (machine.default_dir / "Tavrin.exe").exists(), "not installed elsewhere instead"
    assert machine.registry() is None and not (machine.desktop / "Tavrin.lnk").exists()


# ---- the archives: the Linux one on the Linux lane, the Windows one on the Windows lane -------

WINDOWS_APP = tv.ROOT / "build" / "windows" / "app"
linux_only = pytest.mark.skipif(tv.WINDOWS, reason="the Linux archive is checked on the Linux lane")


@pytest.fixture(scope="module")
def linux_tarball(tmp_path_factory) -> Path:
    out = tmp_path_factory.mktemp("dist")
    started = time.monotonic()
    made = subprocess.run([sys.executable, str(tv.ROOT / "installer" / "package.py"), "tarball",
                           "--app", str(tv.APP), "--out", str(out)],
                          capture_output=True, text=True, timeout=TIMEOUT)
    assert made.returncode == 0, made.stderr
    tarball = out / f"tavrin-{VERSION}-linux-x86_64.tar.gz"
    figure(f"{tarball.name}: {mib(tarball)}, packed in {time.monotonic() - started:.1f} s")
    return tarball


def unpack(tarball: Path, into: Path) -> Path:
    """The program folder, unpacked into a folder whose name has Chinese and a blank."""
    elsewhere = into / "别处 folder"
    with tarfile.open(tarball) as t:
        t.extractall(elsewhere, filter="data") if hasattr(tarfile, "data_filter") else t.extractall(elsewhere)
    return elsewhere / f"tavrin-{VERSION}"


@linux_only
def test_linux_archive_unpacked_elsewhere_starts(linux_tarball, tmp_path):
    top = f"tavrin-{VERSION}"
    with tarfile.open(linux_tarball) as t:
        names = {m.name for m in t.getmembers() if m.isfile()}
        assert names == {f"{top}/{f}" for f in shipped()}
        assert all(m.uid == 0 and m.uname == "root" for m in t.getmembers())
    folder = unpack(linux_tarball, tmp_path)
    assert os.access(folder / "tavrin", os.X_OK)
    app = tv.Tavrin.start(folder)
    try:
        assert app.get("/api/status").json()["version"] == VERSION
        check_help(app, folder)
        (folder / "使用说明.md").unlink()
        assert app.get("/help/guide.md", auth=False).status == 404
        check_judges(app, folder)
    finally:
        assert app.stop() == 0


@linux_only
def test_linux_archive_repairs_launchers_in_a_folder(linux_tarball, tmp_path):
    # Launchers a learner made by hand for the unpacked folder: the program's own icon, names
    # and window class come from what the archive holds.
    folder = unpack(linux_tarball, tmp_path)
    exe = folder / "tavrin"
    launchers = tmp_path / "launchers"
    launchers.mkdir()
    made = {
        "mine.desktop": (f'"{exe}" --browser', "Tavrin · 浏览器模式.desktop"),
        "help.desktop": (f'xdg-open "{folder / "使用说明.md"}"', "Tavrin · 使用说明.desktop"),
        "editor.desktop": ("/usr/bin/gedit %F", None),
    }
    for name, (line, _) in made.items():
        (launchers / name).write_text(f"[Desktop Entry]\nType=Application\nName=x\nExec={line}\n", "utf-8")
    home = tmp_path / "home"
    home.mkdir()
    env = dict(tv.program_env(), HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_DATA_HOME=str(home / ".local" / "share"))
    r = subprocess.run([str(exe), "--refresh-icons-in", str(launchers)], cwd=tmp_path, env=env,
                       capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert sorted(p.name for p in launchers.iterdir()) == \
        sorted(new or old for old, (_, new) in made.items())
    for old, (line, new) in made.items():
        if new is None:
            continue
        text = (launchers / new).read_text("utf-8")
        display = new[:-len(".desktop")]
        for key in (f"Name={display}", f"Icon={folder / 'Tavrin-brand.png'}", "StartupWMClass=Qy9.Tavrin",
                    f"Exec={line}"):
            assert key + "\n" in text, (new, key, text)
    assert (folder / "Tavrin-brand.png").is_file()
    assert len(list((folder / "icon-link-backups").iterdir())) == 2, "each repaired launcher kept as it was"


# On the Windows lane, where the Windows folder has been built (the Linux lane runs first).
@windows_only
def test_windows_zip_holds_exactly_the_program_folder(tmp_path):
    # a folder that has been run in place: its run's files never ship
    app = tmp_path / "app"
    def copy(src, dst):  # the toolchain's files as links, the rest as copies the test may change
        if "toolchain" in Path(src).relative_to(WINDOWS_APP).parts[:1]:
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)
    shutil.copytree(WINDOWS_APP, app, copy_function=copy)
    (app / "logs").mkdir(exist_ok=True)
    (app / "logs" / "2026-12-11.log").write_text("x", "utf-8")
    (app / "data" / "state.json").write_text("{}", "utf-8")
    (app / "data" / "session.txt").write_text("http://127.0.0.1:1/#token=secret", "utf-8")
    (app / "icon-link-backups").mkdir(exist_ok=True)
    started = time.monotonic()
    made = subprocess.run([sys.executable, str(tv.ROOT / "installer" / "package.py"), "zip",
                           "--app", str(app), "--out", str(tmp_path / "dist")],
                          capture_output=True, text=True, timeout=TIMEOUT)
    assert made.returncode == 0, made.stderr
    archive = tmp_path / "dist" / f"Tavrin-{VERSION}-windows-x64.zip"
    figure(f"{archive.name}: {mib(archive)}, packed in {time.monotonic() - started:.1f} s")
    with zipfile.ZipFile(archive) as z:
        names = set(z.namelist())
        assert z.testzip() is None
        expected = {p.relative_to(WINDOWS_APP).as_posix() for p in WINDOWS_APP.rglob("*") if p.is_file()
                    and p.relative_to(WINDOWS_APP).parts[0] not in package.RUN_LEFTOVERS
                    and (p.relative_to(WINDOWS_APP).parts[0] != "data" or p.name == "bank.json")}
        assert names == {"Tavrin/" + f for f in expected}
        for must in ("Tavrin.exe", "WebView2Loader.dll", "Tavrin-brand.ico", "浏览器模式.bat", "web/index.html",
                     "data/bank.json", "安装与更新说明.md", "云端账号使用说明.md", "使用说明.md"):
            assert "Tavrin/" + must in names, must
        assert z.read("Tavrin/data/bank.json") == (WINDOWS_APP / "data" / "bank.json").read_bytes()
