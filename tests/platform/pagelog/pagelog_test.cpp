// The web log: one clean line per call, the level filter and the size bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pagelog.h"
#include "support/phone_root.h"

namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;

constexpr const char* kLog = "/tmp/log/web.log";

// Splits at line feeds alone, so a carriage return that got into the log would stay visible in its
// line. The line feed that ends the text adds no empty last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WebLog : public ::testing::Test {
protected:
    // The level is shared by the whole process, so a test that raised it would hide the lines of
    // the next one.
    ~WebLog() override { WebDebug::setDebugLevel(WebDebug::LevelInfo); }
    support::PhoneRoot root;
};

TEST_F(WebLog, WritesOneCleanLinePerCall) {
    WebDebug::info("HttpRequestImpl::init() End.num of value is %d", 3);
    // CR, LF and DEL must come out as the texts \x0d, \x0a and \x7f. A raw line feed in an
    // argument would start a second line and break the count of three below.
    WebDebug::warn("sessionId =%s", "a\r\nfake line\x7f");
    WebDebug::error("tab\tstays");
    const auto lines = lines_of(root.read(kLog));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} info "
                                       "HttpRequestImpl::init\\(\\) End\\.num of value is 3"));
    EXPECT_THAT(lines[1], EndsWith(" warn sessionId =a\\x0d\\x0afake line\\x7f"));
    EXPECT_THAT(lines[2], EndsWith(" error tab\tstays"));
}

TEST_F(WebLog, LevelKeepsThatLevelAndAbove) {
    WebDebug::setDebugLevel(WebDebug::LevelError);
    WebDebug::info("hidden info");
    WebDebug::warn("hidden warn");
    WebDebug::error("shown error");
    WebDebug::setDebugLevel(WebDebug::LevelWarn);
    WebDebug::info("hidden info");
    WebDebug::warn("shown warn");
    // Five calls leave two lines: of the calls under each level, only those at or above it were
    // written.
    const auto lines = lines_of(root.read(kLog));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], EndsWith("error shown error"));
    EXPECT_THAT(lines[1], EndsWith("warn shown warn"));
}

TEST_F(WebLog, LongTextsAreCutAndTheFileIsBounded) {
    const std::string long_text(5000, 'x');
    WebDebug::info("%s", long_text.c_str());
    EXPECT_LT(root.read(kLog).size(), 2100u);
    for (int i = 0; i < 700; ++i) WebDebug::info("%s", long_text.c_str());  // about 1.4 MiB in all
    EXPECT_TRUE(root.exists("/tmp/log/web.log.1"));
    // The old file may pass 1 MiB by one cut line, hence the extra 2100 bytes.
    EXPECT_LE(root.read("/tmp/log/web.log.1").size(), 1024u * 1024u + 2100u);
    EXPECT_LT(root.read(kLog).size(), 1024u * 1024u);
}

}  // namespace
