// zelmar-host: the suite's host program for the contract-expiry module. It
// loads libZEzUrari.so, hands it the user's session and embeds the window
// the module answers.

#include "HostSession.h"
#include "HostWindow.h"
#include "LocalServerClass.h"
#include "ModuleLibrary.h"
#include "UnattendedMessageBoxes.h"

#include "platform/com/ClassFactory.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"
#include "suite/Product.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTextStream>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Parses the command line, reads the session, loads the module library and hosts its window until
// that is closed or saved as an image. Parsing in main comes before any Qt application object, so
// help and usage errors need no display. main then builds QApplication and the ui application
// object, and run takes over with the parsed Options. run reads the session, registers the server
// class, creates the window, loads the module into it and embeds the handle it gets back. The
// global ui::Application has to be set for the whole of run, because complain goes through it.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const QString kModuleFile = u"libZEzUrari.so"_s;

// Next to the executable (an installation), else where the build tree puts it.
QString defaultModuleFile()
{
    // applicationDirPath needs an existing QApplication, so this may only be called after main has
    // built one.
    const QDir here(QCoreApplication::applicationDirPath());
    const QString besides = here.filePath(kModuleFile);
    if (QFileInfo::exists(besides))
        return besides;
    // The fallback is returned without checking that it exists. From a program folder /b/app it
    // gives /b/host/libZEzUrari.so, since cleanPath folds the "..".
    return QDir::cleanPath(here.filePath(u"../host/"_s + kModuleFile));
}

// The host's own messages: on standard error always, and in a box.
void complain(const QString &text)
{
    QTextStream(stderr) << u"zelmar-host: "_s << text << Qt::endl;
    // Dereferences ui::Application, so complain works only while main has it set. Errors found
    // earlier go straight to standard error.
    ui::Application->MessageBox(text, ui::Application->Title(), MB_OK | MB_ICONSTOP);
}

// What parseOptions hands to run. An empty moduleFile stands for the default, which main fills in
// later; an empty screenshotFile means an interactive run.
struct Options
{
    QString moduleFile;
    QString sessionFile;
    QString screenshotFile;
    bool simular = false;
    HostSessionOverrides overrides;
};

// The exit statuses in this text repeat kExitOk, kExitFailure and kExitUsage and must change along
// with them.
const QString kDescription =
    u"Carga el módulo Proceso Vencimiento de Contratos con la sesión del usuario y muestra su ventana. La sesión "
    u"sale del archivo de sesión; las opciones reemplazan sus valores, salvo la contraseña, que solo se toma del "
    u"archivo.\n"
    u"Estado de salida: 0 ventana cerrada (o imagen guardada), 1 sin pantalla, o la sesión o el módulo no se "
    u"pudieron abrir, 2 uso incorrecto."_s;

// Reads the command line before any window system is needed: --help,
// --version and wrong usage work without a display. No options with
// `status` 0 (help, version) or kExitUsage (`error` says why).
std::optional<Options> parseOptions(const QStringList &arguments, QString &error, int &status)
{
    rtl::ProgramCommandLine commandLine(u"zelmar-host [opciones]"_s, kDescription);
    commandLine.setVersionLine(u"zelmar-host "_s + QStringLiteral(ZELMAR_HOST_VERSION));
    const QCommandLineOption moduleOption(u"module"_s,
                                          u"Biblioteca del módulo (por omisión junto a este programa, "
                                          u"o ../host/libZEzUrari.so en el árbol de compilación)."_s,
                                          u"ARCHIVO"_s);
    const HostSessionOptions session(true);
    const QCommandLineOption screenshotOption(
        u"screenshot"_s,
        u"Sin atención: carga el módulo, guarda una imagen de la ventana en ARCHIVO (PNG), lo "
        u"descarga y termina; los cuadros de mensaje van a la salida de errores."_s,
        u"ARCHIVO"_s);
    const QCommandLineOption simularOption(
        u"simular"_s,
        u"Las ejecuciones del formulario son simulaciones: cada aviso se arma y se muestra, ninguno se "
        u"envía ni se registra como enviado (agrega SIMULAR a la línea de parámetros)."_s);
    QTextStream out(stdout);
    if (!commandLine.parse(arguments,
                           QList<QCommandLineOption>{moduleOption} + session.all()
                               + QList<QCommandLineOption>{screenshotOption, simularOption},
                           out, error)) {
        // parse answers false for help and version as well as for wrong usage; only the error text
        // tells them apart, so an empty one means status 0.
        status = error.isEmpty() ? kExitOk : kExitUsage;
        return std::nullopt;
    }
    const QCommandLineParser &parser = commandLine.parser();
    Options options;
    options.moduleFile = parser.value(moduleOption);
    options.sessionFile = session.fileOf(parser);
    options.screenshotFile = parser.value(screenshotOption);
    options.simular = parser.isSet(simularOption);
    options.overrides = session.overridesOf(parser);
    status = kExitOk;
    return options;
}

