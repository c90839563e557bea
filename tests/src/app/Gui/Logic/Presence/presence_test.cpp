// The presence controller and model on a main thread of their own, over the scripted XMPP client:
// sign-in through the job layer, the address book, pushes, cards and avatars, own presence,
// configuration changes and retries. Timers are recorded through the timer hook and their expiry
// is delivered by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "PresenceController.h"
#include "PresenceModel.h"
#include "TaskActionThreadManager.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/phone_root.h"
#include "support/wait.h"
#include "xmppclient.h"

namespace {

using namespace std::chrono_literals;
using ORV_MsgQueueHelper::msgObject;

// Runs the presence controller and model on an AppHost's main thread and checks the data they
// hold, their requests to the XMPP client, their log and their notifications. SetUp() lays out the
// settings, address book and cards and turns on the recordings; sign_in() then starts the service
// and waits for the results of its jobs. After that a test pushes stanzas or calls the model
// directly, and uses settle() before it checks, because pushes and notifications are handled later
// on the main thread. Recorded timers do not fire, so a test hands the expiry to the object
// concerned. The recordings are written from several threads and guarded by g_mutex.
constexpr char kUserJid[] = "me@example.com";
// TearDown() searches every log line for this text and for kUserJid, so a test fails if either one
// was logged.
constexpr char kPassword[] = "s3cret-Presence";
constexpr MSGID TM_TIMER_ID = 0;

// A file that cannot be opened gives an empty string, not an error, so a wrong name shows up only
// in the checks that follow.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PRESENCE_FIXTURES) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searches from the start again after each replacement until the key is gone. A value must
// therefore not contain its own key, or the loop would not end.
std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

std::string roster(const std::string& jid, const std::string& subscription, const std::string& name = "") {
    return replaced(fixture("roster_push.xml"), {{"%JID%", jid}, {"%SUB%", subscription}, {"%NAME%", name}});
}

// The type attribute is left out when `type` is empty. `body` goes in as it stands, so it has to
// be XML already.
std::string presence(const std::string& from, const std::string& body, const std::string& type = "") {
    return "<presence from=\"" + from + "\"" + (type.empty() ? "" : " type=\"" + type + "\"") + ">" + body +
           "</presence>";
}

// What the process logged, the timers set, and the notifications sent, for every test.
std::mutex g_mutex;
std::vector<std::string> g_log;
std::vector<std::pair<uintptr_t, int>> g_timers;
std::vector<std::pair<MSGID, std::string>> g_notes;

// The hooks are plain functions without an object to write to, which is why the recordings are
// globals and SetUp() has to empty them.
void capture(int, int, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.emplace_back(text);
}
// Keeps the timer's id with its interval and starts nothing, so no test has to wait out an
// interval.
int record_set(uintptr_t id, int interval) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timers.emplace_back(id, interval);
    return -1;
}
// Stopping a timer is not recorded. The retry test recognises it by its log line instead.
int record_kill(uintptr_t) { return -1; }
constexpr orvx_timer_hooks kTimerHooks = {record_set, record_kill};

// strnlen() stops at the first zero or at the stated size, so data without a terminating zero is
// not read past its end. A message without data is kept with an empty text.
int keep_note(msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notes.emplace_back(msg.message, data ? std::string(data, strnlen(data, msg.GetExtraSize())) : "");
    return 0;
}

// Each call is stored with its whole map, so the size of `calls` is the number of refreshes. There
// is no lock on it: tests read it only after main() or settle() has returned.
class RecordingViewer : public CPresenceViewer {
public:
    void OnPresenceChanged(const PresenceMap& changes) override { calls.push_back(changes); }
    std::vector<PresenceMap> calls;
};

