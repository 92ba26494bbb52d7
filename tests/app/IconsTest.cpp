#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "app/widgets/Icons.h"
#include "tests/platform/QtTestApplication.h"

namespace tavrix {
namespace {

// A tinted or painted symbol is drawn at the size it is shown at, when it is first shown (not at
// four sizes while the window is built, one of them scaled to the size asked for).
TEST(Icons, ATintedSymbolIsDrawnAtTheSizeAskedFor)
{
    test::ensureQtApplication<QApplication>();
    ensureIconTheme();
    for (const char* symbol : {"trash", "circle", "gearshape"}) {
        SCOPED_TRACE(symbol);
        const QColor red(200, 30, 30);
        const QIcon icon = symbolIcon(symbol, red);
        for (const int size : {16, 20, 40}) {
            const QImage shown = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage drawn = symbolPixmap(symbol, size, red).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_TRUE(shown == drawn) << "at " << size << " px";
        }
        EXPECT_FALSE(icon.pixmap(QSize(16, 16), QIcon::Disabled).isNull());
    }
}

} // namespace
} // namespace tavrix
