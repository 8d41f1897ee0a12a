// A second program for the tests of the error and flag logs: a host of its
// own (the tests copy it under the executable names they need) whose data
// module connects DBGnLibre from the installation's settings
// ($ZELMAR_HOME/Version/Conexiones.ini). Prints what happened on stdout.
//
//   log_probe inic PROGRAM COMPANY SESSION
//       InicLog on DBGnLibre for VIrAradu, company 9, log 5, thread 3; then
//       InicLog for PROGRAM, COMPANY, SESSION, thread 4. Prints
//       "ERROR=<message>" when the second fails, then the session's program,
//       company, log and thread number.
//   log_probe banderas FILE COMPANY COUNT TEXT
//       InicBanderas on FILE, COUNT flags "TEXT <n>", CerrarBanderas; prints
//       "COD_PROG=<code>" and "OK", or "ERROR=<message>".
#include "library/UGnLibre.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    TDtmGnLibre lib;
    try {
        if (args.size() == 4 && args[0] == u"inic") {
            lib.InicLog(u"VIrAradu"_s, 9, 5, *lib.DBGnLibre, u"DEMO"_s, rtl::EncodeDate(2026, 12, 24), QString(), 3);
            int result = 0;
            try {
                lib.InicLog(args[1], static_cast<std::int16_t>(args[2].toInt()), args[3].toInt(), *lib.DBGnLibre,
                            u"DEMO"_s, rtl::EncodeDate(2026, 12, 24), QString(), 4);
            } catch (const rtl::Exception &e) {
                say(u"ERROR="_s + e.Message());
                result = 1;
            }
            say(u"COD_PROG="_s + lib.gStCodProg);
            say(u"EMPRESA="_s + QString::number(lib.gSmCodigoEmpresa) + u" LOG="_s + QString::number(lib.gInRmtLogP)
                + u" HILO="_s + QString::number(lib.gInRmtThrd));
            return result;
        }
        if (args.size() == 5 && args[0] == u"banderas") {
            lib.gSmCodigoEmpresa = static_cast<std::int16_t>(args[2].toInt());
            lib.gInRmtLogP = 4711;
            lib.InicBanderas(args[1], *lib.DBGnLibre, u"DEMO"_s, rtl::EncodeDate(2026, 12, 24));
            for (int i = 1; i <= args[3].toInt(); ++i)
                lib.GenerarBandera(args[4] + u' ' + QString::number(i));
            lib.CerrarBanderas(0, 0);
            say(u"COD_PROG="_s + lib.gStCodProg);
            say(u"OK"_s);
            return 0;
        }
    } catch (const rtl::Exception &e) {
        say(u"ERROR="_s + e.Message());
        return 1;
    }
    std::fprintf(stderr, "usage: log_probe inic PROGRAM COMPANY SESSION | banderas FILE COMPANY COUNT TEXT\n");
    return 2;
}