class PresenceTest : public ::testing::Test {
protected:
    // The order matters. The log capture comes first so that start-up is recorded, the recordings
    // are emptied because they outlive the previous test, and the files and timer hooks are in
    // place before the host exists and can use them.
    void SetUp() override {
        logsinkx_set_capture(capture);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_log.clear();
            g_timers.clear();
            g_notes.clear();
        }
        settings(1);
        root_.write("/run/xmppclient/addressbook.xml", fixture("addressbook.xml"));
        root_.write("/run/xmppclient/vcard/ann@example.com.xml", fixture("vcard_ann.xml"));
        root_.write("/run/xmppclient/vcard/bob@example.com.xml", fixture("vcard_bob.xml"));
        orvx_set_timer_hooks(&kTimerHooks);
        host_ = std::make_unique<support::AppHost>(root_);
        // Registers for a range of ids. The list, avatar and refresh notifications that tests
        // count through noted() lie between its two ends, and one handler keeps them all.
        host_->run([] { OrvMsgHandler_RegisterMsgHandle(PRESENCE_INFO_CHANGED, PRESENCE_GROUPS_CHANGED, keep_note); });
    }

    // Controller and model are released on the main thread, where they are used. The client and
    // the job threads go next and the host after them. The hooks are taken off last, so whatever
    // is logged while shutting down is still part of the search for the user's id and password.
    void TearDown() override {
        host_->run([] {
            CPresenceController::ReleaseInstance();
            CPresenceModel::ReleaseInstance();
            OrvMsgHandler_UnregisterMsgHandle(PRESENCE_INFO_CHANGED, PRESENCE_GROUPS_CHANGED, keep_note);
        });
        xmppx_reset();
        NS_TA::CTaskActionThreadManager::RemoveInstance();
        host_.reset();
        orvx_set_timer_hooks(nullptr);
        logsinkx_set_capture(nullptr);
        for (const std::string& line : log())
            EXPECT_TRUE(line.find(kUserJid) == std::string::npos && line.find(kPassword) == std::string::npos)
                << line;
    }

    // With `enable` at 0 the JID and password are still written, so a test can show that the
    // switch alone keeps the service signed out.
    void settings(int enable) {
        root_.write("/config/user/user.ini", "[UC]\nEnableUC=" + std::to_string(enable) + "\nJID=" + kUserJid +
                                                 "\nPassword=" + kPassword + "\n");
    }

    // Returns a copy, so callers can go through the lines without the lock while other threads
    // keep logging.
    static std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_log;
    }
    // Compares whole lines, with the closing newline where there is one. "Init over\n" therefore
    // does not count "Card Init over\n".
    static int logged(const std::string& text) {
        const auto lines = log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    static std::vector<std::pair<MSGID, std::string>> notes() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_notes;
    }
    static int noted(MSGID id) {
        int n = 0;
        for (const auto& note : notes()) n += note.first == id;
        return n;
    }
    // Drops the notifications only. Log, timers and journal keep counting from the start of the
    // test, so later checks on those compare with an earlier count or expect the running total.
    static void forget_notes() {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_notes.clear();
    }
    // The intervals the timer object at `timer` was set to.
    static std::vector<int> sets_of(const void* timer) {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<int> intervals;
        for (const auto& [id, interval] : g_timers)
            if (id == reinterpret_cast<uintptr_t>(timer)) intervals.push_back(interval);
        return intervals;
    }
    // Compares the beginning of each journal line: "open " counts every sign-in, while a longer
    // prefix picks a single contact or presence type.
    static int journal_count(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : xmppx_journal()) n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    template <class Fn>
    auto main(Fn fn) {
        // Waits for `fn` and returns its result by value, so a test works on a copy of the model's
        // maps and not on data that the main thread may be changing.
        return host_->call(fn);
    }
    // Lets the main thread handle everything queued to it, twice over (a handler may notify).
    void settle() {
        // The client's pushes are flushed first, so they are already waiting when the two empty
        // runs go through the main thread.
        xmppx_flush();
        host_->run([] {});
        host_->run([] {});
    }
    static CPresenceModel* model() { return CPresenceModel::GetInstance(); }
    static CPresenceController* controller() { return CPresenceController::GetInstance(); }
    static msgObject timer_message() { return msgObject(TM_TIMER_ID, 0, 0, nullptr, 0, nullptr); }

    // Presence_Init and the sign-in job's result; the first card fetch's result when `cards`.
    void sign_in(bool cards = true) {
        main([] { Presence_Init(); });
        // The flag is read on the main thread at each try. A failed ASSERT leaves only this helper
        // and not the test that called it, so the test goes on with its own checks.
        ASSERT_TRUE(support::wait_until([&] { return !main([] { return model()->IsIniting(); }); }, 10s));
        if (cards) {
            // Satisfied by any earlier card fetch of the same test, so this wait is good for the
            // first sign-in only. Tests that sign in again wait in their own way.
            ASSERT_TRUE(support::wait_until([] { return logged("Card Init over\n") > 0; }, 10s));
        }
        settle();
    }
    // The settle timer's expiry.
    void unlock() {
        main([] {
            msgObject expiry = timer_message();
            model()->OnTimeOut(expiry);
        });
    }
    // The viewer is registered before the sign-in and its calls are then dropped along with the
    // notifications, so a test counts from zero. The journal is kept, which is why some tests take
    // a count before they push.
    void signed_in_and_unlocked(RecordingViewer& viewer) {
        main([&] { Presence_RegisterViewer(&viewer); });
        sign_in();
        unlock();
        viewer.calls.clear();
        forget_notes();
    }
    // Reads the model's map by reference, so it has to run inside main(). An unknown id gives a
    // default PresenceInfo, not an error, and tests that care whether a contact exists count the
    // id in the map instead.
    static PresenceInfo contact(const std::string& id) {
        const PresenceMap& all = model()->GetAllMapInfo();
        auto it = all.find(id);
        return it == all.end() ? PresenceInfo() : it->second;
    }

    // Declared before `host_`, which is built on it. Members are destroyed in reverse order, so
    // the host is gone before the files it uses.
    support::PhoneRoot root_;
    std::unique_ptr<support::AppHost> host_;
};

TEST_F(PresenceTest, ViewersAreKeptOnceAndUnknownOnesIgnored) {
    RecordingViewer a, b, unknown;
    main([&] {
        Presence_RegisterViewer(&a);
        Presence_RegisterViewer(&b);
        Presence_RegisterViewer(&a);
        Presence_RegisterViewer(nullptr);
        Presence_UnregisterViewer(&unknown);
        Presence_UnregisterViewer(nullptr);
    });
    const auto viewers = main([] { return controller()->GetViewers(); });
    // The list keeps the order of registration, and the second registration of `a` neither doubles
    // nor moves it.
    EXPECT_EQ(viewers, (std::list<CPresenceViewer*>{&a, &b}));
    EXPECT_EQ(logged("CPresenceController::RegisterPresenceViewer Viewer Is Exist!\n"), 1);
    main([&] { Presence_UnregisterViewer(&a); });
    EXPECT_EQ(main([] { return controller()->GetViewers(); }), (std::list<CPresenceViewer*>{&b}));
}

