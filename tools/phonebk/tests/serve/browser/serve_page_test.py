"""The page of `phonebk serve` in a real browser (headless Chromium through
Selenium). Every task of the page (search as you type, paging and sorting,
add an individual and a group, a refusal, join and leave, edit, remove,
import, export, compact, a damaged book and its repair, a phone's width) is
done twice on a narrow and on a wide book: once by mouse and once by
keyboard alone. After each task the browser's console must hold no error,
and axe-core must find no violation in each state the task leaves; at the
end `phonebk check` and `phonebk list` agree with what the page showed.
A second book served beside the first opens in a second tab of the same
browser, and each page changes its own book.

    serve_page_test.py PHONEBK ARTIFACTS [--axe AXE.MIN.JS] [--screenshot FILE] [--screenshot-narrow FILE]
                       [--runner PROGRAM] [--runs RUN,...]

PHONEBK is the tool; ARTIFACTS a folder for a screenshot of the step that
failed; --axe the axe-core script (without it nothing is checked for
accessibility, and the test says so); --screenshot and --screenshot-narrow
keep pictures of the list at 1280 and 390 px; --runner runs the tool through
PROGRAM (Wine, for phonebk.exe); --runs names the runs to make (narrow-mouse,
narrow-keyboard, wide-mouse, wide-keyboard; all by default).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
BULK = 130  # entries besides the named ones, so that the table has two pages
WIDE, NARROW = (1280, 900), (390, 844)


def tool(*args, check=True):
    r = subprocess.run([*runner(), ARGS.tool, *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"phonebk {' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r


def runner():
    return [ARGS.runner] if ARGS.runner else []


def listed(book):
    return json.loads(tool("--json", "list", book).stdout)["entries"]


# ---- The book and its server ---------------------------------------------------

def make_book(work, family):
    book = os.path.join(work, family + ".pb")
    tool("create", book, *(["--wide"] if family == "wide" else []))
    tool("add", book, "-n", "Ann Archer", "-N", "+44 (20) 7946-0001", "-f", "COMPANY=Acme")
    tool("add", book, "-n", "Bob Blue", "-N", "555-0102")
    tool("add", book, "-n", "Zed Zero", "-N", "0044 20 7946 0001")
    tool("add", book, "-n", "Maximilianus-Bartholomaeus-Smith", "-N", "+1 (555) 010-9999")
    bulk = os.path.join(work, family + "-bulk.csv")
    with open(bulk, "w") as f:
        f.write("name,number\n" + "".join(f"Person {i:03d} Example,555-3{i:03d}\n" for i in range(BULK)))
    tool("import", book, bulk)
    return book


def start_server(book):
    """`phonebk serve` on the book, and the address it printed (with its token)."""
    server = subprocess.Popen([*runner(), ARGS.tool, "serve", book], stdout=subprocess.PIPE, text=True)
    for _ in range(5):
        line = server.stdout.readline()
        if "http://" in line:
            url = line[line.index("http://"):].split()[0]
            assert "#token=" in url, f"the token is not in the address's fragment: {url}"
            return server, url
    server.terminate()
    raise AssertionError("phonebk serve printed no address")


def new_driver(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", f"--window-size={WIDE[0]},{WIDE[1]}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    # The file chooser never opens: the test hands the input its file.
    driver.execute_cdp_cmd("Page.setInterceptFileChooserDialog", {"enabled": True})
    return driver


# ---- What every way of working shares -------------------------------------------

class Page:
    """The page in the browser, and the checks made after every task."""

    def __init__(self, driver):
        self.d = driver
        self.wait = WebDriverWait(driver, 10)
        self.axe = open(ARGS.axe).read() if ARGS.axe else None

    def by_id(self, name):
        return self.d.find_element(By.ID, name)

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def rows(self):
        """The table as (slot, type, name, number) tuples."""
        # Read in one script, since the table is drawn anew after every change.
        cells = self.js("return [...document.querySelectorAll('#entries tbody tr')].map(tr => [tr.cells[0].textContent,"
                        " tr.cells[1].textContent, tr.cells[2].querySelector('button').textContent, tr.cells[3].textContent]);")
        return [(int(c[0]), c[1], c[2], c[3]) for c in cells]

    def names(self):
        return [r[2] for r in self.rows()]

    def wait_rows(self, test, what="the table"):
        try:
            self.wait.until(lambda _: test(self.rows()))
        except Exception:
            raise AssertionError(f"{what}: the table shows {self.rows()}")
        return self.rows()

    def marks(self):
        return self.js("return [...document.querySelectorAll('#entries tbody mark')].map(m => m.textContent);")

    def visible(self, name):
        self.wait.until(ec.visibility_of_element_located((By.ID, name)))

    def shown(self, name):
        return self.by_id(name).is_displayed()

    def text_in(self, name, text):
        self.wait.until(ec.text_to_be_present_in_element((By.ID, name), text))

    def focused(self):
        return self.js("const a = document.activeElement; return a.id || (a.dataset && a.dataset.slot ? 'slot ' + a.dataset.slot : a.tagName);")

    def focus_is(self, expected, why):
        try:
            self.wait.until(lambda _: self.focused() == expected)
        except Exception:
            raise AssertionError(f"{why}: the focus is on {self.focused()}, not {expected}")

    def row_button(self, name):
        return self.d.find_element(By.XPATH, f"//table[@id='entries']//button[@class='open'][.='{name}']")

    def slot_of(self, name):
        return int(self.row_button(name).get_attribute("data-slot"))

    def console(self, allowed=()):
        """Fails on an error in the browser's console since the last call, but
        those of the refusals the task provoked (`allowed`: HTTP statuses)."""
        errors = [e["message"] for e in self.d.get_log("browser") if e["level"] == "SEVERE"]
        unexpected = [m for m in errors if not any(f"status of {s}" in m and "/api/" in m for s in allowed)]
        assert not unexpected, f"the console has errors: {unexpected}"

    def accessible(self, state):
        if not self.axe:
            return
        if not self.js("return typeof axe !== 'undefined';"):
            self.js(self.axe)
        violations = self.d.execute_async_script(
            "const done = arguments[0]; axe.run(document).then(r => done(r.violations.map(v => "
            "v.id + ': ' + v.help + ' at ' + v.nodes.map(n => n.target.join(' ')).join(', '))));")
        assert not violations, f"axe-core in the state '{state}': " + "\n".join(violations)

    def no_sideways_scroll(self):
        width, view = self.js("return [document.documentElement.scrollWidth, window.innerWidth];")
        assert width <= view, f"the page is {width} px wide in a window of {view}"


class Mouse(Page):
    """Clicks, and types where a person must type."""
    name = "mouse"

    def element(self, target):
        return self.by_id(target) if isinstance(target, str) else target

    def press(self, target):
        for _ in range(50):
            try:
                e = self.element(target)
                self.js("arguments[0].scrollIntoView({block: 'center'});", e)
                self.wait.until(lambda _: e.is_displayed() and e.is_enabled())
                e.click()
                return
            except StaleElementReferenceException:
                time.sleep(0.1)
        raise AssertionError(f"{target} kept being drawn anew")

    tick = press

    def type(self, target, text):
        e = self.element(target)
        e.click()
        e.send_keys(Keys.CONTROL, "a")
        e.send_keys(Keys.DELETE)
        for ch in text:
            e.send_keys(ch)

    def choose(self, select, text):
        self.press(self.d.find_element(By.XPATH, f"//select[@id='{select}']/option[starts-with(., '{text}')]"))

    def back(self, button):
        self.press(button)


class Keyboard(Page):
    """Tab, Shift+Tab, Enter, Space, arrows, Escape and typing only. Every
    stop on the way must be a visible control with a visible focus."""
    name = "keyboard"

    def key(self, *keys):
        ActionChains(self.d).send_keys(*keys).perform()

    def check_stop(self):
        problem = self.js("""
            const a = document.activeElement;
            if (a === document.body) return null;
            const r = a.getBoundingClientRect(), s = getComputedStyle(a);
            if (r.width === 0 || r.height === 0 || s.visibility === 'hidden' || r.right < 0 || r.left > innerWidth)
              return 'an invisible tab stop: ' + a.outerHTML.slice(0, 120);
            const ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== 'none';
            if (!ring) return 'no visible focus on ' + a.outerHTML.slice(0, 120);
            return null;""")
        assert problem is None, problem

    def reach(self, target, limit=400):
        e = self.by_id(target) if isinstance(target, str) else target
        for _ in range(limit):
            if self.js("return document.activeElement === arguments[0];", e):
                return e
            before = self.js("return !!(arguments[0].compareDocumentPosition(document.activeElement) & 2);", e)
            self.key(Keys.SHIFT, Keys.TAB) if not before else self.key(Keys.TAB)
            self.check_stop()
        raise AssertionError(f"Tab never reached {target}")

    def press(self, target):
        for _ in range(50):
            try:
                self.wait.until(lambda _: (self.by_id(target) if isinstance(target, str) else target).is_enabled())
                self.reach(target)
                self.key(Keys.ENTER)
                return
            except StaleElementReferenceException:
                time.sleep(0.1)
        raise AssertionError(f"{target} kept being drawn anew")

    def tick(self, target):
        self.reach(target)
        self.key(Keys.SPACE)

    def type(self, target, text):
        self.reach(target)
        ActionChains(self.d).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).perform()
        self.key(Keys.DELETE)
        for ch in text:
            self.key(ch)

    def choose(self, select, text):
        e = self.reach(select)
        self.key(Keys.HOME)
        for _ in range(600):
            if self.js("return arguments[0].selectedOptions[0].textContent;", e).startswith(text):
                return
            self.key(Keys.DOWN)
        raise AssertionError(f"{select} has no option {text}")

    def back(self, button):
        self.key(Keys.ESCAPE)


# ---- The tasks --------------------------------------------------------------------

def open_entry(ui, name):
    """Finds the entry by search and opens it; the focus goes to its page."""
    ui.type("q", name)
    ui.wait_rows(lambda r: name in [x[2] for x in r], f"a search for {name}")
    ui.press(ui.row_button(name))
    ui.visible("detail")
    ui.focus_is("detail-title", "an opened entry")


def back_to_list(ui, name):
    slot = ui.slot_of_current
    ui.back("close-detail")
    ui.visible("list")
    ui.focus_is(f"slot {slot}", f"back from {name}")


def task_search(ui):
    ui.wait_rows(lambda r: len(r) == 100, "the first page")
    ui.text_in("count", f"{BULK + 4} entries, 1–100 shown")
    ui.accessible("the list")
    for text, names in [
        ("ann", ["Ann Archer"]),  # any part of a name, whatever its case
        ("+44 (20) 7946-0001", ["Ann Archer", "Zed Zero"]),  # a number however written
        ("0001", ["Ann Archer", "Zed Zero"]),  # its last digits
        ("acme", ["Ann Archer"]),  # a field
    ]:
        ui.type("q", text)
        ui.wait_rows(lambda r: sorted(x[2] for x in r) == names, f"typing {text!r}")
    assert ui.marks() == ["Acme"], ui.marks()
    assert "COMPANY: Acme" in ui.by_id("entries").text
    ui.type("q", "ann")
    ui.wait_rows(lambda r: [x[2] for x in r] == ["Ann Archer"])
    assert ui.marks() == ["Ann"], ui.marks()
    ui.accessible("search results")
    ui.choose("mode", "names by wildcard")
    ui.type("q", "*ax?m*")
    ui.wait_rows(lambda r: [x[2] for x in r] == ["Maximilianus-Bartholomaeus-Smith"], "a wildcard search")
    ui.choose("mode", "names by words")
    ui.type("q", "archer ann")
    ui.wait_rows(lambda r: [x[2] for x in r] == ["Ann Archer"], "a word search")
    ui.choose("mode", "any part")
    ui.type("q", "")
    ui.wait_rows(lambda r: len(r) == 100)


def task_pages_and_sorting(ui):
    ui.type("q", "")
    ui.press("next-page")
    ui.wait_rows(lambda r: r[0][0] == 100 and len(r) == BULK + 4 - 100, "the second page")
    ui.text_in("count", "101–134 shown")
    ui.press("prev-page")
    ui.wait_rows(lambda r: r[0][0] == 0)
    name_sort = ui.d.find_element(By.CSS_SELECTOR, "th[data-key=name] button")
    ui.press(name_sort)
    ui.wait_rows(lambda r: r[0][2] == "Ann Archer", "sorted by name")
    assert ui.names() == sorted(ui.names(), key=str.lower), ui.names()
    ui.press(ui.d.find_element(By.CSS_SELECTOR, "th[data-key=name] button"))
    ui.wait_rows(lambda r: r[0][2] == "Zed Zero", "sorted by name, descending")
    assert ui.by_id("entries").find_element(By.CSS_SELECTOR, "th[data-key=name]").get_attribute("aria-sort") == "descending"
    ui.type("q", "ann")
    ui.wait_rows(lambda r: [x[2] for x in r] == ["Ann Archer"], "a search keeps the order")
    ui.type("q", "")
    ui.press(ui.d.find_element(By.CSS_SELECTOR, "th[data-key=slot] button"))
    ui.wait_rows(lambda r: r[0][0] == 0, "sorted by slot")


def task_add_individual(ui):
    ui.press("new-individual")
    ui.visible("editor")
    ui.focus_is("f-name", "a new form")
    ui.accessible("the form of an individual")
    ui.type("f-name", "Carla Cruz")
    ui.type("f-number", "555-0103")
    ui.type("f-field-0", "Initech")
    ui.press("save")
    ui.text_in("detail-title", "Carla Cruz")
    ui.text_in("entry-details", "Initech")
    assert "COMPANY\nInitech" in ui.by_id("entry-details").text
    ui.focus_is("detail-title", "a saved entry")
    ui.accessible("the detail of an individual")
    ui.slot_of_current = int(re.search(r"slot (\d+)", ui.by_id("detail-title").text).group(1))
    back_to_list(ui, "Carla Cruz")


def task_refusal(ui):
    ui.press("new-individual")
    ui.type("f-name", "Carla Cruz")
    ui.type("f-number", "555-0103")
    ui.press("save")
    error = ui.d.find_element(By.CSS_SELECTOR, '#entry-form .error[data-for="name"]')
    ui.wait.until(lambda _: error.text != "")
    assert "PB_E_DUPLICATE" in error.text or "same name" in error.text, error.text
    ui.accessible("a refusal in the form")
    ui.console(allowed=(422,))
    # What was typed is not dropped without a word.
    ui.press("cancel")
    ui.visible("ask")
    ui.accessible("a question")
    ui.back("ask-no")  # Escape, or the dialog's Cancel: no
    assert not ui.by_id("ask").is_displayed()
    assert ui.by_id("f-name").get_attribute("value") == "Carla Cruz"
    ui.press("cancel")
    ui.press("ask-yes")
    ui.visible("list")
    ui.focus_is("new-individual", "back from the form")


def task_add_group(ui):
    ui.press("new-group")
    ui.visible("editor")
    assert not ui.shown("f-number"), "a group's form offers a number"
    assert not ui.shown("f-field-0"), "a group's form offers fields"
    assert ui.by_id("f-mark").is_enabled()
    ui.type("f-member-filter", "archer")
    ui.wait.until(lambda _: len(ui.d.find_elements(By.CSS_SELECTOR, "#f-member-list input")) == 1)
    ui.tick(ui.d.find_element(By.CSS_SELECTOR, "#f-member-list input"))
    # A group with members takes its mark from them.
    ui.wait.until(lambda _: not ui.by_id("f-mark").is_enabled())
    assert "follows" in ui.by_id("f-mark-note").text
    ui.text_in("f-chosen", "Ann Archer")
    ui.accessible("the form of a group")
    ui.type("f-name", "Drivers")
    ui.press("save")
    ui.text_in("detail-title", "Drivers")
    assert "Ann Archer" in ui.by_id("links").text
    ui.accessible("the detail of a group")

    step_add_member(ui)

    # The form of a group being edited holds its name only.
    ui.press("edit")
    ui.visible("editor")
    assert not ui.shown("f-number") and not ui.shown("f-mark-row") and ui.shown("f-group-note")
    ui.back("cancel")
    ui.visible("detail")
    ui.focus_is("edit", "back from the form")

    # A group without members keeps the mark the form gives it.
    ui.press("close-detail")
    ui.press("new-group")
    ui.type("f-name", "Night shift")
    ui.tick("f-mark")
    ui.press("save")
    ui.text_in("detail-title", "Night shift")
    ui.press("close-detail")


def step_add_member(ui):
    """The member picker of a group's page, narrowed by the same search."""
    ui.type("link-filter", "0044")
    ui.wait.until(lambda _: [o.text for o in ui.d.find_elements(By.CSS_SELECTOR, "#link-choice option")] == ["Zed Zero (slot 2)"])
    ui.press("link-submit")
    ui.text_in("links", "Zed Zero")
    # Take out again.
    ui.press(ui.d.find_element(By.CSS_SELECTOR, "#links button[data-slot='2']"))
    ui.wait.until(lambda _: "Zed Zero" not in ui.by_id("links").text)


