/*
 * Shows either a hint or the loaded picture with its name inside a rounded frame, and takes drops.
 * Two child widgets share one column, and show() makes one of them visible. An accepted drag sets
 * m_hover, which paintEvent() reads to highlight the frame; leaving or dropping clears it. Dropped
 * data goes to the view's handleImageDrop(), and a resize asks the view for its selected image so
 * that the picture can be scaled again.
 */
#include "app/import/DropZone.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/import/SmartImportView.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"

namespace tavrix {

DropZone::DropZone(SmartImportView* view, QWidget* parent)
    : QFrame(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("importDropZone"));
    // Without this, Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);
    setMinimumHeight(240);
    setMaximumHeight(330);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch();
    auto* icon = new QLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    followSymbolPixmap(icon, "photo.on.rectangle.angled", 38, Tint::secondary);
    auto* headline = new QLabel(QStringLiteral("把微信/飞书/日历/AI 聊天截图拖到这里"), m_empty);
    headline->setAlignment(Qt::AlignCenter);
    headline->setFont(roleFont(font(), 1.05, QFont::DemiBold));
    headline->setWordWrap(true);
    auto* caption = tintedLabel(
        QStringLiteral("或点击上方「区域截屏」「粘贴截图」，支持 PNG / JPG / HEIC"), m_empty, Tint::secondary, 0.85);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    empty->addWidget(icon);
    empty->addWidget(headline);
    empty->addWidget(caption);
    empty->addStretch();
    column->addWidget(m_empty);
    m_filled = new QWidget(this);
    auto* filled = new QVBoxLayout(m_filled);
    filled->setContentsMargins(0, 0, 0, 0);
    m_picture = new QLabel(m_filled);
    m_picture->setObjectName(QStringLiteral("importImagePreview"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumHeight(120);
    auto* nameRow = new QHBoxLayout;
    m_name = tintedLabel(QString(), m_filled, Tint::secondary, 0.85);
    m_name->setObjectName(QStringLiteral("importImageName"));
    m_clear = new QPushButton(QStringLiteral("清除图片"), m_filled);
    m_clear->setObjectName(QStringLiteral("clearImageButton"));
    m_clear->setFlat(true);
    // In a dialog an auto-default button can be pressed by Return, which would clear the image by
    // accident.
    m_clear->setAutoDefault(false);
    m_clear->setFont(roleFont(font(), 0.85));
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_clear);
    filled->addWidget(m_picture, 1);
    filled->addLayout(nameRow);
    column->addWidget(m_filled);
    m_filled->hide();
}

// `image` only decides which half is visible; the pixels drawn come from `preview`. Without an
// image the old pixmap stays in the hidden label.
void DropZone::show(const std::optional<QImage>& image, const QImage& preview, const std::optional<QString>& name)
{
    m_empty->setVisible(!image);
    m_filled->setVisible(image.has_value());
    if (image) {
        // Leaves space for the margins and the name row: a zone of 500 by 320 gives the picture
        // 460 by 260. The floor of 100 keeps the target size usable while the zone is still tiny.
        const QSize room(std::max(100, width() - 40), std::min(280, std::max(100, height() - 60)));
        // Scaled in device pixels and then marked with the ratio, so it stays sharp: at a ratio of
        // 2, room for 460 by 260 becomes up to 920 by 520 pixels, drawn at the logical size.
        QPixmap pixmap = QPixmap::fromImage(
            preview.scaled(room * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_picture->setPixmap(rounded(pixmap));
        m_name->setText(name.value_or(QStringLiteral("已加载截图")));
    }
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_hover) {
        p.setBrush(withOpacity(accent, 0.10));
        p.setPen(QPen(accent, 2));
    } else {
        p.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.03));
        p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.15), 1));
    }
    // The inset of 1 keeps the hover outline, 2 wide and centred on its path, from being clipped
    // at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL is enough to accept the drag; whether it can be used is decided at the drop.
    if (event->mimeData()->hasImage() || event->mimeData()->hasUrls()) {
        m_hover = true;
        update();
        event->acceptProposedAction();
    }
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    m_hover = false;
    update();
}

void DropZone::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to be cleared here too.
    m_hover = false;
    update();
    // Accepted only if the view took the data, so the drag's source is not told of a success that
    // did not happen.
    if (m_view->handleImageDrop(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void DropZone::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The label holds a pixmap of fixed size that does not follow the zone, so it is made anew
    // here.
    if (const auto image = m_view->selectedImage()) {
        show(image, *image, m_view->selectedImageName());
    }
}

QPixmap DropZone::rounded(const QPixmap& source)
{
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    // A new pixmap starts with undefined content; the transparent fill is what shows in the
    // corners outside the clip path.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), 8, 8);
    p.setClipPath(path);
    p.drawPixmap(0, 0, source);
    return out;
}

} // namespace tavrix
