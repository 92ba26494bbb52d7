/*
 * Turns symbol names into icons and pixmaps, and tints into colours that suit a light or a dark
 * palette. symbolPixmap does the drawing: a few symbols are painted by hand, the rest come from
 * the icon theme by way of themeIconName, and the result is cached. symbolIcon wraps it in an
 * engine that draws when a size is asked for, or returns the theme's icon when it gets no colour
 * for a symbol that is not painted. ensureIconTheme sets the search paths and theme those lookups
 * use, so it belongs before them.
 */
#include "app/widgets/Icons.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

namespace tavrix {

namespace {

struct Mapping
{
    std::string_view symbol;
    const char* icon;
};

// Symbol names → freedesktop (Breeze) names. Every name here exists in breeze-icon-theme.
constexpr Mapping kIcons[] = {
    {"sun.max.fill", "brightness-high"},
    {"calendar", "view-calendar"},
    {"tray.full.fill", "mail-folder-inbox"},
    {"tray", "mail-folder-inbox"},
    {"sparkles", "tools-wizard"},
    {"wand.and.stars", "tools-wizard"},
    {"checkmark.circle.fill", "checkmark"},

    {"photo.on.rectangle.angled", "view-preview"},
    {"photo.on.rectangle", "view-preview"},
    {"photo.badge.plus", "insert-image"},
    {"photo.badge.plus.fill", "insert-image"},
    {"text.bubble", "dialog-messages"},
    {"link.circle.fill", "link"},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.triangle.2.circlepath", "view-refresh"},
    {"gearshape", "settings-configure"},
    {"camera.viewfinder", "camera-photo-symbolic"},
    {"plus", "list-add"},
    {"plus.circle.fill", "list-add"},
    {"doc.on.clipboard", "edit-paste"},
    {"magnifyingglass", "edit-find"},
    {"xmark.circle.fill", "edit-clear"},
    {"checklist", "view-task"},
    {"exclamationmark.clock.fill", "chronometer-pause"},
    {"clock", "clock"},
    {"repeat", "media-playlist-repeat"},
    {"clock.arrow.circlepath", "chronometer-start"},
    {"trash", "edit-delete"},
    {"bell", "notifications"},
    {"bell.badge.fill", "notifications"},
    {"slider.horizontal.3", "adjustlevels"},
    {"info.circle", "help-about"},
    {"square.and.pencil", "document-edit"},
    {"bell.badge", "notifications"},
    {"folder", "document-open-folder"},
    {"folder.badge.plus", "folder-new"},
    {"folder.badge.gearshape", "document-open-folder"},
    {"bolt.horizontal.circle", "network-connect"},
    {"cpu", "run-build"},
    {"exclamationmark.triangle.fill", "data-warning"},
    {"link", "link"},
    {"terminal.fill", "akonadiconsole"},
    {"chevron.left.forwardslash.chevron.right", "code-context"},
    {"bubble.left.and.bubble.right.fill", "dialog-messages"},
    {"doc.text.fill", "document-preview"},
    {"bubble.left.and.exclamationmark.bubble.right", "dialog-messages"},
};

QColor pick(const QPalette& palette, const char* light, const char* dark)
{
    return QColor(QString::fromLatin1(isDark(palette) ? dark : light));
}

// Places the tick in fractions of `size`, so it keeps its shape at any size; `pen` is in the same
// units as `size`.
void paintTick(QPainter& p, qreal size, const QColor& color, qreal pen)
{
    QPainterPath tick;
    tick.moveTo(size * 0.28, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.67);
    tick.lineTo(size * 0.72, size * 0.36);
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// The round check box of a row: an open ring, or a filled disc with a tick.
void paintCircle(QPainter& p, qreal size, const QColor& color, bool filled)
{
    // A twelfth of the size but at least 1.3, so a small ring stays visible: 12 would give 1.0 and
    // gets 1.3.
    const qreal pen = std::max<qreal>(1.3, size / 12.0);
    // The inset leaves room for the half of the stroke that falls outside the path. At size 24 the
    // pen is 2 and the box runs from 2 to 22, so the ring's outer edge is at 1.
    const QRectF box(pen, pen, size - 2 * pen, size - 2 * pen);
    if (!filled) {
        p.setPen(QPen(color, pen));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box);
    paintTick(p, size, Qt::white, pen * 1.3);
}

// The warning sign: a filled triangle with rounded corners and a white exclamation mark in it.
void paintWarning(QPainter& p, qreal size, const QColor& color)
{
    const qreal pen = std::max<qreal>(1.0, size / 10.0);
    QPainterPath triangle;
    triangle.moveTo(size * 0.5, size * 0.08);
    triangle.lineTo(size * 0.95, size * 0.88);
    triangle.lineTo(size * 0.05, size * 0.88);
    triangle.closeSubpath();
    // The outline has the fill's colour, and its round joins are what rounds the corners.
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(triangle);
    p.setPen(QPen(Qt::white, std::max<qreal>(1.3, size / 9.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size * 0.5, size * 0.36), QPointF(size * 0.5, size * 0.58));
    // With a round cap, a point comes out as a dot as wide as the pen.
    p.drawPoint(QPointF(size * 0.5, size * 0.73));
}

// Symbols drawn here rather than taken from the theme (whose check icons sit in a frame, and
// whose warning sign loses its mark when tinted).
// Switches Breeze and Breeze Dark with the application's palette, when the theme was ours to pick.
class IconThemeFollower final : public QObject
{
  public:
    using QObject::QObject;

  protected:
    // A filter on qApp gets the events of the application's other objects too, hence the check of
    // `watched`; returning false lets each one through.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            const QString wanted =
                isDark(QApplication::palette()) ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
            if (QIcon::themeName() != wanted) {
                QIcon::setThemeName(wanted);
            }
        }
        return false;
    }
};

// The symbols symbolPixmap paints by hand. The list must match the branches there: a name missing
// here would be looked up in the theme when symbolIcon gets no colour.
bool isPainted(std::string_view symbol)
{
    return symbol == "circle" || symbol == "checkmark.circle.fill" || symbol == "checkmark.circle" ||
           symbol == "checkmark" || symbol == "checkmark.seal" || symbol == "checkmark.seal.fill" ||
           symbol == "exclamationmark.triangle.fill";
}

} // namespace

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

// The named hues are fixed pairs chosen by isDark; accent, primary, secondary and tertiary come
// from the palette itself, so they also differ between two light palettes.
QColor tintColor(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::orange:
        return pick(palette, "#e67700", "#ff9f0a");
    case Tint::red:
        return pick(palette, "#e0342a", "#ff453a");
    case Tint::blue:
        return pick(palette, "#0a6ee0", "#0a84ff");
    case Tint::purple:
        return pick(palette, "#9a45c8", "#bf5af2");
    case Tint::green:
        return pick(palette, "#24a148", "#30d158");
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    case Tint::secondary: {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.62f);
        return c;
    }
    case Tint::tertiary: {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.38f);
        return c;
    }
    }
    // Each case above returns, so this serves a value none of them names.
    return palette.color(QPalette::WindowText);
}

