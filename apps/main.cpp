// zelmar-host: the suite's host program for the contract-expiry module. It
// loads libZEzUrari.so, hands it the user's session and embeds the window
// the module answers.

#include "HostSession.h"
#include "HostWindow.h"
#include "LocalServerClass.h"
#include "ModuleLibrary.h"
#include "UnattendedMessageBoxes.h"

#include "platform/com/ClassFactory.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"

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

// A refused command line ends with kExitUsage; a session or module that throws, a window that
// cannot be embedded or a picture that cannot be saved ends with kExitFailure. An attended run
// that got its window returns the value of QApplication::exec() instead.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const QString kModuleFile = u"libZEzUrari.so"_s;

// Next to the executable (an installation), else where the build tree puts it.
QString defaultModuleFile()
{
    // Needs the QApplication to exist already. For a program in /b/apps the fallback becomes
    // /b/host/libZEzUrari.so once cleanPath() has folded the "..". That path is returned without a
    // check that the file exists.
    const QDir here(QCoreApplication::applicationDirPath());
    const QString besides = here.filePath(kModuleFile);
    if (QFileInfo::exists(besides))
        return besides;
    return QDir::cleanPath(here.filePath(u"../host/"_s + kModuleFile));
}

// The host's own messages: on standard error always, and in a box.
void complain(const QString &text)
{
    // Written before the box is requested, so the text is out while a box still waits for its
    // answer. The second step needs ui::Application to be set, which main() does before calling
    // run().
    QTextStream(stderr) << u"zelmar-host: "_s << text << Qt::endl;
    ui::Application->MessageBox(text, ui::Application->Title(), MB_OK | MB_ICONSTOP);
}

struct Options
{
    QString moduleFile;
    QString sessionFile;
    // Empty means an attended run; run() chooses between its two modes by this field alone.
    QString screenshotFile;
    bool simular = false;
    HostSessionOverrides overrides;
};

