// A writer of the contact file killed at any moment leaves the old or the new file, whole.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "LocalContactDocuments.h"
#include "support/child_process.h"
#include "support/phone_root.h"
#include "support/wait.h"

namespace local_contacts_test {
namespace {

constexpr int kContacts = 999;  // with "zz-a", the limit

TEST(LocalContactWriterKilledTest, AKilledWriterLeavesAWholeFile) {
    support::PhoneRoot root;
    std::vector<std::string> contacts;
    for (int i = 0; i < kContacts; ++i) contacts.push_back(Contact("c" + std::to_string(1000 + i), "0", "5550" + std::to_string(i)));
    contacts.push_back(Contact("zz-a", "0"));
    // Written once, before the rounds: each later round starts from whatever file the killed
    // writer before it left.
    root.write(files::kContactFile, Document(files::kContactRoot, contacts));

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string output = root.path("/tmp/writer.out");
        support::ChildProcess writer(
            {{CONTACT_WRITER}, support::environment_with({"PHONE_LOG_OUTPUT=none"}), output});
        // The whole line must be there before the kill is timed, so a half-written one does not
        // count. The unlink at the end of each round keeps an old line from ending the next wait
        // early.
        ASSERT_TRUE(support::wait_until([&] { return root.exists("/tmp/writer.out") && root.read("/tmp/writer.out") == "writing\n"; },
                                        std::chrono::seconds(20)));
        // Rounds 0 to 5 wait 0, 7, 14, 21, 28 and 35 ms, so the kill lands at different points of
        // the writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
        // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up.
        writer.signal(SIGKILL);
        ASSERT_TRUE(writer.wait(std::chrono::seconds(10)).has_value());
        ::unlink(output.c_str());

        pugi::xml_document document;
        // A file cut off inside an element fails to parse here.
        ASSERT_TRUE(document.load_file(root.path(files::kContactFile).c_str()));
        const pugi::xml_node last = document.child(files::kContactRoot).last_child();
        size_t count = 0;
        for (pugi::xml_node contact : document.child(files::kContactRoot).children("contact")) count += !contact.empty();
        EXPECT_EQ(count, static_cast<size_t>(kContacts + 1));
        const std::string name = last.attribute("display_name").value();
        // Either name passes, since the kill may come before or after a replacement.
        EXPECT_TRUE(name == "zz-a" || name == "zz-b") << name;
    }
}

}  // namespace
}  // namespace local_contacts_test
