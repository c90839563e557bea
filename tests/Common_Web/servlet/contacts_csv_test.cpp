// The contacts' CSV text: the reader's rules, the export's quoting read back by the reader, and
// the field vocabulary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContactsCsv.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Checks the CSV reader and writer on strings in memory. parsed runs ParseCsvText over a text,
// checks that the returned count equals the number of rows stored, and hands the table to the
// test. The first test fixes the reader's own rules, the second joins fields made by CsvField and
// reads them back, and the others cover field names, photo references and the size limits.
Rows parsed(const std::string& text) {
    CsvTable table;
    const int rows = ParseCsvText(text.data(), static_cast<int>(text.size()), table);
    EXPECT_EQ(rows, static_cast<int>(table.size()));
    return table;
}

TEST(ContactsCsvTest, TheReaderKeepsItsOwnRules) {
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
    };
    // Rows end at LF alone, so a CR belongs to the last field. In ab"cd,e the quote moves the
    // field's start behind itself: ab is lost, and as no closing quote follows, the comma and the
    // line end become content.
    const std::vector<Case> cases = {
        {"a quoted name with a comma", "\"Doe, Jane\",100\n", {{"Doe, Jane", "100"}}},
        {"the CR stays in the last field", "a,b\r\nc\r\n", {{"a", "b\r"}, {"c\r"}}},
        {"a quoted last field keeps its quote before CR", "\"x\"\r\n", {{"x\"\r"}}},
        {"an open quote joins lines", "\"a\nb\",c\nd\n", {{"a\nb", "c"}, {"d"}}},
        {"a line of commas is dropped, spaces are kept", ",,,\n   \n\n", {{"   "}}},
        {"doubled quotes are kept", "\"a\"\"b\",c", {{"a\"\"b", "c"}}},
        {"a quote inside an unquoted field moves its start; the comma is then inside", "ab\"cd,e\nf",
         {{"cd,e\nf"}}},
        {"an open quote at the end of the data", "x\n\"open\nmore", {{"x"}, {"open\nmore"}}},
        {"no final line end", "a,b", {{"a", "b"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.rows) << c.what;
}

TEST(ContactsCsvTest, QuotedFieldsReadBackAsOneField) {
    const std::vector<std::string> values = {"plain", "Doe, Jane", "line\nbreak", "ends\r", "say \"hi\"", ""};
    std::string line;
    // The comma depends on line being non-empty, so the first value must not be empty.
    for (const std::string& value : values) line += (line.empty() ? "" : ",") + CsvField(value);
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("Doe, Jane"), "\"Doe, Jane\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    const Rows rows = parsed(line + "\r\n");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), values.size());
    // The reader does not collapse doubled quotes, and the last field keeps the line's CR.
    EXPECT_EQ(rows[0][0], "plain");
    EXPECT_EQ(rows[0][1], "Doe, Jane");
    EXPECT_EQ(rows[0][2], "line\nbreak");
    EXPECT_EQ(rows[0][3], "ends\r");
    EXPECT_EQ(rows[0][4], "say \"\"hi\"\"");
    EXPECT_EQ(rows[0][5], "\r");
}

TEST(ContactsCsvTest, VocabularyAndPhotoReferences) {
    std::string name = "unchanged";
    // Index 10 is outside the vocabulary; the call reports false and must leave name as it was.
    EXPECT_FALSE(GetParaNameByIndex(static_cast<CSV_CONTACT_INDEX>(10), name));
    EXPECT_EQ(name, "unchanged");
    ASSERT_TRUE(GetParaNameByIndex(CSV_GROUP_ID_NAME, name));
    EXPECT_EQ(name, "group_id_name");
    ASSERT_TRUE(GetParaNameByIndex(CSV_IGNORE, name));
    EXPECT_EQ(name, "ignore");

    // The prefix is matched with its case, and what follows must be a bare file name: a separator,
    // a single dot or nothing gives an empty result.
    const std::vector<std::pair<const char*, const char*>> references = {
        {"Config:face.png", "face.png"}, {"Config:new face.png", "new face.png"}, {"Config:../x", ""},
        {"Config:", ""}, {"Config:.", ""}, {"Config:a/b", ""}, {"Config:a\\b", ""}, {"Resource:x.png", ""},
        {"config:x.png", ""}};
    for (const auto& reference : references)
        EXPECT_EQ(UserPhotoName(reference.first), reference.second) << reference.first;
    EXPECT_FALSE(IsUserPhoto(nullptr));
    EXPECT_EQ(GetBase64EncData("Config:../x"), nullptr);
}

TEST(ContactsCsvTest, ManyRowsAndFieldsAreBounded) {
    std::string text;
    // Five rows more than the limit; the surplus is dropped and the rows before it are kept.
    for (std::size_t i = 0; i < kCsvMaxRows + 5; ++i) text += "r\n";
    EXPECT_EQ(parsed(text).size(), kCsvMaxRows);
    // The x is needed because a line of commas alone would be dropped.
    const Rows wide = parsed("x" + std::string(kCsvMaxFields * 3, ','));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].size(), kCsvMaxFields);
}

}  // namespace
