// zelmar-run's run: its options, the list loaded, "Procesar" on a worker connection, progress, Ctrl+C, report.
#include "RunCommand.h"

#include "HostSession.h"
#include "LocalServerClass.h"

#include "library/UGnLibre.h"
#include "process/DNmCcont.h"
#include "suite/Installation.h"
#include "suite/SDCOMConnection.h"

#include "platform/com/RunCounts.h"
#include "platform/com/RunRequest.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PrivateFiles.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/WorkingDays.h"
#include "platform/variant/Variant.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace zelmar_run {

namespace {

// Turns the command line into options and carries out one notice run over two server connections.
// The main connection loads the list, reads progress and asks for a stop, while a second one, on a
// worker thread, makes the long "Procesar" call. The worker hands its result back through a mutex
// and a done flag, and the main thread polls until the flag is set. After the join the outcome is
// printed, the report written if needed and the progress row cleared. A failure that prevents the
// run travels as an exception, and runList turns it into the usage status.
constexpr int kDefaultRangeDays = 30;

// Tries the ISO form first and falls back to the regional short date, so a text valid in both is
// read as ISO. A text that neither accepts gives nullopt instead of an exception.
std::optional<QDate> dateOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid())
        return date;
    try {
        return rtl::toQDate(rtl::StrToDate(trimmed));
    } catch (const rtl::Exception &) {
        return std::nullopt;
    }
}

QString dateText(QDate date)
{
    return rtl::DateToStr(rtl::fromQDate(date));
}

// What the worker connection brings back from "Procesar".
struct ProcessResult
{
    // Starts as a failure, so a call that never came back cannot pass for the 0 of success.
    std::int32_t resultado = 1;
    QString errores;
    std::int32_t accepted = 0, skipped = 0, failed = 0, uncertain = 0;
    std::int32_t inProgress = 0; // in the hands of another run at work
    // While this is false the counts are just their initial zeros, and run() prints no totals from
    // them.
    bool countsKnown = false;
    std::int32_t processed = 0;
    bool stopped = false;
    QString fatal;               // the worker's own failure: no connection, login refused, call failed
    std::int32_t runSession = 0; // the worker's session: the ledger's owner of what it sent
};

// The run on a connection of its own, as the form's worker thread does.
ProcessResult process(const HostSession &session, std::int32_t company, const Variant &dataIn)
{
    ProcessResult result;
    try {
        suite::SDCOMConnection connection;
        // Logging in again gives this connection its own session number, different in role from
        // the process number inside `dataIn`. printSent later needs this one.
        result.runSession = connectAndLogin(connection, session, company);
        // The second and third elements are filled by the call: the counts, then the error text
        // with its lines separated by CRLF.
        VariantArray args{dataIn, Variant(), Variant::fromOleStr(QString())};
        result.resultado = connection.AppServer().Invoke(u"Procesar"_s, args).toInteger();
        result.errores = args[2].toString();
        com::RunCounts counts;
        // An answer that cannot be read as counts is not an error: resultado and errores still
        // stand, and countsKnown stays false.
        if (com::RunCounts::fromArgs(args[1], counts)) {
            result.accepted = counts.accepted;
            result.skipped = counts.skipped;
            result.failed = counts.failed;
            result.uncertain = counts.uncertain;
            result.inProgress = counts.inProgress;
            result.processed = counts.processed;
            result.stopped = counts.stopped;
            result.countsKnown = true;
        }
        connection.Close();
    } catch (const rtl::Exception &e) {
        result.fatal = e.Message();
    } catch (const std::exception &e) {
        result.fatal = QString::fromLocal8Bit(e.what());
    }
    return result;
}

// Ctrl+C during a run: the first asks the server to stop after the employee
// in hand, the second leaves at once.
std::atomic<int> g_interrupts{0};

