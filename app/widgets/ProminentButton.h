#pragma once

#include <string>
#include <string_view>

#include <QPushButton>

namespace tavrix {

// The prominent button of a view (新建, 加入提醒, 智能提取事项, 添加提醒): the accent fill with the
// highlighted text colour while enabled; disabled, the palette's disabled button and text colours, so
// it reads as unavailable in the light and the dark palette alike. It follows palette changes. The
// style's focus outline, drawn in the accent too, would not show on the fill: it draws its own ring
// inside it.
class ProminentButton final : public QPushButton
{
  public:
    ProminentButton(const QString& text, std::string_view symbol, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyPalette();

    std::string m_symbol;
};

} // namespace tavrix
