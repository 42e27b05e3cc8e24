"""Start, serve and stop in order."""
import json
import os
import stat

import pytest

import tavrin as tv


def test_start_serves_a_static_file_and_stops_in_order(start_tavrin):
    app = start_tavrin(web={"index.html": "<h1>练习</h1>"})
    r = app.get("/")
    assert (r.status, r.headers["content-type"], r.text) == (200, "text/html; charset=utf-8", "<h1>练习</h1>")
    assert app.url == f"http://{app.host}/#token={app.token}"
    assert len(app.token) == 48 and all(c in "0123456789abcdef" for c in app.token)
    assert app.stop() == 0
    assert not app.data("session.txt").exists()
    log = app.log()
    assert "界面请求退出程序" in log and "窗口关闭，正常退出；本次运行" in log


@pytest.mark.skipif(tv.WINDOWS, reason="Windows keeps the data folder the user's own; no modes to check")
def test_session_file_is_private_even_over_a_readable_leftover(app_folder):
    # The session file holds the token: a world-readable temporary left by an earlier run (or
    # put there) must not hand it to other users, and no temporary stays behind.
    folder = app_folder()
    leftover = folder / "data" / "session.txt.tmp"
    leftover.write_text("old")
    os.chmod(leftover, 0o644)
    app = tv.Tavrin.start(folder)
    try:
        session = app.data("session.txt")
        assert stat.S_IMODE(session.stat().st_mode) == 0o600
        assert session.read_text("utf-8") == app.url
        assert not leftover.exists()
    finally:
        assert app.stop() == 0
