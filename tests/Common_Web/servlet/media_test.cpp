// Media choices over the root's folders, picture types, the contact picture scaling through the
// script and the upload budget and placing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <list>
#include <string>
#include <thread>

#include "WebMedia.h"
#include "WebUpload.h"
#include "container_fixture.h"
#include "orv_named.h"
#include "servlet_root.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"

namespace {

using servlettest::rendered;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// Renders each row as value|name|selected followed by a semicolon, so one string comparison covers
// the rows, their order and the selection mark at once.
constexpr const char* kRow = "<TMPL_LOOP rows><TMPL_VAR selValue>|<TMPL_VAR selName>|<TMPL_VAR selected>;</TMPL_LOOP>";
// Both the check of the declared length and the check of the received file are expected to leave
// exactly this text.
constexpr const char* kNoSpace = "setTimeout$notice$Error:No space left!";

// The loop is added under the name "rows" because kRow's TMPL_LOOP looks it up by that name; the
// null first argument starts a new variable list.
std::string rows(TMPL_loop* loop) { return rendered(TMPL_add_loop(nullptr, "rows", loop), kRow); }

class MediaTest : public webtest::ContainerTest {
protected:
    // Done in the constructor so that the root's folders are ready before SetUp and the test body
    // run.
    MediaTest() { servlettest::prepare_root(root); }

    // The folder must end in a slash, as the name is appended to it directly. The files have the
    // same one-byte content, so what a loop leaves out, it leaves out by name.
    void files(const std::string& folder, std::initializer_list<const char*> names) {
        for (const char* name : names) root.write(folder + name, "x");
    }

    // The answer of CheckUploadFile to a request declaring `length` bytes.
    int check(const std::string& length, const char* folder, int maxSize, std::string& message) {
        // Starts at a value that no case expects, so a handler that never ran shows as a failure
        // instead of passing for a refusal.
        int result = -1;
        // The longest message compared here, the one about the missing destination folder, has 62
        // characters and takes 63 bytes with its terminator. A longer message needs a larger
        // buffer.
        char text[64] = "";
        // The length is only declared through CONTENT_LENGTH while the body stays empty, which
        // lets a case claim billions of bytes without sending them.
        serve(get("", {{"CONTENT_LENGTH", length}}), "",
              [&](webtest::Exchange& x) { result = CheckUploadFile(&x.request, folder, text, maxSize); });
        message = text;
        return result;
    }