// SIMULAR is added after the overrides, so it extends whatever parametros they leave instead of
// being replaced by them. "A B" becomes "A B SIMULAR", and an empty value becomes "SIMULAR"
// without a leading space.
HostSession sessionOf(const Options &options)
{
    HostSession session = HostSession::fromIniFile(options.sessionFile);
    options.overrides.applyTo(session);
    if (options.simular)
        session.parametros = session.parametros.isEmpty() ? u"SIMULAR"_s : session.parametros + u" SIMULAR"_s;
    return session;
}

// The order of the locals matters, as they are destroyed in reverse: first the window, then the
// class registration, then serverClass, then the module, and the message box filter last.
int run(const Options &options)
{
    std::unique_ptr<UnattendedMessageBoxes> unattended;
    // Set up before the session and module are opened, so that a failure there cannot leave an
    // unattended run waiting on a box. The filter covers Qt message boxes, the handler those asked
    // for through ui::Application, answered with IDOK.
    if (!options.screenshotFile.isEmpty()) {
        unattended = std::make_unique<UnattendedMessageBoxes>();
        ui::Application->setMessageBoxHandler([](const QString &, const QString &, int) { return IDOK; });
    }

    HostSession session;
    std::unique_ptr<ModuleLibrary> module;
    try {
        session = sessionOf(options);
        module = std::make_unique<ModuleLibrary>(options.moduleFile);
    } catch (const rtl::Exception &e) {
        complain(e.Message());
        return kExitFailure;
    }

    // The class must stay registered while the module may connect.
    LocalServerClass serverClass;
    const QString serverClassName = module->serverNameNet();
    com::CoRegisterClassObject(serverClassName, &serverClass);
    // Revokes the registration on every way out of run, the early returns included. Being declared
    // after serverClass, it runs while that object still exists.
    struct Revoke
    {
        QString name;
        ~Revoke() { com::CoRevokeClassObject(name); }
    } const revoke{serverClassName};

    HostWindow window(*module);
    // Version and date joined by a semicolon; the version is the one main set on the application,
    // so that call has to come first.
    const QString versionDate = QCoreApplication::applicationVersion() + u';' + QStringLiteral(ZELMAR_HOST_DATE);
    // winId makes Qt create the native window now, so the module gets a valid parent handle
    // although the window is not shown yet.
    const std::uint32_t handle = module->load(static_cast<std::uintptr_t>(window.winId()), session, versionDate);
    if (handle == 0) {
        module->unload();
        complain(u"No se pudo abrir el proceso Vencimiento de Contratos (módulo "_s + options.moduleFile + u")."_s);
        return kExitFailure;
    }
    // A nonzero handle is not enough: when it cannot be embedded, the module is unloaded before
    // the message, as for a zero handle.
    if (!window.embed(handle)) {
        module->unload();
        complain(u"El módulo no devolvió una ventana de este programa."_s);
        return kExitFailure;
    }
    window.show();

    if (!options.screenshotFile.isEmpty()) {
        // No event loop runs in this mode, so the events pending after show are handled here,
        // before the window is grabbed.
        QApplication::processEvents();
        const bool saved = window.grab().save(options.screenshotFile, "PNG");
        window.close();
        if (!saved) {
            complain(u"No se pudo guardar la imagen "_s + options.screenshotFile);
            return kExitFailure;
        }
        return kExitOk;
    }
    // By Qt's default the loop ends when the last window closes, and its result becomes the exit
    // status.
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    rtl::QuietenLibraryNotices();
    QStringList arguments;
    // Collected by hand because parseOptions runs before QApplication exists, and so before
    // QCoreApplication::arguments could be used.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    int status = kExitOk;
    std::optional<Options> options = parseOptions(arguments, error, status);
    if (!options) {
        if (!error.isEmpty())
            QTextStream(stderr) << u"zelmar-host: "_s << error << u" (vea zelmar-host --help)"_s << Qt::endl;
        return status;
    }

    // Qt aborts without a window system; say so, and what works without one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Reached only when all three variables are empty; setting QT_QPA_PLATFORM alone, for
        // instance to offscreen, lets the program go on.
        QTextStream(stderr) << u"zelmar-host: no hay pantalla (DISPLAY y WAYLAND_DISPLAY sin definir); sin ella, "
                               u"zelmar-run ejecuta el proceso"_s
                            << Qt::endl;
        return kExitFailure;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zelmar-host"_s);
    QApplication::setApplicationVersion(QStringLiteral(ZELMAR_HOST_VERSION));
    // No application display name: on X11 Qt appends it to every window's
    // title, and the window is titled as the form alone. Message boxes are
    // titled with the product's name.
    ui::TApplication application;
    application.setTitle(suite::productName());
    ui::Application = &application;
    // Left until now because the default is looked up from the executable's folder, which Qt knows
    // only once QApplication exists.
    if (options->moduleFile.isEmpty())
        options->moduleFile = defaultModuleFile();
    status = run(*options);
    // The object lives on this stack frame, so the global pointer is cleared before it goes away.
    ui::Application = nullptr;
    return status;
}
