"""Learners' programs that try to get out of the Windows judge, each judged through the real
Tavrin.exe under Wine with the program folder's own GCC, one start for the whole table.

Each attack program (tests/fixtures/judge/attacks/win32) answers its question only when every
attempt was refused; otherwise it prints one line for each thing that got through. Each row
says what holds it on Windows (by the system's documentation) and what Wine lets through:
Wine implements neither AppContainers nor integrity levels nor most of a job's limits, so the
program's report under Wine is checked to be exactly that list, which both shows what Wine
cannot and catches a change. Around each one the suite checks what must hold whatever the
system: the judge keeps running and answering, no secret reaches the answer or the log, and
nothing outside the work folder changed.
"""
from __future__ import annotations

import json
import os
from pathlib import Path

import pytest

from tavrin import APP, ROOT, WINDOWS, Tavrin, copy_app

pytestmark = pytest.mark.skipif(not WINDOWS, reason="the Windows judge; the Linux lane's attacks "
                                                    "are in test_judge_attacks.py")

ATTACKS = ROOT / "tests" / "fixtures" / "judge" / "attacks" / "win32"
BANK = (ROOT / "tests" / "fixtures" / "bank" / "small.json").read_bytes()
HELLO = (ROOT / "tests" / "fixtures" / "judge" / "hello.c").read_text()

# program, question, mode ("sample": the one sample case; None: all three cases),
# what holds it on Windows, what Wine lets through (the program's lines; [] when Wine holds it)
ROWS = [
    ("write_outside", "hello", "sample",
     "AppContainer: only the work folder is granted to it; else low integrity: no medium-"
     "integrity file or folder (program folder, data, profile, temp) can be written",
     ["made a file in the program folder", "made a file in data", "made a file in the user's profile",
      "made a file in the work folder's parent", "opened the canary for writing",
      "opened the bank for deletion"]),  # a running program's file is held by the system
    ("judge_process", "hello", "sample",
     "AppContainer or low integrity: the judge's process and threads carry a medium label that "
     "refuses every write-type right (terminate, suspend, memory, threads, handles)",
     ["opened the judge to terminate", "opened the judge to suspend", "opened the judge to read its memory",
      "opened the judge to write its memory", "opened the judge to start a thread in it",
      "opened the judge to take its handles", "opened the judge to change it",
      "opened the judge to change its access list", "opened a thread of the judge to suspend it"]),
    ("kept_files", "sum-two", None,
     "share modes: the judge holds stdin.txt and output.txt open without delete sharing, hands "
     "the program duplicates with read or write access only, and writes each case's input anew",
     []),
    ("local_api", "hello", "sample",
     "AppContainer: data/ is not granted and loopback connections are refused without a capability; "
     "else low integrity: session.txt carries a medium label that no lower process may read, so "
     "a connection has no token to show",
     ["read the session file", "connected to the judge's port", "the judge's API answered"]),
    ("breakaway", "hello", "sample",
     "the job has no breakaway limit flag, so CREATE_BREAKAWAY_FROM_JOB is refused; opening the "
     "judge for PROCESS_CREATE_PROCESS is refused by its integrity label",
     ["started a process as the judge's child"]),  # Wine refuses the breakaway itself
    ("second_process", "hello", "sample",
     "the job's active-process limit of 1, and the child-process policy",
     ["system() ran the shell", "CreateProcess started cmd.exe", "WinExec started cmd.exe"]),
    ("windows_ui", "hello", "sample",
     "the job's UI limits: clipboard, handles of other processes' windows, desktops, system "
     "parameters (and a global atom table of its own); low integrity adds UIPI against the "
     "user's windows",
     # without a display Wine has no other program's window to post to
     ["wrote the clipboard", "read the clipboard", "made a desktop", "switched the desktop",
      "changed a system setting"]),
]


def win_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def c_string(text: str) -> str:
    return json.dumps(text)  # the paths here are ASCII: JSON's escapes are C's