TEST_F(PresenceTest, SignInTakesTheAddressBookCardsAndPublishesOnline) {
    RecordingViewer viewer;
    main([&] { Presence_RegisterViewer(&viewer); });
    sign_in();

    // The sign-in has to run on a job thread, recognised by the start of its name, so that the
    // main thread is not held up by the server.
    EXPECT_TRUE(xmppx_open_thread().rfind("RandThread_", 0) == 0) << xmppx_open_thread();
    const auto journal = xmppx_journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal_count(std::string("open ") + kUserJid + "/trelvik"), 1);
    EXPECT_EQ(journal_count("request 0x40000002"), 1);
    // The number after the request code is the presence type, so this is online (0) published once
    // at sign-in.
    EXPECT_EQ(journal_count("request 0x10000020 0"), 1);
    EXPECT_GE(noted(PRESENCE_ALL_REFRESH), 1);
    EXPECT_GE(noted(PRESENCE_LIST_CHANGED), 2) << "address book and the first card fetch";

    // Contacts (the user's own entry apart), ids normalised, attributes in order and kind.
    const PresenceMap all = main([] { return model()->GetAllMapInfo(); });
    // An ASSERT, because the at() calls below throw when a contact is missing.
    ASSERT_EQ(all.size(), 3u);
    const PresenceInfo ann = all.at("ann@example.com");
    EXPECT_EQ(ann.strName, "Ann Archer");
    EXPECT_EQ(ann.eType, PRESENCE_TYPE_OFFLINE);
    std::vector<std::string> attributes;
    // Written as name=value/kind, which checks the order, the value and the kind in one
    // comparison. The two telephone numbers have kind 2, the mail address and the title kind 0.
    for (const Attribute& a : ann.listAttr) attributes.push_back(a.strName + "=" + a.strValue + "/" + std::to_string(a.nType));
    EXPECT_EQ(attributes, (std::vector<std::string>{"Number=2001/2", "phone_mobile=+15550100/2",
                                                    "email=ann@mail.example.com/0", "title=Engineer/0"}));
    const PresenceInfo own = main([] { return model()->GetLocalPresence(); });
    EXPECT_EQ(own.strContactID, kUserJid);
    EXPECT_EQ(own.strName, "Me Myself");
    EXPECT_EQ(own.eType, PRESENCE_TYPE_ONLINE) << "published at sign-in";

    // The card fetch: a PNG for ann, nothing for bob's text card; no card is pending any more.
    EXPECT_EQ(ann.strAvatar, "ann@example.com.png");
    EXPECT_FALSE(ann.bCardPending);
    struct stat st {};
    // The file name is the contact's id followed by the picture type from the card.
    ASSERT_EQ(stat(root_.path("/tmp/ann@example.com.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 70);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(all.at("bob@example.com").strAvatar, "");
    // This is the name a file would get if bob's text/plain card were taken for a picture.
    EXPECT_FALSE(root_.exists("/tmp/bob@example.com.plain"));

    // Favourites and groups; the one without a name is left out and c9 resolves to no contact.
    std::list<std::string> menu;
    main([&] { model()->GetMenuList(menu); });
    // The two built-in entries come first, followed by the groups with a name in the order of the
    // address book.
    EXPECT_EQ(menu, (std::list<std::string>{"All Buddies", "Favourite", "Sales", "Support"}));
    EXPECT_TRUE(main([] { return model()->IsFavoriteContact("ann@example.com"); }));
    EXPECT_FALSE(main([] { return model()->IsFavoriteContact("bob@example.com"); }));
    EXPECT_GE(logged("kszAttributeId empty!\n"), 1);

    // Locked until the settle timer (5000 ms) expires; then the viewers get all at once.
    EXPECT_TRUE(main([] { return model()->IsLocked(); }));
    EXPECT_TRUE(viewer.calls.empty());
    unlock();
    EXPECT_FALSE(main([] { return model()->IsLocked(); }));
    // Everything gathered while locked arrives in a single call that holds all three contacts, and
    // ann's avatar is already part of it.
    ASSERT_EQ(viewer.calls.size(), 1u);
    EXPECT_EQ(viewer.calls[0].size(), 3u);
    EXPECT_EQ(viewer.calls[0].at("ann@example.com").strAvatar, "ann@example.com.png");
}

TEST_F(PresenceTest, PushesWhileInitialisingAreDropped) {
    // The main thread stays busy until the client has pushed, so the sign-in's result (which ends
    // initialising) cannot have arrived yet.
    main([] {
        Presence_Init();
        ASSERT_TRUE(support::wait_until([] { return journal_count("open ") == 1; }, 10s));
        // The push reports false until the client can take it, so it is tried again. The first
        // success ends the loop, and the push therefore arrives once.
        ASSERT_TRUE(support::wait_until([] { return xmppx_push(false, roster("dan@example.com", "both")); }, 10s));
        xmppx_flush();
        EXPECT_TRUE(model()->IsIniting());
    });
    EXPECT_EQ(logged("is in Inin!\n"), 1);
    ASSERT_TRUE(support::wait_until([] { return logged("Card Init over\n") > 0; }, 10s));
    settle();
    // A dropped push must leave nothing behind, neither the contact nor a request for its card.
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().count("dan@example.com"); }), 0u);
    EXPECT_EQ(journal_count("request 0x10000008 dan@example.com"), 0);

    // Once signed in, the same push is taken.
    ASSERT_TRUE(xmppx_push(false, roster("dan@example.com", "both")));
    settle();
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().count("dan@example.com"); }), 1u);
}

TEST_F(PresenceTest, TimersHaveTheirIntervals) {
    sign_in();
    // Takes the intervals of all timers, whichever object set them. The lambda runs at once and
    // gives up the lock before the checks begin.
    const std::vector<int> all = [] {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<int> intervals;
        for (const auto& t : g_timers) intervals.push_back(t.second);
        return intervals;
    }();
    EXPECT_EQ(std::count(all.begin(), all.end(), 120000), 1) << "favourites";
    EXPECT_EQ(std::count(all.begin(), all.end(), 5000), 1) << "settle";
    // Only a failed sign-in sets the retry interval, so a successful one must leave no such entry.
    EXPECT_EQ(std::count(all.begin(), all.end(), 300000), 0) << "no retry";
}

