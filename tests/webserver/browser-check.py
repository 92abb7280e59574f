#!/usr/bin/python3
# Opens one web page in headless Chromium and reports what a reader's browser met there, one fact a
# line, for the browser test (BrowserTest.cpp) to check:
#   status: N                 the page's own HTTP status
#   title: TEXT               the document's title
#   console: LEVEL TEXT       every console message and log entry of level warning or error, and
#                             every uncaught exception (LEVEL "exception")
#   failed: STATUS URL        every request of the page answered with a status >= 400, or that
#                             failed without an answer (STATUS is then the network error)
#   svg: W H SHAPES LABEL     every inline SVG element: its drawn size in CSS pixels, the number of
#                             its drawing elements (paths, lines, rectangles, ...) and its label
#                             (aria-label, title or class)
#   img: W H URL              every image: its natural size (0 0 when it could not be drawn)
#   link: HREF                every link's resolved address
#   done                      the page was loaded and looked at
# The browser is driven through its DevTools protocol on a pipe (--remote-debugging-pipe: commands
# on descriptor 3, answers and events on 4, each message ended by a NUL byte), so that failed
# requests and console messages arrive as events rather than as log text.
#   browser-check.py CHROMIUM URL [SCREENSHOT.png]
# Exit status 0 when the page was looked at (whatever it held), 2 when the browser could not be
# driven (the reason on standard error).
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1280, 800
# A guard against a browser that hangs, not a measure of speed.
DEADLINE_S = 120
SETTLE_S = 0.5  # quiet time after the load event with no request outstanding


class Browser:
    def __init__(self, chromium, profile_dir):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def child_fds():
            # Out of the way first (a pipe end may itself be 3 or 4), then onto 3 and 4, inheritable.
            r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)

        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-extensions", "--mute-audio", "--hide-scrollbars",
                "--user-data-dir=" + profile_dir, "--remote-debugging-pipe",
                "--window-size=%d,%d" % (WIDTH, HEIGHT), "about:blank"]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=child_fds, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + DEADLINE_S

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    # The next message, or None when none arrived within wait_s.
    def receive(self, wait_s):
        while b"\0" not in self.buffer:
            left = min(wait_s, self.deadline - time.monotonic())
            if left <= 0:
                if time.monotonic() >= self.deadline:
                    raise RuntimeError("the browser did not finish within %d s" % DEADLINE_S)
                return None
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser ended (exit status %s)" % self.proc.poll())
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    # Sends a command and waits for its answer; events meanwhile are kept.
    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive(DEADLINE_S)
            if message is None:
                continue
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)


def describe(remote_object):
    if "value" in remote_object:
        return str(remote_object["value"])
    return remote_object.get("description", remote_object.get("type", ""))


LOOK = r"""
(() => {
  const out = [];
  for (const s of document.querySelectorAll('svg')) {
    if (s.parentElement && s.parentElement.closest('svg')) continue;
    const r = s.getBoundingClientRect();
    const shapes = s.querySelectorAll('path, line, polyline, polygon, rect, circle, ellipse').length;
    const label = s.getAttribute('aria-label') || (s.querySelector('title') || {}).textContent ||
                  s.getAttribute('class') || '';
    out.push('svg: ' + Math.round(r.width) + ' ' + Math.round(r.height) + ' ' + shapes + ' ' +
             label.replace(/\s+/g, ' ').trim());
  }
  for (const i of document.images)
    out.push('img: ' + (i.complete ? i.naturalWidth : 0) + ' ' + (i.complete ? i.naturalHeight : 0) + ' ' +
             i.currentSrc);
  for (const a of document.querySelectorAll('a[href]')) out.push('link: ' + a.href);
  out.push('title: ' + document.title.replace(/\s+/g, ' ').trim());
  return out.join('\n');
})()
"""


def check(chromium, url, screenshot):
    profile_dir = tempfile.mkdtemp(prefix="lumlog-chromium-")
    browser = Browser(chromium, profile_dir)
    report = []
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.call(domain + ".enable", {}, session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False}, session)
        navigation = browser.call("Page.navigate", {"url": url}, session)
        if navigation.get("errorText"):
            report.append("failed: %s %s" % (navigation["errorText"], url))

        requests = {}  # requestId -> url
        outstanding = set()
        loaded = False
        status = None
        quiet_since = None

        def take(event):
            nonlocal loaded, status
            if event.get("sessionId") != session:
                return
            method, p = event["method"], event.get("params", {})
            if method == "Page.loadEventFired":
                loaded = True
            elif method == "Network.requestWillBeSent":
                requests[p["requestId"]] = p["request"]["url"]
                outstanding.add(p["requestId"])
            elif method == "Network.responseReceived":
                response = p["response"]
                if p.get("type") == "Document" and status is None:
                    status = response["status"]
                if response["status"] >= 400:
                    report.append("failed: %d %s" % (response["status"], response["url"]))
            elif method == "Network.loadingFinished":
                outstanding.discard(p["requestId"])
            elif method == "Network.loadingFailed":
                outstanding.discard(p["requestId"])
                if not p.get("canceled"):
                    report.append("failed: %s %s" % (p.get("errorText", "error"), requests.get(p["requestId"], "?")))
            elif method == "Runtime.consoleAPICalled":
                level = p.get("type", "log")
                if level in ("error", "warning", "assert"):
                    text = " ".join(describe(a) for a in p.get("args", []))
                    report.append("console: %s %s" % (level, text))
            elif method == "Runtime.exceptionThrown":
                details = p.get("exceptionDetails", {})
                text = describe(details.get("exception", {})) or details.get("text", "")
                report.append("console: exception %s" % text)
            elif method == "Log.entryAdded":
                entry = p.get("entry", {})
                if entry.get("level") in ("error", "warning"):
                    report.append("console: %s %s %s" % (entry["level"], entry.get("text", ""), entry.get("url", "")))

        while True:
            while browser.events:
                take(browser.events.pop(0))
            if loaded and not outstanding:
                if quiet_since is None:
                    quiet_since = time.monotonic()
                elif time.monotonic() - quiet_since >= SETTLE_S:
                    break
            else:
                quiet_since = None
            message = browser.receive(0.1)
            if message is not None and "method" in message:
                browser.events.append(message)

        report.append("status: %s" % status)
        looked = browser.call("Runtime.evaluate", {"expression": LOOK, "returnByValue": True}, session)
        report.extend(looked["result"].get("value", "").splitlines())
        if screenshot:
            metrics = browser.call("Page.getLayoutMetrics", {}, session)
            size = metrics.get("cssContentSize", metrics.get("contentSize", {}))
            height = max(1, min(int(size.get("height", HEIGHT)), 4000))
            shot = browser.call("Page.captureScreenshot",
                                {"format": "png", "captureBeyondViewport": True,
                                 "clip": {"x": 0, "y": 0, "width": WIDTH, "height": height, "scale": 1}},
                                session)
            with open(screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        # Events that arrived while the page was looked at.
        for event in browser.events:
            take(event)
        report.append("done")
    finally:
        browser.close()
        shutil.rmtree(profile_dir, ignore_errors=True)
    return report


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: browser-check.py CHROMIUM URL [SCREENSHOT.png]", file=sys.stderr)
        return 2
    try:
        report = check(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    except (OSError, RuntimeError, KeyError, ValueError) as e:
        print("browser-check: %s" % e, file=sys.stderr)
        return 2
    print("\n".join(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
