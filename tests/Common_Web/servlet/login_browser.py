#!/usr/bin/env python3
"""Goes through the login in headless chromium and prints what the pages show, one
"name=value" line each: the form a page without a login leads to, the page after the login,
the session cookie's flags, the notice of a refused write, the logout, and three refused logins.

    login_browser.py <base address> <chromium> <chromedriver> <new profile folder> <user> <password>
"""
import os
import sys

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def submit(driver, form_id, fields):
    """Fills the form's fields, sends it and waits for the next page."""
    form = driver.find_element(By.ID, form_id)
    for name, value in fields.items():
        field = driver.find_element(By.ID, name)
        field.clear()
        field.send_keys(value)
    form.submit()
    WebDriverWait(driver, 20).until(lambda _: is_stale(form))


def is_stale(element):
    """True once the element has left the page. A node that goes while chromedriver looks it up
    comes back as a plain driver error rather than a stale-element one: gone all the same."""
    try:
        element.is_enabled()
        return False
    except WebDriverException:
        return True


def main():
    base, chromium, chromedriver, profile, user, password = sys.argv[1:7]
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    try:
        driver.set_page_load_timeout(30)
        driver.get(base + "/servlet?p=test-keys&q=load")
        print("form=" + driver.current_url)
        print("form title=" + driver.title)
        submit(driver, "loginForm", {"username": user, "pwd": password})
        print("after login=" + driver.current_url)
        print("identity=" + driver.find_element(By.ID, "identity").text)
        for cookie in driver.get_cookies():
            print("cookie %s httpOnly=%s sameSite=%s" % (cookie["name"], cookie.get("httpOnly"), cookie.get("sameSite")))

        submit(driver, "keys", {"AreaCode": "999"})
        print("notice=" + driver.find_element(By.ID, "noticeText").text)

        driver.get(base + "/servlet?p=login&q=logout")
        print("logout=" + driver.current_url)
        driver.get(base + "/servlet?p=test-keys&q=load")
        print("after logout=" + driver.current_url)

        for attempt in range(1, 4):
            driver.get(base + "/servlet?p=login&q=loginForm")
            submit(driver, "loginForm", {"username": user, "pwd": "not-" + password})
            notice = driver.find_elements(By.ID, "notice")
            shown = notice[0].text if notice else driver.find_element(By.TAG_NAME, "body").text.split("\n")[0]
            print("refusal %d=%s" % (attempt, shown))
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