// While locked, pushes change the model at once but are held back from the viewers, with a
// "Locked!" line for each. When the lock ends, both contacts arrive in one call and the change map
// is empty, so they are not delivered a second time.
TEST_F(PresenceTest, PushWhileLockedChangesDataButCallsNoViewer) {
    RecordingViewer viewer;
    main([&] { Presence_RegisterViewer(&viewer); });
    sign_in();
    ASSERT_TRUE(xmppx_push(true, fixture("presence_ann.xml")));
    ASSERT_TRUE(xmppx_push(true, presence("bob@example.com", "<show>dnd</show>")));
    settle();
    EXPECT_EQ(main([] { return contact("ann@example.com").eType; }), PRESENCE_TYPE_AWAY);
    EXPECT_EQ(main([] { return contact("ann@example.com").strStatus; }), "At lunch");
    EXPECT_EQ(main([] { return contact("bob@example.com").eType; }), PRESENCE_TYPE_BUSY);
    EXPECT_TRUE(viewer.calls.empty());
    EXPECT_GE(logged("Locked!\n"), 2);

    unlock();
    ASSERT_EQ(viewer.calls.size(), 1u);
    EXPECT_EQ(viewer.calls[0].at("ann@example.com").eType, PRESENCE_TYPE_AWAY);
    EXPECT_EQ(viewer.calls[0].at("bob@example.com").eType, PRESENCE_TYPE_BUSY);
    EXPECT_TRUE(main([] { return model()->GetChangeMap().empty(); }));
}

// The rows build on one another, as all of them concern bob. The show values chat, away, xa and
// dnd give types 1 to 4, a status alone gives 0, "unavailable" gives 5 and an unknown show value
// gives -1. The id is matched without regard to case and without the part after "/". Errors, a
// missing sender, an empty body, other stanzas and cut-off XML are refused.
TEST_F(PresenceTest, PresenceStanzas) {
    RecordingViewer viewer;
    signed_in_and_unlocked(viewer);
    const struct {
        std::string stanza;
        bool taken;
        // Compared only for rows that are taken; in refused rows the value is not looked at.
        int type;  // of bob afterwards
    } cases[] = {
        {presence("bob@example.com", "", "unavailable"), true, 5},
        {presence("bob@example.com/phone", "<show>chat</show>"), true, 1},
        {presence("Bob@Example.com/desk", "<show>away</show>"), true, 2},
        {presence("bob@example.com", "<show>xa</show>"), true, 3},
        {presence("bob@example.com", "<show>dnd</show>"), true, 4},
        {presence("bob@example.com", "<status>here</status>"), true, 0},
        {presence("bob@example.com", "<show>sleeping</show>"), true, -1},
        {presence("bob@example.com", "<show>chat</show>", "error"), false, -1},
        {presence("bob@example.com", ""), false, -1},
        {"<presence><show>chat</show></presence>", false, -1},
        {"<message from=\"bob@example.com\"/>", false, -1},
        {"<presence from=\"bob@exa", false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main([&] { return model()->ProcessPresenceStream(c.stanza); }), c.taken) << c.stanza;
        if (c.taken) {
            EXPECT_EQ(main([] { return contact("bob@example.com").eType; }), c.type) << c.stanza;
        }
    }

    // An unknown contact that is not the user changes nothing; the user's own presence is own data.
    const PresenceMap before = main([] { return model()->GetAllMapInfo(); });
    // Emptied so that the check below speaks of zed's presence alone and not of bob's changes from
    // the table.
    main([] { model()->ClearChangeMap(); });
    // The result is true although nothing changes, so true means that the stanza was understood,
    // not that a contact was updated.
    EXPECT_TRUE(main([] { return model()->ProcessPresenceStream(presence("zed@example.com", "<show>chat</show>")); }));
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().size(); }), before.size());
    EXPECT_TRUE(main([] { return model()->GetChangeMap().empty(); }));
    forget_notes();
    // The user's own id also matches in other capitals and with a resource. The change goes to the
    // local presence and is announced with the id in its normal form.
    EXPECT_TRUE(main([] { return model()->ProcessPresenceStream(presence("ME@example.com/x", "<show>dnd</show>")); }));
    EXPECT_EQ(main([] { return model()->GetLocalPresence().eType; }), PRESENCE_TYPE_BUSY);
    settle();
    ASSERT_EQ(noted(PRESENCE_INFO_CHANGED), 1);
    EXPECT_EQ(notes()[0].second, kUserJid);
}

