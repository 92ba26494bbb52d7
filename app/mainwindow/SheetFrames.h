#pragma once

#include <QDialog>

class QVBoxLayout;

namespace tavrix {

// The settings sheet of the main window (640×580): the headline 设置, 完成 (Escape) and the
// settings below.
class SettingsSheet final : public QDialog
{
    Q_OBJECT

  public:
    explicit SettingsSheet(QWidget* parent);
    QVBoxLayout* body() const
    {
        return m_body;
    }

  private:
    QVBoxLayout* m_body;
};

} // namespace tavrix
