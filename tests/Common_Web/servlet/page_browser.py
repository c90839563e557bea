#!/usr/bin/env python3
"""Headless chromium for the page tests: starts the browser, logs in and drives pages.

As a module it offers start(), submit(), is_stale() and login(). As a program it runs a file of
steps, one a line, fields separated by tabs, and prints what the steps read as "name=value"
lines:

    page_browser.py <base address> <chromium> <chromedriver> <new profile folder> <steps file>

Steps:
    login <user> <password>        log in through the login form (the page it leads to stays open)
    open <path>                    load base + path
    fill <id> <text>               empty the field and type the text ("" leaves it empty)
    attach <id> <file>             choose the file (a path of this machine) in a file field
    choose <id> <value>            pick the option of a select by its value (the only one picked)
    click <id>                     click the element
    press <id>                     click the element and wait for the next page
    submit <form id>               send the form and wait for the next page
    url <name>                     the current address without the base
    text <name> <id>               the element's text
    value <name> <id>              the field's value ("(none)" when there is no such element)
    attribute <name> <id> <attr>   an attribute of the element
    count <name> <css selector>    how many elements match
    options <name> <select id>     the values of the select's options in their order, joined by ","
    contains <name> <text>         "yes" when the page's source holds the text, else "no"
    body <name>                    the page's text (what a plain-text answer shows)
    await <id> <attr> <value>      wait until the element's attribute has the value
    download <id> <folder> <file>  click the link and wait until the browser has saved the file
                                   into the folder (a path of this machine)
"""
import os
import sys

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def start(chromium, chromedriver, profile):
    """A headless chromium with a new profile, pages loaded within 30 s."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    driver.set_page_load_timeout(30)
    return driver


def is_stale(element):
    """True once the element has left the page. A node that goes while chromedriver looks it up
    comes back as a plain driver error rather than a stale-element one: gone all the same."""
    try:
        element.is_enabled()
        return False
    except WebDriverException:
        return True


def submit(driver, form_id, fields=None):
    """Fills the form's fields, sends it and waits for the next page."""
    form = driver.find_element(By.ID, form_id)
    for name, value in (fields or {}).items():
        field = driver.find_element(By.ID, name)
        field.clear()
        field.send_keys(value)
    form.submit()
    WebDriverWait(driver, 20).until(lambda _: is_stale(form))


def login(driver, base, user, password):
    """Logs in through the login form."""
    driver.get(base + "/servlet?p=login&q=loginForm")
    submit(driver, "loginForm", {"username": user, "pwd": password})


def run(driver, base, step):
    """Runs one step; the line it prints, or None."""
    command, args = step[0], step[1:]
    if command == "login":
        login(driver, base, args[0], args[1])
    elif command == "open":
        driver.get(base + args[0])
    elif command == "fill":
        field = driver.find_element(By.ID, args[0])
        field.clear()
        if len(args) > 1 and args[1]:
            field.send_keys(args[1])
    elif command == "attach":
        driver.find_element(By.ID, args[0]).send_keys(args[1])
    elif command == "choose":
        select = Select(driver.find_element(By.ID, args[0]))
        if select.is_multiple:
            select.deselect_all()
        select.select_by_value(args[1])
    elif command == "click":
        driver.find_element(By.ID, args[0]).click()
    elif command == "press":
        element = driver.find_element(By.ID, args[0])
        element.click()
        WebDriverWait(driver, 20).until(lambda _: is_stale(element))
    elif command == "submit":
        submit(driver, args[0])
    elif command == "url":
        current = driver.current_url
        return "%s=%s" % (args[0], current[len(base):] if current.startswith(base) else current)
    elif command == "text":
        return "%s=%s" % (args[0], driver.find_element(By.ID, args[1]).text)
    elif command == "value":
        try:
            return "%s=%s" % (args[0], driver.find_element(By.ID, args[1]).get_property("value"))
        except NoSuchElementException:
            return "%s=(none)" % args[0]
    elif command == "attribute":
        return "%s=%s" % (args[0], driver.find_element(By.ID, args[1]).get_attribute(args[2]))
    elif command == "count":
        return "%s=%d" % (args[0], len(driver.find_elements(By.CSS_SELECTOR, args[1])))
    elif command == "options":
        select = driver.find_element(By.ID, args[1])
        values = [option.get_attribute("value") for option in select.find_elements(By.TAG_NAME, "option")]
        return "%s=%s" % (args[0], ",".join(values))
    elif command == "contains":
        return "%s=%s" % (args[0], "yes" if args[1] in driver.page_source else "no")
    elif command == "body":
        return "%s=%s" % (args[0], driver.find_element(By.TAG_NAME, "body").text)
    elif command == "await":
        WebDriverWait(driver, 20).until(lambda _: driver.find_element(By.ID, args[0]).get_attribute(args[1]) == args[2])
    elif command == "download":
        target = os.path.join(args[1], args[2])
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": args[1]})
        driver.find_element(By.ID, args[0]).click()
        WebDriverWait(driver, 20, poll_frequency=0.1).until(
            lambda _: os.path.exists(target) and not os.path.exists(target + ".crdownload"))
    else:
        raise ValueError("unknown step " + command)
    return None


def main():
    base, chromium, chromedriver, profile, steps = sys.argv[1:6]
    with open(steps, encoding="utf-8") as lines:
        script = [line.rstrip("\n").split("\t") for line in lines if line.strip()]
    driver = start(chromium, chromedriver, profile)
    try:
        for step in script:
            shown = run(driver, base, step)
            if shown is not None:
                print(shown, flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
