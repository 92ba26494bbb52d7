/*
 * Places known content on the Qt clipboard and checks what Clipboard reads from it as an image or
 * as text, and that its PNG bytes decode again. The clipboard is shared by the whole process, so
 * each step replaces the earlier content before it reads.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/Clipboard.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

class ClipboardReading : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        test::ensureQtApplication<QGuiApplication>(); // offscreen platform (the test main sets it)
    }
    // The clipboard takes ownership of data, so callers allocate a new object for each call and
    // must not delete it or change it afterwards.
    static void put(QMimeData* data)
    {
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static QImage picture()
    {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        return image;
    }
};

TEST_F(ClipboardReading, ImageDataThenTheFirstFileThatIsAnImage)
{
    auto* data = new QMimeData;
    data->setImageData(picture());
    put(data);
    auto image = Clipboard::readClipboardImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(20, 10));

    // The clipboard will hold only the files' locations, so the files must still exist when the
    // image is read.
    test::TempDir dir;
    const auto png = dir.path() / "shot.png";
    ASSERT_TRUE(picture().save(QString::fromStdString(png.string()), "PNG"));
    test::writeFile(dir.path() / "notes.txt", "明天交报告");
    data = new QMimeData;
    // The remote address and the text file come first, so the reader has to pass over both to
    // reach the PNG.
    data->setUrls({QUrl("https://example.invalid/remote.png"),
                   QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string())),
                   QUrl::fromLocalFile(QString::fromStdString(png.string()))});
    put(data);
    image = Clipboard::readClipboardImage();
    ASSERT_TRUE(image.has_value());
    // PNG is lossless, so the exact colour can be compared.
    EXPECT_EQ(image->pixelColor(0, 0), QColor(10, 200, 30));

    data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string()))});
    put(data);
    EXPECT_EQ(Clipboard::readClipboardImage(), std::nullopt); // a copied text file is no image
}

TEST_F(ClipboardReading, TextIsTrimmedAndBlankIsNothing)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8("  明天交报告\n"));
    EXPECT_EQ(Clipboard::readClipboardText(), "明天交报告");
    EXPECT_EQ(Clipboard::readClipboardImage(), std::nullopt);
    // Text that trims down to nothing is reported as no value, as after clear(), and not as an
    // empty string.
    QGuiApplication::clipboard()->setText(" \n\t\n ");
    EXPECT_EQ(Clipboard::readClipboardText(), std::nullopt);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(Clipboard::readClipboardText(), std::nullopt);
}

TEST_F(ClipboardReading, PngBytesDecodeBack)
{
    const std::string bytes = Clipboard::pngBytes(picture());
    // Bytes that do not decode as PNG give a null image of size 0 by 0, which the size check
    // catches.
    const QImage back = QImage::fromData(QByteArray::fromStdString(bytes), "PNG");
    EXPECT_EQ(back.size(), QSize(20, 10));
}

} // namespace
} // namespace tavrix
