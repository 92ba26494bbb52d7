/*
 * Reads the command line in two passes and supplies the help and version texts.
 * informationRequested() scans the raw argv and needs no application object, while
 * parseLaunchRequest() sorts a string list into a flag, an action, file URLs and problem
 * sentences. Both skip the program name at index 0 and treat -- as the end of the options.
 */
#include "app/shell/LaunchRequest.h"

#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavrix {

QString launchUsage()
{
    return QStringLiteral("用法：tavrix [选项] [图片文件…]\n"
                          "塔维备忘：提醒事项，并从截图、聊天文字和 AI 对话中提取提醒。\n"
                          "给出的图片文件会在智能提取窗口中打开。\n"
                          "\n"
                          "选项：\n"
                          "  --background     只在托盘中启动（登录时自动启动用）\n"
                          "  --action=NAME    执行桌面操作：new-reminder、capture-import、clipboard-import\n"
                          "  -h, --help       显示此帮助并退出\n"
                          "  --version        显示版本并退出\n"
                          "\n"
                          "命令行操作提醒事项请用 tavrix-cli（tavrix-cli --help）。\n");
}

QString launchVersion()
{
    return QStringLiteral("塔维备忘 Tavrix " TAVRIX_VERSION "\n");
}

std::optional<QString> informationRequested(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        // What follows -- is a file name, so a file called --help does not print the usage.
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return launchUsage();
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return launchVersion();
        }
    }
    return std::nullopt;
}

LaunchRequest parseLaunchRequest(const QStringList& arguments, const QString& currentDirectory)
{
    LaunchRequest request;
    bool onlyFiles = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!onlyFiles && a == QStringLiteral("--")) {
            onlyFiles = true;
        } else if (!onlyFiles && a == QStringLiteral("--background")) {
            request.inBackground = true;
        } else if (!onlyFiles && a.startsWith(QStringLiteral("--action="))) {
            // Drops the 9 characters of --action=, so --action=new-reminder gives new-reminder; a
            // repeated option overwrites the earlier one.
            request.action = a.mid(9);
        } else if (!onlyFiles && a.startsWith(QLatin1Char('-'))) {
            request.problems << QStringLiteral("不认识的选项 %1（tavrix --help 列出可用的选项）").arg(a);
        } else {
            // Relative names resolve against currentDirectory: a.png with /home/u becomes the file
            // URL of /home/u/a.png. A web address stays remote and becomes a problem below.
            const QUrl url = QUrl::fromUserInput(a, currentDirectory, QUrl::AssumeLocalFile);
            if (!url.isLocalFile()) {
                request.problems << QStringLiteral("只能打开本机上的图片文件：%1").arg(a);
            } else if (!QFileInfo::exists(url.toLocalFile())) {
                request.problems << QStringLiteral("找不到文件：%1").arg(a);
            } else {
                request.uris << url.toString();
            }
        }
    }
    return request;
}

} // namespace tavrix