// Does no more than count, because a signal handler may not print or call the server; the waiting
// loop in run() sees the count and does both. fetch_add gives the value before adding: the first
// Ctrl+C gets 0 and returns, the second gets 1 and exits with 130, the shell convention of 128
// plus signal 2. _Exit runs no destructors, so the progress row is not cleared then.
extern "C" void onInterrupt(int)
{
    if (g_interrupts.fetch_add(1) >= 1)
        std::_Exit(130);
}

// Holds the Ctrl+C handler for its own lifetime. Outside that scope the previous handling applies,
// so an interrupt while the list loads or the report is written is not counted here.
class InterruptDuringRun
{
public:
    InterruptDuringRun()
    {
        // Reset before the handler is installed; the other way round, a Ctrl+C arriving in between
        // would be wiped out.
        g_interrupts = 0;
        m_previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptDuringRun() { std::signal(SIGINT, m_previous); }
    // Not copyable, since each copy would restore the previous handler again when destroyed.
    InterruptDuringRun(const InterruptDuringRun &) = delete;
    InterruptDuringRun &operator=(const InterruptDuringRun &) = delete;
    bool requested() const { return g_interrupts.load() > 0; }

private:
    void (*m_previous)(int) = SIG_DFL;
};

// Reads the run's progress row and prints it when it moved on.
class ProgressPrinter
{
public:
    ProgressPrinter(suite::SDCOMConnection &connection, std::int16_t company, std::int32_t processNumber,
                    const QString &user, QTextStream &out)
        : m_out(out)
    {
        // The parameters are set once and stay for every poll. Company, process number, user and
        // program code must match what the run was started with, or the query finds another row or
        // none.
        m_register.setName(u"QryGnRgpro"_s);
        m_register.setProviderName(u"DtsPGnRgpro"_s);
        m_register.setRemoteServer(&connection);
        m_register.Params().CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
        m_register.Params().CreateParam(data::ftInteger, u"PIN_RMT_IPRO"_s, data::ptInput).setAsInteger(processNumber);
        m_register.Params().CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(user);
        m_register.Params()
            .CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput)
            .setAsString(com::kProgramCode);
    }

    void poll()
    {
        try {
            // Closing first makes Open ask the server again; an open dataset would keep showing
            // the row it had already read.
            m_register.Close();
            m_register.Open();
            // No row yet is normal: the first polls can come before the server has written one.
            if (m_register.IsEmpty())
                return;
            const std::int32_t item = m_register.FieldByName(u"NRO_REGI"_s).AsInteger();
            // Prints on change only. If the row stands at 3 in one poll and at 7 in the next, 7 is
            // printed and 4 to 6 never appear.
            if (item == m_lastItem)
                return;
            m_lastItem = item;
            m_out << u"  ["_s << item << u'/' << m_register.FieldByName(u"NUM_RGPR"_s).AsInteger() << u"] "_s
                  << rtl::FormatFloat(u"0"_s, m_register.FieldByName(u"COD_EMPL"_s).AsFloat()) << u' '
                  << rtl::Trim(m_register.FieldByName(u"NOM_EMPL"_s).AsString()) << u": "_s
                  << rtl::Trim(m_register.FieldByName(u"DES_RGPR"_s).AsString()) << Qt::endl;
        } catch (const rtl::Exception &) {
            // The progress display is a courtesy; the run's outcome comes
            // from "Procesar" itself.
        }
    }

private:
    suite::SClientDataSet m_register;
    QTextStream &m_out;
    // Starting at 0 also keeps a row still at item 0 from being printed.
    std::int32_t m_lastItem = 0;
};