// Returns nothing, with `error` filled, for a positional argument. Other command line errors do
// not come back here: process() itself ends the program for an unknown option or a missing value,
// as it does for --help and --version.
std::optional<Options> parseOptions(QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Carga el módulo Proceso Vencimiento de Contratos con la sesión del usuario y muestra su ventana. "
        u"La sesión sale del archivo de sesión; las opciones reemplazan sus valores, salvo la contraseña, "
        u"que solo se toma del archivo."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption moduleOption(u"module"_s, u"The module library (default: next to this program, "
                                                       u"or ../host/libZEzUrari.so in the build tree)."_s,
                                          u"FILE"_s);
    const QCommandLineOption sessionOption(u"session-file"_s,
                                           u"Session settings file (default $ZELMAR_HOME/Version/Sesion.ini)."_s,
                                           u"FILE"_s);
    const QCommandLineOption protocoloOption(u"protocolo"_s, u"Protocol: DCOM for the remote server, anything "
                                                             u"else for the server in this process."_s,
                                             u"TEXT"_s);
    const QCommandLineOption aliasOption(u"alias"_s, u"Connection alias of the session's database."_s, u"TEXT"_s);
    const QCommandLineOption servidorOption(u"servidor"_s, u"Application server (host:port or unix:/path)."_s,
                                            u"TEXT"_s);
    const QCommandLineOption usuarioOption(u"usuario"_s, u"User."_s, u"TEXT"_s);
    const QCommandLineOption empresaOption(u"empresa"_s, u"Company code."_s, u"TEXT"_s);
    const QCommandLineOption parametrosOption(u"parametros"_s, u"Free parameter line."_s, u"TEXT"_s);
    const QCommandLineOption screenshotOption(
        u"screenshot"_s, u"Unattended: load, save a picture of the window to FILE (PNG), unload and exit; "
                         u"message boxes go to standard error."_s,
        u"FILE"_s);
    const QCommandLineOption simularOption(
        u"simular"_s, u"Runs of the process form are simulations: every notice is built and shown, none is sent "
                      u"or recorded as sent (adds SIMULAR to the parameter line)."_s);
    parser.addOptions({moduleOption, sessionOption, protocoloOption, aliasOption, servidorOption, usuarioOption,
                       empresaOption, parametrosOption, screenshotOption, simularOption});
    parser.process(*QCoreApplication::instance());
    if (!parser.positionalArguments().isEmpty()) {
        error = u"unexpected argument "_s + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    Options options;
    options.moduleFile = parser.isSet(moduleOption) ? parser.value(moduleOption) : defaultModuleFile();
    options.sessionFile = parser.isSet(sessionOption) ? parser.value(sessionOption) : HostSession::defaultFile();
    options.screenshotFile = parser.value(screenshotOption);
    options.simular = parser.isSet(simularOption);
    // Keeps an option left out apart from one given empty: without --alias the override is
    // nullopt, while --alias "" gives an empty string.
    const auto take = [&parser](const QCommandLineOption &option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.value(option);
    };
    options.overrides.protocolo = take(protocoloOption);
    options.overrides.alias = take(aliasOption);
    options.overrides.servidor = take(servidorOption);
    options.overrides.usuario = take(usuarioOption);
    options.overrides.empresa = take(empresaOption);
    options.overrides.parametros = take(parametrosOption);
    return options;
}

// The order decides who wins: file first, then the command line, then SIMULAR on top of whichever
// parameter line resulted. With --parametros "A B" --simular the line becomes "A B SIMULAR"; an
// empty line becomes "SIMULAR" with no leading blank.
HostSession sessionOf(const Options &options)
{
    HostSession session = HostSession::fromIniFile(options.sessionFile);
    options.overrides.applyTo(session);
    if (options.simular)
        session.parametros = session.parametros.isEmpty() ? u"SIMULAR"_s : session.parametros + u" SIMULAR"_s;
    return session;
}

int run(const Options &options)
{
    // Declared first and so destroyed last: boxes shown while the window and the module are torn
    // down are still answered.
    std::unique_ptr<UnattendedMessageBoxes> unattended;
    if (!options.screenshotFile.isEmpty()) {
        unattended = std::make_unique<UnattendedMessageBoxes>();
        // This handler drops the text and answers IDOK at once; complain() has already written its
        // own text to standard error by then.
        ui::Application->setMessageBoxHandler([](const QString &, const QString &, int) { return IDOK; });
    }

    // Both are filled inside the try but used after it. Locals are destroyed in reverse order, so
    // the window below goes before the module it refers to.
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
    // Revokes on every way out of run(). Being declared after serverClass it is destroyed first,
    // so the name is withdrawn while the object it stands for still exists.
    struct Revoke
    {
        QString name;
        ~Revoke() { com::CoRevokeClassObject(name); }
    } const revoke{serverClassName};

    HostWindow window(*module);
    const QString versionDate = QCoreApplication::applicationVersion() + u';' + QStringLiteral(ZELMAR_HOST_DATE);
    // winId() makes Qt create the native window now, although nothing is shown yet, so that the
    // module gets a real handle.
    const std::uint32_t handle = module->load(static_cast<std::uintptr_t>(window.winId()), session, versionDate);
    // A handle of 0 means the module opened nothing. It is unloaded before the message, because an
    // attended box holds up run() until someone answers it.
    if (handle == 0) {
        module->unload();
        complain(u"No se pudo abrir el proceso Vencimiento de Contratos (módulo "_s + options.moduleFile + u")."_s);
        return kExitFailure;
    }
    if (!window.embed(handle)) {
        module->unload();
        complain(u"El módulo no devolvió una ventana de este programa."_s);
        return kExitFailure;
    }
    window.show();

    if (!options.screenshotFile.isEmpty()) {
        // Handles the events that show() left pending, so that the window is laid out before
        // grab() draws it.
        QApplication::processEvents();
        const bool saved = window.grab().save(options.screenshotFile, "PNG");
        window.close();
        // Tested only after the close, so the window is closed whether or not the picture was
        // saved.
        if (!saved) {
            complain(u"No se pudo guardar la imagen "_s + options.screenshotFile);
            return kExitFailure;
        }
        return kExitOk;
    }
    // By Qt's default this returns once the last visible window is closed; the cleanup of the
    // locals follows.
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zelmar-host"_s);
    QApplication::setApplicationDisplayName(u"Zelmar"_s);
    QApplication::setApplicationVersion(QStringLiteral(ZELMAR_HOST_VERSION));
    ui::TApplication application;
    // The global points at a local of main(), so it is set before run() can use it and cleared
    // before that local ends.
    ui::Application = &application;

    QString error;
    const std::optional<Options> options = parseOptions(error);
    if (!options) {
        QTextStream(stderr) << u"zelmar-host: "_s << error << Qt::endl;
        return kExitUsage;
    }
    const int status = run(*options);
    ui::Application = nullptr;
    return status;
}