def task_join(ui):
    open_entry(ui, "Bob Blue")
    ui.slot_of_current = 1
    ui.type("link-filter", "driv")
    ui.choose("link-choice", "Drivers")
    ui.press("link-submit")
    ui.text_in("links", "Drivers")
    back_to_list(ui, "Bob Blue")


def task_edit(ui):
    open_entry(ui, "Bob Blue")
    ui.slot_of_current = 1
    ui.press("edit")
    ui.visible("editor")
    assert ui.by_id("f-number").get_attribute("value") == "555-0102"
    ui.type("f-number", "555-0199")
    ui.press("save")
    ui.text_in("entry-details", "555-0199")
    back_to_list(ui, "Bob Blue")


def task_remove(ui):
    open_entry(ui, "Ann Archer")
    ui.press("remove")
    ui.visible("ask")
    ui.focus_is("ask-no", "a question")
    ui.press("ask-yes")
    ui.visible("list")
    ui.text_in("list-message", "Removed slot 0")
    ui.type("q", "")
    ui.wait_rows(lambda r: "Ann Archer" not in [x[2] for x in r])


def task_escape(ui):
    """Escape closes a dialog, a form and an entry's page."""
    ui.press("compact")
    ui.visible("ask")
    ui.key(Keys.ESCAPE)
    ui.wait.until(lambda _: not ui.by_id("ask").is_displayed())
    ui.focus_is("compact", "back from a question")
    ui.press("new-individual")
    ui.visible("editor")
    ui.key(Keys.ESCAPE)
    ui.visible("list")
    ui.focus_is("new-individual", "Escape on a form")
    open_entry(ui, "Zed Zero")
    ui.key(Keys.ESCAPE)
    ui.visible("list")
    ui.focus_is("slot 2", "Escape on an entry")


