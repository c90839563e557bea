// The account file reader: codec list, registrar and outbound entries, key corrections and
// misspelt twins, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/phone_root.h"
#include "ua/core/sipua_account_file.h"

namespace core_test {
namespace {

// Loads account file texts written under a test root and compares the resulting line fields with
// the expected values, defaults included. Most tests go through load, which writes the file for
// account 0, reads it into a fresh record and returns an owner for it. That owner also frees the
// codec list, which the loader allocates as a chain hanging off the record. The last two tests
// call the loader and the section readers directly, to reach missing files, null arguments and a
// reader that is given its own path.
struct line_deleter {
    void operator()(LineContext* line) const {
        // The list goes first because its head is a member of the record; after the delete there
        // would be no way to reach the entries.
        sipua_cfg_codec_list_free(&line->codecs);
        delete line;
    }
};
using line_ptr = std::unique_ptr<LineContext, line_deleter>;

class AccountFileTest : public ::testing::Test {
protected:
    // The recorder has to be in place before a reader runs, since the argument checks count log
    // lines.
    void SetUp() override { LogRecorder::install(); }

    // Reads account 0 from the given file content into a zeroed record.
    line_ptr load(const std::string& content) {
        // Each load replaces the same file, so a test can load several contents in turn without
        // keys from one showing up in the next.
        root_.write("/config/user/voip/sipAccount0.cfg", content);
        line_ptr line(new LineContext());
        // EXPECT is used because gtest's ASSERT returns without a value and so does not compile in
        // a function that returns one.
        EXPECT_EQ(sipua_cfg_load_account(0, line.get()), 0);
        return line;
    }

    static std::vector<std::string> codec_names(const LineContext& line) {
        std::vector<std::string> names;
        // Starts at next because the head inside the record is only an anchor and holds no codec.
        for (const sipua_codec_entry_t* e = line.codecs.next; e != nullptr; e = e->next) names.push_back(e->name);
        return names;
    }