QColor tintColor(Tint tint)
{
    return tintColor(tint, QApplication::palette());
}

// Sets the search paths before it tests the theme, since the test depends on where icons are
// looked for. A later call adds no path twice and installs no second follower.
void ensureIconTheme()
{
    // Some platforms (offscreen, minimal) look only in Qt's resources: add the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Reached when the variable is unset, empty or nothing but colons.
    if (dataDirs.isEmpty()) {
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    for (const QString& dir : dataDirs) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths << icons;
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    // The probe is one of the names in kIcons. If it is found and the theme has a name other than
    // hicolor, the bare fallback theme, that theme stays; otherwise Breeze is set in the shade of
    // the palette.
    if (!QIcon::hasThemeIcon(QStringLiteral("tools-wizard")) || QIcon::themeName().isEmpty() ||
        QIcon::themeName() == QStringLiteral("hicolor")) {
        QIcon::setThemeName(isDark(QApplication::palette()) ? QStringLiteral("breeze-dark") : QStringLiteral("breeze"));
        static IconThemeFollower* follower = nullptr;
        if (!follower && qApp) {
            follower = new IconThemeFollower(qApp);
            qApp->installEventFilter(follower);
        }
    }
}

// Scans the table in order. An unknown symbol gives an empty string, not null, and so does
// `circle`, which is painted and has no row.
const char* themeIconName(std::string_view symbol)
{
    for (const auto& m : kIcons) {
        if (m.symbol == symbol) {
            return m.icon;
        }
    }
    return "";
}

QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // Shared by all callers. Each argument goes into the key, since leaving one out would hand
    // back a pixmap of another size or colour.
    static QHash<QString, QPixmap> cache;
    // The theme is part of the key: an untinted icon looks different in Breeze Dark.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())))
                            .arg(size)
                            .arg(color.isValid() ? color.name(QColor::HexArgb) : QString())
                            .arg(devicePixelRatio)
                            .arg(QIcon::themeName());
    if (const auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    // Drawing is in device pixels: 14 at a ratio of 2 makes a pixmap of 28 that shows as 14.
    const int device = qRound(size * devicePixelRatio);
    QPixmap pixmap(device, device);
    // A new pixmap's contents are undefined, and the tinting below relies on the empty parts being
    // transparent.
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = color.isValid() ? color : tintColor(Tint::secondary);
        const qreal pen = std::max<qreal>(1.3, device / 12.0);
        if (symbol == "circle") {
            paintCircle(p, device, ink, false);
        } else if (symbol == "checkmark.circle.fill" || symbol == "checkmark.seal.fill") {
            paintCircle(p, device, ink, true);
        } else if (symbol == "checkmark.circle" || symbol == "checkmark.seal") {
            paintCircle(p, device, ink, false);
            paintTick(p, device, ink, pen);
        } else if (symbol == "checkmark") {
            paintTick(p, device, ink, pen * 1.4);
        } else if (symbol == "exclamationmark.triangle.fill") {
            paintWarning(p, device, ink);
        } else {
            const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIconName(symbol)));
            p.drawPixmap(0, 0, icon.pixmap(QSize(device, device)));
            if (color.isValid()) {
                // SourceIn keeps the icon's shape and replaces its colour. The two alphas
                // multiply, so a tint of alpha 0.62 gives 0.62 on an opaque pixel, and clear parts
                // stay clear.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(pixmap.rect(), color);
            }
        }
    }
    // Set only after the painter is gone: set earlier, it would make the painter work in logical
    // units, and shapes sized by `device` would come out too large.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

