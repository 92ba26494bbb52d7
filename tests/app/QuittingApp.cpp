// Not a test: an app that takes tavrix-cli's store command and dies before it answers, as an app
// that is killed (or crashes) while it handles one (DesktopIntegrationTest). Says "ready" once it
// serves the bus.
#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>

#include "app/shell/ApplicationService.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tavrix::ApplicationService service(QDBusConnection::sessionBus());
    if (service.claim() != tavrix::ApplicationService::Claim::primary) {
        return 1;
    }
    service.setHandlers({{}, {}, {}, [](const QString&, const QStringList&, const QVariantMap&, auto) { ::_exit(0); }});
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
