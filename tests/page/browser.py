"""A headless browser driven over its DevTools protocol on a pipe (file
descriptors 3 and 4 of the browser process, no network port): open a local
page at a window size, collect console errors and every request, measure
the laid-out text of a page or of an SVG image alone, take a screenshot and
print to A4.

Every name a page could look up resolves to nothing and every request other
than the page's own file is failed, so no traffic leaves the machine."""

import base64
import json
import os
import shutil
import subprocess
import tempfile

# Shared by the measuring scripts: a text's laid-out box, and the pairs of
# boxes that cross by more than a pixel each way.
BOXES = r"""
  const boxes = [];
  const add = (rect, what) => {
    if (rect.width > 0 && rect.height > 0)
      boxes.push({what, left: rect.left + scrollX, top: rect.top + scrollY,
                  right: rect.right + scrollX, bottom: rect.bottom + scrollY});
  };
  const overlapping = () => {
    const overlaps = [];
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i], b = boxes[j];
        const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (across > 1 && down > 1) overlaps.push([a.what, b.what, across, down]);
      }
    return overlaps;
  };
  const smallest_text = (root) => Math.min(...Array.from(root.querySelectorAll('text'))
                                                .map(t => t.getBoundingClientRect().height));
"""

# What the page script measures: each figure's marks, every text's box
# (SVG text elements and the lines of HTML text nodes), the numbers broken
# over lines, and whether the page is wider than the window.
MEASURE = r"""
(() => {""" + BOXES + r"""
  for (const text of document.querySelectorAll('svg text'))
    add(text.getBoundingClientRect(), 'svg: ' + text.textContent);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim() || node.parentElement.closest('svg')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) add(rect, 'html: ' + node.textContent.trim().slice(0, 40));
  }
  const figures = {};
  for (const figure of document.querySelectorAll('figure')) {
    const svg = figure.querySelector('svg');
    const box = svg ? svg.getBoundingClientRect() : null;
    figures[figure.id] = {
      declared: Number(figure.dataset.marks),
      marks: figure.querySelectorAll('.mark').length,
      classes: Array.from(figure.querySelectorAll('.mark')).map(m => m.getAttribute('class')),
      bin_counts: Array.from(figure.querySelectorAll('.mark.bin')).map(m => Number(m.dataset.count)),
      width: box ? box.width : 0, height: box ? box.height : 0,
      smallest_text: svg ? smallest_text(svg) : 0,
    };
  }
  // A number is read whole: one broken over two lines ("4.21e-" above
  // "101") reads as two.
  const broken_numbers = Array.from(document.querySelectorAll('span.n'))
                              .filter(n => n.getClientRects().length > 1).map(n => n.textContent);
  return JSON.stringify({texts: boxes.length, overlaps: overlapping(), figures, broken_numbers,
                         page_width: document.documentElement.scrollWidth, window_width: innerWidth});
})()
"""

# What the script measures in an SVG file opened alone: what the browser
# parsed it as, its marks and its texts.
MEASURE_SVG = r"""
(() => {""" + BOXES + r"""
  const root = document.documentElement;
  for (const text of document.querySelectorAll('text'))
    add(text.getBoundingClientRect(), 'svg: ' + text.textContent);
  const box = root.getBoundingClientRect();
  return JSON.stringify({root: root.localName, namespace: root.namespaceURI,
                         parse_errors: document.getElementsByTagName('parsererror').length,
                         marks: document.querySelectorAll('.mark').length,
                         bin_counts: Array.from(document.querySelectorAll('.mark.bin'))
                                          .map(m => Number(m.dataset.count)),
                         texts: boxes.length, overlaps: overlapping(),
                         width: box.width, height: box.height, smallest_text: smallest_text(root)});
})()
"""


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix="page-browser-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def onto_3_and_4():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            [executable, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--disable-extensions", "--disable-breakpad",
             "--disable-dev-shm-usage", "--host-resolver-rules=MAP * ~NOTFOUND",
             "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            pass_fds=(3, 4), preexec_fn=onto_3_and_4)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and getattr(self, "session", None):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser ended: " + self.process.stderr.read().decode(errors="replace")[-2000:])
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.on_event(message)

    def on_event(self, message):
        method = message.get("method", "")
        params = message.get("params", {})
        self.events.append(message)
        if method == "Fetch.requestPaused":
            # The page's own file goes through; anything else fails here.
            if params["request"]["url"] == self.allowed:
                self.send("Fetch.continueRequest", {"requestId": params["requestId"]})
            else:
                self.send("Fetch.failRequest", {"requestId": params["requestId"], "errorReason": "BlockedByClient"})

    def wait_for(self, method):
        for message in self.events:
            if message.get("method") == method:
                return message
        while True:
            message = self.receive()
            self.on_event(message)
            if message.get("method") == method:
                return message

    def open(self, path, width, height, measure=MEASURE):
        """Opens path at width x height; returns what the script measure
        found there, with the console errors and the requests."""
        self.events = []
        self.allowed = "file://" + os.path.abspath(path)
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")
        self.call("Fetch.enable", {"patterns": [{"urlPattern": "*"}]})
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
        self.call("Page.navigate", {"url": self.allowed})
        self.wait_for("Page.loadEventFired")
        measured = json.loads(self.call("Runtime.evaluate", {"expression": measure, "returnByValue": True})
                              ["result"]["value"])
        measured["errors"] = [e for e in self.events if is_error(e)]
        measured["requests"] = [e["params"]["request"]["url"] for e in self.events
                                if e.get("method") == "Network.requestWillBeSent"]
        return measured

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def print_a4(self, path):
        data = self.call("Page.printToPDF", {"paperWidth": 8.27, "paperHeight": 11.69,
                                             "printBackground": True})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def is_error(event):
    method = event.get("method")
    params = event.get("params", {})
    if method == "Runtime.exceptionThrown":
        return True
    if method == "Runtime.consoleAPICalled":
        return params.get("type") in ("error", "warning", "assert")
    if method == "Log.entryAdded":
        return params.get("entry", {}).get("level") in ("error", "warning")
    return False