def task_import(ui, work):
    card = os.path.join(work, "new.vcf")
    with open(card, "w", newline="") as f:
        f.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora Dale\r\nTEL;TYPE=fax:555-0104\r\nEND:VCARD\r\n")
    ui.press("choose-file")
    ui.by_id("import-file").send_keys(card)  # what the chooser would give
    ui.text_in("import-message", "Imported 1")
    ui.type("q", "dora")
    ui.wait_rows(lambda r: [x[2] for x in r] == ["Dora Dale"])


def task_export(ui, downloads):
    for button, name, holds in [("export-csv", "csv", "Dora Dale"), ("export-vcard", "vcf", "VERSION:4.0"),
                                ("export-vcard3", "vcf", "VERSION:3.0")]:
        for old in os.listdir(downloads):
            os.remove(os.path.join(downloads, old))
        ui.press(button)
        ui.text_in("export-message", "Saved")
        path = None
        for _ in range(100):
            done = [f for f in os.listdir(downloads) if f.endswith("." + name)]
            if done:
                path = os.path.join(downloads, done[0])
                break
            time.sleep(0.1)
        assert path, f"{button} saved no .{name} file: {os.listdir(downloads)}"
        text = open(path, encoding="utf-8").read()
        assert holds in text and "Dora Dale" in text, f"{button}: {text[:200]}"


