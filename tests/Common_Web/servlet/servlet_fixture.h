#pragma once
// The container's server with the page plug-in in a test root, a stand-in phone application
// ("app_ziRazod", idle unless told, account states as `accounts` holds them) and the sessions'
// clock in the test's hand.
#include <initializer_list>
#include <string>
#include <vector>

#include "servlet_root.h"
#include "support/queue_stub.h"
#include "web_fixture.h"

namespace servlettest {

constexpr const char* kLocalAddress = "127.0.0.1";

class ServletServerTest : public webtest::WebServerTest {
protected:
    ServletServerTest();
    void SetUp() override;

    // A GET of the URI from the address, with the session cookie when `session` is not empty.
    std::string get(const std::string& uri, const std::string& session = "",
                    const std::string& address = kLocalAddress);
    // A POST of a form body to the URI.
    std::string post(const std::string& uri, const std::string& body, const std::string& session = "",
                     const std::string& address = kLocalAddress);
    // A part of a multipart form: a file when `filename` is set (the browser's name), else a
    // plain field.
    struct FormPart {
        std::string name;
        std::string content;
        std::string filename = {};
    };
    // A POST of a multipart form to the URI.
    std::string upload(const std::string& uri, const std::vector<FormPart>& parts, const std::string& session);
    // A login by the form; the answer.
    std::string login(const WebUser& user, const std::string& more = "", const std::string& address = kLocalAddress,
                      const std::string& session = "");
    // The id of the session an answer set ("" when it set none).
    static std::string session_of(const std::string& answer);
    // Broadcasts a marker and waits until each queue has it: whatever was sent to them before
    // (by an answered request) has arrived. The marker's id is kSettleMarker.
    static void settle(std::initializer_list<const support::QueueStub*> queues);
    static constexpr MSGID kSettleMarker = 0x7FF0A001;

    webtest::FakeSessionClock clock;
    support::QueueStub phone{root, "app_ziRazod"};
    AccountStates accounts;
};

}  // namespace servlettest