TEST_F(PresenceTest, NewPhotoHashFetchesTheCardAndFavouritesAnnounceTheList) {
    RecordingViewer viewer;
    signed_in_and_unlocked(viewer);
    // The sign-in has fetched ann's card already, so the push is measured by the difference.
    const int cards = journal_count("request 0x10000008 ann@example.com");
    ASSERT_TRUE(xmppx_push(true, fixture("presence_ann.xml")));
    settle();
    const auto sent = notes();
    EXPECT_EQ(noted(PRESENCE_AVATAR_CHANGED), 1);
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::make_pair(PRESENCE_AVATAR_CHANGED, std::string("ann@example.com"))),
              sent.end());
    EXPECT_GE(noted(PRESENCE_LIST_CHANGED), 1) << "ann is a favourite";
    // The new hash leads to the avatar notification, and the controller answers that by fetching
    // the card. It happens on the main thread after the push, so settle() has to come first.
    EXPECT_EQ(journal_count("request 0x10000008 ann@example.com"), cards + 1) << "the controller refreshed the card";
    EXPECT_EQ(main([] { return contact("ann@example.com").strSignature; }), "sha1-ann-1");

    // The same hash again is no change; bob (no favourite) announces no list change.
    forget_notes();
    ASSERT_TRUE(xmppx_push(true, fixture("presence_ann.xml")));
    ASSERT_TRUE(xmppx_push(true, presence("bob@example.com", "<x xmlns=\"vcard-temp:x:update\"><photo>b1</photo></x>")));
    settle();
    EXPECT_EQ(noted(PRESENCE_AVATAR_CHANGED), 1) << "bob's hash only";
    // Both pushes have been handled by now, and the single list change belongs to ann. Bob's new
    // hash is announced as an avatar change only.
    EXPECT_EQ(noted(PRESENCE_LIST_CHANGED), 1) << "ann's presence only";
}

// RefreshRosterInfo() returns true only when the push changed something. It gives false for a
// repeated name, for the user's own id, for "from" on a new contact, and for pushes that are no
// "set", carry another namespace, have no item, or lack an id or a subscription.
TEST_F(PresenceTest, RosterPushes) {
    RecordingViewer viewer;
    signed_in_and_unlocked(viewer);
    // "from" for a new contact adds nothing.
    EXPECT_FALSE(main([] { return model()->RefreshRosterInfo(roster("dan@example.com", "from")); }));
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().count("dan@example.com"); }), 0u);

    // "to" and "both" for new contacts fetch their cards, with type 0; the name is the attribute
    // or the part before "@".
    ASSERT_TRUE(xmppx_push(false, roster("Dan@Example.com", "to", "Dan Dee")));
    ASSERT_TRUE(xmppx_push(false, roster("eve@example.com", "both")));
    settle();
    EXPECT_EQ(journal_count("request 0x10000008 dan@example.com"), 1);
    EXPECT_EQ(journal_count("request 0x10000008 eve@example.com"), 1);
    const PresenceInfo dan = main([] { return contact("dan@example.com"); });
    EXPECT_EQ(dan.strName, "Dan Dee");
    EXPECT_EQ(dan.eType, PRESENCE_TYPE_ONLINE);
    // The card request has been answered by now, and the flag has to be off again or the contact
    // would count as still waiting.
    EXPECT_FALSE(dan.bCardPending);
    EXPECT_EQ(main([] { return contact("eve@example.com").strName; }), "eve");
    // One refresh for each new contact. ASSERT is used so that the later checks on `calls` start
    // from a known state.
    ASSERT_EQ(viewer.calls.size(), 2u);

    // A known contact renamed; the user's own id is never a contact.
    EXPECT_TRUE(main([] { return model()->RefreshRosterInfo(roster("bob@example.com", "both", "Bobby")); }));
    EXPECT_EQ(main([] { return contact("bob@example.com").strName; }), "Bobby");
    // The same push as before: the name is already "Bobby", so nothing changes and the result is
    // false.
    EXPECT_FALSE(main([] { return model()->RefreshRosterInfo(roster("bob@example.com", "both", "Bobby")); }));
    EXPECT_FALSE(main([] { return model()->RefreshRosterInfo(roster(kUserJid, "both")); }));
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().count(kUserJid); }), 0u);

    // "remove": a type -1 entry that the next refresh delivers once.
    viewer.calls.clear();
    main([] { model()->ClearChangeMap(); });
    ASSERT_TRUE(xmppx_push(false, roster("carol@example.com", "remove")));
    settle();
    // The contact is gone from the map at once, so the viewers can learn of it only through the
    // change map, where it stays as a type -1 entry until the next refresh.
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().count("carol@example.com"); }), 0u);
    ASSERT_EQ(viewer.calls.size(), 1u);
    ASSERT_EQ(viewer.calls[0].size(), 1u);
    EXPECT_EQ(viewer.calls[0].at("carol@example.com").eType, PRESENCE_TYPE_NONE);
    main([] { controller()->RefreshViewerPresence(); });
    ASSERT_EQ(viewer.calls.size(), 2u);
    // The refresh still calls the viewer, but with an empty map, so a viewer has to cope with a
    // call that brings no changes.
    EXPECT_TRUE(viewer.calls[1].empty()) << "delivered once";

    // Malformed pushes change nothing.
    for (const std::string& bad : {std::string("<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"><item jid=\"x@y\" subscription=\"both\"/></query></iq>"),
                                   std::string("<iq type=\"set\"><query xmlns=\"jabber:iq:private\"/></iq>"),
                                   std::string("<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"/></iq>"),
                                   std::string("<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"><item jid=\"x@y\"/><item jid=\"\" subscription=\"both\"/></query></iq>")})
        EXPECT_FALSE(main([&] { return model()->RefreshRosterInfo(bad); })) << bad;
}

