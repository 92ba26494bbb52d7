// A small window that starts dragging the file named on its command line when pressed: the
// screenshot script drags it over the real app with xdotool to show the drop overlay.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class Source final : public QLabel
{
  public:
    explicit Source(QString path)
        : QLabel(QStringLiteral("drag me"))
        , m_path(std::move(path))
    {
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("drag-source"));
    }

  protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_path)});
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

  private:
    QString m_path;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.resize(120, 80);
    source.move(argc > 3 ? QString::fromLatin1(argv[2]).toInt() : 1200,
                argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 780);
    source.show();
    return QApplication::exec();
}
