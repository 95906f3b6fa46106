#!/usr/bin/env python3
"""A first use of the real program's window, as a person makes it: the program starts on an empty
data folder, a click (a real pointer event through the X server, by xdotool) on the "Box with
lid" sample builds it, and its model is drawn with the splash gone. A second start with the
appearance on "system" under a dark GTK theme shows the page dark. WebKitWebDriver only starts
the program and reads the page; it never clicks. With QM_SCREENSHOTS set, the window's
screenshots are written there.

Usage: window_flow_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import base64
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import Driver, finish, free_port, wait_until_gone  # noqa: E402

failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}{': ' + detail if detail else ''}")
    print(("ok   " if ok else "FAIL ") + name)


def wait_for(driver, script, seconds):
    """Polls a page expression until it is true; whether it became true in time."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if driver.run(script) is True:
            return True
        time.sleep(0.2)
    return False


def screenshot(driver, name):
    folder = os.environ.get("QM_SCREENSHOTS")
    if folder:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(base64.b64decode(driver.s("GET", "/screenshot")))


class Program:
    """A WebKitWebDriver with one session of the program, in the given environment."""

    def __init__(self, program, env):
        self.program, self.data_dir = program, env["QUILLMERE_DATA_DIR"]
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.driver = Driver(self.port)
        for _ in range(100):
            try:
                self.driver.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        started = self.driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}})
        if "error" in started:
            raise RuntimeError(f"could not start a session: {started}")
        self.driver.session = started["sessionId"]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        # The driver ends the program after the session; stopped before it has, it leaves the
        # program running, and the next start hands itself to that one.
        try:
            self.driver.s("DELETE", "")
            wait_until_gone(self.program, self.data_dir)
        finally:
            self.process.terminate()
            self.process.wait(timeout=30)


@contextlib.contextmanager
def data_folder(name):
    """A temporary folder, removed after, and the environment whose program keeps its data in
    it, under a light desktop theme: (folder, environment)."""
    data = tempfile.mkdtemp(prefix=f"qm-window-{name}-")
    env = dict(os.environ, QUILLMERE_DATA_DIR=os.path.join(data, "data"))
    env.pop("GTK_THEME", None)
    try:
        yield data, env
    finally:
        shutil.rmtree(data, ignore_errors=True)


def run_on_fresh_data(program, name, steps):
    """Runs `steps(driver)` on one start of the program with an empty data folder of its own,
    then closes it and removes the folder; answers the test's exit status."""
    with data_folder(name) as (_, env):
        with Program(program, env) as app:
            steps(app.driver)
    return finish(failures)


def window_id():
    """The program's top-level window on the display (the only visible one it maps)."""
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Quillmere"],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    raise RuntimeError("the program's window did not appear")


def click_element(driver, script):
    """Clicks the middle of the element `script` returns, with the X server's pointer."""
    rect = driver.run("const e = " + script + "; if (!e) return null;"
                      " const r = e.getBoundingClientRect();"
                      " return [r.left + r.width / 2, r.top + r.height / 2, devicePixelRatio];")
    if rect is None:
        return False
    x, y, ratio = rect
    subprocess.run(["xdotool", "mousemove", "--sync", "--window", window_id(),
                    str(round(x * ratio)), str(round(y * ratio)), "click", "1"], check=True)
    return True


# The home screen's own sample button (the empty workbench behind it offers the samples too).
SAMPLE = ("[...document.querySelectorAll('.home button')]"
          ".find((b) => b.textContent.includes('Box with lid'))")


def build_sample_by_click(driver, drawn=True):
    """Builds the "Box with lid" sample by a real click on the home screen, once the page is
    ready; with `drawn`, waits for its model's first frame too."""
    check("the page is ready", wait_for(driver, "return window.__quillmereReady === true", 60))
    check("the home screen offers the sample", wait_for(driver, f"return !!({SAMPLE})", 30))
    check("a real click builds the sample", click_element(driver, SAMPLE))
    if drawn:
        check("the sample is drawn", wait_for(driver, "return window.__quillmereFirstFrame === true", 180))


def reload_with_hook(driver, switch, hook):
    """Turns a debug hook on in the page's storage and reloads (the hook is read as the page
    starts; it starts again on the design it had open); whether the design shows again with it."""
    driver.run(f"localStorage.setItem('{switch}', '1'); location.reload(); return null;")
    return wait_for(driver, f"return !!window.{hook} && window.__quillmereFirstFrame === true"
                            " && !document.querySelector('.home')", 180)


def main():
    program = sys.argv[1]
    with data_folder("flow") as (_, env):
        with Program(program, env) as first:
            driver = first.driver
            check("the page says it is ready", wait_for(driver, "return window.__quillmereReady === true", 60))
            check("the home screen offers the sample", wait_for(driver, f"return !!({SAMPLE})", 30))
            check("a real click reaches the sample", click_element(driver, SAMPLE))
            # The stage says it drew its first frame only once a model is shown.
            check("the sample's model is drawn",
                  wait_for(driver, "return window.__quillmereFirstFrame === true", 180))
            check("the home screen has closed", wait_for(driver, "return !document.querySelector('.home')", 30))
            check("the splash is gone", driver.run("return document.getElementById('splash') === null") is True)
            screenshot(driver, "window-flow-sample.png")
            # The appearance "system", stored as the page stores it (the Settings dialog's
            # choice): in the page's storage and in the settings.
            driver.run("localStorage.setItem('appearance', 'system'); return null;")
            driver.run_async("const done = arguments[arguments.length - 1];"
                             "__quillmereShell.invoke('set_appearance', {appearance: 'system'})"
                             ".then(() => done(null), done);")

        # Appearance "system": the page follows the desktop's theme, here a dark GTK theme.
        with Program(program, dict(env, GTK_THEME="Adwaita:dark")) as second:
            driver = second.driver
            check("the page is ready again", wait_for(driver, "return window.__quillmereReady === true", 60))
            check("the page is dark under a dark desktop theme",
                  wait_for(driver, "return matchMedia('(prefers-color-scheme: dark)').matches"
                                   " && document.documentElement.getAttribute('data-theme') === 'dark'", 30),
                  str(driver.run("return document.documentElement.getAttribute('data-theme')")))
            screenshot(driver, "window-flow-dark.png")
    return finish(failures)

if __name__ == "__main__":
    sys.exit(main())
