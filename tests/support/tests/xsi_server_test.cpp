// The XSI server of the tests: stored documents served a page at a time, Basic logins, scripted
// answers by method, path and query with their counts, and the request log with bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace support {
namespace {

// One request made by python's HTTP client with a login sent at once (none when user is empty).
const char* const kClient = R"(import base64, sys, urllib.error, urllib.request
method, url, user, password, body, content_type, out = sys.argv[1:8]
request = urllib.request.Request(url, data=body.encode() if body else None, method=method)
if user:
    request.add_header("Authorization", "Basic " + base64.b64encode((user + ":" + password).encode()).decode())
if content_type:
    request.add_header("Content-Type", content_type)
try:
    answer = urllib.request.urlopen(request, timeout=10)
    status, data = answer.status, answer.read()
except urllib.error.HTTPError as error:
    status, data = error.code, error.read()
open(out, "wb").write(str(status).encode() + b"\n" + data)
)";

// What a request brought back; a status of 0 means that the client wrote no reply.
struct Reply {
    int status = 0;
    std::string body;
};

class XsiServerTest : public ::testing::Test {
protected:
    // Asks for a path below user 4001's URL, with that user's login unless a test gives another.
    Reply ask(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& user = "4001", const std::string& password = "Xsi-test-secret-4",
              const std::string& content_type = "") {
        return ask_url(method, server_->user_url("4001") + path, body, user, password, content_type);
    }
    // Runs the script above in a child process and reads its reply from a file. The script, reply
    // and log files have fixed paths in the root, so requests have to run one after another.
    Reply ask_url(const std::string& method, const std::string& url, const std::string& body = "",
                  const std::string& user = "4001", const std::string& password = "Xsi-test-secret-4",
                  const std::string& content_type = "") {
        const std::string script = root_.path("/tmp/client.py");
        const std::string out = root_.path("/tmp/reply");
        write_file(script, kClient);
        // The order of the arguments must match the script's unpacking of sys.argv: method, URL,
        // user, password, body, content type, output file.
        ChildProcess client({{PHONE_XSI_PYTHON_PROGRAM, script, method, url, user, password, body,
                              content_type, out},
                             environment_with({}), root_.path("/tmp/client.log")});
        const auto status = client.wait(std::chrono::milliseconds(20000));
        client.stop(std::chrono::milliseconds(1000));
        // The script catches HTTP errors and still exits with 0, so a 404 passes here. Another
        // exit code means that the request got no usable HTTP answer.
        EXPECT_TRUE(status && status->exited() && status->code() == 0) << read_file(root_.path("/tmp/client.log")).value_or("");
        const std::string reply = read_file(out).value_or("0\n");
        // The first line is the status and the rest is the body: from "404\n<x/>" atoi reads 404
        // and the body is "<x/>". Cutting at the first newline keeps those in the body.
        return {std::atoi(reply.c_str()), reply.substr(reply.find('\n') + 1)};
    }

    PhoneRoot root_;
    // Empty until a test creates it with its own options, and declared after root_ so that the
    // server is destroyed before the root it was built on.
    std::unique_ptr<XsiServer> server_;
};

TEST_F(XsiServerTest, DocumentsAreServedAPageAtATime) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Options options;
    // The page length when a request does not name one; five entries make the first page shorter
    // than the list.
    options.page_size = 2;
    server_ = std::make_unique<XsiServer>(root_, options);
    server_->document("directories/Personal", xsi::personal_document({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}));
    // The entry is not closed, so storing the document already fails, and a typing mistake in a
    // test does not wait for a request to show.
    EXPECT_THROW(server_->document("directories/Group", "<Group><entry></Group>"), std::invalid_argument);
    // Without a query the page has entries 1 and 2 of 5. From start=5 one entry is left although
    // two are asked for. results=10 overrides the page size, and name=*x*, which fits no entry,
    // changes nothing because searches are not filtered by default.
    const struct {
        const char* query;
        const char* counts;
        std::vector<const char*> names;
    } cases[] = {
        {"", "<startIndex>1</startIndex><numberOfRecords>2</numberOfRecords><totalAvailableRecords>5</totalAvailableRecords>",
         {"A", "B"}},
        {"?start=5&results=2", "<startIndex>5</startIndex><numberOfRecords>1</numberOfRecords>", {"E"}},
        {"?results=10&name=*x*", "<numberOfRecords>5</numberOfRecords>", {"A", "B", "C", "D", "E"}},
    };
    for (const auto& c : cases) {
        const Reply reply = ask("GET", std::string("directories/Personal") + c.query);
        EXPECT_EQ(reply.status, 200) << c.query;
        EXPECT_NE(reply.body.find(c.counts), std::string::npos) << reply.body;
        EXPECT_NE(reply.body.find("xmlns=\"http://schema.broadsoft.com/xsi\""), std::string::npos) << reply.body;
        // Collects the names present, in a fixed order, so an entry that should not be on the page
        // fails the comparison just as a missing one does.
        std::string names;
        for (const char* name : {"A", "B", "C", "D", "E"})
            if (reply.body.find(std::string("<name>") + name + "</name>") != std::string::npos) names += name;
        std::string expected;
        for (const char* name : c.names) expected += name;
        EXPECT_EQ(names, expected) << c.query;
    }
    EXPECT_EQ(ask("GET", "directories/Unknown").status, 404);
}

