/*
 * Declares a frame that switches between a hint and a picture, and relies on the view it is given
 * both to take drops and to supply the image again after a resize.
 */
#pragma once

#include <optional>

#include <QFrame>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;

namespace tavrix {

class SmartImportView;

// The screenshot tab's drop zone: the image with its name, or the hint; accepts images and files.
class DropZone final : public QFrame
{
  public:
    explicit DropZone(SmartImportView* view, QWidget* parent);

    // The class connects nothing to this button itself; it only hands it out.
    QPushButton* clearButton() const
    {
        return m_clear;
    }
    void show(const std::optional<QImage>& image, const QImage& preview, const std::optional<QString>& name);

  protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static QPixmap rounded(const QPixmap& source);

    // Not owned; it must be valid whenever a drop or a resize arrives.
    SmartImportView* m_view;
    QWidget* m_empty;
    QWidget* m_filled;
    QLabel* m_picture;
    QLabel* m_name;
    QPushButton* m_clear;
    bool m_hover = false;
};

} // namespace tavrix
