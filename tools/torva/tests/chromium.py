"""Headless Chromium for the chart tests: a fresh profile, no network of its own beyond
what the page asks of loopback, a screenshot or the DOM after the scripts ran."""
import os
import shutil
import subprocess
import tempfile


def find():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run(browser, url, work, screenshot=None, budget_ms=5000, timeout_ms=None, size="1200,700"):
    """Loads `url`; returns (exit code, DOM text or '', stderr). With `screenshot` writes a
    PNG there instead of dumping the DOM. `timeout_ms` ends a page that never settles (a
    live page) after that much real time; otherwise virtual time runs `budget_ms`."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-extensions", "--disable-default-apps", "--hide-scrollbars",
               "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
               f"--user-data-dir={profile}", f"--window-size={size}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append(f"--timeout={timeout_ms}" if timeout_ms else f"--virtual-time-budget={budget_ms}")
    command += [f"--screenshot={screenshot}"] if screenshot else ["--dump-dom"]
    done = subprocess.run(command + [url], capture_output=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    shutil.rmtree(profile, ignore_errors=True)
    return (done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace"))


def page_state(dom):
    """The JSON the chart page keeps in <body data-state=...>, or None."""
    import html
    import json
    import re
    match = re.search(r'<body[^>]*data-state="([^"]*)"', dom)
    return json.loads(html.unescape(match.group(1))) if match else None


class Browser:
    """Headless Chromium driven over its DevTools pipe (file descriptors 3 and 4), so a
    test can look at one page several times while it runs: open(url), evaluate(js),
    screenshot(path), close()."""

    def __init__(self, browser, work, size="1200,700"):
        import json  # noqa: F401 (used by the methods)
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=work)
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--disable-extensions", "--hide-scrollbars",
                   "--no-proxy-server", "--remote-debugging-pipe",
                   f"--user-data-dir={self.profile}", f"--window-size={size}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")

        def wire():  # the pipe ends Chromium expects
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(command + ["about:blank"], preexec_fn=wire,
                                        pass_fds=(3, 4, to_browser_read, from_browser_write),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer, self._next_id, self.session = b"", 0, None

    def _call(self, method, params=None, session=True, timeout=30):
        import json
        import select
        import time
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self._buffer:
                raw, self._buffer = self._buffer.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self._next_id:
                    if "error" in reply:
                        raise RuntimeError(f"{method}: {reply['error']}")
                    return reply.get("result", {})
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise TimeoutError(method)
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self._buffer += chunk

    def open(self, url):
        targets = self._call("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self._call("Target.attachToTarget",
                                  {"targetId": page["targetId"], "flatten": True},
                                  session=False)["sessionId"]
        self._call("Page.enable")
        self._call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        result = self._call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def state(self):
        import json
        text = self.evaluate("document.body && document.body.dataset.state")
        return json.loads(text) if text else None

    def screenshot(self, path):
        import base64
        data = self._call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self._call("Browser.close", session=False, timeout=10)
        except Exception:  # noqa: BLE001 - closing anyway
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
