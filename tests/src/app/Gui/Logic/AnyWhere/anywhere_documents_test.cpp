// The Anywhere documents: the bodies written byte for byte, the answers read, the request paths.
#include <gtest/gtest.h>

#include <string>

#include "AnywhereCmdParser.h"
#include "support/phone_root.h"

namespace {

// Exercises the Anywhere command parsers from both ends: the XML bodies they write, the answers
// they read back and the request paths they build from a phone number. A test fills a command with
// a location record or list, passes the XML through a file or straight as text, and compares what
// comes out. Bodies are compared as whole strings, so element order, tabs and line ends all count.
// Parsed answers are fetched from the command again, also after a failed parse, because what a
// failure leaves behind is checked too. The last test covers the record types alone, without a
// parser.
constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Completes a tag left open: it starts with the space before the attributes and ends with the
// closing slash, so it follows text such as "\t<description" with no ">".
constexpr char kNil[] = " xs:nil=\"true\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" />\n";

// The values are picked so that mistakes show up in a body: a URI that must not appear, a number
// whose "&", "<" and ">" need escaping, and a country code that only the list body carries.
// m_bUseDiversionInhibitor is the one flag not set here, and the bodies expect it as false.
SAYWLocation full_location() {
    SAYWLocation l;
    l.m_strLocationUri = "/uri/never/written";
    l.m_strPhoneNumber = "+1 555 & <1001>";
    l.m_strCountryCode = "49";
    l.m_strDescription = "Home";
    l.m_strOutboundAlternateNumber = "5559000";
    l.m_bActive = true;
    l.m_bBroadworksCallControl = true;
    l.m_bAnswerConfirmationRequired = true;
    return l;
}

class AnywhereDocumentsTest : public ::testing::Test {
protected:
    // The body the command writes.
    std::string body(IAnywhereCmdParser& cmd) {
        // EXPECT does not stop the test, so after a failed save the comparison in the caller still
        // runs and reports a second failure.
        EXPECT_TRUE(cmd.SaveRequestCmdToFile("/tmp/body"));
        return root_.read("/tmp/body");
    }
    // The command reads `xml` as its answer.
    bool answer(IAnywhereCmdParser& cmd, const std::string& xml) {
        root_.write("/tmp/answer", xml);
        return cmd.ParseReponseCmd("/tmp/answer");
    }