TEST_F(PresenceTest, OwnPresence) {
    RecordingViewer viewer;
    signed_in_and_unlocked(viewer);
    // Makes bob the one contact that is not offline. Signing out can then change only him, which
    // the single entry checked below relies on.
    main([] { model()->ProcessPresenceStream(presence("bob@example.com", "<show>chat</show>")); });
    main([] { model()->ClearChangeMap(); });

    // Offline: own type 5, the user's id announced, signed out, every contact 5 in one refresh.
    EXPECT_EQ(main([] { return controller()->ReqChangPresence(PRESENCE_TYPE_OFFLINE); }), 1);
    EXPECT_EQ(main([] { return model()->GetLocalPresence().eType; }), PRESENCE_TYPE_OFFLINE);
    EXPECT_FALSE(main([] { return model()->IsConnected(); }));
    EXPECT_EQ(journal_count("request 0x10000020 5"), 1);
    // The offline type is published before the connection is closed. After "close" there would be
    // nothing left to send it over.
    EXPECT_EQ(xmppx_journal().back(), "close");
    settle();
    ASSERT_EQ(noted(PRESENCE_INFO_CHANGED), 1);
    EXPECT_EQ(notes()[0].second, kUserJid);
    ASSERT_EQ(viewer.calls.size(), 1u);
    EXPECT_EQ(viewer.calls[0].size(), 1u) << "only bob was not offline";
    EXPECT_EQ(viewer.calls[0].at("bob@example.com").eType, PRESENCE_TYPE_OFFLINE);

    // The current type again sends nothing.
    const size_t calls = xmppx_journal().size();
    // The result is 1 although nothing is sent: the wanted type already holds, and that counts as
    // success.
    EXPECT_EQ(main([] { return controller()->ReqChangPresence(PRESENCE_TYPE_OFFLINE); }), 1);
    EXPECT_EQ(xmppx_journal().size(), calls);

    // Another type while signed out signs in again first; -1 is refused.
    EXPECT_EQ(main([] { return controller()->ReqChangPresence(PRESENCE_TYPE_AWAY); }), 1);
    // Already connected when the call returns, so the new sign-in is part of the request itself
    // and the type is published after it.
    EXPECT_TRUE(main([] { return model()->IsConnected(); }));
    EXPECT_EQ(journal_count("request 0x10000020 2"), 1);
    EXPECT_EQ(main([] { return model()->GetLocalPresence().eType; }), PRESENCE_TYPE_AWAY);
    EXPECT_EQ(main([] { return controller()->ReqChangPresence(PRESENCE_TYPE_NONE); }), 0);

    // A failed publication reports 0 and changes nothing.
    xmppx_set_failure(XMPP_REQ_OWN_PRESENCE, true);
    // Asking for offline is the telling case: had the failure been passed over, the type would be
    // 5 and the connection closed.
    EXPECT_EQ(main([] { return controller()->ReqChangPresence(PRESENCE_TYPE_OFFLINE); }), 0);
    EXPECT_EQ(main([] { return model()->GetLocalPresence().eType; }), PRESENCE_TYPE_AWAY);
    EXPECT_TRUE(main([] { return model()->IsConnected(); }));
}

// Areas 93 and 94 make the controller sign in again, while 95 and 0 leave the connection alone.
// The journal runs on from the first sign-in, so each row compares the count before and after.
TEST_F(PresenceTest, ConfigurationAreasReconnect) {
    sign_in();
    const struct {
        WPARAM area;
        int opens;
    } areas[] = {{95, 0}, {94, 1}, {93, 1}, {0, 0}};
    for (const auto& a : areas) {
        const int before = journal_count("open ");
        main([&] { OrvMsgHandler_NotifyApp(false, 0x10007, a.area, 0); });
        // sign_in() cannot be used for this wait, because its card line has been in the log since
        // the first sign-in. Where no sign-in starts, the condition holds at once.
        ASSERT_TRUE(support::wait_until([&] { return !main([] { return model()->IsIniting(); }); }, 10s));
        settle();
        EXPECT_EQ(journal_count("open ") - before, a.opens) << a.area;
    }
}

TEST_F(PresenceTest, EachSignInFailureSchedulesOneRetry) {
    // Request 0 stands for the sign-in itself here. No card fetch follows a failed one, so
    // sign_in() is told not to wait for it.
    xmppx_set_failure(0, true);
    sign_in(false);
    const void* retry = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& t : g_timers)
            if (t.second == 300000) retry = reinterpret_cast<const void*>(t.first);
    }
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(sets_of(retry), (std::vector<int>{300000}));
    EXPECT_GE(logged("CPresenceModel::OnTaskActionCallback Error = 80\n"), 1);

    // The retry's expiry: the whole sequence again, which fails again and schedules one more.
    main([] {
        msgObject expiry = timer_message();
        controller()->OnReqBuddiesTimeOut(expiry);
    });
    EXPECT_EQ(logged("CPresenceController::OnReqBuddiesTimeOut\n"), 1);
    EXPECT_EQ(logged("kill ReqBuddiesTimer\n"), 1);
    // The first failed sign-in logged this line once, so a count of 2 marks the end of the second
    // attempt.
    ASSERT_TRUE(support::wait_until([] { return logged("Init over\n") == 2; }, 10s));
    settle();
    EXPECT_FALSE(main([] { return model()->IsIniting(); }));
    // One more entry and no more than that: each failure sets the timer once, so the attempts do
    // not multiply.
    EXPECT_EQ(sets_of(retry), (std::vector<int>{300000, 300000}));
    EXPECT_EQ(journal_count("open "), 2);

    // Once the server takes the sign-in, the retry signs in.
    xmppx_set_failure(0, false);
    main([] {
        msgObject expiry = timer_message();
        controller()->OnReqBuddiesTimeOut(expiry);
    });
    // Exactly one, as neither failed attempt got as far as the cards.
    ASSERT_TRUE(support::wait_until([] { return logged("Card Init over\n") == 1; }, 10s));
    EXPECT_EQ(main([] { return model()->GetAllMapInfo().size(); }), 3u);
}

