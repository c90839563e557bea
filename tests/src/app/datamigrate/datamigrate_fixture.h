#pragma once
// The migration tool run as a program on a temporary phone root, and readers of what it left.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "support/phone_root.h"

namespace datamigrate_test {

// One run of the program.
struct ToolRun {
    int exitCode = -1;
    std::string log;  // its output, log lines included

    // How many log lines hold `text`.
    int lines_with(const std::string& text) const;
};

class DataMigrateTest : public ::testing::Test {
protected:
    // Runs the program with `args`; the log option for the highest level is added after them
    // unless `plain` is set. `launcher` (with its own arguments) starts the program when given.
    ToolRun run(const std::vector<std::string>& args, bool plain = false,
            const std::vector<std::string>& launcher = {});

    // A whole device part clears its guard; this arms it again (no version file: the default).
    void enable_device_part() const;

    // Copies a file of the fixture directory to a logical path of the root.
    void install(const std::string& fixture, const std::string& logical) const;
    std::string fixture(const std::string& name) const;

    // The value of [section] key of an ini file of the root; "<none>" when missing.
    std::string ini_value(const std::string& logical, const char* section, const char* key) const;

    // The parsed XML file of the root; a failed parse fails the test.
    pugi::xml_document xml(const std::string& logical) const;

    support::PhoneRoot root_;

private:
    int runs_ = 0;
};

// The attribute names of an element in document order.
std::vector<std::string> attribute_names(const pugi::xml_node& node);

// The names of an element's child elements in document order.
std::vector<std::string> child_names(const pugi::xml_node& node);

}  // namespace datamigrate_test
