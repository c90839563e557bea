// The network file job and its helper without a server: error kinds by URL and by the transfer
// library's answer, user information in the URL, and the requests of uploads and deletes, seen
// through the library's call hook.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetworkFileActionDownloadHelper.h"
#include "TaskActionInterface.h"
#include "jobs_fixture.h"
#include "support/fetch_recorder.h"
#include "support/task_jobs.h"

namespace {

using NS_TA::CNetworkFileAction;
using support::FetchRecorder;

const char* const kLocal = "/config/data/job.xml";
// Nothing listens here; every library call the tests let through is refused by the hook anyway.
const char* const kServer = "http://127.0.0.1:9";

struct Released {
    void operator()(CNetworkFileAction* job) const { TaskAction_DestroyNetworkFileAction(job); }
};
using Job = std::unique_ptr<CNetworkFileAction, Released>;

Job job(const std::string& url, const char* local = kLocal) {
    return Job(TaskAction_CreateNetworkFileAction(local, url.c_str()));
}

using NetworkFileActionTest = JobsTest;

TEST_F(NetworkFileActionTest, FlatInterfaceMakesJobsWithOneReference) {
    EXPECT_EQ(TaskAction_CreateNetworkFileAction(nullptr, "http://h/"), nullptr);
    EXPECT_EQ(TaskAction_CreateNetworkFileAction(kLocal, nullptr), nullptr);
    EXPECT_EQ(TaskAction_DestroyNetworkFileAction(nullptr), 0);
    CNetworkFileAction* made = TaskAction_CreateNetworkFileAction(kLocal, "http://h/f");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRequestType(), NS_TA::TA_REQUEST_NETWORK_FILE);
    EXPECT_EQ(made->GetFilePath(), kLocal);
    EXPECT_EQ(made->GetFilePathRemote(), "http://h/f");
    EXPECT_TRUE(made->IsRead());
    EXPECT_TRUE(made->IsSendMess2UI());
    EXPECT_FALSE(made->IsPut());
    EXPECT_FALSE(made->IsDelete());
    made->AddRef();
    EXPECT_EQ(TaskAction_DestroyNetworkFileAction(made), 1);
    EXPECT_EQ(TaskAction_DestroyNetworkFileAction(made), 0);
}

TEST_F(NetworkFileActionTest, DownloadErrorKinds) {
    const struct {
        const char* name;
        std::string url;
        int library;  // what the library answers (0: not reached)
        int error;
    } cases[] = {
        {"empty URL", "", 0, 22},
        {"unknown scheme", "gopher://127.0.0.1/f", 0, 22},
        {"byte 0x80 or above", std::string(kServer) + "/caf\xC3\xA9.xml", 0, 42},
        {"server status", std::string(kServer) + "/missing", 404, 404},
        {"capital scheme", std::string("HTTP://127.0.0.1:9") + "/missing", 404, 404},
        {"refused login", std::string(kServer) + "/private", DL_ERR_HTTP_LOGIN, 401},
        {"highest code passed on", std::string(kServer) + "/f", 501, 501},
        {"code above 501", std::string(kServer) + "/f", 600, 80},
        {"library failure", std::string(kServer) + "/f", DL_ERR_MEMORY, 80},
        {"https refused login", "https://127.0.0.1:9/f", DL_ERR_HTTP_LOGIN, 401},
        {"https redirect", "https://127.0.0.1:9/f", DL_ERR_HTTP_REDIRECT, 302},
        {"https failure", "https://127.0.0.1:9/f", DL_ERR_TLS, 80},
    };
    for (const auto& c : cases) {
        FetchRecorder recorder;
        recorder.fail(FETCHKITX_HTTP_RECV_TO_FILE, c.library ? c.library : DL_ERR_CONNECT);
        recorder.fail(FETCHKITX_HTTP_OPEN, c.library ? c.library : DL_ERR_CONNECT);
        support::JobLog log;
        Job download = job(c.url);
        EXPECT_FALSE(download->Exec()) << c.name;
        EXPECT_EQ(download->GetTaskActionErrorType(), c.error) << c.name;
        EXPECT_EQ(recorder.calls().size(), c.library ? 1u : 0u) << c.name;
        const auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "download Fail\n"), lines.end()) << c.name;
        const char* refusal = c.error == 42   ? "CNetworkFileActionDownloadHelper::DownloadFile TA_FILE_INVALID_PATH\n"
                              : c.error == 22 ? "CNetworkFileActionDownloadHelper::DownloadFile TA_PROTOCOL_NOT_SUPPORTED\n"
                                              : nullptr;
        if (refusal) {
            EXPECT_EQ(lines.front(), refusal) << c.name;
        }
    }
    // FTP in capitals is accepted too: it fails at the (closed) server, not at the scheme.
    Job ftp = job("FTP://127.0.0.1:9/f");
    EXPECT_FALSE(ftp->Exec());
    EXPECT_EQ(ftp->GetTaskActionErrorType(), 80);
}