// One line per notice the run delivered, from the ledger.
void printSent(suite::SDCOMConnection &connection, std::int16_t company, std::int32_t runSession, QTextStream &out)
{
    suite::SClientDataSet sent;
    sent.setName(u"QryNmAviso"_s);
    sent.setProviderName(u"DtsPNmAviso"_s);
    sent.setRemoteServer(&connection);
    sent.Params().CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    // Takes the worker's session, although ProgressPrinter fills a parameter of the same name with
    // the main connection's session number. Passing that one here would look for notices under the
    // wrong owner.
    sent.Params().CreateParam(data::ftInteger, u"PIN_RMT_IPRO"_s, data::ptInput).setAsInteger(runSession);
    sent.Open();
    for (sent.First(); !sent.Eof(); sent.Next()) {
        out << u"  Enviado: Empleado "_s << rtl::FormatFloat(u"0"_s, sent.FieldByName(u"COD_EMPL"_s).AsFloat()) << u' '
            << rtl::Trim(rtl::Trim(sent.FieldByName(u"NOM_EMPL"_s).AsString()) + u' '
                         + rtl::Trim(sent.FieldByName(u"APE_EMPL"_s).AsString()))
            << u", contrato "_s << rtl::Trim(sent.FieldByName(u"NRO_CONT"_s).AsString()) << u", a "_s
            << rtl::Trim(sent.FieldByName(u"DIR_DEST"_s).AsString()) << Qt::endl;
    }
}

// Session 42 gives Errores-42.pdf under Reportes, so runs of different sessions do not overwrite
// each other's report.
QString defaultReportFile(std::int32_t sessionNumber)
{
    return suite::installationDir() + u"/Reportes/Errores-"_s + QString::number(sessionNumber) + u".pdf"_s;
}

