// The image scaling job through the loader: its checks, the answers of the scaling program (test
// scripts, and the phone's own script over ImageMagick where installed), and the named mutex that
// it shares with the web pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "XMLBrowserLoadMng.h"
#include "orv_named.h"
#include "support/env.h"
#include "support/files.h"
#include "support/wait.h"
#include "xmlbrowser_fixture.h"

namespace xmlbrowser_test {
namespace {

using support::LogicStubRecorder;

constexpr char kScript[] = "/phone/scripts/imageScale.sh";
constexpr char kImage[] = "/tmp/XmlBrowserImage1_map.png";
constexpr int kElement = 0x4711;

// A scaling program that records its arguments and answers `answer` ("" leaves no answer).
std::string script(const std::string& answer) {
    std::string text = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$PHONE_ROOT/tmp/scale-args\"\n";
    if (!answer.empty()) text += "printf '" + answer + "' > \"$PHONE_ROOT/tmp/imageScale.out\"\n";
    return text;
}

class CompressTest : public XmlBrowserTest {
protected:
    void Install(const std::string& text) {
        root_.write(kScript, text);
        ::chmod(root_.path(kScript).c_str(), 0755);
    }
    // Starts a scaling of the image for the screen object and waits for its result; the text the
    // seam recorded, or "none".
    std::string Scale(const CompressImgParam& param, const char* image = kImage) {
        const int before = LogicStubRecorder::count("CElementManager::OnLoadFile");
        const bool started = driver().run([&] {
            CompressImgParam copy = param;
            return CXMLBrowserLoadMng::GetInstance()->LoadFile(image, 4, LOAD_FILE_IMAGE, kElement, &copy);
        });
        if (!started || !wait_loads(before + 1)) return "none";
        const support::StubCall call = LogicStubRecorder::calls("CElementManager::OnLoadFile").back();
        EXPECT_EQ(call.first, 4);
        EXPECT_EQ(call.second, kElement);
        return call.text;
    }
    static CompressImgParam Param(int width, int height, int limit = 0x500000) {
        CompressImgParam param;
        param.m_strOutFile = kImage;
        param.m_nWidth = width;
        param.m_nHeight = height;
        param.m_nLimit = limit;
        return param;
    }
};

TEST_F(CompressTest, TheProgramsAnswerDecidesTheResult) {
    const struct {
        const char* name;
        CompressImgParam param;
        std::string answer;
        bool image;
        const char* result;
        int error;
        bool ran;
    } cases[] = {
        {"width 0", Param(0, 272), "1", true, "not scaled", 2, false},
        {"height 0", Param(480, 0), "1", true, "not scaled", 2, false},
        {"no input image", Param(480, 272), "1", false, "not scaled", 1, false},
        {"resolution too high", Param(480, 272), "2", true, "not scaled", 3, true},
        {"scaled", Param(480, 272), "1", true, "scaled", 0, true},
        {"scaled, with a line end", Param(480, 272), "1\\n", true, "scaled", 0, true},
        // An answer left by an earlier run is not taken for this one's.
        {"no answer", Param(480, 272), "", true, "not scaled", 4, true},
        {"another answer", Param(480, 272), "0", true, "not scaled", 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(script(c.answer));
        root_.write("/tmp/imageScale.out", "1");
        if (c.image)
            root_.write(kImage, "picture");
        else if (root_.exists(kImage))
            std::remove(root_.path(kImage).c_str());
        if (root_.exists("/tmp/scale-args")) std::remove(root_.path("/tmp/scale-args").c_str());
        clear_log();
        EXPECT_EQ(Scale(c.param), c.result);
        EXPECT_EQ(logged("Compress error [" + std::to_string(c.error) + "]\n"), c.error != 0);
        EXPECT_EQ(logged("Too hight of resolution!\n"), c.error == 3);
        EXPECT_EQ(logged("Invalid compress param.\n"), c.error == 2);
        EXPECT_EQ(root_.exists("/tmp/scale-args"), c.ran);
        if (c.ran) {
            EXPECT_EQ(root_.read("/tmp/scale-args"), std::string(kImage) + "|480|272|" + kImage + "|5242880|");
            EXPECT_TRUE(logged(std::string("system: ") + kScript + " " + kImage + " 480 272 " + kImage + " 5242880\n"));
        }
    }
}

TEST_F(CompressTest, FileNamesReachTheProgramAsTheyAre) {
    Install(script("1"));
    const std::string odd = "/tmp/XmlBrowserImage2_a;b$(exit 3)`false` 'c'&|.png";
    root_.write(odd, "picture");
    CompressImgParam param = Param(10, 20, 30);
    param.m_strOutFile = odd;
    EXPECT_EQ(Scale(param, odd.c_str()), "scaled");
    EXPECT_EQ(root_.read("/tmp/scale-args"), odd + "|10|20|" + odd + "|30|");
}

TEST_F(CompressTest, TheProgramWaitsForTheWebPagesHoldingTheNamedMutex) {
    Install(script("1"));
    root_.write(kImage, "picture");
    ORV_BaseHelper::chMutex held;  // a second holder, as another process has one
    ASSERT_NE(held.OpenMutex("imageScaleOut"), 0);
    ASSERT_NE(held.Lock(), 0);
    const bool started = driver().run([] {
        CompressImgParam param = Param(480, 272);
        return CXMLBrowserLoadMng::GetInstance()->LoadFile(kImage, 4, LOAD_FILE_IMAGE, kElement, &param);
    });
    ASSERT_TRUE(started);
    // Time for the job to reach the lock: it must not run the program while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(root_.exists("/tmp/scale-args"));
    EXPECT_EQ(LogicStubRecorder::count("CElementManager::OnLoadFile"), 0);
    held.Unlock();
    ASSERT_TRUE(wait_loads(1));
    EXPECT_EQ(LogicStubRecorder::calls("CElementManager::OnLoadFile")[0].text, "scaled");
}

TEST_F(CompressTest, ThePhonesScriptScalesWithImageMagick) {
    SUPPORT_REQUIRE(std::system("command -v identify >/dev/null 2>&1") == 0, "ImageMagick is not installed");
    Install(support::read_file(IMAGE_SCALE_SCRIPT).value());
    const struct {
        const char* name;
        const char* picture;  // convert's arguments that draw the input
        int limit;
        const char* result;
        const char* size;  // of the output
    } cases[] = {
        {"scaled to 480 by 272", "-size 600x400 xc:red", 0x500000, "scaled", "480x272"},
        {"more pixels than allowed", "-size 600x400 xc:green", 1000, "not scaled", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string make = std::string("convert ") + c.picture + " 'png:" + root_.path(kImage) + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        clear_log();
        EXPECT_EQ(Scale(Param(480, 272, c.limit)), c.result);
        EXPECT_EQ(logged("Too hight of resolution!\n"), c.size == nullptr);
        if (c.size) {
            const std::string ask = "identify -format '%wx%h' '" + root_.path(kImage) + "' > '" +
                                    root_.path("/tmp/size") + "'";
            ASSERT_EQ(std::system(ask.c_str()), 0);
            EXPECT_EQ(root_.read("/tmp/size"), c.size);
        }
    }
    // Not a picture: nothing is scaled.
    root_.write(kImage, "not a picture");
    EXPECT_EQ(Scale(Param(480, 272)), "not scaled");
    EXPECT_EQ(root_.read(kImage), "not a picture");
}

}  // namespace
}  // namespace xmlbrowser_test
