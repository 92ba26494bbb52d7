#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

namespace tavrix {

// A row of joined, mutually exclusive buttons (the priority picker), the chosen one filled with the
// accent colour. The row is one Tab stop; the arrow keys move the choice, and the chosen segment
// wears the focus ring while the row has focus.
class SegmentedControl final : public QWidget
{
    Q_OBJECT

  public:
    SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const;
    // Selects without emitting currentIndexChanged.
    void setCurrentIndex(int index);
    QAbstractButton* button(int index) const;

  signals:
    void currentIndexChanged(int index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateSegments();

    QButtonGroup m_group;
    bool m_setting = false; // setCurrentIndex is choosing, not the user
};

// A small turning arc that says work is running.
class Spinner final : public QWidget
{
    Q_OBJECT

  public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int m_size;
    int m_angle = 0;
    int m_timer = 0;
};

} // namespace tavrix