    // gtest builds a new fixture object for each test, so each test has its own PhoneRoot. The
    // commands are given the same /tmp paths that this object reads and writes.
    support::PhoneRoot root_;
};

TEST_F(AnywhereDocumentsTest, SingleLocationBodies) {
    const std::string emptyTexts = std::string(kHead) +
        "<BroadWorksAnywhereLocation xmlns=\"http://schema.broadsoft.com/xsi\">\n"
        "\t<phoneNumber>5551001</phoneNumber>\n";
    // Both commands write the same three flags at the end, even when false. Only the middle part,
    // built in each expectation, differs between an add and a change.
    const std::string flags =
        "\t<broadworksCallControl>false</broadworksCallControl>\n"
        "\t<useDiversionInhibitor>false</useDiversionInhibitor>\n"
        "\t<answerConfirmationRequired>false</answerConfirmationRequired>\n"
        "</BroadWorksAnywhereLocation>\n";
    SAYWLocation bare;
    bare.m_strPhoneNumber = "5551001";

    // An add leaves empty texts out.
    CAnywhereAddLocationCmdParser add;
    add.SetActionType(5);
    add.SetLocationData(bare);
    EXPECT_EQ(body(add), emptyTexts + "\t<active>false</active>\n" + flags);

    // A change of the same location marks them nil.
    CAnywhereModifyLoactionCmdParser modify(IAnywhereCmdParser::EAM_PUT);
    modify.SetActionType(4);
    // The number is passed next to the record because it selects the location in the request path;
    // the body takes its number from the record. Here the two are equal.
    modify.SetLocationData("5551001", bare);
    EXPECT_EQ(body(modify), emptyTexts + "\t<description" + kNil + "\t<active>false</active>\n" +
                                "\t<outboundAlternateNumber" + kNil + flags);

    // Every field, escaped; no location URI, no country code.
    add.SetLocationData(full_location());
    // The add command is reused, so its second record must replace the first completely. The file
    // still holds the longer nil-marked body of the change, so saving must also leave no tail of
    // the old content.
    EXPECT_EQ(body(add), std::string(kHead) +
                             "<BroadWorksAnywhereLocation xmlns=\"http://schema.broadsoft.com/xsi\">\n"
                             "\t<phoneNumber>+1 555 &amp; &lt;1001&gt;</phoneNumber>\n"
                             "\t<description>Home</description>\n"
                             "\t<active>true</active>\n"
                             "\t<outboundAlternateNumber>5559000</outboundAlternateNumber>\n"
                             "\t<broadworksCallControl>true</broadworksCallControl>\n"
                             "\t<useDiversionInhibitor>false</useDiversionInhibitor>\n"
                             "\t<answerConfirmationRequired>true</answerConfirmationRequired>\n"
                             "</BroadWorksAnywhereLocation>\n");

    // Only a change writes a body; a read or a delete of a location, or the list's DELETE, none.
    for (auto method : {IAnywhereCmdParser::EAM_GET, IAnywhereCmdParser::EAM_DELETE}) {
        CAnywhereModifyLoactionCmdParser other(method);
        // The refusal must come before a file is created, which the next check confirms. The
        // method is streamed into the message to show which pass failed.
        EXPECT_FALSE(other.SaveRequestCmdToFile("/tmp/other")) << method;
        EXPECT_FALSE(root_.exists("/tmp/other"));
    }
    // A folder that does not exist: false.
    EXPECT_FALSE(add.SaveRequestCmdToFile("/tmp/none/body"));
}

TEST_F(AnywhereDocumentsTest, ServiceBody) {
    SAYWLocationArray array;
    array.m_bAlertAllLocationsForClickToDialCalls = true;
    array.m_locatArr.push_back(full_location());
    SAYWLocation second;
    // Only the number is set, to show how the list writes missing texts: an empty countryCode
    // attribute and an empty description element, neither left out nor marked nil.
    second.m_strPhoneNumber = "5551002";
    array.m_locatArr.push_back(second);
    CAnywhereLocationsCmdParser put(IAnywhereCmdParser::EAM_PUT);
    put.SetLocationArray(array);
    // An entry in the list differs from a single location's body: the country code is an
    // attribute, active comes before description, and the alternate number and the three call
    // flags are not written although the first record sets some of them.
    EXPECT_EQ(body(put), std::string(kHead) +
                             "<BroadWorksAnywhere xmlns=\"http://schema.broadsoft.com/xsi\">\n"
                             "\t<alertAllLocationsForClickToDialCalls>true</alertAllLocationsForClickToDialCalls>\n"
                             "\t<locations>\n"
                             "\t\t<location>\n"
                             "\t\t\t<phoneNumber countryCode=\"49\">+1 555 &amp; &lt;1001&gt;</phoneNumber>\n"
                             "\t\t\t<active>true</active>\n"
                             "\t\t\t<description>Home</description>\n"
                             "\t\t\t<criteriaActivations />\n"
                             "\t\t</location>\n"
                             "\t\t<location>\n"
                             "\t\t\t<phoneNumber countryCode=\"\">5551002</phoneNumber>\n"
                             "\t\t\t<active>false</active>\n"
                             "\t\t\t<description></description>\n"
                             "\t\t\t<criteriaActivations />\n"
                             "\t\t</location>\n"
                             "\t</locations>\n"
                             "</BroadWorksAnywhere>\n");
    CAnywhereLocationsCmdParser remove(IAnywhereCmdParser::EAM_DELETE);
    EXPECT_FALSE(remove.SaveRequestCmdToFile("/tmp/other"));
}

TEST_F(AnywhereDocumentsTest, ListAnswers) {
    // One answer with the expected return value, alert flag and numbers. The flag and numbers are
    // checked for failed parses too.
    struct Case {
        const char* xml;
        bool read;
        bool alert;
        std::string numbers;  // "|"-joined phone numbers
    } cases[] = {
        // Two locations and another element: three locations, the third empty.
        {"<BroadWorksAnywhere xmlns=\"http://schema.broadsoft.com/xsi\">"
         "<alertAllLocationsForClickToDialCalls>true</alertAllLocationsForClickToDialCalls><locations>"
         "<location><phoneNumber>5551001</phoneNumber><active>true</active><locationUri>/u/1</locationUri>"
         "<description>Home</description></location>"
         "<location><phoneNumber>5551002</phoneNumber><active>TRUE</active></location>"
         "<other/></locations></BroadWorksAnywhere>",
         true, true, "5551001|5551002|"},
        {"<BroadWorksAnywhere><alertAllLocationsForClickToDialCalls>1</alertAllLocationsForClickToDialCalls>"
         "<locations/></BroadWorksAnywhere>",
         true, false, ""},
        // Without "locations": nothing, false; the flag as read.
        {"<BroadWorksAnywhere><alertAllLocationsForClickToDialCalls>true</alertAllLocationsForClickToDialCalls>"
         "</BroadWorksAnywhere>",
         false, true, ""},
        {"<Other><locations><location><phoneNumber>1</phoneNumber></location></locations></Other>", false, false, ""},
        {"<BroadWorksAnywhere><locations>", false, false, ""},
    };
    // The second answer gives "1" for the flag and expects false, since only the text "true"
    // counts. Its empty locations element is still a successful read of no entries.
    for (const Case& c : cases) {
        CAnywhereLocationsCmdParser list(IAnywhereCmdParser::EAM_GET);
        EXPECT_EQ(answer(list, c.xml), c.read) << c.xml;
        SAYWLocationArray array;
        list.GetLocationArray(array);
        EXPECT_EQ(array.m_bAlertAllLocationsForClickToDialCalls, c.alert) << c.xml;
        std::string joined;
        // The separator goes before each entry but the first, so the empty third location of the
        // first answer shows up as the trailing "|" in "5551001|5551002|".
        for (size_t i = 0; i < array.size(); ++i) joined += (i ? "|" : "") + array.m_locatArr[i].m_strPhoneNumber;
        EXPECT_EQ(joined, c.numbers) << c.xml;
        // Only the first answer yields three entries, so these field checks run for it alone.
        if (array.size() == 3) {
            EXPECT_EQ(array.m_locatArr[0].m_strLocationUri, "/u/1");
            EXPECT_EQ(array.m_locatArr[0].m_strDescription, "Home");
            EXPECT_TRUE(array.m_locatArr[0].m_bActive);
            EXPECT_FALSE(array.m_locatArr[1].m_bActive);  // "TRUE" is not "true"
        }
    }
    // A list longer than the phone keeps is cut at its limit.
    std::string many = "<BroadWorksAnywhere><locations>";
    // The "<=" writes one location more than the limit, numbered from 0 up to the limit itself.
    for (size_t i = 0; i <= kAnywhereLocationLimit; ++i)
        many += "<location><phoneNumber>" + std::to_string(i) + "</phoneNumber></location>";
    many += "</locations></BroadWorksAnywhere>";
    CAnywhereLocationsCmdParser big(IAnywhereCmdParser::EAM_GET);
    EXPECT_TRUE(big.ParseGetResponseCmd(many.c_str()));
    SAYWLocationArray kept;
    big.GetLocationArray(kept);
    // ASSERT ends the test here on a mismatch, because back() on an empty vector is undefined. The
    // last number kept is the limit minus one, so the surplus is dropped from the end while the
    // parse still succeeds.
    ASSERT_EQ(kept.size(), kAnywhereLocationLimit);
    EXPECT_EQ(kept.m_locatArr.back().m_strPhoneNumber, std::to_string(kAnywhereLocationLimit - 1));

    // The same from text; null is false. A PUT reads no answer.
    CAnywhereLocationsCmdParser list(IAnywhereCmdParser::EAM_GET);
    EXPECT_TRUE(list.ParseGetResponseCmd(cases[0].xml));
    EXPECT_FALSE(list.ParseGetResponseCmd(nullptr));
    EXPECT_FALSE(list.ParseGetResponseCmdFile(nullptr));
    CAnywhereLocationsCmdParser put(IAnywhereCmdParser::EAM_PUT);
    EXPECT_FALSE(answer(put, cases[0].xml));
}

TEST_F(AnywhereDocumentsTest, DetailAnswers) {
    const std::string detail =
        "<BroadWorksAnywhereLocation xmlns=\"http://schema.broadsoft.com/xsi\"><phoneNumber>5551009</phoneNumber>"
        "<description>Car</description><active>true</active><outboundAlternateNumber>77</outboundAlternateNumber>"
        "<broadworksCallControl>1</broadworksCallControl><useDiversionInhibitor>true</useDiversionInhibitor>"
        "<answerConfirmationRequired>True</answerConfirmationRequired></BroadWorksAnywhereLocation>";
    CAnywhereModifyLoactionCmdParser get(IAnywhereCmdParser::EAM_GET);
    // The command starts with a full record, so any old value surviving the parse would show. The
    // URI, the country code and two flags are set beforehand and must be empty or false
    // afterwards.
    get.SetLocationData("5551001", full_location());
    EXPECT_TRUE(answer(get, detail));
    SAYWLocation read;
    get.GetLocationData(read);
    EXPECT_EQ(read.m_strPhoneNumber, "5551009");
    EXPECT_EQ(read.m_strDescription, "Car");
    EXPECT_EQ(read.m_strOutboundAlternateNumber, "77");
    EXPECT_TRUE(read.m_bActive);
    EXPECT_TRUE(read.m_bUseDiversionInhibitor);
    EXPECT_FALSE(read.m_bBroadworksCallControl);       // a digit
    EXPECT_FALSE(read.m_bAnswerConfirmationRequired);  // a capital
    EXPECT_TRUE(read.m_strLocationUri.empty() && read.m_strCountryCode.empty());
    // The path follows the parsed record, not the "5551001" set before, so reading an answer can
    // change where the next request goes.
    EXPECT_EQ(get.GetURISuffix(), "services/BroadWorksAnywhere/Location/5551009");  // the number read

    // Another root: a cleared location.
    get.SetLocationData("5551001", full_location());
    EXPECT_FALSE(answer(get, "<BroadWorksAnywhere><phoneNumber>1</phoneNumber></BroadWorksAnywhere>"));
    get.GetLocationData(read);
    // A failed read does not keep the earlier record: the location loaded just before is gone, so
    // callers must check the return value before using the data.
    EXPECT_TRUE(read.m_strPhoneNumber.empty() && read.m_strDescription.empty() && !read.m_bActive);
    // Not XML, no file: nothing read (the model's detail commands carry an empty location).
    EXPECT_FALSE(answer(get, "<open"));
    EXPECT_FALSE(get.ParseReponseCmd("/tmp/missing"));
    // Only a GET reads; an add reads nothing.
    CAnywhereModifyLoactionCmdParser put(IAnywhereCmdParser::EAM_PUT);
    EXPECT_FALSE(answer(put, detail));
    CAnywhereAddLocationCmdParser add;
    EXPECT_FALSE(answer(add, detail));
}

TEST_F(AnywhereDocumentsTest, PathsCarryTheNumberAsOneSegment) {
    struct Case {
        std::string number;
        std::string segment;
    } cases[] = {
        {"5551001", "5551001"},
        {"+49 30-1234_5.6~7", "+49%2030-1234_5.6~7"},
        {"12/../34?x=1#y", "12%2F..%2F34%3Fx%3D1%23y"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"", ""},
    };
    // Tracing the third number, "/", "?", "=" and "#" become %2F, %3F, %3D and %23, while its dots
    // stay. Dots are escaped only when they are the whole segment, since "." and ".." would
    // otherwise be resolved as path steps. An empty number leaves the path ending in a slash.
    for (const Case& c : cases) {
        const std::string expected = "services/BroadWorksAnywhere/Location/" + c.segment;
        CAnywhereModifyLoactionCmdParser modify(IAnywhereCmdParser::EAM_PUT);
        SAYWLocation other;
        other.m_strPhoneNumber = "999";
        // The record holds 999 on purpose: the path has to use the number given as first argument,
        // not the record's.
        modify.SetLocationData(c.number, other);
        EXPECT_EQ(modify.GetURISuffix(), expected);
        CAnywhereAddLocationCmdParser add;
        // An add takes no separate number, so the record's own number makes the path.
        other.m_strPhoneNumber = c.number;
        add.SetLocationData(other);
        EXPECT_EQ(add.GetURISuffix(), expected);
    }
    EXPECT_EQ(CAnywhereLocationsCmdParser(IAnywhereCmdParser::EAM_GET).GetURISuffix(), "services/BroadWorksAnywhere");
}

TEST(AnywhereLocationTest, RecordsClearAndCompareByNumber) {
    SAYWLocation l = full_location();
    EXPECT_TRUE(l == std::string("+1 555 & <1001>"));
    // This string lacks only the final ">", so a comparison by prefix would wrongly match.
    EXPECT_FALSE(l == std::string("+1 555 & <1001"));
    l.clear();
    EXPECT_TRUE(l.m_strPhoneNumber.empty() && l.m_strLocationUri.empty() && !l.m_bActive && !l.m_bBroadworksCallControl);
    SAYWLocationArray array;
    array.m_bAlertAllLocationsForClickToDialCalls = array.m_bReserved = true;
    array.m_locatArr.push_back(full_location());
    SAYWLocationArray copy;
    // Assigning to an existing object runs the assignment operator; an initializer in the
    // declaration would run the copy constructor instead.
    copy = array;
    EXPECT_TRUE(copy.m_bReserved && copy.m_bAlertAllLocationsForClickToDialCalls);
    EXPECT_EQ(copy.size(), 1u);
    copy.clear();
    EXPECT_TRUE(!copy.m_bReserved && !copy.m_bAlertAllLocationsForClickToDialCalls && copy.size() == 0);
}

}  // namespace