namespace {

// A painted or tinted symbol drawn at a size when that size is first asked for: a window being
// built asks for none, and its first frame for one size of each.
class SymbolIconEngine final : public QIconEngine
{
  public:
    SymbolIconEngine(std::string symbol, QColor color)
        : m_symbol(std::move(symbol))
        , m_color(color)
    {}
    QIconEngine* clone() const override
    {
        return new SymbolIconEngine(*this);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // The shorter side decides, as symbols are square, and it is at least 1 because an empty
        // pixmap cannot be painted on.
        QPixmap normal = symbolPixmap(m_symbol, std::max(1, std::min(size.width(), size.height())), m_color);
        if (mode == QIcon::Normal || !qApp) {
            return normal;
        }
        // Disabled, active, selected: as Qt derives them from a pixmap icon's normal one.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, normal, &option);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asks for device pixels, so a 16 px rect at a ratio of 2 gets a sharp 32 px image.
        // Setting the ratio detaches this copy from the cached pixmap, which keeps its own.
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

  private:
    std::string m_symbol;
    QColor m_color;
};

} // namespace

QIcon symbolIcon(std::string_view symbol, const QColor& color)
{
    // No colour means the theme's own colours. A painted symbol still needs the engine, which
    // draws it in the secondary tint.
    if (!color.isValid() && !isPainted(symbol)) {
        return QIcon::fromTheme(QString::fromLatin1(themeIconName(symbol)));
    }
    return QIcon(new SymbolIconEngine(std::string(symbol), color));
}

QIcon applicationIcon()
{
    QIcon fallback;
    fallback.addFile(QStringLiteral(":/icons/app.tavrix.Tavrix.svg"));
    fallback.addFile(QStringLiteral(":/icons/app.tavrix.Tavrix-48.png"), QSize(48, 48));
    // The icon theme's version wins; the bundled files serve where the theme lacks the name.
    return QIcon::fromTheme(QStringLiteral("app.tavrix.Tavrix"), fallback);
}

} // namespace tavrix
