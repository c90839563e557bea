// The migration tool's test fixture: runs of the program and readers of its results.
#include "datamigrate_fixture.h"

#include <chrono>
#include <filesystem>

#include "orv_profile.h"
#include "support/files.h"
#include "support/process_group.h"

namespace datamigrate_test {

// Counts non-overlapping matches, not lines: two hits on one line give 2, and `text` may itself
// hold a line break. `text` must not be empty, or the search would never move on.
int ToolRun::lines_with(const std::string& text) const {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

// The command line is built in the order launcher, program, `args`, log option, so a launcher sees
// the tool and its arguments as its own trailing arguments.
ToolRun DataMigrateTest::run(const std::vector<std::string>& args, bool plain, const std::vector<std::string>& launcher) {
    std::vector<std::string> argv = launcher;
    argv.push_back(DATAMIGRATE_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    if (!plain) argv.insert(argv.end(), {"--log", "ANY=9"});

    // The counter gives each run in a test its own process name.
    std::string name = "datamigrate-" + std::to_string(++runs_);
    // The first word is started and the rest are its arguments: launcher {"a", "-b"} starts "a"
    // with "-b", the tool's path and so on.
    std::string program = argv.front();
    argv.erase(argv.begin());
    support::ProcessGroup group(root_);
    support::ChildProcess& child = group.start(name, program, argv);
    ToolRun result;
    auto status = child.wait(std::chrono::seconds(60));
    EXPECT_TRUE(status.has_value()) << name << " did not end";
    group.stop(name);
    // After a timeout exitCode stays -1, so a check for 0 fails as well.
    if (status) result.exitCode = status->code();
    result.log = group.output(name);
    return result;
}

// Removing a file that is already missing is no error.
void DataMigrateTest::enable_device_part() const { std::filesystem::remove(root_.path("/config/version.ini")); }

std::string DataMigrateTest::fixture(const std::string& name) const {
    auto content = support::read_file(std::string(DATAMIGRATE_FIXTURES) + "/" + name);
    if (!content) throw std::runtime_error("missing fixture " + name);
    return *content;
}

void DataMigrateTest::install(const std::string& name, const std::string& logical) const {
    root_.write(logical, fixture(name));
}

std::string DataMigrateTest::ini_value(const std::string& logical, const char* section, const char* key) const {
    char value[1024];
    // The default tells a missing key from one stored with an empty value.
    orvGetProfileString(logical.c_str(), section, key, value, sizeof value, "<none>");
    return value;
}

pugi::xml_document DataMigrateTest::xml(const std::string& logical) const {
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_file(root_.path(logical).c_str());
    // A failed parse doesn't end the test here; the caller still gets the document.
    EXPECT_TRUE(parsed) << logical << ": " << parsed.description();
    return document;
}

std::vector<std::string> attribute_names(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : node.attributes()) names.emplace_back(attribute.name());
    return names;
}

std::vector<std::string> child_names(const pugi::xml_node& node) {
    std::vector<std::string> names;
    // Text between the elements is a child node too and is skipped.
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) names.emplace_back(child.name());
    return names;
}

}  // namespace datamigrate_test