def task_compact(ui):
    ui.press("compact")
    ui.press("ask-yes")
    ui.text_in("list-message", "The book was compacted: ")
    ui.text_in("list-message", " reclaimed (")
    ui.text_in("list-message", " after).")
    ui.focus_is("compact", "back from a question")


def task_phone_width(ui, screenshot):
    ui.d.set_window_size(*NARROW)
    ui.type("q", "maximilianus")
    ui.wait_rows(lambda r: len(r) == 1)
    ui.no_sideways_scroll()
    right = ui.js("return [...document.querySelectorAll('#entries tbody td')].map(td => td.getBoundingClientRect().right);")
    assert max(right) <= NARROW[0], f"a cell ends at {max(right)} px"
    ui.accessible("the list at 390 px")
    ui.press(ui.row_button("Maximilianus-Bartholomaeus-Smith"))
    ui.visible("detail")
    ui.no_sideways_scroll()
    ui.press("close-detail")
    ui.type("q", "")
    ui.wait_rows(lambda r: len(r) > 1)
    ui.no_sideways_scroll()
    if screenshot:
        ui.js("document.activeElement.blur(); document.getElementById('list-title').scrollIntoView();")
        ui.d.save_screenshot(screenshot)
    ui.d.set_window_size(*WIDE)


def task_drawn_anew(ui, book):
    """Changes made from the command line show when the page comes back into
    view: the table is drawn anew in place, each row showing its own entry
    and its marks, and the row's button that has the focus keeps it."""
    ui.type("q", "person 00")
    ui.wait_rows(lambda r: len(r) == 10, "a search for person 00")
    ui.reach(ui.row_button("Person 005 Example"))
    slot = ui.slot_of("Person 005 Example")
    tool("edit", book, "Person 001 Example", "-n", "Person 001 Renamed")
    tool("rm", book, "Person 002 Example")
    tool("edit", book, "Person 007 Example", "-n", "Someone else")
    time.sleep(2.1)  # the page reads the list again when it was read over 2 s ago
    ui.js("window.dispatchEvent(new Event('focus'));")
    expected = [f"Person 00{i} Example" for i in (0, 3, 4, 5, 6, 8, 9)]
    expected.insert(1, "Person 001 Renamed")
    ui.wait_rows(lambda r: [x[2] for x in r] == expected, "the list read again")
    ui.focus_is(f"slot {slot}", "a row's button when the table is drawn anew")
    assert ui.marks() == ["Person 00"] * len(expected), ui.marks()
    ui.text_in("count", "8 of ")
    ui.key(Keys.ENTER)  # the focused button still opens its entry
    ui.visible("detail")
    ui.text_in("detail-title", "Person 005 Example")
    ui.key(Keys.ESCAPE)
    ui.visible("list")
    ui.focus_is(f"slot {slot}", "back from the entry")


