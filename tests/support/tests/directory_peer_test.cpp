// The directory server of the harness (slapd) on free loopback ports: started from its generated
// configuration and LDIF, searched with the directory's own tools, refused input reported,
// nothing left running.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/slapd_directory.h"

namespace support {
namespace {

class DirectoryPeer : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(SlapdDirectory::available(), "slapd or ldap-utils is not installed"); }

    // The output of an ldapsearch against the directory, bound as given (anonymous when empty).
    std::string search(const SlapdDirectory& directory, const std::string& filter, const std::string& dn = "",
                       const std::string& password = "") {
        // ldapsearch binds simply (-x) and prints bare LDIF (-LLL). It returns only the cn
        // attribute, because the tests look for the dn lines, which are printed for every match.
        std::vector<std::string> argv = {PHONE_LDAPSEARCH_PROGRAM, "-x", "-LLL", "-H", directory.uri(), "-b",
                                         directory.base()};
        // With an empty dn no -D or -w is passed, so the bind is anonymous and the password
        // argument goes unused.
        if (!dn.empty()) argv.insert(argv.end(), {"-D", dn, "-w", password});
        argv.push_back(filter);
        argv.push_back("cn");
        const std::string output = directory.dir() + "/search.out";
        // LDAPNOINIT keeps the tool from reading the machine's ldap.conf and .ldaprc, which could
        // otherwise change the result.
        ChildProcess tool({argv, environment_with({"LDAPNOINIT=1"}), output});
        const auto status = tool.wait(std::chrono::milliseconds(10000));
        // Ends a tool that outlasted its ten seconds, so that it can't show up in the later checks
        // for remaining children.
        tool.stop(std::chrono::milliseconds(1000));
        // The status goes in front of the output, so one string carries both: a refused bind
        // starts with "exit 49\n". A timeout or a death by signal gives "no exit\n".
        return (status && status->exited() ? "exit " + std::to_string(status->code()) + "\n" : "no exit\n") +
               read_file(output).value_or("");
    }

    PhoneRoot root_;
};

TEST_F(DirectoryPeer, ServesTheTestDirectoryAndIsReapedWhenStopped) {
    {
        SlapdDirectory first(root_);
        SlapdDirectory second(root_);
        EXPECT_NE(first.port(), second.port());
        EXPECT_EQ(first.uri(), "ldap://127.0.0.1:" + std::to_string(first.port()));
        // Three entries share this number, and a search for it has to return them all.
        const std::string same = search(first, "(telephoneNumber=2000)");
        EXPECT_EQ(same.rfind("exit 0\n", 0), 0u) << same;
        EXPECT_NE(same.find("uid=alex.1,ou=people,dc=phone,dc=test"), std::string::npos) << same;
        EXPECT_NE(same.find("uid=alex.2,ou=people,dc=phone,dc=test"), std::string::npos) << same;
        EXPECT_NE(same.find("uid=berta,ou=people,dc=phone,dc=test"), std::string::npos) << same;
        // The reader binds with its password, and with no other.
        EXPECT_EQ(search(first, "(uid=alice)", first.reader_dn(), first.reader_password()).rfind("exit 0\n", 0), 0u);
        // 49 is LDAP's invalidCredentials result, which ldapsearch passes on as its exit code.
        EXPECT_EQ(search(first, "(uid=alice)", first.reader_dn(), "wrong").rfind("exit 49\n", 0), 0u);
        first.stop();
        EXPECT_EQ(first.pid(), -1);
        EXPECT_FALSE(accepts_tcp("127.0.0.1", first.port()));
    }
    // Only the first server was stopped by hand; the second has to be reaped by its destructor at
    // the end of the block.
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(DirectoryPeer, TakesEntriesOfItsOwnAndReportsRefusedOnes) {
    SlapdDirectory::Options options;
    options.base = "dc=other,dc=test";
    // @BASE@ stands for options.base: the search below finds the entry as
    // uid=solo,dc=other,dc=test.
    options.ldif = "dn: @BASE@\nobjectClass: dcObject\nobjectClass: organization\ndc: other\no: Other\n\n"
                   "dn: uid=solo,@BASE@\nobjectClass: inetOrgPerson\nuid: solo\ncn: Solo\nsn: Solo\n"
                   "telephoneNumber: 42\n";
    {
        SlapdDirectory directory(root_, options);
        const std::string found = search(directory, "(telephoneNumber=42)");
        EXPECT_NE(found.find("uid=solo,dc=other,dc=test"), std::string::npos) << found;
    }
    // The leading newline makes the blank line that separates LDIF entries. Without it the new dn
    // would be read as part of the solo entry.
    options.ldif += "\ndn: uid=bad,@BASE@\nobjectClass: noSuchClass\nuid: bad\n";
    EXPECT_THROW(SlapdDirectory(root_, options), std::runtime_error);
    // The bad entry is still in the LDIF, but the quoted base has to be refused first:
    // invalid_argument is not a runtime_error.
    options.base = "dc=\"quoted\"";
    EXPECT_THROW(SlapdDirectory(root_, options), std::invalid_argument);
    // No destructor runs for an object whose constructor threw, so the constructor itself has to
    // clean up any server it started.
    EXPECT_TRUE(children_of_this_process().empty());
}

}  // namespace
}  // namespace support
