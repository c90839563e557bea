#!/usr/bin/env python3
"""Goes through the login in headless chromium and prints what the pages show, one
"name=value" line each: the form a page without a login leads to, the page after the login,
the session cookie's flags, the notice of a refused write, the logout, and three refused logins.

    login_browser.py <base address> <chromium> <chromedriver> <new profile folder> <user> <password>
"""
import sys

from selenium.webdriver.common.by import By

from page_browser import start, submit


def main():
    base, chromium, chromedriver, profile, user, password = sys.argv[1:7]
    driver = start(chromium, chromedriver, profile)
    try:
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