def check_agrees(ui, book):
    ui.type("q", "")
    ui.wait_rows(lambda r: len(r) == 100)
    shown = sorted(ui.rows())
    expected = sorted((e["slot"], e["type"], e["name"], e.get("number", "") if e["type"] != "group" else "")
                      for e in listed(book))[:100]
    assert shown == expected, f"page {shown[:5]}... != list {expected[:5]}..."
    tool("check", book)
    entries = {e["name"]: e for e in listed(book)}
    assert entries["Drivers"]["members"] == [entries["Bob Blue"]["slot"]], entries["Drivers"]
    assert entries["Bob Blue"]["number"] == "555-0199"
    assert entries["Night shift"]["mark"] == 0 and entries["Night shift"]["members"] == []
    assert "Carla Cruz" in entries and "Dora Dale" in entries and "Ann Archer" not in entries


def task_damaged_book(ui, book):
    with open(book, "rb") as f:
        data = f.read()
    with open(book, "wb") as f:
        f.write(data[:-10])  # the last record cut short
    ui.d.refresh()
    ui.visible("damage")
    ui.text_in("state", "DAMAGED")
    ui.accessible("a damaged book")
    ui.press("repair")
    ui.visible("ask")
    ui.press("ask-yes")
    ui.text_in("list-message", "The book was repaired: ")
    # What repair changed, and where the damaged copy is, as the tool tells it.
    again = book + ".again"
    report = json.loads(tool("--json", "repair", book + ".damaged", "--output", again).stdout)
    os.remove(again)
    message = ui.d.find_element(By.ID, "list-message").text
    assert f"{report['droppedEntries']} " in message and "dropped" in message, message
    for change in report["changes"]:
        assert change["change"] in message, (change, message)
    kept = re.search(r"^The damaged copy was kept as (.+)\.$", message, re.M)
    assert kept, message
    expected = os.path.realpath(book) + ".damaged"
    if ARGS.runner:  # the tool under Wine names the file as Windows does (Z:\tmp\...)
        assert kept.group(1).endswith(os.path.basename(expected)), message
    else:
        assert kept.group(1) == expected, message
    ui.text_in("state", "sound")
    assert not ui.shown("damage")
    tool("check", book)


