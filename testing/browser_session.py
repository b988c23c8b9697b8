# browser_session.py - one headless Chromium driven over the DevTools protocol on a pipe, for the page tests, the page benches and the screenshot scripts.
"""A small DevTools protocol client over --remote-debugging-pipe, with
nothing but Python's standard library.

Chromium reads commands from its fd 3 and writes replies and events to its
fd 4, each message a JSON text ended by a NUL byte. One Browser is started
for a whole run; each Tab is a page target of it, attached in flat mode, so
that commands to a tab carry its session id.

Every write to Chromium, every wait on it and every wait on its process has
a deadline, long enough for a slow, loaded machine (nothing here measures
speed) and short enough to end a hung run: a Chromium that does not answer
in time is killed, and the call fails saying so. Once Chromium is gone (it
exited, was killed, or wrote what is not JSON), every later call fails at
once with the reason, instead of waiting out its own deadline.
"""
import atexit
import base64
import contextlib
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# Long enough for a loaded two-core machine; short enough to end a hung run.
TIMEOUT = 60.0
# How long a closing Chromium, or a killed one, is given to exit.
EXIT_TIMEOUT = 10.0


class BrowserError(AssertionError):
    """The browser failed, hung, or a wait for the page ran out: the test fails."""


def find_chromium():
    """The Chromium to run: $TINTAB_CHROMIUM, else the first on PATH; None if there is none."""
    named = os.environ.get("TINTAB_CHROMIUM")
    if named:
        return shutil.which(named) or (named if os.access(named, os.X_OK) else None)
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """One headless Chromium for the life of the process (or until close())."""

    def __init__(self, path=None):
        self.path = path or find_chromium()
        if self.path is None:
            raise BrowserError("Chromium was not found: put chromium, chromium-browser or google-chrome "
                               "on PATH, or name it in TINTAB_CHROMIUM")
        self.profile = tempfile.mkdtemp(prefix="tintab-chromium-")
        args = [self.path, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium will not start as root without it
        # Our ends: we write commands into to_browser, read replies from from_browser.
        # Chromium's ends are moved above 9 first, so that moving them to 3 and
        # 4 in the child never lands an fd on itself (and keeps close-on-exec).
        command_read, self._command_write = os.pipe()
        self._reply_read, reply_write = os.pipe()
        command_read, reply_write = (self._high(fd) for fd in (command_read, reply_write))

        def give_pipe_fds():  # in the child, before it runs Chromium; pass_fds keeps 3 and 4 open
            os.dup2(command_read, 3)
            os.dup2(reply_write, 4)

        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=give_pipe_fds,
                                        start_new_session=True, pass_fds=(3, 4))
        os.close(command_read)
        os.close(reply_write)
        os.set_blocking(self._command_write, False)  # a write waits with a deadline, in call()
        self._lock = threading.Condition()
        self._replies = {}
        self._events = []
        self._next_id = 0
        self._gone = None  # once Chromium is gone: why, as a message
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        atexit.register(self.close)
        self.call("Browser.getVersion")

    @staticmethod
    def _high(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    def _read(self):
        """The reader thread: files each reply under its id and keeps the last events. It ends
        when Chromium's end of the pipe closes or it writes what is not a DevTools message;
        either way Chromium is marked gone, so that no call waits for it."""
        buffered = b""
        while True:
            try:
                chunk = os.read(self._reply_read, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                self._mark_gone(self._closed_pipe())
                return
            buffered += chunk
            *messages, buffered = buffered.split(b"\0")
            parsed, bad = [], None
            for raw in messages:  # the messages before a bad one still count
                try:
                    message = json.loads(raw)
                    if not isinstance(message, dict):
                        raise ValueError("a message is not a JSON object")
                except ValueError as e:  # json.JSONDecodeError and bad UTF-8 are ValueErrors
                    bad = e
                    break
                parsed.append(message)
            with self._lock:
                for message in parsed:
                    if "id" in message:
                        self._replies[message["id"]] = message
                    else:
                        self._events.append(message)
                        del self._events[:-1000]
                self._lock.notify_all()
            if bad is not None:
                self._mark_gone("Chromium wrote what is not a DevTools message (%s)" % bad)
                self.kill()
                return

    def _closed_pipe(self):
        """Why Chromium's pipe closed: it exited, with the status it gives within a second."""
        try:
            status = self.process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            status = "none yet"
        return "Chromium closed its pipe (exit status %s)" % status

    def _mark_gone(self, why):
        with self._lock:
            if self._gone is None:
                self._gone = why
            self._lock.notify_all()

    def kill(self):
        """Kills Chromium's process group (its own: it was started in a new session) and waits
        for it to exit, at most EXIT_TIMEOUT."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass  # a process that a SIGKILL does not end is the kernel's; the test has already failed

    def _hung(self, what, timeout):
        """Kills a Chromium that did not answer in time; returns the error the call raises."""
        why = "Chromium did not %s in %.0f s: it hangs, and was killed" % (what, timeout)
        self._mark_gone(why)
        self.kill()
        return BrowserError(why)

    def _write(self, data, method, deadline, timeout):
        """Writes all of data into Chromium's pipe before the deadline."""
        while data:
            left = deadline - time.monotonic()
            if left <= 0:
                raise self._hung("take %s" % method, timeout)
            try:
                _, writable, _ = select.select([], [self._command_write], [], left)
                if writable:
                    data = data[os.write(self._command_write, data):]
            except BlockingIOError:
                continue
            except (OSError, ValueError) as e:  # a broken pipe: Chromium is gone, and the reader may not know yet
                self._mark_gone(self._closed_pipe())
                raise BrowserError("%s during %s (%s)" % (self._gone, method, e))

    def call(self, method, params=None, session=None, timeout=None):
        """Sends one command and returns its result; raises BrowserError on an error reply, when
        Chromium is gone, or when it does not take the command and answer it within timeout
        seconds (it is killed then)."""
        timeout = TIMEOUT if timeout is None else timeout
        deadline = time.monotonic() + timeout
        with self._lock:
            if self._gone is not None:
                raise BrowserError("%s before %s" % (self._gone, method))
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._write(json.dumps(message).encode() + b"\0", method, deadline, timeout)
        with self._lock:
            while ident not in self._replies:
                if self._gone is not None:
                    raise BrowserError("%s during %s" % (self._gone, method))
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._lock.wait(left)
            reply = self._replies.pop(ident, None)
        if reply is None:
            raise self._hung("answer %s" % method, timeout)
        if "error" in reply:
            raise BrowserError("%s: %s" % (method, reply["error"].get("message", reply["error"])))
        return reply.get("result", {})

    def tab(self, width=1200, height=900):
        return Tab(self, width, height)

    def close(self):
        """Asks Chromium to close, gives it EXIT_TIMEOUT to exit, kills it if it has not, and
        removes its profile. Safe to call twice (it also runs at exit)."""
        if self.process.poll() is None and self._gone is None:
            try:
                self.call("Browser.close", timeout=EXIT_TIMEOUT)
                self.process.wait(timeout=EXIT_TIMEOUT)
            except (BrowserError, subprocess.TimeoutExpired):
                pass
        if self.process.poll() is None:
            self.kill()
        self._mark_gone("Chromium was closed")
        for fd in (self._command_write, self._reply_read):
            try:
                os.close(fd)
            except OSError:
                pass
        self._command_write = self._reply_read = -1
        shutil.rmtree(self.profile, ignore_errors=True)


# DevTools key descriptions of the named keys the tests press.
_KEYS = {
    "Backspace": (8, "Backspace", ""), "Tab": (9, "Tab", ""), "Enter": (13, "Enter", "\r"),
    "Escape": (27, "Escape", ""), " ": (32, "Space", " "), "Space": (32, "Space", " "),
    "End": (35, "End", ""), "Home": (36, "Home", ""), "ArrowLeft": (37, "ArrowLeft", ""),
    "ArrowUp": (38, "ArrowUp", ""), "ArrowRight": (39, "ArrowRight", ""), "ArrowDown": (40, "ArrowDown", ""),
    "Delete": (46, "Delete", ""),
}


def _key_of(char):
    """(virtual key code, code, shifted) of a printable ASCII character on a US keyboard."""
    if char.isalpha():
        return ord(char.upper()), "Key" + char.upper(), char.isupper()
    if char.isdigit():
        return ord(char), "Digit" + char, False
    shifted = {"#": ("3", "Digit3"), "(": ("9", "Digit9"), ")": ("0", "Digit0"), "%": ("5", "Digit5"),
               "&": ("7", "Digit7"), "+": ("=", "Equal"), "<": (",", "Comma"), ">": (".", "Period")}
    plain = {",": (188, "Comma"), ".": (190, "Period"), "-": (189, "Minus"), "=": (187, "Equal"),
             "/": (191, "Slash"), " ": (32, "Space"), "\t": (9, "Tab")}
    if char in shifted:
        base, code = shifted[char]
        return (ord(base) if base.isdigit() else plain[base][0]), code, True
    if char in plain:
        return plain[char][0], plain[char][1], False
    return 0, "", False


class Tab:
    """A page of the browser with its own viewport; input goes in as a user's would."""

    def __init__(self, browser, width, height):
        self.browser = browser
        self.target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.viewport(width, height)

    def call(self, method, params=None, timeout=None):
        return self.browser.call(method, params, session=self.session, timeout=timeout)

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})

    def viewport(self, width, height, mobile=False, scale=1):
        self.size = (width, height)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})

    def colour_scheme(self, scheme):
        """Emulates prefers-color-scheme: "dark", "light" or "" for the browser's own."""
        self.call("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression in the page (a promise is awaited)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True, "userGesture": False}, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError("in the page: %s\n  evaluating: %s" % (text, expression[:300]))
        return result["result"].get("value")

    def wait_for(self, expression, what=None, timeout=None):
        """Polls until the expression is truthy and returns its value; fails after `timeout` seconds."""
        timeout = TIMEOUT if timeout is None else timeout
        deadline = time.monotonic() + timeout
        pause = 0.005
        while True:
            value = self.evaluate(expression, timeout=max(1.0, deadline - time.monotonic()))
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError("waited %.0f s for %s" % (timeout, what or expression))
            time.sleep(pause)
            pause = min(pause * 2, 0.1)

    def open(self, url):
        """Loads url as a new document (even if only its fragment differs) and waits for its load."""
        self.evaluate("window.__tintabOldPage = true")
        self.call("Page.navigate", {"url": "about:blank"})
        self.wait_for("!window.__tintabOldPage && document.readyState === 'complete'", "about:blank")
        self.evaluate("window.__tintabOldPage = true")
        reply = self.call("Page.navigate", {"url": url})
        if reply.get("errorText"):
            raise BrowserError("cannot load %s: %s" % (url, reply["errorText"]))
        self.wait_for("!window.__tintabOldPage && document.readyState === 'complete'", "the load of " + url)

    def go(self, url):
        """Navigates without a reload where the browser can (a change of fragment is a hashchange)."""
        self.call("Page.navigate", {"url": url})

    # Input, as a person gives it.
    def press(self, key, modifiers=0):
        if key in _KEYS:
            code_number, code, text = _KEYS[key]
            name = " " if key == "Space" else key
        else:
            code_number, code, shifted = _key_of(key)
            name, text = key, key
            modifiers |= 8 if shifted else 0
        down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
                "windowsVirtualKeyCode": code_number, "nativeVirtualKeyCode": code_number, "modifiers": modifiers}
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": name, "code": code, "modifiers": modifiers,
                                             "windowsVirtualKeyCode": code_number,
                                             "nativeVirtualKeyCode": code_number})

    def select_all(self):
        """Ctrl+A, which selects the whole text of the focused field."""
        key = {"key": "a", "code": "KeyA", "windowsVirtualKeyCode": 65, "nativeVirtualKeyCode": 65, "modifiers": 2}
        self.call("Input.dispatchKeyEvent", dict(key, type="rawKeyDown", commands=["selectAll"]))
        self.call("Input.dispatchKeyEvent", dict(key, type="keyUp"))

    def type(self, text):
        """Types text key by key; a character no US key gives, or a tab (whose key moves the
        focus), goes in as an input method or a paste would put it."""
        for char in text:
            if char != "\t" and (char in _KEYS or _key_of(char)[0]):
                self.press(char)
            else:
                self.call("Input.insertText", {"text": char})

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left" if kind != "mouseMoved" else "none",
                                                   "buttons": 1 if kind == "mousePressed" else 0, "clickCount": 1})

    def centre_of(self, selector):
        """The centre of the first element matching selector, scrolled into view, in viewport pixels."""
        box = self.evaluate("(() => { const e = document.querySelector(%s); if (!e) return null;"
                            " e.scrollIntoView({block: 'center', inline: 'center'});"
                            " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"
                            % json.dumps(selector))
        if box is None:
            raise BrowserError("nothing in the page matches %s" % selector)
        return box

    def click_on(self, selector):
        self.click(*self.centre_of(selector))

    def wheel(self, dy, x=None, y=None):
        x = self.size[0] / 2 if x is None else x
        y = self.size[1] / 2 if y is None else y
        self.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": dy})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def accessible(self, selector):
        """(role, name, {property: value}) that the browser gives assistive technology for an element."""
        root = self.call("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        if not node:
            raise BrowserError("nothing in the page matches %s" % selector)
        ax = self.call("Accessibility.getPartialAXTree", {"nodeId": node, "fetchRelatives": False})["nodes"][0]
        properties = {p["name"]: p["value"].get("value") for p in ax.get("properties", [])}
        return ax.get("role", {}).get("value"), ax.get("name", {}).get("value"), properties

    def grant_clipboard(self, origin):
        self.browser.call("Browser.grantPermissions",
                          {"origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})


@contextlib.contextmanager
def scratch_session(prefix):
    """A scratch folder and a way to start one browser, for a script that
    drives the page: yields (folder, start); start() gives the Browser. The
    browser is closed and the folder removed at the end, however it ends."""
    work = tempfile.mkdtemp(prefix=prefix)
    started = []

    def start():
        started.append(Browser())
        return started[-1]

    try:
        yield work, start
    finally:
        for browser in started:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)