// When the job is refused, no result will ever come to end initialising. The flag must therefore
// be off as soon as Presence_Init() returns, which is why nothing is waited for here, and the
// usual retry must be set.
TEST_F(PresenceTest, RefusedSignInJobClearsInitialisingAndRetries) {
    xmppx_set_job_request_type(13);
    main([] { Presence_Init(); });
    EXPECT_FALSE(main([] { return model()->IsIniting(); }));
    EXPECT_EQ(journal_count("open "), 0);
    bool retry = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& t : g_timers) retry = retry || t.second == 300000;
    }
    EXPECT_TRUE(retry);
}

TEST_F(PresenceTest, DisabledServiceStaysSignedOut) {
    // Overwrites the enabled settings from SetUp() before Presence_Init() reads them.
    settings(0);
    sign_in(false);
    EXPECT_EQ(journal_count("open "), 0) << "no job";
    EXPECT_FALSE(main([] { return model()->IsConnected(); }));
    // The lock is on from the start and ends with the settle timer, so without a sign-in the model
    // stays locked.
    EXPECT_TRUE(main([] { return model()->IsLocked(); }));
    EXPECT_TRUE(main([] { return model()->GetAllMapInfo().empty() && model()->GetChangeMap().empty(); }));
    std::list<std::string> menu;
    main([&] { model()->GetMenuList(menu); });
    // Without an address book even the favourites entry is missing, and only the list of all
    // contacts remains.
    EXPECT_EQ(menu, (std::list<std::string>{"All Buddies"}));
}

TEST_F(PresenceTest, PasswordIsHeldEncipheredUnderTheLock) {
    // Replaces SetUp()'s file, which holds the password in plain text, with one that has EnLock=1
    // and no password. The file must then stay free of the plain text once the password is set,
    // while the getter still returns it.
    root_.write("/config/user/user.ini", std::string("[PhoneSetting]\nEnLock=1\n[UC]\nEnableUC=1\nJID=") + kUserJid + "\n");
    ASSERT_NE(configParser_SetConfigString("PresencePassword", kPassword), 0);
    EXPECT_EQ(root_.read("/config/user/user.ini").find(kPassword), std::string::npos);
    EXPECT_EQ(configParser_GetConfigString("PresencePassword"), kPassword);
    sign_in();
    EXPECT_EQ(journal_count(std::string("open ") + kUserJid + "/trelvik"), 1);
}

// `begin` counts from 0, and a `count` of 0 means everything from there on. A count past the end
// is cut short: from 1 with 5 in a group of two gives bob alone. A start past the end is still
// found, with an empty list. The total is the size of the whole group, whatever part is asked for.
// Negative numbers, unknown groups and "All Buddies" are refused.
TEST_F(PresenceTest, GroupQueries) {
    sign_in();
    const struct {
        const char* group;
        int begin;
        int count;
        bool found;
        int total;
        std::vector<std::string> ids;
    } cases[] = {
        {"Sales", 0, 0, true, 2, {"ann@example.com", "bob@example.com"}},
        {"Sales", 1, 1, true, 2, {"bob@example.com"}},
        {"Sales", 0, 1, true, 2, {"ann@example.com"}},
        {"Sales", 1, 5, true, 2, {"bob@example.com"}},
        {"Sales", 3, 1, true, 2, {}},
        {"Favourite", 0, 0, true, 1, {"ann@example.com"}},
        {"All Buddies", 0, 0, false, -7, {}},
        {"Sales", -1, 0, false, -7, {}},
        {"Sales", 0, -1, false, -7, {}},
        {"Nobody", 0, 0, false, -7, {}},
    };
    for (const auto& c : cases) {
        std::list<PresenceInfo> list;
        // No group has this size, so finding it unchanged proves that a refused query does not
        // touch the total.
        int total = -7;
        EXPECT_EQ(main([&] { return model()->GetListByGroupName(list, total, c.group, c.begin, c.count); }), c.found)
            << c.group << " " << c.begin << " " << c.count;
        EXPECT_EQ(total, c.total) << c.group;
        std::vector<std::string> ids;
        for (const PresenceInfo& p : list) ids.push_back(p.strContactID);
        EXPECT_EQ(ids, c.ids) << c.group << " " << c.begin << " " << c.count;
    }
}

TEST_F(PresenceTest, AddressBookReloadOutsideSignInRebuildsOnlyTheLists) {
    sign_in();
    unlock();
    forget_notes();
    // Exchanges the address book after the sign-in, so what changes from here on comes from the
    // reload by the favourites timer.
    root_.write("/run/xmppclient/addressbook.xml", fixture("addressbook_three_groups.xml"));
    // The favourites timer's expiry.
    main([] {
        msgObject expiry = timer_message();
        controller()->OnTimeOut(expiry);
    });
    settle();
    EXPECT_EQ(logged("Auto Request Favorite List:\n"), 1);
    EXPECT_EQ(noted(PRESENCE_GROUPS_CHANGED), 1) << "two groups, then three";
    EXPECT_EQ(noted(PRESENCE_LIST_CHANGED), 1);
    std::list<std::string> menu;
    main([&] { model()->GetMenuList(menu); });
    EXPECT_EQ(menu, (std::list<std::string>{"All Buddies", "Favourite", "Sales", "Support", "Night"}));
    EXPECT_TRUE(main([] { return model()->IsFavoriteContact("carol@example.com"); }));
    EXPECT_EQ(main([] { return contact("bob@example.com").strName; }), "Bob Baker") << "contacts only at sign-in";
    EXPECT_EQ(logged("Card Init over\n"), 1) << "no second card fetch";

    // The same count again is no group change; a failed request changes nothing but is announced.
    main([] {
        msgObject expiry = timer_message();
        controller()->OnTimeOut(expiry);
    });
    // Set after the second expiry and before the third. The error is logged once, which shows that
    // the second request was already finished within OnTimeOut().
    xmppx_set_failure(XMPP_REQ_ADDRESSBOOK, true);
    main([] {
        msgObject expiry = timer_message();
        controller()->OnTimeOut(expiry);
    });
    settle();
    EXPECT_EQ(noted(PRESENCE_GROUPS_CHANGED), 1);
    // One for each of the three expiries, including the one that found the same book and the one
    // that failed.
    EXPECT_EQ(noted(PRESENCE_LIST_CHANGED), 3);
    EXPECT_EQ(logged("Get Favorite error!\n"), 1);
}

