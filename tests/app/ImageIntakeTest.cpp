/*
 * Checks how picture files get into the app, which ones are turned away, and how the command line
 * is read. One HEIC fixture goes in by a drop on the main window, by an open request and by the
 * import window's own drop and file choice, and the bytes collected in imageBytes are compared
 * with the file on disk. The refusal test calls the reader directly and then repeats one case
 * through the app. Answers arrive later than the calls that cause them, so recorded() has to run
 * before results are compared.
 */
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/import/ImageIntake.h"
#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/shell/LaunchRequest.h"
#include "app/state/AppNavigationState.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, not as an error, because both
    // iterators are then at the end.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// TAVRIX_SOURCE_DIR must expand to a string literal, since the path is made by joining adjacent
// literals at compile time.
const std::filesystem::path kHeic = TAVRIX_SOURCE_DIR "/tests/app/fixtures/screenshot.heic";

class ImageIntakeTest : public ::testing::Test, public test::AppFixture
{
  protected:
    SmartImportView* importSheet()
    {
        // Null both when no sheet is up and when the sheet that is up is of another class.
        return qobject_cast<SmartImportView*>(app().content()->presentedSheet());
    }
    // The screenshot the sheet shows once every answer is in, and what recognition was handed.
    void expectHeicArrived()
    {
        // Has to come first: the sheet can be up before its picture is decoded. A failed ASSERT
        // below leaves only this helper, so the calling test would go on with the sheet open and
        // the records still filled.
        recorded();
        ASSERT_NE(importSheet(), nullptr);
        ASSERT_TRUE(importSheet()->selectedImage());
        EXPECT_EQ(importSheet()->selectedImageName(), QStringLiteral("screenshot.heic"));
        EXPECT_EQ(importSheet()->selectedImage()->size(), QSize(64, 48));
        ASSERT_EQ(imageBytes.size(), 1u);
        EXPECT_EQ(imageBytes[0], readAll(kHeic)); // the file's own bytes, not a re-encoding
        importSheet()->reject();
        settle();
        // Both records are emptied for the next door; otherwise the check for exactly one picture
        // would find two there.
        imageBytes.clear();
        calls.clear();
    }
};

// A phone's HEIC screenshot, through every door: Qt has no HEIC reader here.
TEST_F(ImageIntakeTest, EveryDoorHandsTheImportWindowTheFilesOwnBytes)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(kHeic.string()));
    {
        SCOPED_TRACE("dropped on the main window");
        QMimeData drop;
        drop.setUrls({url});
        ASSERT_TRUE(app().content()->handleDroppedProviders(&drop));
        expectHeicArrived();
    }
    {
        SCOPED_TRACE("Open");
        // Open takes URL strings, so the path goes in as a file URL.
        app().open({url.toString()});
        expectHeicArrived();
    }
    {
        SCOPED_TRACE("dropped on the import window, and chosen");
        app().navigation().openSmartImport(SmartImportTab::screenshot);
        settle();
        ASSERT_NE(importSheet(), nullptr);
        QMimeData drop;
        drop.setUrls({url});
        ASSERT_TRUE(importSheet()->handleImageDrop(&drop));
        recorded();
        // Nothing clears the record between the two ways in here, so it holds one copy after the
        // drop and two after the file is chosen.
        EXPECT_EQ(imageBytes, std::vector<std::string>{readAll(kHeic)});
        importSheet()->openImageFile(url.toLocalFile());
        recorded();
        EXPECT_EQ(imageBytes, (std::vector<std::string>{readAll(kHeic), readAll(kHeic)}));
        importSheet()->reject();
        settle();
    }
}

// Only regular files are read, and only up to the limit; the rest is refused at once, in Chinese.
TEST_F(ImageIntakeTest, WhatIsNoImageFileIsRefusedWithoutReadingIt)
{
    const auto fifo = temp.path() / "pipe.png";
    // Opening a pipe that has no writer blocks a plain read, so code that opened it before looking
    // at its type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = temp.path() / "large.png";
    {
        // The inner block closes the stream, so the last byte is on disk before the file's size is
        // looked at.
        std::ofstream out(large, std::ios::binary);
        out.seekp(std::streamoff(ImageIntake::kMaxFileBytes));
        out.put('\0'); // sparse: one byte past the limit
    }
    // Small, regular and named like a picture, so only its content can have it refused.
    test::writeFile(temp.path() / "notes.png", "不是图片");
    struct Case
    {
        std::string path;
        const char* says;
    };
    // The two devices never reach an end, so a reader that went on until end of file would not
    // return.
    const Case cases[] = {
        {"/dev/zero", "普通图片文件"},
        {"/dev/urandom", "普通图片文件"},
        {fifo.string(), "普通图片文件"},
        {temp.path().string(), "普通图片文件"},
        {large.string(), "超过 256 MB"},
        {(temp.path() / "missing.png").string(), "找不到文件"},
        {(temp.path() / "notes.png").string(), "无法读取图片数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = ImageIntake::readFile(QString::fromStdString(c.path));
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().contains(QString::fromUtf8(c.says))) << read.error().toStdString();
    }
    // The app says so when it is asked to open one; the window stays as it was.
    app().open({QUrl::fromLocalFile(QString::fromStdString(fifo.string())).toString()});
    recorded();
    EXPECT_EQ(importSheet(), nullptr);
    // With no toast at all the search runs on an empty string and fails the check instead of
    // throwing.
    EXPECT_NE(store().statusToast().value_or("").find("普通图片文件"), std::string::npos);
}

TEST(LaunchRequestTest, HelpVersionOptionsAndFiles)
{
    const char* help[] = {"tavrix", "--background", "--help"};
    ASSERT_TRUE(informationRequested(3, help));
    EXPECT_TRUE(informationRequested(3, help)->contains(QStringLiteral("用法：tavrix")));
    const char* version[] = {"tavrix", "--version"};
    EXPECT_EQ(informationRequested(2, version), launchVersion());
    const char* file[] = {"tavrix", "--", "--help"};
    EXPECT_FALSE(informationRequested(3, file)); // after "--" it is a file's name

    test::TempDir dir;
    test::writeFile(dir.path() / "a.png", "x");
    const QString here = QString::fromStdString(dir.path().string());
    // Relative names are looked up in the folder given as second argument: a.png is found there
    // and becomes a file URL.
    const LaunchRequest r = parseLaunchRequest({"tavrix",
                                                "--background",
                                                "a.png",
                                                "missing.png",
                                                "--frobnicate",
                                                "https://example.org/x.png",
                                                "--action=new-reminder"},
                                               here);
    EXPECT_TRUE(r.inBackground);
    EXPECT_EQ(r.action, QStringLiteral("new-reminder"));
    EXPECT_EQ(r.uris, QStringList{QUrl::fromLocalFile(here + "/a.png").toString()});
    // Stops the test before the indexing below; the problems come in the order of the arguments
    // that caused them.
    ASSERT_EQ(r.problems.size(), 3);
    EXPECT_TRUE(r.problems[0].contains(QStringLiteral("找不到文件：missing.png")));
    EXPECT_TRUE(r.problems[1].contains(QStringLiteral("--frobnicate")));
    EXPECT_TRUE(r.problems[2].contains(QStringLiteral("本机")));
}

} // namespace
} // namespace tavrix
