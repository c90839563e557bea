#pragma once
// The pages in headless chromium: the web host started by spawn-fcgi in the test's root (the
// page plug-in, the demo root's templates and scripts, the web users of servlet_root.h) behind
// lighttpd on a loopback port, and the stand-in phone application "app_ziRazod" (idle unless
// told, account states as `accounts` holds them). A test runs a browser script of its own or
// the steps of page_browser.py.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "servlet_root.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"

namespace servlettest {

class BrowserTest : public ::testing::Test {
protected:
    BrowserTest();
    // Requires spawn-fcgi, lighttpd, chromium with its driver and python3-selenium; starts the
    // web host and its front server.
    void SetUp() override;
    // Stops the web host, whose output must hold no sanitizer report.
    void TearDown() override;

    // Runs the steps (see page_browser.py) in a new chromium session; what they printed.
    std::string browse(const std::vector<std::string>& steps);
    // Runs a browser script of the test folder with the base address, chromium, chromedriver
    // and a new profile folder as its first arguments, then `args`; what it printed.
    std::string run_script(const std::string& script, const std::vector<std::string>& args);

    // A step line of page_browser.py: its fields joined by tabs.
    static std::string step(std::initializer_list<std::string> fields);

    // The front server's address of a path.
    std::string url(const std::string& path) const { return front_->url(path); }
    // The web host's output so far.
    std::string host_output() const;

    support::PhoneRoot root;
    support::QueueStub phone{root, "app_ziRazod"};
    AccountStates accounts;

private:
    std::unique_ptr<support::ProcessGroup> group_;
    std::unique_ptr<support::Lighttpd> front_;
    int sessions_ = 0;
};

// The value of the line "name=value" of a browser's output, "(none)" without one.
std::string shown(const std::string& output, const std::string& name);

}  // namespace servlettest
