// The main() of the console programs zelmar-run and zelmar-avisos: the application object without a screen.
#include "ConsoleProgram.h"

#include "platform/rtl/CommandLine.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QTextStream>

namespace zelmar_run {

// Settles the platform in the environment first, since QApplication reads it when constructed, and
// then runs the command while both application objects live on this stack frame. The command's
// answer becomes the exit status.
int runConsoleProgram(int argc, char *argv[], const QString &name, const QString &version,
                      const ConsoleCommand &command)
{
    rtl::QuietenLibraryNotices();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(name);
    QApplication::setApplicationVersion(version);
    ui::TApplication application;
    ui::Application = &application;
    // Clears the global pointer on a normal return and on an exception alike, before
    // `application`, declared earlier, is destroyed.
    struct Unset
    {
        ~Unset() { ui::Application = nullptr; }
    } const unset;
    QTextStream out(stdout);
    QTextStream err(stderr);
    return command(QCoreApplication::arguments(), out, err);
}

} // namespace zelmar_run