TEST_F(NetworkFileActionTest, UserInformationInTheUrlReplacesTheJobsLogin) {
    const struct {
        const char* url;
        const char* sent_url;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://u:p@127.0.0.1:9/f", "http://127.0.0.1:9/f", "u", "p"},
        {"http://u:p@ss@127.0.0.1:9/f", "http://127.0.0.1:9/f", "u", "p@ss"},
        {"http://127.0.0.1:9/a@b", "http://127.0.0.1:9/a@b", "job-user", "job-password"},
        {"http://u@127.0.0.1:9/", "http://u@127.0.0.1:9/", "job-user", "job-password"},
        {"http://u@127.0.0.1:9", "http://u@127.0.0.1:9", "job-user", "job-password"},
    };
    for (const auto& c : cases) {
        FetchRecorder recorder;
        recorder.fail(FETCHKITX_HTTP_RECV_TO_FILE, 404);
        support::JobLog log;
        Job download = job(c.url);
        download->SetUsername("job-user");
        download->SetPassword("job-password");
        download->Exec();
        const auto calls = recorder.calls(FETCHKITX_HTTP_RECV_TO_FILE);
        ASSERT_EQ(calls.size(), 1u) << c.url;
        EXPECT_EQ(calls[0].url, c.sent_url);
        EXPECT_EQ(calls[0].user, c.user) << c.url;
        EXPECT_EQ(calls[0].password, c.password) << c.url;
        EXPECT_EQ(calls[0].path, kLocal);
        EXPECT_EQ(download->GetFilePathRemote(), c.url) << "the job keeps its URL";
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find("job-password"), std::string::npos) << line;
            EXPECT_EQ(line.find("u:p"), std::string::npos) << line;
        }
    }

    NS_TA::CNetworkFileActionDownloadHelper helper;
    helper.SetRemoteFilePath("ftp://u:p@host/f");
    EXPECT_TRUE(helper.ParseUserInfoFromURL());
    EXPECT_EQ(helper.GetRemoteFilePath(), "ftp://host/f");
    EXPECT_EQ(helper.GetFileUsername(), "u");
    EXPECT_EQ(helper.GetFilePassword(), "p");
    EXPECT_FALSE(helper.ParseUserInfoFromURL());
}

TEST_F(NetworkFileActionTest, UploadsSendTheFileWithItsHeaderText) {
    root_.write(kLocal, std::string("<a>\0b</a>", 9));
    const struct {
        const char* name;
        bool put;
        bool remove;
        const char* local;
        const char* charset;
        intptr_t method;
        const char* header;
        std::string body;
        bool has_body;
    } cases[] = {
        {"post", false, false, kLocal, nullptr, DL_METHOD_POST,
         "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:9\r\n", std::string("<a>\0b</a>", 9), true},
        {"put", true, false, kLocal, "ISO-8859-1", DL_METHOD_PUT,
         "Content-Type:application/xml;charset=ISO-8859-1\r\nContent-Length:9\r\n", std::string("<a>\0b</a>", 9), true},
        {"put of a missing file", true, false, "/config/data/none.xml", nullptr, DL_METHOD_PUT,
         "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:0\r\n", "", true},
        {"delete", false, true, kLocal, nullptr, DL_METHOD_DELETE,
         "Content-Type:application/xml;charset=UTF-8\r\nContent-Length:0\r\n", "", false},
    };
    for (const auto& c : cases) {
        FetchRecorder recorder;
        recorder.fail(FETCHKITX_HTTP_OPEN, 403);
        Job upload = job("http://u:secret@127.0.0.1:9/book.xml", c.local);
        upload->SetRead(false);
        upload->SetPut(c.put);
        upload->SetDelete(c.remove);
        if (c.charset) upload->SetCharset(c.charset);
        support::JobLog log;
        EXPECT_FALSE(upload->Exec()) << c.name;
        EXPECT_EQ(upload->GetTaskActionErrorType(), 403) << c.name;
        const auto calls = recorder.calls(FETCHKITX_HTTP_OPEN);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].method, c.method) << c.name;
        EXPECT_EQ(calls[0].header, c.header) << c.name;
        EXPECT_EQ(calls[0].has_body, c.has_body) << c.name;
        EXPECT_EQ(calls[0].body, c.body) << c.name;
        const auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "PostFile: \n remotePath[http://127.0.0.1:9/book.xml]\n\n"),
                  lines.end())
            << c.name;
        for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(NetworkFileActionTest, UploadResultsAndTheUrlCut) {
    root_.write(kLocal, "<a/>");
    const struct {
        int library;
        int error;
    } answers[] = {{DL_ERR_HTTP_LOGIN, 401}, {404, 404}, {501, 501}, {700, 80}, {DL_ERR_CONNECT, 80}};
    const std::string long_url = std::string(kServer) + "/" + std::string(600, 'u');
    for (const auto& a : answers) {
        FetchRecorder recorder;
        recorder.fail(FETCHKITX_HTTP_OPEN, a.library);
        Job upload = job(long_url);
        upload->SetRead(false);
        EXPECT_FALSE(upload->Exec()) << a.library;
        EXPECT_EQ(upload->GetTaskActionErrorType(), a.error) << a.library;
        ASSERT_EQ(recorder.calls().size(), 1u);
        EXPECT_EQ(recorder.calls()[0].url, long_url.substr(0, 499));
    }
    FetchRecorder recorder;
    Job foreign = job("http://127.0.0.1:9/caf\xC3\xA9");
    foreign->SetRead(false);
    EXPECT_FALSE(foreign->Exec());
    EXPECT_EQ(foreign->GetTaskActionErrorType(), 42);
    EXPECT_TRUE(recorder.calls().empty());
}

}  // namespace
