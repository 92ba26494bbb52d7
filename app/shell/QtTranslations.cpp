#include "app/shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrix {

namespace {

// The Qt texts the app shows that Debian's qtbase_zh_CN does not translate, by context.
class MissingQtTexts final : public QTranslator
{
  public:
    using QTranslator::QTranslator;

    bool isEmpty() const override
    {
        return false;
    }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        struct Text
        {
            const char* context;
            const char* source;
            const char* chinese;
        };
        // The types the file dialogs' lists show.
        static constexpr Text kTexts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
            {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
            {"QAbstractFileIconProvider", "Alias", "替身"},
            {"QAbstractFileIconProvider", "File", "文件"},
            {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
        };
        if (!context || !sourceText) {
            return {};
        }
        for (const Text& t : kTexts) {
            if (qstrcmp(context, t.context) == 0 && qstrcmp(sourceText, t.source) == 0) {
                return QString::fromUtf8(t.chinese);
            }
        }
        return {};
    }
};

} // namespace

void installQtTranslations(QCoreApplication& app)
{
    auto* debian = new QTranslator(&app);
    if (debian->load(QLocale(QStringLiteral("zh_CN")),
                     QStringLiteral("qtbase"),
                     QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(debian);
    }
    // Installed last, asked first; it answers only for its own texts.
    QCoreApplication::installTranslator(new MissingQtTexts(&app));
}

} // namespace tavrix
