"""The page of `phonebk serve` on a full book, as a browser sees it.

    /usr/bin/python3 bench/serve_page_bench.py [PHONEBK] [--rounds N] [--accept-encoding VALUE]

Builds a full wide book of 2,500 entries (2,480 individuals with every field
filled, 20 groups), serves it and prints, each as the median of N rounds
(default 5) and the slowest round:

- the entries API: GET /api/entries from a plain HTTP client that sends a
  browser's Accept-Encoding, again with `Accept-Encoding: identity`, and
  again with the book changed from the command line before each request;
- first rows: from navigation to the first rows of the table painted, in
  headless Chromium (each round loads the page anew);
- one keystroke: from the key going down in the search box to the table
  answering it painted (a page that searches on Enter gets an Enter after
  each key, timed from the Enter); the box is emptied as a person would
  (select all, Backspace) and the page settled before each word, and the
  slowest is that of every key of every round.

--accept-encoding makes Chromium send VALUE instead of its own (to see the
page over a server that compresses otherwise). Times come from the page's
own clock (performance.now(), whose zero is the navigation; a key's time is
the time stamp of its event, so a page too busy to take the key at once is
charged for the wait), read after the frame that shows the change.
"""
import argparse
import http.client
import json
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

BROWSER_ENCODING = "gzip, deflate, br, zstd"  # what Chromium sends
INDIVIDUALS, GROUPS = 2480, 20
TYPED = ["a", "n", "n"]  # a name search, one key at a time
TYPED_NUMBER = ["7", "9", "4", "6"]  # the digits of a number

# Records, before any script of the page runs, when the table first shows rows
# and when it last changed, each read after the frame that paints it.
OBSERVER = r"""
window.__bench = { firstRows: null, lastChange: null, key: null };
const painted = (f) => requestAnimationFrame(() => setTimeout(() => f(performance.now()), 0));
new MutationObserver(() => {
  const body = document.querySelector('#entries tbody');
  if (!body) return;
  painted((t) => {
    if (window.__bench.firstRows === null && body.rows.length > 0) window.__bench.firstRows = t;
    window.__bench.lastChange = t;
  });
}).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
addEventListener('keydown', (event) => { window.__bench.key = event.timeStamp; }, true);
"""


def build_book(tool, work):
    book = os.path.join(work, "full.pb")
    subprocess.run([tool, "create", book, "--wide", "--large"], check=True, capture_output=True)
    rows = ["name,number,COMPANY,BILL,DTMF,VOICE,EMAIL,groups"]
    for i in range(INDIVIDUALS):
        rows.append(",".join([
            f"Contact {i:04d} Annabel Smithson-Jones"[:32],
            f"+44 (20) 7946-{i:04d}",
            f"Company number {i:04d} of the long trading name Ltd"[:59],
            f"Bill code {i:06d} for the accounts department of it"[:59],
            f"{i:04d}#{i:04d}#",
            f"+44 20 7946 {i:04d} extension {i % 97}",
            f"contact.{i:04d}@company-number-{i:04d}.example",
            f"Team {i % GROUPS:02d}",
        ]))
    csv = os.path.join(work, "full.csv")
    with open(csv, "w") as f:
        f.write("\n".join(rows) + "\n")
    subprocess.run([tool, "import", book, csv], check=True, capture_output=True)
    info = json.loads(subprocess.run([tool, "--json", "info", book], check=True, capture_output=True,
                                     text=True).stdout)
    assert info["entries"] == INDIVIDUALS + GROUPS, info["entries"]
    return book


def serve(tool, book):
    server = subprocess.Popen([tool, "serve", book], stdout=subprocess.PIPE, text=True)
    for _ in range(5):
        line = server.stdout.readline()
        if "http://" in line:
            return server, line[line.index("http://"):].split()[0]
    server.terminate()
    raise SystemExit("phonebk serve printed no address")


def api_get(url, path, encoding):
    """One GET of the API as the page's session makes it: seconds and bytes."""
    parts = urllib.parse.urlsplit(url)
    # The address carries the token after "#token="; the page sends it in a header.
    token = urllib.parse.parse_qs(parts.fragment).get("token", [""])[0]
    connection = http.client.HTTPConnection(parts.hostname, parts.port)
    started = time.perf_counter()
    connection.request("GET", path, headers={"Accept-Encoding": encoding,
                                              "X-Phonebk-Token": token})
    response = connection.getresponse()
    body = response.read()
    elapsed = time.perf_counter() - started
    connection.close()
    assert response.status == 200, (response.status, body[:200])
    return elapsed, len(body), response.getheader("Content-Encoding") or "none"


