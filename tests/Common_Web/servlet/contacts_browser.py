#!/usr/bin/env python3
"""The steps of page_browser.py with one more: "buttons" puts the contact file buttons of the
local contacts page (the HTML of a file) into the page that is open, so that their forms post
from the phone's own address.

    contacts_browser.py <base address> <chromium> <chromedriver> <new profile folder> <steps file> <buttons file>
"""
import sys

import page_browser


def main():
    base, chromium, chromedriver, profile, steps, buttons = sys.argv[1:7]
    with open(steps, encoding="utf-8") as lines:
        script = [line.rstrip("\n").split("\t") for line in lines if line.strip()]
    with open(buttons, encoding="utf-8") as text:
        html = text.read()
    driver = page_browser.start(chromium, chromedriver, profile)
    try:
        for step in script:
            if step[0] == "buttons":
                driver.execute_script("document.body.innerHTML = arguments[0];", html)
                continue
            shown = page_browser.run(driver, base, step)
            if shown is not None:
                print(shown, flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
