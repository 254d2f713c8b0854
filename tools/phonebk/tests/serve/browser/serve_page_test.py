"""The page of `phonebk serve` in a real browser (headless Chromium through
Selenium): search, add an individual and a group, join, edit, a refusal,
remove, import a vCard and export, then `phonebk check` and `phonebk list`
on the book agree with what the page showed.

A second book served beside the first opens in a second tab of the same
browser, and each page changes its own book.

    serve_page_test.py PHONEBK ARTIFACTS [--screenshot FILE] [--runner PROGRAM]

PHONEBK is the tool; ARTIFACTS a folder for a screenshot of the step that
failed; --screenshot keeps a picture of the page at the end; --runner runs
the tool through PROGRAM (Wine, for phonebk.exe).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

TOOL, ARTIFACTS = sys.argv[1], sys.argv[2]
SCREENSHOT = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
RUNNER = [sys.argv[sys.argv.index("--runner") + 1]] if "--runner" in sys.argv else []


def tool(*args, check=True):
    r = subprocess.run([*RUNNER, TOOL, *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"phonebk {' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r


class Page:
    def __init__(self, driver):
        self.d = driver
        self.wait = WebDriverWait(driver, 10)

    def by_id(self, name):
        return self.d.find_element(By.ID, name)

    def click(self, name):
        self.wait.until(ec.element_to_be_clickable((By.ID, name))).click()

    def rows(self):
        """The table as (slot, type, name, number) tuples."""
        # Read in one script, since the table is drawn anew after every change.
        cells = self.d.execute_script(
            "return [...document.querySelectorAll('#entries tbody tr')]"
            ".map(tr => [...tr.cells].map(td => td.textContent));")
        return [(int(c[0]), c[1], c[2], c[3]) for c in cells]

    def wait_rows(self, test):
        self.wait.until(lambda _: test(self.rows()))
        return self.rows()

    def visible(self, name):
        self.wait.until(ec.visibility_of_element_located((By.ID, name)))

    def fill(self, name, text):
        e = self.by_id(name)
        e.clear()
        e.send_keys(text)

    def to_list(self):
        if self.by_id("detail").is_displayed():
            self.click("close-detail")
        if self.by_id("editor").is_displayed():
            self.click("cancel")
        self.visible("list")

    def click_xpath(self, xpath):
        """Clicks what the page may draw anew (it re-reads the book when it
        comes into view, and after every change)."""
        for _ in range(50):
            try:
                self.wait.until(ec.element_to_be_clickable((By.XPATH, xpath))).click()
                return
            except StaleElementReferenceException:
                time.sleep(0.1)
        raise AssertionError(f"{xpath} kept being drawn anew")

    def open_entry(self, name):
        self.to_list()
        self.click("show-all")
        self.wait_rows(lambda r: name in [x[2] for x in r])
        self.click_xpath(f"//td/button[text()='{name}']")
        self.visible("detail")


def serve(book):
    """Starts `phonebk serve` on book; the server and the address it printed."""
    server = subprocess.Popen([*RUNNER, TOOL, "serve", book], stdout=subprocess.PIPE, text=True)
    for _ in range(5):
        line = server.stdout.readline()
        if "http://" in line:
            url = line[line.index("http://"):].split()[0]
            assert "#token=" in url, f"the token is not in the address's fragment: {url}"
            return server, url
    server.terminate()
    raise AssertionError("phonebk serve printed no address")


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="phonebk-page-")
    book = os.path.join(work, "office.pb")
    tool("create", book, "--wide")
    tool("add", book, "-n", "Ann Archer", "-N", "555-0101", "-f", "COMPANY=Acme")
    tool("add", book, "-n", "Bob Blue", "-N", "555-0102")

    server, url = serve(book)
    second_book = os.path.join(work, "home.pb")
    tool("create", second_book)
    tool("add", second_book, "-n", "Hal Home", "-N", "555-0201")
    second, second_url = serve(second_book)

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1100,900"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    page = Page(driver)
    step = "open the page"
    timings = {}
    try:
        started = time.monotonic()
        driver.get(url)
        page.wait_rows(lambda r: len(r) == 2)
        timings["page load to a filled table (ms)"] = round((time.monotonic() - started) * 1000)
        nav = driver.execute_script("const t = performance.getEntriesByType('navigation')[0]; return [t.domContentLoadedEventEnd, t.loadEventEnd];")
        timings["DOMContentLoaded, load (ms)"] = [round(x) for x in nav]
        assert "office.pb" in page.by_id("state").text and "sound" in page.by_id("state").text, page.by_id("state").text
        assert "token=" not in driver.current_url, "the token stays in the address bar"

        step = "search"
        page.fill("q", "ann*")
        page.by_id("q").submit()
        page.wait_rows(lambda r: [x[2] for x in r] == ["Ann Archer"])
        page.fill("q", "blue bob")
        page.by_id("words").click()
        page.by_id("q").submit()
        page.wait_rows(lambda r: [x[2] for x in r] == ["Bob Blue"])
        page.by_id("words").click()
        page.click("show-all")
        page.wait_rows(lambda r: len(r) == 2)

        step = "add an individual"
        page.click("new-individual")
        page.visible("editor")
        page.fill("f-name", "Carla Cruz")
        page.fill("f-number", "555-0103")
        page.fill("f-field-0", "Initech")
        page.click("save")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "detail-title"), "Carla Cruz"))
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "entry-details"), "Initech"))
        shown = page.by_id("entry-details").text
        assert "COMPANY\nInitech" in shown, shown

        step = "a refusal beside its field"
        page.click("close-detail")
        page.click("new-individual")
        page.fill("f-name", "Carla Cruz")
        page.fill("f-number", "555-0103")
        page.click("save")
        error = driver.find_element(By.CSS_SELECTOR, '#entry-form .error[data-for="name"]')
        page.wait.until(lambda _: error.text != "")
        assert "PB_E_DUPLICATE" in error.text or "same name" in error.text, error.text
        page.click("cancel")

        step = "add a group with a member"
        page.click("show-all")
        page.click("new-group")
        page.fill("f-name", "Drivers")
        page.click_xpath("//div[@id='f-member-list']//label[contains(., 'Ann Archer')]/input")
        page.click("save")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "detail-title"), "Drivers"))
        assert "Ann Archer" in page.by_id("links").text

        step = "join the group"
        page.click_xpath("//select[@id='link-choice']/option[starts-with(., 'Bob Blue')]")
        page.click("link-submit")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "links"), "Bob Blue"))

        step = "the editor holds the fields by their labels"
        page.open_entry("Ann Archer")
        page.click("edit")
        page.visible("editor")
        value = page.by_id("f-field-0").get_attribute("value")
        assert value == "Acme", value
        page.click("cancel")

        step = "edit"
        page.open_entry("Bob Blue")
        page.click("edit")
        page.fill("f-number", "555-0199")
        page.click("save")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "entry-details"), "555-0199"))

        step = "remove"
        page.open_entry("Ann Archer")
        page.click("remove")
        page.wait.until(ec.alert_is_present())
        driver.switch_to.alert.accept()
        page.wait_rows(lambda r: "Ann Archer" not in [x[2] for x in r])

        step = "import a vCard"
        card = os.path.join(work, "new.vcf")
        with open(card, "w", newline="") as f:
            f.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora Dale\r\nTEL;TYPE=fax:555-0104\r\nEND:VCARD\r\n")
        page.by_id("import-file").send_keys(card)
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "import-message"), "Imported 1"))
        page.wait_rows(lambda r: "Dora Dale" in [x[2] for x in r])

        step = "export"
        exported = driver.execute_async_script(
            "const done = arguments[0];"
            "fetch('/api/export?format=csv', {headers: {'X-Phonebk-Token': sessionStorage.getItem('phonebk-token')}})"
            ".then(r => r.text()).then(done);")
        for name in ("Bob Blue", "Carla Cruz", "Dora Dale", "Drivers"):
            assert name in exported, f"{name} is not in the export"

        step = "the command line agrees with the page"
        page.to_list()
        page.click("show-all")
        page.wait_rows(lambda r: len(r) == 4)
        shown = sorted(page.rows())
        listed = json.loads(tool("--json", "list", book).stdout)["entries"]
        expected = sorted((e["slot"], e["type"], e["name"], e.get("number", "") if e["type"] != "group" else "")
                          for e in listed)
        assert shown == expected, f"page {shown} != list {expected}"
        tool("check", book)
        drivers = next(e for e in listed if e["name"] == "Drivers")
        bob = next(e for e in listed if e["name"] == "Bob Blue")
        assert drivers["members"] == [bob["slot"]], drivers
        assert bob["number"] == "555-0199", bob

        step = "a second book in a second tab"
        first_tab = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(second_url)
        page.wait_rows(lambda r: [x[2] for x in r] == ["Hal Home"])
        assert "token=" not in driver.current_url, "the token stays in the address bar"
        page.click("new-individual")
        page.visible("editor")
        page.fill("f-name", "Ivy Home")
        page.fill("f-number", "555-0202")
        page.click("save")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "detail-title"), "Ivy Home"))

        step = "the first book's tab still changes the first book"
        driver.switch_to.window(first_tab)
        page.to_list()
        page.click("new-individual")
        page.visible("editor")
        page.fill("f-name", "Eve East")
        page.fill("f-number", "555-0105")
        page.click("save")
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "detail-title"), "Eve East"))
        first_names = {e["name"] for e in json.loads(tool("--json", "list", book).stdout)["entries"]}
        second_names = {e["name"] for e in json.loads(tool("--json", "list", second_book).stdout)["entries"]}
        assert "Eve East" in first_names and "Ivy Home" not in first_names, first_names
        assert second_names == {"Hal Home", "Ivy Home"}, second_names

        step = "a page opened without the token"
        driver.switch_to.new_window("tab")
        driver.get(url.split("#")[0])
        page.wait.until(ec.text_to_be_present_in_element((By.ID, "state"), "access token"))
        driver.close()
        driver.switch_to.window(first_tab)

        step = "a phone's width"
        page.to_list()
        driver.set_window_size(390, 844)
        page.click("show-all")
        width = driver.execute_script("return document.documentElement.scrollWidth")
        assert width <= 390, f"the page is {width} px wide at a phone's 390"
        driver.set_window_size(1100, 900)
        if SCREENSHOT:
            page.click("show-all")
            page.wait_rows(lambda r: len(r) == 5)
            driver.save_screenshot(SCREENSHOT)
        print("serve page: every step passed;", json.dumps(timings))
    except Exception:
        shot = os.path.join(ARTIFACTS, "failed-step.png")
        driver.save_screenshot(shot)
        print(f"serve page: the step '{step}' failed; screenshot in {shot}", file=sys.stderr)
        raise
    finally:
        driver.quit()
        for s in (server, second):
            s.terminate()
            s.wait(timeout=10)


if __name__ == "__main__":
    main()
