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
