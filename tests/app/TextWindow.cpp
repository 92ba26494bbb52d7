// Not a test: a window that shows the text of its arguments in large type, for a capture to see
// on a real screen (tests/app/wayland-session.sh).
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tavrix-test-text"));
    QLabel label(QCoreApplication::arguments().mid(1).join(QLatin1Char('\n')));
    label.setWindowTitle(QStringLiteral("text-window"));
    label.setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(44);
    label.setFont(font);
    label.setStyleSheet(QStringLiteral("background: white; color: black;"));
    label.resize(900, 300);
    label.show();
    return QApplication::exec();
}
