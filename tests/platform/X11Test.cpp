// Against a real X server (with-xvfb.sh): the clipboard as xclip fills it, and a real capture
// program (maim -s) whose region is dragged with xdotool.
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "core/capture/ScreenCaptureService.h"
#include "core/ocr/OCRService.h"
#include "platform/Clipboard.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

// Goes into shell commands between single quotes, so the path itself must not contain one.
const std::string kPng = std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png";

class RealX11 : public testing::Test
{
  protected:
    // A QGuiApplication needs a display to start, so it is made only when the X server is there.
    // Otherwise SetUp skips each test.
    static void SetUpTestSuite()
    {
        if (std::getenv("TAVRIX_XVFB")) {
            test::ensureQtApplication<QGuiApplication>();
        }
    }
    void SetUp() override
    {
        if (!std::getenv("TAVRIX_XVFB")) {
            GTEST_SKIP() << "needs an X server of its own (with-xvfb.sh)";
        }
    }
    static bool have(const char* program)
    {
        return ScreenCaptureService::findProgram(program).has_value();
    }
    static int sh(const std::string& command)
    {
        return std::system(command.c_str());
    }
    // Lets the X server and xclip settle before Qt asks for the selection.
    static void settle()
    {
        // Twenty rounds of 10 ms, about 200 ms in all, with Qt's events handled in between so that
        // it notices the new selection owner.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(RealX11, ClipboardReadersSeeWhatXclipPuts)
{
    if (!have("xclip")) {
        GTEST_SKIP() << "xclip is not installed";
    }
    ASSERT_EQ(sh("xclip -selection clipboard -t image/png -i '" + kPng + "'"), 0);
    settle();
    const auto image = Clipboard::readClipboardImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(420, 170));

    // The doubled backslashes leave \r\n for the shell's printf, which ends the line as a uri-list
    // expects. The image must then be loaded from the file the address names.
    ASSERT_EQ(sh("printf 'file://%s\\r\\n' '" + kPng + "' | xclip -selection clipboard -t text/uri-list"), 0);
    settle();
    const auto fromFile = Clipboard::readClipboardImage();
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_EQ(fromFile->size(), QSize(420, 170));

    // The leading spaces and the newline must be trimmed from the text, and plain text must not be
    // read as an image.
    ASSERT_EQ(sh("printf '  明天交报告\\n' | xclip -selection clipboard"), 0);
    settle();
    EXPECT_EQ(Clipboard::readClipboardText(), "明天交报告");
    EXPECT_EQ(Clipboard::readClipboardImage(), std::nullopt);
}

TEST_F(RealX11, MaimCapturesTheDraggedRegion)
{
    if (!have("maim") || !have("xdotool")) {
        GTEST_SKIP() << "maim or xdotool is not installed";
    }
    test::TempDir out;
    // {file} is the placeholder for the output path.
    auto provider = ScreenCaptureService::firstInstalledProgram({{"maim", {"-s", "{file}"}, std::nullopt}});
    ASSERT_NE(provider, nullptr);
    // The task borrows the provider and the folder by reference. Both are declared earlier, so on
    // an early return the future's destructor waits for the task before they go away.
    auto pending = std::async(std::launch::async,
                              [&] { return ScreenCaptureService::captureInteractiveArea(provider.get(), out.path()); });
    // maim's selector grabs the pointer once it runs; then the drag selects about 200 x 120 pixels.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The drag runs from (40, 50) to (240, 170), so it spans 240 - 40 = 200 by 170 - 50 = 120
    // pixels. The stop halfway gives the selector a motion to follow before the button is
    // released.
    ASSERT_EQ(
        sh("xdotool mousemove 40 50 && sleep 0.2 && xdotool mousedown 1 && sleep 0.2 && xdotool mousemove 140 110 && "
           "sleep 0.2 && xdotool mousemove 240 170 && sleep 0.2 && xdotool mouseup 1"),
        0);
    // No Qt events need handling during this wait, because maim is a separate program.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto bytes = pending.get();
    ASSERT_TRUE(bytes.has_value());
    const auto image = OCRService::decodeImage(*bytes);
    ASSERT_TRUE(image.has_value());
    // Two pixels of tolerance allow for how the selector counts the edges.
    EXPECT_NEAR(image->width, 200, 2);
    EXPECT_NEAR(image->height, 120, 2);
    EXPECT_TRUE(test::listDirectory(out.path()).empty());
}

} // namespace
} // namespace tavrix