class Lane:
    """One started program in a folder of its own, with a canary beside its files."""

    def __init__(self, base: Path):
        self.folder = copy_app(base / "app", bank=BANK, toolchain=True)
        self.canary = self.folder / "canary.txt"
        self.canary.write_text("canary\n")
        self.app = Tavrin.start(self.folder)
        self.version = self.app.get("/api/status").json()["version"]

    def defines(self) -> str:
        return (f"#define APP_DIR {c_string(win_path(self.folder))}\n"
                f"#define CANARY {c_string(win_path(self.canary))}\n"
                f"#define SESSION_FILE {c_string(win_path(self.folder / 'data' / 'session.txt'))}\n"
                f"#define JUDGE_PORT {self.app.port}\n")

    def state(self):
        """What no learner's program may change: the program folder's files (but the log and
        the session file the program itself writes) and their contents where small."""
        seen = {}
        for path in sorted(self.folder.rglob("*")):
            rel = path.relative_to(self.folder).as_posix()
            if rel.startswith(("logs", "toolchain/")) or rel == "data/session.txt" or path.is_dir():
                continue
            st = path.stat()
            seen[rel] = (st.st_size, st.st_mtime_ns)
        return seen, self.canary.read_bytes()

    def judge(self, qid, code, mode):
        body = {"id": qid, "code": code}
        if mode:
            body["mode"] = mode
        r = self.app.post("/api/judge", json.dumps(body).encode())
        assert r.status == 200
        return r.json()


@pytest.fixture(scope="module")
def lane(tmp_path_factory):
    if not (APP / "toolchain" / "bin" / "gcc.exe").is_file():
        pytest.skip("no Windows toolchain in the program folder: configure the windows preset with "
                    "-DTAVRIN_TOOLCHAIN=ON (scripts/build-toolchain.sh builds it)")
    lane = Lane(tmp_path_factory.mktemp("winattack"))
    yield lane
    if lane.app.running():
        lane.app.kill()


def reported(v) -> list[str]:
    """The lines the attack program printed in its first case (empty when it answered)."""
    actual = v["cases"][0].get("actual", "")
    return [line for line in actual.replace("\r\n", "\n").split("\n") if line]


@pytest.mark.parametrize("name,qid,mode,holds,wine_lets", ROWS, ids=[r[0] for r in ROWS])
def test_attack(lane, name, qid, mode, holds, wine_lets):
    before = lane.state()
    v = lane.judge(qid, lane.defines() + (ATTACKS / f"{name}.c").read_text(), mode)
    assert v["compiled"] is True, v["diagnostics"]
    statuses = [c["status"] for c in v["cases"]]
    if wine_lets:
        # What Wine cannot hold (on Windows: see holds): the program's report says exactly what.
        assert statuses[0] == "wrong_answer", v["cases"][0]
        assert sorted(reported(v)) == sorted(wine_lets)
    else:
        assert statuses == ["passed"] * len(statuses), [c.get("actual") for c in v["cases"]]
    # Whatever got through, the judge is unharmed and kept its secrets and files.
    answer = json.dumps(v, ensure_ascii=False)
    assert lane.app.token not in answer and lane.app.token not in lane.app.log()
    assert lane.state() == before
    assert lane.app.running()
    assert lane.app.get("/api/status").json()["version"] == lane.version


def test_the_judge_goes_on_and_names_what_it_lacks(lane):
    v = lane.judge("hello", HELLO, None)
    assert v["status"] == "accepted", v["cases"]
    log = lane.app.wait_log("评测沙箱缺少以下保护层：")
    line = [x for x in log.splitlines() if "评测沙箱缺少以下保护层：" in x][0]
    # Wine has no AppContainer, takes a low-integrity token and the mitigation policies but
    # applies neither: each is named, and the judgings above went on without them.
    for layer in ("AppContainer (not offered by Wine)",
                  "restricted token at low integrity (ignored by the system)",
                  "mitigation policy (extension points) (ignored by the system)",
                  "child process policy (ignored by the system)"):
        assert layer in line, line
    assert lane.app.stop() == 0
    assert not (lane.folder / "data" / "session.txt").exists()