// Goes through login, list, worker, wait and outcome in that order. Whatever throws before the
// worker starts leaves "Procesar" uncalled. Returns kExitOk or kExitFailures; the usage status
// comes from runList when this throws.
int run(const RunOptions &options, QTextStream &out, QTextStream &err)
{
    const HostSession session = sessionOf(options.sessionFile, options.overrides);
    const std::int32_t company = companyOf(session, options.sessionFile, options.overrides);
    const auto small = static_cast<std::int16_t>(company);

    // A static setting, made before the first connection opens. It serves the worker's connection
    // too, which is why process() does not set it.
    suite::SDCOMConnection::setLocalServerFactory([] { return LocalServerClass().CreateInstance(); });
    suite::SDCOMConnection connection;
    // This number identifies the run from here on: the process number of the request, the key of
    // the log and the progress row, the target of a stop and part of the default report name.
    const std::int32_t sessionNumber = connectAndLogin(connection, session, company);
    const QString user = rtl::Trim(session.usuario);

    suite::SClientDataSet companies;
    // Leaves the cursor on the run's company. The heading below and the error report both use this
    // dataset, so it must not be moved in between.
    openCompanies(companies, connection, user, company);

    TDtmGnLibre library;
    library.gStCodUsua = user;
    library.gStCodProg = com::kProgramCode;
    library.gStTituloRpt = u"Reporte de Errores"_s;
    library.gSmCodigoEmpresa = small;
    TDtmNmCcont lists;
    lists.setRemoteServer(&connection);

    // The list, loaded as the form's "Cargar Datos" loads it.
    const bool expiry = options.lista == Lista::Vencimiento;
    const Variant companyValue(company);
    suite::SClientDataSet &configuration = *lists.QryNmCvcon;
    // The configuration row decides whether a list can be loaded: with none, the list stays closed
    // and counts as 0 employees, yet "Procesar" is still called.
    library.ReConsultar(configuration, {companyValue, Variant(expiry ? u"T"_s : u"A"_s)});
    suite::SClientDataSet &list = expiry ? *lists.QryNmEmple2 : *lists.QryNmEmple;
    QString statement;
    // An invalid QDate means the option was not given. The end defaults from the start, not from
    // today, so --desde alone always gives a valid range; --hasta alone with a past day is refused
    // below, because the start is then today.
    const QDate desde = options.desde.isValid() ? options.desde : QDate::currentDate();
    const QDate hasta = options.hasta.isValid() ? options.hasta : desde.addDays(kDefaultRangeDays);
    if (expiry) {
        if (hasta < desde)
            throw SessionError(u"Rango de Fechas Invalida: "_s + dateText(desde) + u" a "_s + dateText(hasta));
        // The list's own SQL goes along in the request, its lines joined and ended with CRLF. For
        // the adaptation list it stays empty.
        statement = list.SQL().join(u"\r\n"_s) + u"\r\n"_s;
        if (!configuration.IsEmpty()) {
            library.ReConsultar(list,
                                {companyValue, Variant::fromDate(rtl::fromQDate(desde)),
                                 Variant::fromDate(rtl::fromQDate(hasta)), Variant(std::uint8_t(1))});
        }
    } else if (!configuration.IsEmpty()) {
        suite::SClientDataSet &calendar = *lists.QryGnCalen;
        // The hire date is worked out from the configured number of days and today, and the
        // callback tells for a given day whether it is a working one.
        const rtl::TDateTime hired = rtl::ProbationHireDate(
            configuration.FieldByName(u"NUM_DIAS"_s).AsInteger(), rtl::Date(), [&](rtl::TDateTime day) {
                // Closed before the parameters change and again after reading, so each day is a
                // fresh query. Only an IND_LABO of exactly "S" counts as a working day.
                calendar.Close();
                calendar.Params().ParamByName(u"CODEMPR"_s).setValue(companyValue);
                calendar.Params().ParamByName(u"FECALEN"_s).setAsDate(day);
                calendar.Open();
                const bool working = calendar.FieldByName(u"IND_LABO"_s).AsString() == u"S"_s;
                calendar.Close();
                return working;
            });
        library.ReConsultar(list, {companyValue, Variant::fromDate(hired)});
    }
    // The list may never have been opened, so Active is asked before the record count.
    const int employees = list.Active() ? list.RecordCount() : 0;
    out << (options.simular ? u"Simulación de "_s : u"Envío de "_s)
        << (expiry ? u"Vencimiento de Contrato del "_s + dateText(desde) + u" al "_s + dateText(hasta)
                   : u"Periodo de Adaptación"_s)
        << u", empresa "_s << company << u' ' << rtl::Trim(companies.FieldByName(u"NOM_EMPR"_s).AsString()) << u": "_s
        << employees << (employees == 1 ? u" empleado"_s : u" empleados"_s) << Qt::endl;

    // Before the run: the client list emptied and the session's earlier log deleted.
    library.InicLog();
    library.LimpiarLogErrores(connection, small, sessionNumber, user, com::kProgramCode);
    // A stop asked of an earlier run that could not clean up stops not this one.
    library.LimpiarRegistroProc(connection, small, sessionNumber, user, com::kProgramCode);

    // The process number is the main connection's session, not the worker's. That lets the main
    // thread find the progress row and stop the run without knowing which session the worker got.
    // The date range is 0 to 0 for the adaptation list.
    const com::RunRequest request{.statement = statement,
                                  .probation = !expiry,
                                  .expiry = expiry,
                                  .from = expiry ? rtl::fromQDate(desde) : 0,
                                  .to = expiry ? rtl::fromQDate(hasta) : 0,
                                  .processNumber = sessionNumber,
                                  .simulate = options.simular};
    const Variant dataIn = request.toArgs();

    // Uses the main connection, which stays free while the worker's is busy inside "Procesar".
    ProgressPrinter progress(connection, small, sessionNumber, user, out);
    ProcessResult result;
    // Guards `result` and `done`, the two values the threads share while the worker runs.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // The thread captures these locals by reference, so it has to be joined before they go out of
    // scope.
    std::thread worker([&] {
        // Called without the lock, since it lasts as long as the run; holding the mutex would keep
        // the main thread from polling or seeing Ctrl+C.
        ProcessResult r = process(session, company, dataIn);
        const std::lock_guard lock(mutex);
        result = std::move(r);
        done = true;
        finished.notify_all();
    });
    {
        // The inner block limits the Ctrl+C handler to the wait; previous handling is back before
        // the join and the report.
        const InterruptDuringRun interrupt;
        bool stopAsked = false;
        auto nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.intervaloMs);
        std::unique_lock lock(mutex);
        // The wait can end by timeout, notification or spuriously, so `done` decides, read with
        // the lock held.
        while (!done) {
            // Short slices: Ctrl+C is seen at once, the progress at its interval.
            finished.wait_for(lock,
                              std::min(std::chrono::milliseconds(100), std::chrono::milliseconds(options.intervaloMs)));
            if (done)
                break;
            // Released during the server calls and printing below, so that the worker can store
            // its result meanwhile.
            lock.unlock();
            // stopAsked makes the request go out once, though requested() stays true in later
            // rounds. The loop then keeps waiting, because the server finishes the employee in
            // hand before "Procesar" returns.
            if (interrupt.requested() && !stopAsked) {
                stopAsked = true;
                out << u"Deteniendo el proceso después del empleado en curso (Ctrl+C otra vez sale ya)..."_s
                    << Qt::endl;
                // A stop that fails is reported and not retried; the run simply continues to its
                // end.
                try {
                    VariantArray stop{Variant(company), Variant(sessionNumber), Variant::fromOleStr(QString())};
                    if (connection.AppServer().Invoke(u"DetenerProceso"_s, stop).toInteger() != 0)
                        err << u"zelmar-run: no se pudo detener el proceso: "_s << stop[2].toString() << Qt::endl;
                } catch (const rtl::Exception &e) {
                    err << u"zelmar-run: no se pudo detener el proceso: "_s << e.Message() << Qt::endl;
                }
            }
            // With the default 250 ms and slices of 100 ms, the check fails at about 100 and 200
            // and passes at about 300. The next time is counted from the end of the poll, so slow
            // reads do not pile up.
            if (std::chrono::steady_clock::now() >= nextPoll) {
                progress.poll();
                nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.intervaloMs);
            }
            // Taken again before the loop condition reads `done` and before wait_for, which needs
            // a locked mutex.
            lock.lock();
        }
    }
    // From here on `result` belongs to this thread alone and is read without the mutex.
    worker.join();
    // Shows a last step made after the final poll of the loop. It must come before the row is
    // cleared.
    progress.poll();

    // Clears the progress row on each way out below: the throw for a fatal failure, the early
    // success return and the normal end. Declared after the library, connection and user it refers
    // to, it is destroyed before them. The catch is needed because an exception leaving a
    // destructor would end the program.
    struct ClearRegister
    {
        TDtmGnLibre &library;
        suite::SDCOMConnection &connection;
        std::int16_t company;
        std::int32_t sessionNumber;
        const QString &user;
        ~ClearRegister()
        {
            try {
                library.LimpiarRegistroProc(connection, company, sessionNumber, user, com::kProgramCode);
            } catch (const rtl::Exception &) {
                // Only a leftover progress row; the next run replaces it.
            }
        }
    } const clearRegister{library, connection, small, sessionNumber, user};

    // The worker never got a usable answer, so there is nothing to print or report; runList
    // answers the usage status.
    if (!result.fatal.isEmpty())
        throw SessionError(u"Error en la ejecución del hilo de Liquidación: "_s + result.fatal);

    // Empty parts are dropped: "A", CRLF, CRLF, "B", CRLF gives the two lines A and B.
    const QStringList lines = result.errores.split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        out << u"  "_s << line << Qt::endl;
        // One entry per line, so that no line is cut to the list's width.
        library.GrabarLogQ2Cli(line);
    }
    // Skipped in a simulation, where accepted counts notices that were not sent. A failed read
    // here costs the listing and does not change the exit status.
    if (!options.simular && result.accepted > 0) {
        try {
            printSent(connection, small, result.runSession, out);
        } catch (const rtl::Exception &e) {
            err << u"zelmar-run: no se pudo leer lo enviado: "_s << e.Message() << Qt::endl;
        }
    }
    if (result.countsKnown) {
        out << (options.simular ? u"Simulados: "_s : u"Aceptados: "_s) << result.accepted << u", ya enviados: "_s
            << result.skipped << u", fallidos: "_s << result.failed << u", sin confirmar: "_s << result.uncertain;
        if (result.inProgress > 0)
            out << u", en curso en otra ejecución: "_s << result.inProgress;
        out << Qt::endl;
        if (!options.simular && result.accepted == 0)
            out << u"No se envió ningún aviso nuevo."_s << Qt::endl;
    }

    // Tested before resultado, so a stopped run writes the report of what was done and answers
    // kExitFailures even when no notice failed.
    if (result.stopped) {
        out << u"Proceso Detenido a Petición del Usuario: "_s << result.processed << u" de "_s << employees
            << u" empleados procesados."_s << Qt::endl;
    } else if (result.resultado == 0) {
        // Notices in another run's hands do not make this one fail, but the closing line leaves
        // their outcome to that run.
        if (result.inProgress > 0) {
            out << u"Proceso Terminado: "_s << result.inProgress
                << u" avisos están en curso en otra ejecución, que da su resultado."_s << Qt::endl;
        } else {
            out << u"Proceso Terminado Exitosamente."_s << Qt::endl;
        }
        return kExitOk;
    }
    const QString reportFile = options.reporte.isEmpty() ? defaultReportFile(sessionNumber) : options.reporte;
    try {
        // The report names employees: its own folder is the owner's alone.
        if (options.reporte.isEmpty())
            rtl::MakePrivateFolder(QFileInfo(reportFile).absolutePath());
        else
            rtl::MakePrivatePath(QFileInfo(reportFile).absolutePath());
        library.ExportarRptError(sessionNumber, &companies, reportFile);
        out << (result.stopped ? u"Reporte de lo hecho: "_s : u"Proceso Terminado con Errores. Reporte de errores: "_s)
            << QDir::toNativeSeparators(reportFile) << Qt::endl;
    } catch (const rtl::Exception &e) {
        // The success text above was not reached, so the outcome still has to be told. A stopped
        // run has already printed its own line.
        if (!result.stopped)
            out << u"Proceso Terminado con Errores."_s << Qt::endl;
        err << u"zelmar-run: no se pudo escribir el reporte de errores "_s << reportFile << u": "_s << e.Message()
            << Qt::endl;
    }
    // The same status whether or not the report could be written.
    return kExitFailures;
}

} // namespace

