#pragma once

#include <QObject>

namespace tavrix {

// Return and Enter press the focused push or tool button, as Space does, in every window of the
// application (Qt leaves them to a dialog's default button). Check boxes keep Qt's meaning.
// Installed on the application by the shell; removed when it is destroyed.
class KeyboardActivation final : public QObject
{
    Q_OBJECT

  public:
    explicit KeyboardActivation(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrix
