// Numbered file names: existing and held names skipped, counters past three digits, the random form.
#include "library/UGnLibre.h"

#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

#ifndef HOLD_FILE_LOCK
#error "HOLD_FILE_LOCK must name the helper program"
#endif

namespace {

// A failed ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void touch(const QString &fileName)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << fileName.toStdString();
}

// Another process holding a file open, as a user's viewer or a second
// instance of the program would.
class Holder
{
public:
    explicit Holder(const QString &fileName)
    {
        // The constructor returns only after the helper has reported its lock, or after ten
        // seconds without output. Without this wait a test could probe the file before it is held.
        m_process.start(QStringLiteral(HOLD_FILE_LOCK), {fileName});
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_TRUE(m_process.waitForReadyRead(10000));
        EXPECT_EQ(m_process.readLine().trimmed(), QByteArray("locked"));
    }
    ~Holder() { release(); }
    // May be called more than once: the destructor calls it again after an explicit release, and
    // the state check makes that a no-op.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing its input tells the helper to end. Waiting for the exit matters, because the
        // lock lasts as long as the process does.
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

class NumberedFiles : public ::testing::Test
{
protected:
    NumberedFiles() { qputenv("ZELMAR_HOME", QFile::encodeName(m_dir.path())); }
    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }

    QTemporaryDir m_dir;
    TDtmGnLibre lib;
};

TEST_F(NumberedFiles, CounterFormSkipsExistingNames)
{
    // The flag decides about names that exist: false passes over them, true accepts one that no
    // process holds.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report.txt"_s), false), path(u"report_001.txt"_s));
    touch(path(u"report_001.txt"_s));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report.txt"_s), false), path(u"report_002.txt"_s));
    // An existing file that nobody holds is reused.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report.txt"_s), true), path(u"report_001.txt"_s));
    // Without an extension none is appended; only the last dot counts.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report"_s), false), path(u"report_001"_s));
    // The split is at the last dot, so the stem is errores.2024, the counter follows it and .log
    // goes back on the end.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"errores.2024.log"_s), false), path(u"errores.2024_001.log"_s));
}

TEST_F(NumberedFiles, CounterGrowsPastThreeDigits)
{
    // With r_001 to r_999 taken, the counter must go on to 1000: three digits are a minimum width,
    // not a limit.
    for (int i = 1; i <= 999; ++i)
        touch(path(u"r_%1.txt"_s.arg(i, 3, 10, QChar(u'0'))));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"r.txt"_s), false), path(u"r_1000.txt"_s));
}

TEST_F(NumberedFiles, HeldFileIsInUseAndNotReused)
{
    const QString held = path(u"report_001.txt"_s);
    EXPECT_FALSE(lib.ArchivoenUso(held)); // does not exist
    // The file does not exist yet, so the helper has to create it in order to hold it.
    Holder other(held);
    EXPECT_TRUE(lib.ArchivoenUso(held));
    // Reuse is allowed here, so report_001 is passed over only because it is held; once released,
    // the same call returns it.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report.txt"_s), true), path(u"report_002.txt"_s));
    other.release();
    EXPECT_FALSE(lib.ArchivoenUso(held));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(path(u"report.txt"_s), true), held);
}

TEST_F(NumberedFiles, ReadOnlyFileCountsAsInUse)
{
    const QString file = path(u"solo_lectura.txt"_s);
    touch(file);
    QFile::setPermissions(file, QFile::ReadOwner);
    if (QFile(file).open(QIODevice::ReadWrite))
        GTEST_SKIP() << "running with rights that ignore file permissions (root)";
    EXPECT_TRUE(lib.ArchivoenUso(file));
}

TEST_F(NumberedFiles, RandomFormGivesThreeDigitsFromTheHundred)
{
    // The path is escaped because a temporary directory's name may hold characters special to a
    // pattern. The number must be a zero and two digits, 000 to 099.
    const QRegularExpression shape(u"^"_s + QRegularExpression::escape(path(u"errores"_s)) + u"0\\d\\d\\.txt$"_s);
    for (int i = 0; i < 20; ++i) {
        QString name;
        lib.GenerarSecuenciaArchivo(path(u"errores"_s), u"txt"_s, name);
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
    }
}

TEST_F(NumberedFiles, RandomFormAvoidsHeldNames)
{
    // Every name but one held by another process: the free one comes out.
    std::vector<std::unique_ptr<Holder>> holders;
    // Holds 99 of the 100 names at once, each through its own process, so a draw that gave up
    // early or ignored locks would return a name other than e042.
    for (int i = 0; i < 100; ++i) {
        if (i == 42)
            continue;
        holders.push_back(std::make_unique<Holder>(path(u"e%1.txt"_s.arg(i, 3, 10, QChar(u'0')))));
    }
    QString name;
    lib.GenerarSecuenciaArchivo(path(u"e"_s), u"txt"_s, name);
    EXPECT_EQ(name, path(u"e042.txt"_s));
}

} // namespace