    support::PhoneRoot root_;
};

TEST_F(AccountFileTest, OnlyEnabledCodecSectionsAreListed) {
    // The value of para is itself "mode=20", so a line must be split at its first equals sign
    // only. No rate is given for PCMU, which brings in the default of 8000.
    line_ptr line = load("[Audio3]\nenable=1\nPayloadType=PCMU\nrtpmap=0\npriority=2\npara=mode=20\n"
                         "[Audio4]\nenable=0\nPayloadType=PCMA\n");
    ASSERT_EQ(codec_names(*line), std::vector<std::string>{"PCMU"});
    const sipua_codec_entry_t& codec = *line->codecs.next;
    EXPECT_EQ(codec.rate, 8000);
    EXPECT_EQ(codec.flag, 1);
    EXPECT_EQ(codec.priority, 2);
    EXPECT_STREQ(codec.parameters, "mode=20");
    // The name from the file is kept separately only when the reader changed it; PCMU passes
    // unchanged, so this stays empty.
    EXPECT_STREQ(codec.configured_name, "");
}

TEST_F(AccountFileTest, CodecsAreOrderedByPriorityWithLaterSectionsFirstOnEqualOnes) {
    std::string content;
    // All twenty sections share priority 1, and each later one goes in front of its equals, so c19
    // comes first and c0 last.
    for (int n = 0; n < 20; ++n)
        content += "[Audio" + std::to_string(n) + "]\nenable=1\npriority=1\nPayloadType=c" + std::to_string(n) + "\n";
    line_ptr line = load(content);
    std::vector<std::string> expected;
    for (int n = 19; n >= 0; --n) expected.push_back("c" + std::to_string(n));
    EXPECT_EQ(codec_names(*line), expected);

    // A smaller number means a higher place: 1, 2, 3 gives high, mid, low, whatever the order of
    // the sections.
    line = load("[Audio0]\nenable=1\npriority=3\nPayloadType=low\n[Audio1]\nenable=1\npriority=1\nPayloadType=high\n"
                "[Audio2]\nenable=1\npriority=2\nPayloadType=mid\n");
    EXPECT_EQ(codec_names(*line), (std::vector<std::string>{"high", "mid", "low"}));
}

TEST_F(AccountFileTest, CodecNamesAreShortenedAndRatesDefaulted) {
    // "xg723y" shows that G723 is found anywhere within the name, and "ilbc" that a change of case
    // alone counts as a change, so the file's spelling is kept. G722 is already in final form and
    // leaves configured empty.
    const struct {
        const char* file_name;
        const char* name;
        const char* configured;
        int rate;
    } cases[] = {
        {"G723_53", "G723", "G723_53", 8000},
        {"ilbc", "iLBC", "ilbc", 8000},
        {"xg723y", "G723", "xg723y", 8000},
        {"G722", "G722", "", 16000},
    };
    for (const auto& c : cases) {
        // Rows expecting 8000 write rate=0, so they test the default. The G722 row writes 16000
        // and tests that a given rate is kept.
        line_ptr line = load(std::string("[Audio0]\nenable=1\nPayloadType=") + c.file_name +
                             (c.rate == 8000 ? "\nrate=0\n" : "\nrate=16000\n"));
        // Stops the test here when no codec was listed, as the checks below read through this
        // pointer.
        ASSERT_NE(line->codecs.next, nullptr) << c.file_name;
        EXPECT_STREQ(line->codecs.next->name, c.name);
        EXPECT_STREQ(line->codecs.next->configured_name, c.configured);
        EXPECT_EQ(line->codecs.next->rate, c.rate);
    }
}

TEST_F(AccountFileTest, RegistrarEntries) {
    line_ptr line = load("[sipserver2]\nserver=pbx2\nport=5070\ntransport=1\nexpires=600\nRetryCounts=5\n");
    // Entries are packed: section 2 is the only one present and lands in slot 0, not in a slot
    // matching its number. The first registrar is also copied to the server fields and the
    // transport of the line.
    EXPECT_STREQ(line->registrars[0].host, "pbx2");
    EXPECT_EQ(line->registrars[0].port, 5070);
    EXPECT_EQ(line->registrars[0].retry_count, 5);
    // The file has no key for this, so 3600 is the default.
    EXPECT_EQ(line->registrars[0].failback_timeout, 3600);
    EXPECT_STREQ(line->registrars[1].host, "");
    EXPECT_STREQ(line->server_host, "pbx2");
    EXPECT_EQ(line->server_port, 5070);
    EXPECT_EQ(line->server_expires, 600);
    EXPECT_EQ(line->transport, 1);

    // Without a sipserver section the server keys in the account section supply the first
    // registrar.
    line = load("[account]\nSIPServerHost=pbx\nSIPServerPort=5080\nExpire=120\nTransport=2\n");
    EXPECT_STREQ(line->registrars[0].host, "pbx");
    EXPECT_EQ(line->server_port, 5080);
    EXPECT_EQ(line->transport, 2);
}

TEST_F(AccountFileTest, OutboundProxyAsRegistrarAndOutboundEntries) {
    // With the outbound proxy in use and no registrar configured, the proxy host also becomes the
    // first registrar. A host starting with "0" is passed over for this but stays the outbound
    // proxy: "0proxy" with "bak" registers at bak, and "0proxy" with "0bak" leaves no registrar. A
    // host in an outboundProxy section takes the place of the one in the account section.
    const struct {
        const char* file;
        const char* registrar;  // first registrar host
        const char* outbound;   // primary outbound proxy
        const char* backup;
        // The switch as it takes effect, as opposed to the value in the file. It drops to 0 when
        // no primary host is given, even if a backup is, and that backup is then not stored
        // either.
        int effective;
        int configured;
    } cases[] = {
        {"[account]\nUseOutboundProxy=1\nOutboundHost=proxy\n", "proxy", "proxy", "", 1, 1},
        {"[account]\nUseOutboundProxy=1\nOutboundHost=0proxy\nBakOutboundHost=bak\n", "bak", "0proxy", "bak", 1, 1},
        {"[account]\nUseOutboundProxy=1\nOutboundHost=0proxy\nBakOutboundHost=0bak\n", "", "0proxy", "0bak", 1, 1},
        {"[account]\nUseOutboundProxy=1\nBakOutboundHost=bak\n", "", "", "", 0, 1},
        {"[account]\nUseOutboundProxy=1\n", "", "", "", 0, 1},
        {"[account]\nUseOutboundProxy=0\nOutboundHost=proxy\n", "", "proxy", "", 0, 0},
        {"[account]\nUseOutboundProxy=1\nOutboundHost=ignored\n[outboundProxy2]\nserver=p2\nport=6000\n", "p2", "p2",
         "", 1, 1},
    };
    for (const auto& c : cases) {
        line_ptr line = load(c.file);
        EXPECT_STREQ(line->registrars[0].host, c.registrar) << c.file;
        EXPECT_STREQ(line->outbound_host, c.outbound) << c.file;
        EXPECT_STREQ(line->outbound_copy_host, c.outbound) << c.file;
        EXPECT_STREQ(line->backup_outbound_host, c.backup) << c.file;
        EXPECT_EQ(line->use_outbound, c.effective) << c.file;
        EXPECT_EQ(line->use_outbound_configured, c.configured) << c.file;
        if (c.registrar[0] != '\0') {
            // A registrar taken from a proxy gets default settings, not those of the proxy: in the
            // last row p2 has port 6000 as outbound, yet its registrar port is 5060.
            EXPECT_EQ(line->registrars[0].port, 5060) << c.file;
            EXPECT_EQ(line->registrars[0].expires, 3600) << c.file;
            EXPECT_EQ(line->registrars[0].transport, 0) << c.file;
        }
    }
    // The outbound list is packed like the registrars, so section 2 fills slot 0. Its port does
    // reach the line's outbound port.
    line_ptr line = load("[outboundProxy2]\nserver=p2\nport=6000\n");
    EXPECT_STREQ(line->outbounds[0].host, "p2");
    EXPECT_EQ(line->outbound_port, 6000);
    EXPECT_STREQ(line->outbounds[1].host, "");
}

// Each row checks one field. Some bad values move to the nearest limit and others fall back to a
// default: a SessionMinSE of 60 rises to 90, and session_expires is then lifted to at least that,
// so 80 becomes 90 and 100 under a minimum of 200 becomes 200. A blf period of 10 does not become
// the accepted 30 but the default 1800.
TEST_F(AccountFileTest, CorrectionsAndMisspeltTwins) {
    using check = std::function<int(const LineContext&)>;
    // For a misspelt key the correct spelling wins when both are present, and -1 counts as not
    // set, so the twin's 1 is used. Reliable responses are on when any of the three keys asks for
    // them: precondition=1 overrides "Enable 100Rel=0".
    const struct {
        const char* file;
        check value;
        // Times are given in seconds and stored in milliseconds. An UDPUpdateTime of 5 is raised
        // to 15000, 0 stays 0, and 9999999 is held at 2147483000, the largest whole number of
        // seconds that still fits a 32-bit int in milliseconds. A T1 of 0.29 must give 290, so the
        // conversion may not lose a millisecond by truncation.
        int expected;
    } cases[] = {
        {"[account]\nSessionMinSE=60\nSessionExpires=80\n", [](auto& l) { return l.session_min_se; }, 90},
        {"[account]\nSessionMinSE=60\nSessionExpires=80\n", [](auto& l) { return l.session_expires; }, 90},
        {"[account]\nSessionMinSE=200\nSessionExpires=100\n", [](auto& l) { return l.session_expires; }, 200},
        {"[NAT]\nUDPUpdateTime=5\n", [](auto& l) { return l.nat.keepalive_interval_ms; }, 15000},
        {"[NAT]\nUDPUpdateTime=0\n", [](auto& l) { return l.nat.keepalive_interval_ms; }, 0},
        {"[NAT]\n", [](auto& l) { return l.nat.keepalive_interval_ms; }, 30000},
        {"[NAT]\nUDPUpdateTime=9999999\n", [](auto& l) { return l.nat.keepalive_interval_ms; }, 2147483000},
        {"[advanced]\ndefault_t1=0.1\n", [](auto& l) { return l.timers.t1; }, 250},
        {"[advanced]\ndefault_t1=0.29\n", [](auto& l) { return l.timers.t1; }, 290},
        {"[advanced]\ndefault_t2=100\n", [](auto& l) { return l.timers.t2; }, 40000},
        {"[advanced]\n", [](auto& l) { return l.timers.t4; }, 5000},
        {"[account]\nCIDSourcePRIACY=0\n", [](auto& l) { return l.cid_source_privacy; }, 0},
        {"[account]\n", [](auto& l) { return l.cid_source_privacy; }, 1},
        {"[account]\nCIDSourcePRIVACY=0\nCIDSourcePRIACY=1\n", [](auto& l) { return l.cid_source_privacy; }, 0},
        {"[account]\nSubscribeRegister=-1\nSubsribeRegister=1\n", [](auto& l) { return l.subscribe_register; }, 1},
        {"[account]\nSubsribeMWI=1\n", [](auto& l) { return l.subscribe_mwi; }, 1},
        {"[account]\nprecondition=1\nEnable 100Rel=0\n", [](auto& l) { return l.rel_100; }, 1},
        {"[account]\nearlymedia=1\n", [](auto& l) { return l.rel_100; }, 1},
        {"[account]\nEnable 100Rel=1\n", [](auto& l) { return l.rel_100; }, 1},
        {"[account]\n", [](auto& l) { return l.rel_100; }, 0},
        {"[blf]\nSubscribePeriod=10\n", [](auto& l) { return l.blf.period; }, 1800},
        {"[blf]\nSubscribePeriod=30\n", [](auto& l) { return l.blf.period; }, 30},
        {"[account]\nsrtp_encryption_algorithm=5\n", [](auto& l) { return l.srtp_algorithm; }, 0},
        {"[account]\nsrtp_encryption_algorithm=2\n", [](auto& l) { return l.srtp_algorithm; }, 2},
        {"[account]\n", [](auto& l) { return l.cid_source; }, 5},
        {"[account]\n", [](auto& l) { return static_cast<int>(l.listen_port); }, 5060},
        {"[account]\n", [](auto& l) { return l.internal_message_sync; }, 1},
        {"[DTMF]\n", [](auto& l) { return l.dtmf.payload; }, 101},
        {"[NAT]\n", [](auto& l) { return static_cast<int>(l.nat.stun_port); }, 3478},
    };
    for (const auto& c : cases) {
        line_ptr line = load(c.file);
        EXPECT_EQ(c.value(*line), c.expected) << c.file;
    }
}

TEST_F(AccountFileTest, TextsAreCutToTheirFields) {
    line_ptr line = load("[account]\nVoiceMail=" + std::string(50, '7') + "\nUserName=alice\npassword=secret\n");
    // The 50 digits are longer than the field, so one byte less than its size is stored and the
    // last stays free for the NUL.
    EXPECT_EQ(std::strlen(line->voice_mail), sizeof line->voice_mail - 1);
    EXPECT_STREQ(line->user_name, "alice");
    EXPECT_STREQ(line->password, "secret");
}

TEST_F(AccountFileTest, MissingFileAndBadArguments) {
    line_ptr line(new LineContext());
    // Nothing was written for account 3. A missing file counts as success, but unlike an existing
    // file without keys it brings in no defaults.
    EXPECT_EQ(sipua_cfg_load_account(3, line.get()), 0);
    const LineContext zero{};
    // Comparing the whole record at once would reveal a single default, such as the listen port
    // 5060, written before the file was found to be missing.
    EXPECT_EQ(std::memcmp(line.get(), &zero, sizeof zero), 0);

    EXPECT_EQ(sipua_cfg_load_account(-1, line.get()), -1);
    EXPECT_EQ(LogRecorder::count("[-01] lac param err"), 1);
    EXPECT_EQ(sipua_cfg_load_account(0, nullptr), -1);

    // Each reader logs its own short tag, so the text shows which check refused the call.
    const struct {
        std::function<int()> call;
        const char* log;
    } cases[] = {
        {[] { return sipua_cfg_read_codec_entry(nullptr, nullptr, 0, nullptr); }, "goc param err"},
        {[] { return sipua_cfg_read_codec_list(nullptr, nullptr, nullptr); }, "gcsi param err"},
        {[] { return sipua_cfg_read_dtmf(nullptr, nullptr, nullptr); }, "gdsi param err"},
        {[] { return sipua_cfg_read_nat(nullptr, nullptr, nullptr); }, "gnsi param err"},
        {[] { return sipua_cfg_read_account(nullptr, nullptr, nullptr); }, "gasi param err"},
        {[] { return sipua_cfg_read_blf(nullptr, nullptr, nullptr); }, "gbsi param err"},
        {[] { return sipua_cfg_read_sms(nullptr, nullptr, nullptr); }, "gssi param err"},
        {[] { return sipua_cfg_codec_list_free(nullptr); }, "cf param err"},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that a count of 1 means this call logged exactly once.
        LogRecorder::clear();
        EXPECT_EQ(c.call(), -1) << c.log;
        EXPECT_EQ(LogRecorder::count(c.log), 1) << c.log;
    }
    sipua_dtmf_settings_t dtmf{};
    // The target is valid here, so the failure comes from the file. A section reader reports a
    // missing file as -1, whereas loading an account returns 0.
    EXPECT_EQ(sipua_cfg_read_dtmf(nullptr, "/config/user/voip/none.cfg", &dtmf), -1);
}

TEST_F(AccountFileTest, SectionReaderWithAPathOpensTheFileItself) {
    root_.write("/config/user/voip/other.cfg", "[DTMF]\nDTMFPayload=96\n");
    sipua_dtmf_settings_t dtmf{};
    // The null first argument stands for a file that is not open yet, so the reader has to work
    // from the path.
    EXPECT_EQ(sipua_cfg_read_dtmf(nullptr, "/config/user/voip/other.cfg", &dtmf), 0);
    EXPECT_EQ(dtmf.payload, 96);
    // The file gives only the payload; the tone length must still receive its default instead of
    // staying 0.
    EXPECT_EQ(dtmf.tone_length, 300);
}

}  // namespace
}  // namespace core_test
