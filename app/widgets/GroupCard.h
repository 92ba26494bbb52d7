#pragma once

#include <string_view>

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/Icons.h"

namespace tavrix {

// A titled group of controls: a header with an icon and a caption, the controls below, on a
// faintly filled rounded card.
class GroupCard final : public QFrame
{
    Q_OBJECT

  public:
    GroupCard(const QString& title, std::string_view symbol, QWidget* parent = nullptr);
    QVBoxLayout* body() const
    {
        return m_body;
    }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* m_body;
};

// A label in `tint` with the view's font scaled by `factor` (secondary captions, hints).
QLabel*
tintedLabel(const QString& text, QWidget* parent, Tint tint, qreal factor, QFont::Weight weight = QFont::Normal);

// A faint horizontal line in the palette's text colour, between the parts of a pane.
QFrame* divider(QWidget* parent);

// The view's font scaled by `factor` with `weight` (the title-3, caption and caption-2 roles).
QFont roleFont(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal);

} // namespace tavrix