def task_two_books(ui, work, url, book):
    """A second book's page in a second tab: each tab changes its own book,
    and a page opened without the token says how to get one."""
    second_book = os.path.join(work, "home.pb")
    tool("create", second_book)
    tool("add", second_book, "-n", "Hal Home", "-N", "555-0201")
    second, second_url = start_server(second_book)
    d = ui.d
    first_tab = d.current_window_handle
    second_tab = None
    try:
        d.switch_to.new_window("tab")
        second_tab = d.current_window_handle
        d.get(second_url)
        ui.wait_rows(lambda r: [x[2] for x in r] == ["Hal Home"], "the second book")
        assert "token=" not in d.current_url, "the token stays in the address bar"
        add_individual(ui, "Ivy Home", "555-0202")
        d.switch_to.window(first_tab)
        add_individual(ui, "Eve East", "555-0105")
        first_names = {e["name"] for e in listed(book)}
        second_names = {e["name"] for e in listed(second_book)}
        assert "Eve East" in first_names and "Ivy Home" not in first_names, first_names
        assert second_names == {"Hal Home", "Ivy Home"}, second_names
        d.switch_to.new_window("tab")
        d.get(url.split("#")[0])
        ui.wait.until(lambda _: "access token" in d.find_element(By.TAG_NAME, "body").text)
        ui.console(allowed=(403,))
        d.close()
    finally:
        # The second book's tab goes before its server does: a page left open
        # reads its book again whenever it comes back into view.
        if second_tab in d.window_handles:
            d.switch_to.window(second_tab)
            d.close()
        d.switch_to.window(first_tab)
        second.terminate()
        second.wait(timeout=10)


