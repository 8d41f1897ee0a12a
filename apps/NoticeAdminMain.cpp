// zelmar-avisos: the operator's commands for uncertain notices (see
// NoticeAdmin.h).

#include "NoticeAdmin.h"

#include "platform/rtl/CommandLine.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    rtl::QuietenLibraryNotices();
    // Nothing here needs a screen: --help and the commands work anywhere.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zelmar-avisos"_s);
    QApplication::setApplicationVersion(QStringLiteral(ZELMAR_HOST_VERSION));
    ui::TApplication application;
    ui::Application = &application;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = zelmar_avisos::run(QCoreApplication::arguments(), out, err);
    ui::Application = nullptr;
    return status;
}