    // Puts a script that records its arguments and answers `result` ("" for none) in place of
    // the scaling script.
    void recordingScript(const std::string& result) {
        // The argument count goes on the first line and each argument on its own line. The quoted
        // "$@" keeps an argument with spaces whole, and ${PHONE_ROOT%/} drops a trailing slash
        // before "/tmp" is appended.
        std::string script = "#!/bin/sh\nroot=${PHONE_ROOT%/}\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } "
                             ">\"$root/tmp/scale.args\"\n";
        // The result becomes printf's format inside single quotes, so pass plain digits: a percent
        // sign or a quote would change the script.
        if (!result.empty()) script += "printf '" + result + "' >\"$root/tmp/imageScale.out\"\n";
        root.write("/phone/scripts/imageScale.sh", script);
        chmod(root.path("/phone/scripts/imageScale.sh").c_str(), 0755);
    }
};

// The rows come by group, Default before Resource before Config, and sorted within each group.
// "b.PNG" is listed and "c.txt" is not, so the extension decides and its case does not matter.
TEST_F(MediaTest, WallpaperAndPictureLoopsByGroup) {
    files("/data/userdata/wallpaper/", {"b.PNG", "a.jpg", "c.txt"});
    files("/phone/resource/sysdata/wallpaper/", {"z.png", "y.jpg"});
    char current[] = "Config:b.PNG";
    EXPECT_EQ(rows(GetWallpaperLoop(current)),
              "Default:Default.jpg|Default.jpg|;Resource:y.jpg|y.jpg|;Resource:z.png|z.png|;"
              "Config:a.jpg|a.jpg|;Config:b.PNG|b.PNG|selected;");
    // Without a current wallpaper there is no loop at all, unlike the ring loop below, which still
    // lists its rows for a null current ring.
    EXPECT_EQ(GetWallpaperLoop(nullptr), nullptr);

    files("/data/userdata/contact-image/", {"p.png"});
    EXPECT_EQ(rows(GetPhotoLoop()), "Default:default_contact_image.png|default_contact_image.png|;"
                                    "Config:p.png|p.png|;");

    TMPL_loop* loop = nullptr;
    // An empty name gives no row. The 300-character name is cut to 255 in the value column but
    // stays whole in the name column, and markup characters come out escaped in both.
    std::list<std::string> names = {"", "a", std::string(300, 'n'), "\"><b>.png"};
    AddPrefixLoop(loop, names, nullptr, nullptr);
    EXPECT_EQ(rows(loop), "a|a|;" + std::string(255, 'n') + "|" + std::string(300, 'n') +
                              "|;&quot;&gt;&lt;b&gt;.png|&quot;&gt;&lt;b&gt;.png|;");
    // The current ring matches in its raw form "a&b.wav", although the row shows "a&amp;b.wav" and
    // its value carries the "Config:" prefix. Comparing after escaping or prefixing would lose the
    // selection.
    std::list<std::string> rings = {"a&b.wav"};
    loop = nullptr;
    AddRingToneLoop(loop, rings, "a&b.wav", "Config");
    EXPECT_EQ(rows(loop), "Config:a&amp;b.wav|a&amp;b.wav|selected;");
}

TEST_F(MediaTest, RingLoopsOfEachKindSelectTheCurrentRing) {
    files("/phone/resource/sysdata/sound/", {"Ring2.wav", "Ring1.wav", "note.txt"});
    files("/data/userdata/sound/", {"mine.wav", "Ring1.wav"});
    const struct {
        // Its meaning depends on the kind. For a phone number it is a row index from 0: "2" is
        // Ring2.wav, "4" is mine.wav, and "5" lies past the five rows and selects nothing. By
        // name, "Resource:Ring1.wav" selects Ring1.wav in both groups, so the prefix does not
        // narrow the match.
        const char* current;
        // The kind also decides the leading rows: the default ring for number and name, "Common"
        // without a default ring for an account, and "Auto" before the default ring for a contact.
        RING_OPERATOR_TYPE kind;
        // When true, the values of the file rows get their "Resource:" or "Config:" prefix.
        // Without it the two Ring1.wav rows, one from each folder, look the same.
        bool groups;
        const char* rows;
    } cases[] = {
        {"0", RING_OPERATOR_PHONE_NUMBER, true,
         "Default:default-ring.wav|Default.wav|selected;Resource:Ring1.wav|Ring1.wav|;Resource:Ring2.wav|Ring2.wav|;"
         "Config:Ring1.wav|Ring1.wav|;Config:mine.wav|mine.wav|;"},
        {"2", RING_OPERATOR_PHONE_NUMBER, false,
         "default-ring.wav|Default.wav|;Ring1.wav|Ring1.wav|;Ring2.wav|Ring2.wav|selected;Ring1.wav|Ring1.wav|;"
         "mine.wav|mine.wav|;"},
        {"4", RING_OPERATOR_PHONE_NUMBER, false,
         "default-ring.wav|Default.wav|;Ring1.wav|Ring1.wav|;Ring2.wav|Ring2.wav|;Ring1.wav|Ring1.wav|;"
         "mine.wav|mine.wav|selected;"},
        {"5", RING_OPERATOR_PHONE_NUMBER, false,
         "default-ring.wav|Default.wav|;Ring1.wav|Ring1.wav|;Ring2.wav|Ring2.wav|;Ring1.wav|Ring1.wav|;"
         "mine.wav|mine.wav|;"},
        {"Resource:Ring1.wav", RING_OPERATOR_PHONE_NAME, true,
         "Default:default-ring.wav|Default.wav|;Resource:Ring1.wav|Ring1.wav|selected;Resource:Ring2.wav|Ring2.wav|;"
         "Config:Ring1.wav|Ring1.wav|selected;Config:mine.wav|mine.wav|;"},
        {"/phone/resource/sysdata/sound/Ring2.wav", RING_OPERATOR_ACCOUNT, false,
         "Common|Common|;Ring1.wav|Ring1.wav|;Ring2.wav|Ring2.wav|selected;Ring1.wav|Ring1.wav|;mine.wav|mine.wav|;"},
        {"Common", RING_OPERATOR_ACCOUNT, true,
         "Common|Common|selected;Resource:Ring1.wav|Ring1.wav|;Resource:Ring2.wav|Ring2.wav|;"
         "Config:Ring1.wav|Ring1.wav|;Config:mine.wav|mine.wav|;"},
        {nullptr, RING_OPERATOR_CONTACT, true,
         "Auto|Auto|;Default:default-ring.wav|Default.wav|;Resource:Ring1.wav|Ring1.wav|;Resource:Ring2.wav|Ring2.wav|;"
         "Config:Ring1.wav|Ring1.wav|;Config:mine.wav|mine.wav|;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows(GetRingToneLoop(c.current, c.kind, c.groups)), c.rows) << (c.current ? c.current : "(null)");
    }
}

TEST_F(MediaTest, SortingAndPictureTypes) {
    // The order is by byte value, so capitals come first: B is 66, Z is 90, a is 97 and b is 98.
    // Passing false gives the exact reverse.
    std::list<std::string> names = {"b", "Z", "a", "B"};
    sortStringListByName(&names, true);
    EXPECT_EQ(names, (std::list<std::string>{"B", "Z", "a", "b"}));
    sortStringListByName(&names, false);
    EXPECT_EQ(names, (std::list<std::string>{"b", "a", "Z", "B"}));
    sortStringListByName(nullptr, true);

    const struct {
        // Built with an explicit length of 8, because a literal holding \x00 would otherwise end
        // at its first zero byte. The fourth entry differs from the third in its last byte alone,
        // the fifth swaps the first two bytes of the first; both must yield 0.
        std::string bytes;
        int type;
    } pictures[] = {
        {std::string("\x42\x4D\x00\x00\x00\x00\x00\x00", 8), 1},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10\x4A\x46", 8), 2},
        {std::string("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A", 8), 3},
        {std::string("\x89\x50\x4E\x47\x0D\x0A\x1A\x00", 8), 0},
        {std::string("\x4D\x42\x00\x00\x00\x00\x00\x00", 8), 0},
    };
    for (const auto& p : pictures) {
        // The function is given no length, so a caller must supply a buffer long enough for the
        // bytes it compares; each entry here has eight.
        EXPECT_EQ(GetImageTypeByData(reinterpret_cast<const unsigned char*>(p.bytes.data())), p.type);
    }
    EXPECT_EQ(GetImageTypeByData(nullptr), 0);
}

TEST_F(MediaTest, TheScalingScriptGetsFiveArgumentsAndNoShell) {
    recordingScript("7");
    root.write("/tmp/upload1", "picture");
    std::string source = "/tmp/upload1";
    // A shell would split this name at the space and the semicolon and run the touch and id
    // commands in it. Passed as one argument it stays a legal file name.
    std::string name = "a b;$(touch x)`id`.png";
    EXPECT_EQ(ProcessUserPhoto(source, name), 7);
    // The recorded lines are the count, the source, width and height, the target path and the
    // pixel limit. The paths are those inside the phone's root, without the test root in front.
    EXPECT_EQ(root.read("/tmp/scale.args"), "5\n/tmp/upload1\n126\n126\n/data/userdata/contact-image/" + name +
                                                "\n5000000\n");
    EXPECT_FALSE(root.exists("/tmp/upload1"));
    // The path is relative to the test's working directory, where a touch run by a shell would
    // have created the file.
    EXPECT_FALSE(std::filesystem::exists("x"));

    // A result of an earlier run does not stand for a run that leaves none.
    recordingScript("");
    root.write("/tmp/upload2", "picture");
    source = "/tmp/upload2";
    EXPECT_EQ(ProcessUserPhoto(source, name), 0);

    // A name that is no plain file name runs nothing.
    std::filesystem::remove(root.path("/tmp/scale.args"));
    for (const char* refused : {"../../config/x.png", "", "..", "a/b.png"}) {
        root.write("/tmp/upload3", "picture");
        source = "/tmp/upload3";
        name = refused;
        EXPECT_EQ(ProcessUserPhoto(source, name), 0) << refused;
        // The upload is removed on refusal as well as after scaling, so the caller has no
        // temporary file left to delete.
        EXPECT_FALSE(root.exists("/tmp/upload3"));
    }
    // The earlier record was deleted before the loop, so its absence shows that none of the four
    // names started the script.
    EXPECT_FALSE(root.exists("/tmp/scale.args"));
}

TEST_F(MediaTest, ScalingWaitsForTheNamedLockOverScriptAndResult) {
    recordingScript("1");
    root.write("/tmp/upload1", "picture");
    ORV_BaseHelper::chMutex other;  // another user of the script, e.g. the XML browser
    // The name must be the one ProcessUserPhoto locks; with another name the script would run
    // during the pause and the check after it would fail.
    ASSERT_EQ(other.OpenMutex("imageScaleOut"), 1);
    ASSERT_EQ(other.Lock(-1), 1);
    // Written by the scaling thread and read only after join, so it needs no lock of its own.
    int result = -1;
    std::thread scaling([&] {
        std::string source = "/tmp/upload1";
        std::string name = "p.png";
        result = ProcessUserPhoto(source, name);
    });
    // Gives the thread time to reach the lock. A thread slow to start leaves the record absent
    // too, so the pause cannot cause a false failure.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(root.exists("/tmp/scale.args"));  // not run while the lock is held
    // Must come before join, which would otherwise wait for a thread that is itself waiting for
    // this lock.
    other.Unlock();
    scaling.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(root.exists("/tmp/scale.args"));
}

TEST_F(MediaTest, TheScriptScalesWithImageMagick) {
    SUPPORT_REQUIRE(access(CONVERT, X_OK) == 0 && access(IDENTIFY, X_OK) == 0, "ImageMagick is not installed");
    // True only for a child that ended in time, by itself and with code 0. The second parameter
    // names the file for its output and is empty where the output is not needed.
    const auto run = [&](std::vector<std::string> argv, const std::string& out) {
        support::ChildProcess child({argv, support::environment_with({}), out});
        const auto status = child.wait(milliseconds(30000));
        return status && status->exited() && status->code() == 0;
    };
    root.write("/data/userdata/contact-image/.keep", "");
    ASSERT_TRUE(run({CONVERT, "-size", "300x200", "xc:red", root.path("/tmp/upload.png")}, ""));
    std::string source = "/tmp/upload.png";
    std::string name = "big picture.png";
    EXPECT_EQ(ProcessUserPhoto(source, name), 1);
    const std::string size = root.path("/tmp/identify.out");
    ASSERT_TRUE(run({IDENTIFY, "-format", "%w %h", root.path("/data/userdata/contact-image/big picture.png")},
                    size));
    // The 300x200 source comes out as exactly 126x126, so the result does not follow the source's
    // proportions. Its 60000 pixels are well below the 5000000 that ProcessUserPhoto allows.
    EXPECT_EQ(support::read_file(size).value_or(""), "126 126");

    // More pixels than the limit: 2, nothing written.
    ASSERT_TRUE(run({CONVERT, "-size", "300x200", "xc:red", root.path("/tmp/upload.png")}, ""));
    // The same 60000 pixels exceed the limit of 100 given here. The script still exits with 0, as
    // run requires, so its verdict has to be read from imageScale.out and not from the exit
    // status.
    ASSERT_TRUE(run({root.path("/phone/scripts/imageScale.sh"), "/tmp/upload.png", "126", "126", "/tmp/small.png", "100"},
                    ""));
    EXPECT_EQ(root.read("/tmp/imageScale.out"), "2");
    EXPECT_FALSE(root.exists("/tmp/small.png"));
    ASSERT_TRUE(run({root.path("/phone/scripts/imageScale.sh"), "/tmp/missing.png", "126", "126", "/tmp/small.png",
                     "100"},
                    ""));
    EXPECT_EQ(root.read("/tmp/imageScale.out"), "3");

    // Only PNG, JPEG, GIF and BMP by their first bytes reach a decoder: a drawing script named .png
    // (which content sniffing would hand to a vector or script decoder) is refused.
    for (const char* text : {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>",
                             "push graphic-context\nviewbox 0 0 9 9\npop graphic-context\n"}) {
        root.write("/tmp/drawing.png", text);
        // The limit of 100000 is far above the 9x9 drawing, so size cannot be the reason for the
        // refusal, which would be 2 and not 3.
        ASSERT_TRUE(run({root.path("/phone/scripts/imageScale.sh"), "/tmp/drawing.png", "126", "126", "/tmp/small.png",
                         "100000"},
                        ""));
        EXPECT_EQ(root.read("/tmp/imageScale.out"), "3") << text;
        EXPECT_FALSE(root.exists("/tmp/small.png"));
    }
}

TEST_F(MediaTest, UploadBudgetRefusesWhatDoesNotFitWithoutOverflow) {
    root.write("/data/userdata/sound/a.wav", std::string(1000, 'a'));
    std::string message;
    EXPECT_EQ(check("10", "/data/userdata/missing/", 102400, message), 0);
    EXPECT_EQ(message, "setTimeout$notice$Error:The destination folder does not exist!");

    // Measured once and used to build the two cases at the edge of the free space, so it must not
    // change while the loop runs.
    const long long free = GetPartionFreeSize("/config/");
    ASSERT_GT(free, 10000);
    const int folder = GetDirSize("/data/userdata/sound/");  // its own entry and a.wav
    ASSERT_GE(folder, 1000);
    // The length plus the folder's size must stay below maxSize: with a folder of 5096 bytes,
    // 97303 passes and 97304 is refused. The free-space cases show that 5120 bytes must remain
    // free after the upload.
    const struct {
        // Kept as text so that it can exceed the integer types: 3000000000 would wrap to a
        // negative 32-bit int, and the twenty-digit value does not fit 64 bits either.
        std::string length;
        int maxSize;
        int result;
    } cases[] = {
        {"100", 102400, 1},
        {std::to_string(102400 - folder - 1), 102400, 1},
        {std::to_string(102400 - folder), 102400, 0},
        {std::to_string(free - 5119), INT_MAX, 0},
        {std::to_string(free - 5120), INT_MAX, 1},
        {"0", 102400, 0},
        {"-5", 102400, 0},
        {"3000000000", INT_MAX, 0},
        {"99999999999999999999", INT_MAX, 0},
    };
    for (const auto& c : cases) {
        message.clear();
        EXPECT_EQ(check(c.length, "/data/userdata/sound/", c.maxSize, message), c.result) << c.length;
        EXPECT_EQ(message, c.result == 1 ? "" : kNoSpace) << c.length;
    }

    // The received file by its real size: one that does not fit is removed.
    root.write("/tmp/upload1", std::string(200000, 'u'));
    char text[64] = "";
    EXPECT_EQ(CheckReceivedUploadFile("/tmp/upload1", "/data/userdata/sound/", text, 102400), 0);
    EXPECT_STREQ(text, kNoSpace);
    EXPECT_FALSE(root.exists("/tmp/upload1"));
    root.write("/tmp/upload2", std::string(2000, 'u'));
    // The buffer still holds the refusal from the call before, so just the result and the file are
    // checked here.
    EXPECT_EQ(CheckReceivedUploadFile("/tmp/upload2", "/data/userdata/sound/", text, 102400), 1);
    EXPECT_TRUE(root.exists("/tmp/upload2"));
}

TEST_F(MediaTest, FolderSizesAndPlacingUploads) {
    root.write("/data/d/a", std::string(100, 'a'));
    root.write("/data/d/sub/b", std::string(50, 'b'));
    // The target does not exist, so following the link would find nothing; lstat gives the link's
    // own size, the 29 characters of the target's name.
    ASSERT_EQ(symlink("a-target-that-is-not-followed", root.path("/data/d/link").c_str()), 0);
    struct stat folder, sub, link;
    ASSERT_EQ(lstat(root.path("/data/d").c_str(), &folder), 0);
    ASSERT_EQ(lstat(root.path("/data/d/sub").c_str(), &sub), 0);
    ASSERT_EQ(lstat(root.path("/data/d/link").c_str(), &link), 0);
    // Folders and links count with their own entry sizes on top of the 100 and 50 bytes of the
    // files. With 4096-byte folders the sum is 4096 + 4096 + 29 + 150 = 8371.
    EXPECT_EQ(GetDirSize("/data/d"), folder.st_size + sub.st_size + link.st_size + 150);
    EXPECT_EQ(GetDirSize("/data/d/a"), 100);
    EXPECT_EQ(GetDirSize("/data/missing"), 0);
    EXPECT_EQ(GetDirSize(nullptr), 0);
    EXPECT_EQ(GetPartionFreeSize("/missing/"), 0);

    root.write("/data/userdata/sound/r.wav", "old");
    root.write("/tmp/upload1", "new");
    EXPECT_EQ(RenameUploadFile("/tmp/upload1", "/data/userdata/sound/r.wav"), 1);
    EXPECT_EQ(root.read("/data/userdata/sound/r.wav"), "new");
    EXPECT_FALSE(root.exists("/tmp/upload1"));
    // A rename that fails keeps the file in place.
    EXPECT_EQ(RenameUploadFile("/tmp/upload-missing", "/data/userdata/sound/r.wav"), 0);
    EXPECT_EQ(root.read("/data/userdata/sound/r.wav"), "new");
    root.write("/tmp/upload2", "newer");
    EXPECT_EQ(RenameUploadFile("/tmp/upload2", "/data/userdata/sound"), 0);  // a folder is not replaced
    EXPECT_EQ(root.read("/data/userdata/sound/r.wav"), "new");
    // A failed placing leaves the upload where it was, whereas CheckReceivedUploadFile removes a
    // file it refuses.
    EXPECT_TRUE(root.exists("/tmp/upload2"));
}

}  // namespace