std::optional<RunOptions> parseArguments(const QStringList &arguments, QTextStream &out, QString &error, int &status)
{
    rtl::ProgramCommandLine commandLine(
        u"zelmar-run [opciones]"_s,
        u"Ejecuta el proceso Vencimiento de Contratos sin pantalla: inicia sesión con el archivo de sesión, carga "
        u"la lista de la empresa, envía los avisos (o los simula), muestra el avance y el resultado, y escribe el "
        u"reporte de errores en PDF cuando hubo errores.\n"
        u"Estado de salida: 0 todos los avisos aceptados, 1 algunos avisos fallaron, 2 uso, sesión o conexión "
        u"inválidos.\n"
        u"Con --plazos muestra en su lugar el plazo de preaviso de cada contrato (zelmar-run --plazos --help); con "
        u"--verificar verifica el archivo de los mensajes entregados y con --constancia EMPLEADO CONTRATO escribe la "
        u"constancia de preaviso de un contrato (zelmar-run --verificar --help)."_s);
    const HostSessionOptions session(false);
    const QCommandLineOption listaOption(
        u"lista"_s, u"vencimiento (Vencimiento de Contrato, por omisión) o adaptacion (Periodo de Adaptación)."_s,
        u"LISTA"_s);
    const QCommandLineOption desdeOption(u"desde"_s,
                                         u"Vencimiento desde (AAAA-MM-DD o la fecha corta regional; "
                                         u"por omisión hoy)."_s,
                                         u"FECHA"_s);
    // The 30 in this help text repeats kDefaultRangeDays and has to change with it.
    const QCommandLineOption hastaOption(u"hasta"_s, u"Vencimiento hasta (por omisión 30 días después de --desde)."_s,
                                         u"FECHA"_s);
    // Both names are the same option, so isSet answers for either spelling.
    const QCommandLineOption simularOption(
        {u"simulate"_s, u"simular"_s},
        u"Arma los avisos y los muestra sin enviar nada ni registrarlos como enviados."_s);
    const QCommandLineOption reporteOption(
        u"reporte"_s, u"PDF del reporte de errores (por omisión $ZELMAR_HOME/Reportes/Errores-SESION.pdf)."_s,
        u"ARCHIVO"_s);
    const QCommandLineOption intervaloOption(u"intervalo"_s,
                                             u"Milisegundos entre lecturas del avance (por omisión 250)."_s, u"MS"_s);
    if (!commandLine.parse(arguments,
                           session.all()
                               + QList<QCommandLineOption>{listaOption, desdeOption, hastaOption, simularOption,
                                                           reporteOption, intervaloOption},
                           out, error)) {
        // parse() also answers false after printing help or version; the empty error tells that
        // case from a real usage error.
        status = error.isEmpty() ? kExitOk : kExitUsage;
        return std::nullopt;
    }
    const QCommandLineParser &parser = commandLine.parser();
    // Set in advance so that each early return below reports bad usage; it becomes kExitOk just
    // before the options are returned.
    status = kExitUsage;

    RunOptions options;
    options.sessionFile = session.fileOf(parser);
    options.overrides = session.overridesOf(parser);
    if (parser.isSet(listaOption)) {
        // Case and surrounding blanks are ignored, and the accented spelling is accepted as well.
        // The error message quotes the value as typed.
        const QString lista = parser.value(listaOption).trimmed().toLower();
        if (lista == u"vencimiento")
            options.lista = Lista::Vencimiento;
        else if (lista == u"adaptacion" || lista == u"adaptación")
            options.lista = Lista::Adaptacion;
        else {
            error = u"--lista debe ser vencimiento o adaptacion, no "_s + parser.value(listaOption);
            return std::nullopt;
        }
    }
    // One loop for both dates, each option paired with the field it fills. An option not given
    // leaves its field invalid, which run() takes as "use the default".
    for (const auto &[option, target] : {std::pair{&desdeOption, &options.desde}, {&hastaOption, &options.hasta}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<QDate> date = dateOf(parser.value(*option));
        if (!date) {
            error = u"--"_s + option->names().constFirst() + u" no es una fecha: "_s + parser.value(*option);
            return std::nullopt;
        }
        *target = *date;
    }
    // Refused rather than ignored, so nobody believes a range was applied to a list that does not
    // use one.
    if (options.lista == Lista::Adaptacion && (parser.isSet(desdeOption) || parser.isSet(hastaOption))) {
        error = u"--desde y --hasta son de la lista de vencimiento; la de adaptación se calcula desde hoy"_s;
        return std::nullopt;
    }
    options.simular = parser.isSet(simularOption);
    options.reporte = parser.value(reporteOption);
    if (parser.isSet(intervaloOption)) {
        bool ok = false;
        options.intervaloMs = parser.value(intervaloOption).toInt(&ok);
        // toInt gives 0 for text that is not a number, and `ok` tells it apart. 10 is accepted; 9,
        // -5 and "abc" are refused. run() also uses the value as the length of its wait, so a tiny
        // one would make it spin.
        if (!ok || options.intervaloMs < 10) {
            error = u"--intervalo debe ser un número de milisegundos, 10 o más"_s;
            return std::nullopt;
        }
    }
    status = kExitOk;
    return options;
}

// Both handlers print the message and answer the same status. Exceptions of other types pass
// through to the caller.
int runList(const RunOptions &options, QTextStream &out, QTextStream &err)
{
    try {
        return run(options, out, err);
    } catch (const SessionError &e) {
        err << u"zelmar-run: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    } catch (const rtl::Exception &e) {
        // A list that cannot be loaded or a log that cannot be cleared: nothing was sent.
        err << u"zelmar-run: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    }
}

} // namespace zelmar_run
