// zelmar-run: the contract-expiry notice run without a screen (see
// RunCommand.h).

#include "PlazosCommand.h"
#include "ProofCommand.h"
#include "RunCommand.h"

#include "platform/rtl/CommandLine.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QTextStream>

#include <cstdlib>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    rtl::QuietenLibraryNotices();
    // The error report is laid out with the screen's fonts; without a
    // display the offscreen platform gives them, and --help works anywhere.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zelmar-run"_s);
    QApplication::setApplicationVersion(QStringLiteral(ZELMAR_HOST_VERSION));
    ui::TApplication application;
    ui::Application = &application;

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (zelmar_run::isPlazosCommand(QCoreApplication::arguments())) {
        const int plazos = zelmar_run::runPlazos(QCoreApplication::arguments(), out, err);
        ui::Application = nullptr;
        return plazos;
    }
    if (zelmar_run::isProofCommand(QCoreApplication::arguments())) {
        const int proof = zelmar_run::runProof(QCoreApplication::arguments(), out, err);
        ui::Application = nullptr;
        return proof;
    }
    QString error;
    int status = zelmar_run::kExitOk;
    const std::optional<zelmar_run::RunOptions> options =
        zelmar_run::parseArguments(QCoreApplication::arguments(), out, error, status);
    if (!options) {
        if (!error.isEmpty())
            err << u"zelmar-run: "_s << error << u" (vea zelmar-run --help)"_s << Qt::endl;
        ui::Application = nullptr;
        return status;
    }
    status = zelmar_run::runList(*options, out, err);
    ui::Application = nullptr;
    return status;
}