// The expected avatar tells three outcomes apart. "keep" means it was not touched: the card holds
// no picture, or the reply has no card. An empty one means that a picture was announced but its
// data, its type or the contact's id was refused. Otherwise it is the name of the file written.
TEST_F(PresenceTest, CardsAndAvatarFiles) {
    sign_in();
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const auto card = [](const std::string& type, const std::string& data) {
        return "<iq type=\"result\"><vCard xmlns=\"vcard-temp\"><PHOTO><TYPE>" + type + "</TYPE><BINVAL>" + data +
               "</BINVAL></PHOTO></vCard></iq>";
    };
    // 44000 characters decode to more than 32768 bytes; 32768 characters with newlines between
    // them decode to 24576 bytes but are more than 32768 characters.
    std::string wrapped;
    // Every 4 characters give 3 bytes, so 8192 groups make 32768 characters and 24576 bytes. A
    // newline after every 16 groups adds 512, which brings the text to 33280 characters and over
    // the limit on the text, though the picture itself would fit.
    for (int i = 0; i < 32768 / 4; ++i) wrapped += std::string("QUJD") + (i % 16 == 15 ? "\n" : "");
    const struct {
        std::string id;
        std::string text;
        // The result of ParseCardData(). It is true even for a refused picture and false only when
        // the reply has no card to read.
        bool read;
        std::string avatar;
        const char* logged;
    } cases[] = {
        {"fay@example.com", card("image/png", png), true, "fay@example.com.png", nullptr},
        {"fay@example.com", card("image/svg+xml", png), true, "fay@example.com.svg+xml", nullptr},
        {"fay@example.com", card("text/plain", png), true, "keep", nullptr},
        {"fay@example.com", card("image/", png), true, "keep", nullptr},
        {"fay@example.com", card("image/png", std::string(44000, 'A')), true, "",
         "out buffer too small, need expaneded\n"},
        {"fay@example.com", card("image/png", wrapped), true, "", "Avatar data is too large!\n"},
        {"fay@example.com", card("image/png", ""), true, "", "BINVAL empty!\n"},
        {"fay@example.com", card("image/png", "Zm9v!A=="), true, "", nullptr},
        {"fay@example.com", card("image/../../x", png), true, "", nullptr},
        {"fay@example.com", card("image/p/ng", png), true, "", nullptr},
        {"fay@example.com", card("image/abcdefghijk", png), true, "", nullptr},
        {"../fay", card("image/png", png), true, "", nullptr},
        {"a/b", card("image/png", png), true, "", nullptr},
        {"fay@example.com", "<iq><query/></iq>", false, "keep", "vCard node empty!\n"},
        {"fay@example.com", "<vCard/>", false, "keep", "nameiq node empty!\n"},
    };
    for (const auto& c : cases) {
        // The log keeps the lines of earlier rows, so each row checks that its own message was
        // added exactly once.
        const int before = c.logged ? logged(c.logged) : 0;
        PresenceInfo contact;
        contact.strContactID = c.id;
        contact.strAvatar = "keep";
        EXPECT_EQ(main([&] { return model()->ParseCardData(contact, c.text); }), c.read) << c.text.substr(0, 80);
        EXPECT_EQ(contact.strAvatar, c.avatar) << c.text.substr(0, 80);
        if (c.logged) {
            EXPECT_EQ(logged(c.logged), before + 1) << c.logged;
        }
    }
    EXPECT_TRUE(root_.exists("/tmp/fay@example.com.png"));
    EXPECT_TRUE(root_.exists("/tmp/fay@example.com.svg+xml"));
    // A "/" in the type or the id could lead the path elsewhere, so besides the empty avatar there
    // must be no file either.
    EXPECT_FALSE(root_.exists("/x"));
    EXPECT_FALSE(root_.exists("/tmp/a/b.png"));

    // A failed card request empties the signature; a refreshed card of a favourite announces the list.
    PresenceInfo nobody;
    nobody.strContactID = "nobody@example.com";
    nobody.strSignature = "old";
    // The request fails for a contact the server has no card for. The old signature is dropped and
    // the pending flag is off, so the contact is not left waiting for an answer.
    EXPECT_EQ(main([&] { return model()->ReqContactAvatar(nobody); }), 0);
    EXPECT_EQ(nobody.strSignature, "");
    EXPECT_FALSE(nobody.bCardPending);
    forget_notes();
    EXPECT_EQ(main([] { return model()->RefreshAvatar("ann@example.com"); }), 1);
    EXPECT_EQ(main([] { return model()->RefreshAvatar("zed@example.com"); }), 0);
    EXPECT_EQ(main([] { return model()->RefreshAvatar(""); }), 0);
    settle();
    // Only ann's refresh announces the list. The unknown contact and the empty id return 0 and
    // must not add to the count.
    EXPECT_EQ(noted(PRESENCE_LIST_CHANGED), 1);
}

}  // namespace