TEST_F(XsiServerTest, LoginsAreCheckedAndEveryRequestIsLogged) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_ = std::make_unique<XsiServer>(root_);
    server_->document("directories/Personal", xsi::personal_document({{"A", "1"}}));
    // The %20 must reach the log as sent, undecoded.
    EXPECT_EQ(ask("GET", "directories/Personal?x=%20y").status, 200);
    EXPECT_EQ(ask("GET", "directories/Personal", "", "4001", "wrong").status, 401);
    // With an empty user the script sends no Authorization header at all, unlike the wrong
    // password before it.
    EXPECT_EQ(ask("GET", "directories/Personal", "", "").status, 401);
    EXPECT_EQ(ask("POST", "directories/Personal", "<Personal/>", "4001", "Xsi-test-secret-4", "application/xml;charset=UTF-8").status,
              404);
    const std::vector<XsiServer::Request> log = server_->requests();
    // Refused requests are logged along with the served one, in the order they came in.
    ASSERT_EQ(log.size(), 4u);
    const std::string path = "/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Personal";
    EXPECT_EQ(log[0].method + " " + log[0].path + " " + log[0].query + " " + log[0].user, "GET " + path + " x=%20y 4001");
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[1].user + " " + std::to_string(log[1].status), "4001 401");
    // The text starts with a blank because a request without a login has an empty user.
    EXPECT_EQ(log[2].user + " " + std::to_string(log[2].status), " 401");
    EXPECT_EQ(log[3].method + " " + log[3].content_type + " " + log[3].body, "POST application/xml;charset=UTF-8 <Personal/>");
    server_->clear_requests();
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(XsiServerTest, ScriptedAnswersFitByMethodPathAndQueryAsOftenAsAsked) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_ = std::make_unique<XsiServer>(root_);
    // An empty stored directory lies beneath the scripted answers, so the test can tell which of
    // the two replied.
    server_->document("directories/Group", xsi::group_document({}));
    XsiServer::Answer once;
    once.status = 204;
    once.body = "";
    // Good for one request; the second PUT below must get past it.
    once.times = 1;
    server_->answer("PUT", "services/CallingLineIDDeliveryBlocking", once);
    XsiServer::Answer broken;
    broken.body = "<Group><groupDirectory>";
    // Part of the query is enough: start=51 also fits a request for start=51&results=50. Two
    // answers for the same method and path can thus stand side by side.
    broken.query = "start=51";
    server_->answer("GET", "directories/Group", broken);
    XsiServer::Answer refused;
    // No body is set, which leaves the stored document to be sent with the 500.
    refused.status = 500;
    refused.query = "start=101";
    server_->answer("GET", "directories/Group", refused);

    EXPECT_EQ(ask("PUT", "services/CallingLineIDDeliveryBlocking", "<on/>").status, 204);
    // Used up: the server's own handling, which refuses a body that is not the service's document.
    EXPECT_EQ(ask("PUT", "services/CallingLineIDDeliveryBlocking", "<on/>").status, 400);
    const Reply page = ask("GET", "directories/Group?start=51&results=50");
    EXPECT_EQ(page.status, 200);
    // A scripted body goes out as it stands, even though document() would refuse XML that is not
    // closed.
    EXPECT_EQ(page.body, "<Group><groupDirectory>");
    const Reply failed = ask("GET", "directories/Group?start=101&results=50");
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("<Group"), std::string::npos);  // the stored document with the status
    // Neither query fits a request without one, so the stored directory answers with its zero
    // records.
    EXPECT_NE(ask("GET", "directories/Group").body.find("<totalAvailableRecords>0</totalAvailableRecords>"), std::string::npos);
    server_->clear_answers();
    EXPECT_EQ(ask("GET", "directories/Group?start=51").status, 200);
    // Clearing the answers leaves the request log alone: its first entry is still the first PUT.
    EXPECT_EQ(server_->requests().at(0).body, "<on/>");
}

