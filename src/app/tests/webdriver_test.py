#!/usr/bin/env python3
"""The real program's window driven by WebKitWebDriver (the W3C WebDriver protocol over HTTP):
the page loads, commands round-trip through the dispatcher, the policy blocks an unhashed inline
script, a request with a wrong key gets no answer, navigation off the origin is refused and the
page's colour scheme follows the window's theme, and the page's local storage is there again
at the next start. With QM_SCREENSHOTS set, the driver's
screenshot is written there.

Usage: webdriver_test.py PATH_TO_QUILLMERE (on a display, with a session bus)."""

import base64
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            return {"error": json.loads(error.read())["value"]}

    def s(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def run(self, script):
        return self.s("POST", "/execute/sync", {"script": script, "args": []})

    def run_async(self, script):
        return self.s("POST", "/execute/async", {"script": script, "args": []})


def wait_until_gone(program, data_dir, seconds=120):
    """Waits for the program running on `data_dir` to end: one started while the last one still
    shuts down finds its instance lock held and hands its start to that one."""
    marker = f"QUILLMERE_DATA_DIR={data_dir}".encode()
    binary = os.path.realpath(program)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        running = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") != binary:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        running = True
                        break
            except OSError:
                continue
        if not running and lock_is_free(os.path.join(data_dir, "instance.lock")):
            return
        time.sleep(0.1)
    raise RuntimeError("the first program did not end")


def lock_is_free(path):
    """Whether no process holds the data folder's instance lock: a start finding it held exits
    at once, and the driver then waits for a window that never connects."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
    except FileNotFoundError:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


failures = []


def finish(failed):
    """Prints what failed; the exit status."""
    for failure in failed:
        print(failure)
    return 1 if failed else 0


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")
    print(("ok   " if got == want else "FAIL ") + name)


def main():
    program = sys.argv[1]
    data = tempfile.mkdtemp(prefix="qm-webdriver-")
    port = free_port()
    env = dict(os.environ, QUILLMERE_DATA_DIR=os.path.join(data, "data"))
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        driver = Driver(port)
        for _ in range(100):
            try:
                driver.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        started = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}})
        if "error" in started:
            print("could not start a session:", started)
            return 1
        driver.session = started["sessionId"]
        for _ in range(300):
            if driver.run("return document.readyState") == "complete":
                break
            time.sleep(0.1)

        check("the page is the app's", driver.s("GET", "/url"), "quillmere://localhost/")
        check("its title", driver.run("return document.title"), "Quillmere")
        check("a command round-trips",
              driver.run_async("const done = arguments[arguments.length - 1];"
                               "__quillmereShell.invoke('get_settings').then((s) => done(s.engine), done);"),
              "native")
        check("a refusal comes back as the sentence",
              driver.run_async("const done = arguments[arguments.length - 1];"
                               "__quillmereShell.invoke('list_project').then(done, done);"),
              "Command list_project not found")
        check("a raw upload reaches the command",
              driver.run_async("const done = arguments[arguments.length - 1];"
                               "__quillmereShell.invoke('save_photo', new Uint8Array([137, 80]),"
                               " {headers: {'photo-name': 'a.png'}}).then(done, done);"),
              "That isn't a PNG picture.")
        check("an unhashed inline script is blocked",
              driver.run("const s = document.createElement('script'); s.textContent = 'window.__x = 1;';"
                         "document.head.appendChild(s); return window.__x === undefined;"),
              True)
        check("a wrong key gets no answer",
              driver.run_async("const done = arguments[arguments.length - 1];"
                               "const r = fetch('ipc://localhost/get_settings', {method: 'POST',"
                               " headers: {'Quillmere-Key': '0'.repeat(32), 'Content-Type': 'application/json'},"
                               " body: '{}'}).then(() => 'answered', () => 'failed');"
                               "Promise.race([r, new Promise((ok) => setTimeout(() => ok('no answer'), 1500))]).then(done);"),
              "no answer")
        # The refused navigation never loads; the driver gives up on it after the page-load limit.
        driver.s("POST", "/timeouts", {"pageLoad": 3000})
        driver.s("POST", "/url", {"url": "https://example.com/"})
        check("navigation off the origin is refused", driver.s("GET", "/url"), "quillmere://localhost/")
        check("the colour scheme follows the window",
              driver.run_async("const done = arguments[arguments.length - 1];"
                               "const dark = matchMedia('(prefers-color-scheme: dark)');"
                               # The change reaches the page asynchronously: wait for it (a loaded
                               # machine can take well over a frame), giving up after 10 s.
                               "__quillmereShell.window.setTheme('dark').then(() => {"
                               " const start = Date.now();"
                               " const look = () => dark.matches || Date.now() - start > 10000"
                               " ? done(dark.matches) : setTimeout(look, 50); look(); });"),
              True)
        folder = os.environ.get("QM_SCREENSHOTS")
        if folder:
            shot = driver.s("GET", "/screenshot")
            with open(os.path.join(folder, "webdriver.png"), "wb") as out:
                out.write(base64.b64decode(shot))
        driver.run("localStorage.setItem('quillmere-webdriver', 'kept'); return null;")
        driver.s("DELETE", "")
        wait_until_gone(program, env["QUILLMERE_DATA_DIR"])
        # A new start of the program on the same data folder finds the page's local storage.
        again = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}})
        driver.session = again["sessionId"]
        for _ in range(300):
            if driver.run("return document.readyState") == "complete":
                break
            time.sleep(0.1)
        check("local storage outlives the program",
              driver.run("return localStorage.getItem('quillmere-webdriver');"), "kept")
        driver.s("DELETE", "")
    finally:
        driver_process.terminate()
        driver_process.wait(timeout=30)
        shutil.rmtree(data, ignore_errors=True)
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
