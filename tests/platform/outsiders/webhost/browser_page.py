#!/usr/bin/env python3
"""Opens an address in headless chromium and prints what the page shows, one "name=value" line
each: the address it ended at, the title, the texts of the elements "user" and "session", the
"session" text after a reload, and the flags of each cookie.

    browser_page.py <address> <chromium> <chromedriver> <new profile folder>
"""
import os
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def main():
    address, chromium, chromedriver, profile = sys.argv[1:5]
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    try:
        driver.set_page_load_timeout(30)
        driver.get(address)
        print("url=" + driver.current_url)
        print("title=" + driver.title)
        for name in ("user", "session"):
            print(name + "=" + driver.find_element(By.ID, name).text)
        driver.refresh()
        print("reloaded session=" + driver.find_element(By.ID, "session").text)
        for cookie in driver.get_cookies():
            print("cookie %s httpOnly=%s sameSite=%s" % (cookie["name"], cookie.get("httpOnly"), cookie.get("sameSite")))
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
