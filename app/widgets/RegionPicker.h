#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace tavrix {

// The app's own region selection, over a picture of the whole screen, for desktops whose capture
// service has no picker of its own: full screen, the picture dimmed except the region being
// dragged. Releasing the drag picks the region; Enter picks it (the whole picture before any
// drag); Escape cancels. `done` gets the region in the picture's pixels, or nothing; the picker
// then closes and deletes itself.
class RegionPicker final : public QWidget
{
    Q_OBJECT

  public:
    RegionPicker(QImage picture, std::function<void(std::optional<QRect>)> done);

    // The part of the picture under `widgetRect` (in this widget's coordinates).
    QRect pictureRect(const QRect& widgetRect) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void finish(std::optional<QRect> region);
    QRect selection() const;

    QImage m_picture;
    std::function<void(std::optional<QRect>)> m_done;
    std::optional<QPoint> m_anchor;
    QPoint m_cursor;
};

} // namespace tavrix