TEST_F(XsiServerTest, ServicesKeepEachUsersStateAndTakeTheElementsSent) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_ = std::make_unique<XsiServer>(root_);
    const std::string active = "<active>true</active>";
    const std::string inactive = "<active>false</active>";
    for (const char* name :
         {"CallingLineIDDeliveryBlocking", "AnonymousCallRejection", "RemoteOffice", "SimultaneousRingPersonal"}) {
        const std::string path = std::string("services/") + name;
        const Reply start = ask("GET", path);
        EXPECT_EQ(start.status, 200) << name;
        EXPECT_NE(start.body.find(std::string("<") + name + " xmlns=\"http://schema.broadsoft.com/xsi\">"), std::string::npos)
            << start.body;
        // A service can be read with nothing set up beforehand and starts as inactive.
        EXPECT_NE(start.body.find(inactive), std::string::npos) << start.body;
        // The state held for a user is empty until something is stored, although the GET before it
        // was answered with a full document.
        EXPECT_EQ(server_->service("4001", name), "");

        // The rows run in order on one state, so active_after builds on the rows before. The first
        // PUT switches the service on, the three refused ones must leave it on, and the added
        // element does not mention <active>, so it stays on too. Just the last row switches it
        // off.
        const struct {
            const char* case_name;
            std::string body;
            int status;
            bool active_after;
        } puts[] = {
            {"on", std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<") + name +
                       " xmlns=\"http://schema.broadsoft.com/xsi\">" + active + "</" + name + ">", 200, true},
            {"another root", xsi::service_document("OtherService", inactive), 400, true},
            {"no namespace", std::string("<") + name + ">" + inactive + "</" + name + ">", 400, true},
            {"malformed", std::string("<") + name + "><active>", 400, true},
            {"an element added", xsi::service_document(name, "<note>x</note>"), 200, true},
            {"off", xsi::service_document(name, inactive), 200, false},
        };
        for (const auto& put : puts) {
            EXPECT_EQ(ask("PUT", path, put.body).status, put.status) << name << ": " << put.case_name;
            // Read back after every PUT, since a refused one could answer 400 and still have
            // changed the state.
            const std::string held = ask("GET", path).body;
            EXPECT_NE(held.find(put.active_after ? active : inactive), std::string::npos) << put.case_name << held;
        }
        // The note outlives the later PUT that switched the service off, so a PUT replaces the
        // elements it sends and keeps the others.
        EXPECT_NE(server_->service("4001", name).find("<note>x</note>"), std::string::npos);
    }
    // Another user keeps the starting state; a stored document is served as it stands.
    server_->service("4002", "AnonymousCallRejection", xsi::service_document("AnonymousCallRejection", active));
    // The requests below still log in as 4001. The state is chosen by the user in the URL, not by
    // the login.
    const std::string other = server_->user_url("4002") + "services/";
    EXPECT_NE(ask_url("GET", other + "CallingLineIDDeliveryBlocking").body.find(inactive), std::string::npos);
    EXPECT_NE(ask_url("GET", other + "AnonymousCallRejection").body.find(active), std::string::npos);
    EXPECT_EQ(ask("GET", "services/Unknown").status, 404);
}

TEST_F(XsiServerTest, ThePersonalDirectoryTakesEntriesAndSearchesCanBeFiltered) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Options options;
    // Turns on matching by search terms, which the paging test shows to be off by default.
    options.filter_searches = true;
    server_ = std::make_unique<XsiServer>(root_, options);
    // The second name has a slash and a blank on purpose, for the DELETE below.
    server_->document("directories/Personal", xsi::personal_document({{"Ann", "1"}, {"A/B c", "2"}}));
    // Both share a first name, so just the last name and the number tell them apart in the
    // searches.
    xsi::User lind, smith;
    lind.first = smith.first = "Jo";
    lind.last = "Lind";
    smith.last = "Smith";
    lind.number = "1";
    smith.number = "2";
    server_->document("directories/Group", xsi::group_document({lind, smith}));
    const std::string entry = "<Personal xmlns=\"http://schema.broadsoft.com/xsi\"><entry><name>Cy</name>"
                              "<number>3</number></entry></Personal>";
    EXPECT_EQ(ask("POST", "directories/Personal", entry).status, 200);
    // The slash is sent as %2F so that it does not split the path; the server must decode the name
    // after finding the entry's part of the path.
    EXPECT_EQ(ask("DELETE", "directories/Personal/A%2FB%20c").status, 200);
    EXPECT_EQ(ask("DELETE", "directories/Personal/Nobody").status, 404);
    const Reply personal = ask("GET", "directories/Personal");
    EXPECT_NE(personal.body.find("<name>Cy</name>"), std::string::npos) << personal.body;
    EXPECT_EQ(personal.body.find("A/B c"), std::string::npos) << personal.body;
    // Two entries at the start, one added and one removed; the refused DELETE changes nothing.
    EXPECT_NE(personal.body.find("<totalAvailableRecords>2</totalAvailableRecords>"), std::string::npos);
    // Terms must all fit unless the Or mode is asked for: *jo* fits both users, *Li* just Lind,
    // which gives 1 or 2. Case does not matter, and a star stands for any text, so Smi* finds
    // Smith. results=1 shortens the page but not the total, which stays 2.
    const struct {
        const char* query;
        const char* count;
    } searches[] = {
        {"?firstName=*jo*&lastName=*Li*", "<totalAvailableRecords>1</totalAvailableRecords>"},
        {"?firstName=*Jo*&lastName=*Li*&searchCriteriaModeOr=True", "<totalAvailableRecords>2</totalAvailableRecords>"},
        {"?number=2", "<totalAvailableRecords>1</totalAvailableRecords>"},
        {"?lastName=Smi*", "<totalAvailableRecords>1</totalAvailableRecords>"},
        {"?results=1", "<totalAvailableRecords>2</totalAvailableRecords>"},
    };
    for (const auto& c : searches)
        EXPECT_NE(ask("GET", std::string("directories/Group") + c.query).body.find(c.count), std::string::npos) << c.query;
}

}  // namespace
}  // namespace support
