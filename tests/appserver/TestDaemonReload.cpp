// SIGHUP: the running daemon reads its Servidor.ini again; schedules
// added, changed and removed take effect without a restart, and settings
// that do not read leave the running ones in place.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"

#include <QDate>
#include <QTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

class DaemonReload : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_check = database().connect(u"DBReloadCheck"_s);
        m_check->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
        setServerSettings(mail());
    }
    void TearDown() override
    {
        m_check.reset();
        AppServerTestBase::TearDown();
    }

    QString mail() const { return u"[Correo]\nCarpeta="_s + folder().filePath(u"Salida"_s) + u"\n"_s; }
    static QString schedule(const QString &hour, const QString &list = u"Vencimiento"_s)
    {
        return u"\n[Programacion diaria]\nEmpresa=1\nLista="_s + list + u"\nHora="_s + hour + u"\nDias=30\nAlias="_s
            + kAlias + u"\nUsuario="_s + kUser + u"\nPassword="_s + kPassword + u"\n"_s;
    }
    // The daemon's settings file rewritten, and SIGHUP; waits for the log
    // to say that it was read.
    void reloadWith(const QString &sections)
    {
        const auto readings = [this] {
            const QString log = daemonLog();
            return log.count(u"leída de nuevo"_s) + log.count(u"no se pudo leer de nuevo"_s);
        };
        const qsizetype before = readings();
        database().writeServerIni(folder().path(), sections);
        daemon().sendSignal(SIGHUP);
        QElapsedTimer timer;
        timer.start();
        while (readings() == before && !timer.hasExpired(10000))
            QThread::msleep(20);
    }
    QString lastSuccess()
    {
        const auto row = m_check->selectRows(u"SELECT FEC_ULTI FROM NM_PRGAV WHERE NOM_PROG = 'diaria'"_s, {},
                                             QString());
        if (row.rows.empty() || row.rows.front().front().isNull())
            return QString();
        return row.rows.front().front().toString().trimmed();
    }
    bool ranToday(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            if (lastSuccess() == QDate::currentDate().toString(Qt::ISODate))
                return true;
            QThread::msleep(50);
        } while (!timer.hasExpired(ms));
        return false;
    }
    std::unique_ptr<data::TADConnection> m_check;
};

TEST_P(DaemonReload, SchedulesAddedChangedAndRemovedTakeEffectWithoutARestart)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, {u"--intervalo-programacion"_s, u"100"_s}));
    const QString file = folder().filePath(u"Servidor.ini"_s);

    // Added, for a time of day still to come: nothing runs yet.
    reloadWith(mail() + schedule(u"23:59"_s));
    EXPECT_TRUE(daemonLog().contains(u"configuración leída de nuevo de "_s)) << daemonLog().toStdString();
    EXPECT_TRUE(daemonLog().contains(u": 1 programaciones de avisos"_s)) << daemonLog().toStdString();
    if (QTime::currentTime() < QTime(23, 58)) {
        EXPECT_FALSE(ranToday(1000)) << daemonLog().toStdString();
    }

    // Changed to a time already past: it runs.
    reloadWith(mail() + schedule(u"00:00"_s));
    EXPECT_TRUE(ranToday(30000)) << daemonLog().toStdString();

    // Settings that do not read leave the schedule as it was, and say why.
    reloadWith(mail() + schedule(u"00:00"_s, u"Otra"_s));
    EXPECT_TRUE(daemonLog().contains(u"no se pudo leer de nuevo la configuración (Programación [Programacion diaria] "
                                     u"de "_s))
        << daemonLog().toStdString();
    EXPECT_TRUE(daemonLog().contains(u"Lista debe ser Vencimiento o Adaptacion (se leyó Lista=Otra)); sigue en uso "
                                     u"la anterior"_s))
        << daemonLog().toStdString();
    EXPECT_TRUE(daemon().running());

    // Removed: forgetting today's run makes no new one.
    reloadWith(mail());
    EXPECT_TRUE(daemonLog().contains(u": 0 programaciones de avisos"_s)) << daemonLog().toStdString();
    QThread::msleep(300);
    m_check->ExecSQL(u"DELETE FROM NM_PRGAV"_s);
    QThread::msleep(1000);
    EXPECT_EQ(lastSuccess(), QString()) << daemonLog().toStdString();
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
}

INSTANTIATE_TEST_SUITE_P(Backends, DaemonReload, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