def add_individual(ui, name, number):
    ui.press("new-individual")
    ui.visible("editor")
    ui.type("f-name", name)
    ui.type("f-number", number)
    ui.press("save")
    ui.text_in("detail-title", name)
    ui.slot_of_current = int(re.search(r"slot (\d+)", ui.by_id("detail-title").text).group(1))
    back_to_list(ui, name)


# ---- One run: a book, a way of working ---------------------------------------------

def run(family, way, screenshots):
    work = tempfile.mkdtemp(prefix=f"phonebk-page-{family}-{way.name}-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    book = make_book(work, family)
    server, url = start_server(book)
    driver = new_driver(downloads)
    ui = way(driver)
    step = "open the page"
    try:
        driver.get(url)
        assert "token=" not in driver.current_url, "the token stays in the address bar"
        ui.wait_rows(lambda r: len(r) > 0, "the first rows")
        ui.text_in("state", "sound")
        ui.console()
        tasks = [
            ("search as you type", lambda: task_search(ui)),
            ("pages and sorting", lambda: task_pages_and_sorting(ui)),
            ("add an individual", lambda: task_add_individual(ui)),
            ("a refusal beside its field", lambda: task_refusal(ui)),
            ("add groups", lambda: task_add_group(ui)),
            ("join a group", lambda: task_join(ui)),
            ("edit", lambda: task_edit(ui)),
            ("remove", lambda: task_remove(ui)),
            ("import a vCard", lambda: task_import(ui, work)),
            ("export", lambda: task_export(ui, downloads)),
            ("a phone's width", lambda: task_phone_width(ui, screenshots.get("narrow"))),
            ("the command line agrees with the page", lambda: check_agrees(ui, book)),
            ("compact", lambda: task_compact(ui)),
            ("a second book in a second tab", lambda: task_two_books(ui, work, url, book)),
            ("a damaged book and its repair", lambda: task_damaged_book(ui, book)),
        ]
        if way is Keyboard:
            tasks.insert(8, ("Escape", lambda: task_escape(ui)))
            tasks.insert(9, ("the table drawn anew", lambda: task_drawn_anew(ui, book)))
        for step, task in tasks:
            task()
            ui.console()
        if screenshots.get("wide"):
            ui.type("q", "")
            ui.wait_rows(lambda r: len(r) == 100)
            ui.js("document.activeElement.blur(); window.scrollTo(0, 0);")
            driver.save_screenshot(screenshots["wide"])
        print(f"serve page, {family} book by {way.name}: every step passed")
    except Exception:
        shot = os.path.join(ARGS.artifacts, f"failed-{family}-{way.name}.png")
        driver.save_screenshot(shot)
        print(f"serve page, {family} book by {way.name}: the step '{step}' failed; screenshot in {shot}", file=sys.stderr)
        raise
    finally:
        driver.quit()
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("artifacts")
    parser.add_argument("--axe")
    parser.add_argument("--screenshot")
    parser.add_argument("--screenshot-narrow")
    parser.add_argument("--runner")
    parser.add_argument("--runs", default="narrow-mouse,narrow-keyboard,wide-mouse,wide-keyboard")
    ARGS = parser.parse_args()
    os.makedirs(ARGS.artifacts, exist_ok=True)
    if not ARGS.axe:
        print("serve page: no --axe given, so accessibility is not checked", file=sys.stderr)
    ways = {"mouse": Mouse, "keyboard": Keyboard}
    runs = [(r.split("-")[0], ways[r.split("-")[1]]) for r in ARGS.runs.split(",")]
    for family, way in runs:
        shots = {"wide": ARGS.screenshot, "narrow": ARGS.screenshot_narrow} if (family, way) == ("wide", Mouse) else {}
        run(family, way, shots)
    print(f"{len(runs)} passed, 0 failed")


if __name__ == "__main__":
    main()
