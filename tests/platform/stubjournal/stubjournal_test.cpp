// The stand-ins' journal: one ordered list, the observer, the JSON lines under the root.
#include <gtest/gtest.h>

#include "platform_settings.h"
#include "stubjournal.h"
#include "support/phone_root.h"

namespace {

// Records calls through stubjournal and checks where they turn up: in the list in memory, at the
// observer, and in a file for the component under the root. The list and the observer outlive a
// single test, so tests that count entries clear the list first. The file needs the journal
// switched on in platform.ini and the settings reloaded after that.
std::vector<std::string> g_observed;

void observe(const stubjournal::Entry& entry) { g_observed.push_back(entry.component + ":" + entry.call); }

TEST(StubJournalTest, KeepsEveryComponentInOneOrderedListAndTellsTheObserver) {
    support::PhoneRoot root;
    stubjournal::clear();
    g_observed.clear();
    stubjournal::set_observer(&observe);
    stubjournal::record("glowctl", "ledlamp_PostEvent",
                        {stubjournal::number("event", 7), stubjournal::number("on", 1)});
    stubjournal::record("uistub", "UIManager_Init");
    stubjournal::record("glowctl", "ledlamp_Init");
    // Without an observer the last call still enters the list, hence four entries against three
    // observed.
    stubjournal::set_observer(nullptr);
    stubjournal::record("uistub", "after");

    EXPECT_EQ(g_observed,
              (std::vector<std::string>{"glowctl:ledlamp_PostEvent", "uistub:UIManager_Init", "glowctl:ledlamp_Init"}));
    ASSERT_EQ(stubjournal::entries().size(), 4u);
    const auto lamps = stubjournal::entries("glowctl");
    ASSERT_EQ(lamps.size(), 2u);
    EXPECT_EQ(lamps[0].field("event"), "7");
    EXPECT_EQ(lamps[0].field("missing"), "");
    EXPECT_FALSE(root.exists("/run/journal/glowctl.jsonl"));  // [log] journal is off
}

TEST(StubJournalTest, JsonLinesEscapeTextsAndGoUnderTheRootWhenSwitchedOn) {
    support::PhoneRoot root({{"/etc/platform.ini", "[log]\njournal=1\n"}});
    platform_settings::reload();
    stubjournal::record("uistub", "UIManager_CreatePrivateDlg",
                        {stubjournal::text("class", "a\"b\\c\n"), stubjournal::number("created", 0)});
    platform_settings::reload();
    // The newline is written as an escape so that an entry stays on one line. Numbers go out
    // without quotes.
    EXPECT_EQ(root.read("/run/journal/uistub.jsonl"),
              "{\"call\":\"UIManager_CreatePrivateDlg\",\"class\":\"a\\\"b\\\\c\\u000a\",\"created\":0}\n");
}

TEST(StubJournalTest, KeepsOnlyTheNewestEntries) {
    stubjournal::clear();
    // Events count from 0, so three records beyond the limit push out 0, 1 and 2 and leave 3 in
    // front.
    for (size_t i = 0; i < stubjournal::kLimit + 3; ++i)
        stubjournal::record("glowctl", "ledlamp_PostEvent", {stubjournal::number("event", static_cast<long long>(i))});
    const auto kept = stubjournal::entries();
    ASSERT_EQ(kept.size(), stubjournal::kLimit);
    EXPECT_EQ(kept.front().field("event"), "3");
}

}  // namespace