def browser(accept_encoding):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,900"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": OBSERVER})
    if accept_encoding:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Accept-Encoding": accept_encoding}})
    return driver


def until(driver, script, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value is not None:
            return value
        time.sleep(0.01)
    raise AssertionError(f"waited {timeout} s for {script}")


def settled(driver, quiet=0.4, after_key=False):
    """Waits until the table has not changed for `quiet` seconds (and, with
    after_key, has changed since the last key went down)."""
    if after_key:
        until(driver, "const b = window.__bench; return b.lastChange > b.key ? true : null;", 120)
    last = None
    while True:
        time.sleep(quiet)
        now = driver.execute_script("return window.__bench.lastChange;")
        if now == last:
            return
        last = now


def first_rows(driver, url):
    # From another page: the address differs from the page's own only by its
    # fragment, which alone would not load the page again.
    driver.get("about:blank")
    driver.get(url)
    t = until(driver, "return window.__bench.firstRows;")
    settled(driver)
    return t / 1000


def keystrokes(driver, keys):
    box = driver.find_element(By.ID, "q")
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    assert box.get_attribute("value") == "", box.get_attribute("value")
    settled(driver)
    on_enter = driver.execute_script("return document.querySelector('#search [type=submit]') !== null;")
    times = []
    for key in keys:
        box.send_keys(key)
        if on_enter:
            settled(driver)
            box.send_keys(Keys.ENTER)
        settled(driver, after_key=True)
        key_at, changed = driver.execute_script("return [window.__bench.key, window.__bench.lastChange];")
        times.append((changed - key_at) / 1000)
    return times


def row(label, seconds, extra=""):
    print(f"{label:<44} median {statistics.median(seconds) * 1000:8.1f} ms   slowest {max(seconds) * 1000:8.1f} ms"
          + (f"   {extra}" if extra else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool", nargs="?", default="build/default/tools/phonebk/phonebk")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--accept-encoding", default="")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="phonebk-page-bench-")
    book = build_book(args.tool, work)
    server, url = serve(args.tool, book)
    driver = None
    try:
        print(f"a full wide book: {INDIVIDUALS} individuals, {GROUPS} groups; {args.rounds} rounds")
        for encoding in (BROWSER_ENCODING, "identity"):
            runs = [api_get(url, "/api/entries", encoding) for _ in range(args.rounds)]
            row(f"GET /api/entries, Accept-Encoding: {encoding}", [r[0] for r in runs],
                f"{runs[0][1]} bytes, Content-Encoding {runs[0][2]}")
        # The book changed from the command line before each request: nothing
        # the server kept of the book it read before serves this one.
        runs = []
        for k in range(args.rounds):
            subprocess.run([args.tool, "edit", book, "0", f"--mark={k % 2}"], check=True,
                           capture_output=True)
            runs.append(api_get(url, "/api/entries", BROWSER_ENCODING))
        row("GET /api/entries, the book changed before each", [r[0] for r in runs])
        # The server's own search, for comparison with a search in the page.
        runs = [api_get(url, "/api/entries?q=%2Acontact%200001%2A", "identity") for _ in range(args.rounds)]
        row("GET /api/entries?q=*contact 0001*, identity", [r[0] for r in runs], f"{runs[0][1]} bytes")
        driver = browser(args.accept_encoding)
        if args.accept_encoding:
            print(f"the browser sends Accept-Encoding: {args.accept_encoding}")
        row("first rows after navigation", [first_rows(driver, url) for _ in range(args.rounds)])
        names, numbers = [], []
        for _ in range(args.rounds):
            names += keystrokes(driver, TYPED)
            numbers += keystrokes(driver, TYPED_NUMBER)
        row(f"one keystroke, typing \"{''.join(TYPED)}\"", names, f"{len(names)} keys")
        row(f"one keystroke, typing \"{''.join(TYPED_NUMBER)}\"", numbers, f"{len(numbers)} keys")
    finally:
        if driver:
            driver.quit()
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
