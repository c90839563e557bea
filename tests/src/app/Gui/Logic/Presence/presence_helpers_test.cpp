// The presence library's helpers: base64, text cutting, status icons and whole-file read and write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PresenceHelpers.h"
#include "support/phone_root.h"

namespace {

// Checks the presence helpers against fixed tables of input and expected result: base64 in both
// directions, cutting text between markers, icon paths, newline removal and whole-file access. The
// base64 and text tests work in memory alone, while the file test creates a PhoneRoot first so
// that its /tmp paths lie inside it. The helpers share no state, so the tests can run in any
// order.
TEST(PresenceBase64, KnownVectors) {
    const struct {
        const char* plain;
        const char* encoded;
    } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        const int n = static_cast<int>(strlen(v.plain));
        char text[16] = {};
        // Each group of up to 3 bytes takes 4 characters and the terminating zero is not counted:
        // "foob" has 4 bytes, hence 2 groups and 8 characters.
        EXPECT_EQ(base64_encoded_len(n), static_cast<int>(strlen(v.encoded))) << v.plain;
        // With a null output the encoder only reports the length, so a caller can size its buffer
        // first.
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(v.plain), n, nullptr), base64_encoded_len(n));
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(v.plain), n, text), base64_encoded_len(n));
        EXPECT_STREQ(text, v.encoded);

        const int m = static_cast<int>(strlen(v.encoded));
        unsigned char bytes[16];
        // Filling the buffer with 'x' makes the last check meaningful: a zero at bytes[n] can only
        // come from the decoder. The output buffer therefore needs room for n + 1 bytes.
        memset(bytes, 'x', sizeof bytes);
        EXPECT_EQ(base64_decoded_len(v.encoded, m), n) << v.encoded;
        ASSERT_EQ(base64_decode(v.encoded, m, bytes), n) << v.encoded;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n)), v.plain);
        EXPECT_EQ(bytes[n], 0) << "terminating zero";
    }
}

TEST(PresenceBase64, MalformedTextIsRefused) {
    unsigned char bytes[16];
    // The cases cover lengths that are no multiple of 4, a character outside the alphabet, padding
    // at the front or in the middle, data after padding, and a blank between two sound groups.
    for (const char* bad : {"Zg=", "Zm9", "Z", "Zm9v!A==", "Zg=a", "=Zg=", "Zm==Zm9v", "Zm9v Zm9v"})
        EXPECT_EQ(base64_decode(bad, static_cast<int>(strlen(bad)), bytes), -1) << bad;
    // The length function answers 0 for malformed text, where base64_decode() gives -1. A result
    // of 0 therefore does not tell malformed text from empty text.
    EXPECT_EQ(base64_decoded_len("Zg=a", 4), 0) << "a malformed end";
    EXPECT_EQ(base64_decoded_len("Zm9", 3), 0);
}

// An empty begin marker means from the start and an empty end marker means to the end, but a
// marker that is not found gives an empty result. The end is looked for after the begin: in
// "a@b:c" no "@" follows ":". The first begin marker counts, so "x:y:z@w" gives "y:z".
TEST(PresenceHelpers, GetSubStringCases) {
    const struct {
        const char* text;
        const char* begin;
        const char* end;
        const char* expected;
    } cases[] = {
        {"sip:2001@pbx", ":", "@", "2001"},     {"sip:2001@pbx", "", "@", "sip:2001"},
        {"sip:2001@pbx", ":", "", "2001@pbx"},  {"sip:2001@pbx", "", "", "sip:2001@pbx"},
        {"sip:2001@pbx", "#", "@", ""},         {"sip:2001@pbx", ":", "#", ""},
        {"a@b:c", ":", "@", ""},                {"x:y:z@w", ":", "@", "y:z"},
        {"", "", "", ""},                       {"ab", "a", "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSubString(c.text, c.begin, c.end), c.expected) << c.text << " " << c.begin << " " << c.end;
}

// Types 0 to 6 have their own icon. Values on either side, such as -1 and 7, fall back to the
// offline icon.
TEST(PresenceHelpers, StatusIcons) {
    const std::string dir = "/phone/resource/theme/MerlinImage/common/icon/";
    const struct {
        int type;
        const char* icon;
    } icons[] = {{0, "icon_presence_Online.png"},        {1, "icon_presence_Chatty.png"},
                 {2, "icon_presence_Away.png"},          {3, "icon_presence_Extended Away.png"},
                 {4, "icon_presence_Busy.png"},          {5, "icon_presence_Offline.png"},
                 {6, "icon_presence_Unknown.png"},       {-1, "icon_presence_Offline.png"},
                 {7, "icon_presence_Offline.png"},       {1000, "icon_presence_Offline.png"}};
    for (const auto& i : icons) EXPECT_EQ(GetPresenseStatusPic(i.type), dir + i.icon) << i.type;
}

TEST(PresenceHelpers, RemoveNewline) {
    // An array, not a pointer to a literal, since the text is shortened in place. Of its 10
    // characters 4 are newlines, so 6 remain.
    char text[] = "ab\ncd\n\nef\n";
    EXPECT_EQ(remove_newline(text, static_cast<int>(strlen(text))), 6);
    EXPECT_STREQ(text, "abcdef");
}

TEST(PresenceHelpers, FileWriteReplacesWithoutFollowingALink) {
    support::PhoneRoot root({{"/tmp/victim", "keep"}});
    ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path("/tmp/a.png").c_str()), 0);
    EXPECT_EQ(file_write("/tmp/a.png", "\x89PNG", 4), 4);
    EXPECT_EQ(root.read("/tmp/victim"), "keep") << "the link's target is untouched";
    struct stat st {};
    // lstat() looks at the name itself. stat() would follow a link that was still there and report
    // a regular file anyway.
    ASSERT_EQ(lstat(root.path("/tmp/a.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Larger than the first read buffer, so it grows.
    const std::string big(10000, 'z');
    EXPECT_EQ(file_write("/tmp/big", big.data(), static_cast<int>(big.size())), 10000);
    char* buffer = nullptr;
    // A starting value that no read returns, so the check of `n` proves that file_read() set it.
    int n = -5;
    ASSERT_EQ(file_read("/tmp/big", &buffer, &n), 10000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(n, 10000);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), big);
    free(buffer);

    // `buffer` still holds the freed address here, so file_read() must set it to null on failure,
    // or a caller that frees it afterwards would free it twice.
    EXPECT_EQ(file_read("/tmp/missing", &buffer, &n), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(n, 0);
}

}  // namespace
