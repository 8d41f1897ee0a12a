// Files with personal data are their owner's alone whatever the umask: the
// machine's usual 022, and one that would take the owner's own rights too.

#include "platform/rtl/PrivateFiles.h"

#include "platform/rtl/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the permission bits together with setuid, setgid and sticky, without the file type. A
// failed stat gives 0, which no expectation here accepts, so a missing path fails its comparison.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The parameter is the umask a test runs under. The mask belongs to the whole process, so each
// test sets it in SetUp and puts the old one back in TearDown.
class PrivateFiles : public ::testing::TestWithParam<mode_t>
{
protected:
    void SetUp() override
    {
        // The folder was made with the fixture object, before the mask changes, so 0277 cannot
        // take the owner's write right from it.
        ASSERT_TRUE(m_dir.isValid());
        m_previous = ::umask(GetParam());
    }
    void TearDown() override { ::umask(m_previous); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // TearDown also runs when the assertion in SetUp returned early; 022 is then the mask it sets.
    mode_t m_previous = 022;
};

TEST_P(PrivateFiles, NewFoldersAreOwnerOnlyAndAFolderTheUserNamedIsLeftAlone)
{
    // chmod ignores the umask. 0755 differs from the 0700 of new folders, so a change to this one
    // would show.
    ASSERT_TRUE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);

    ASSERT_TRUE(rtl::MakePrivatePath(path(u"a/b/c"_s)));

    EXPECT_EQ(modeOf(path(u"a"_s)), 0700u);
    EXPECT_EQ(modeOf(path(u"a/b"_s)), 0700u);
    EXPECT_EQ(modeOf(path(u"a/b/c"_s)), 0700u);
    EXPECT_EQ(modeOf(m_dir.path()), 0755u);
    // Asking for a folder that already exists succeeds and leaves its mode, unlike
    // MakePrivateFolder below.
    ASSERT_TRUE(rtl::MakePrivatePath(m_dir.path()));
    EXPECT_EQ(modeOf(m_dir.path()), 0755u);
}

TEST_P(PrivateFiles, TheProductsOwnFolderIsClosedAgainWhenAnEarlierVersionLeftItOpen)
{
    ASSERT_TRUE(QDir().mkpath(path(u"Correo/Salida"_s)));
    // Starts with group rights under both masks, so 0700 afterwards can only come from the call.
    ASSERT_TRUE(::chmod(QFile::encodeName(path(u"Correo/Salida"_s)).constData(), 0775) == 0);

    ASSERT_TRUE(rtl::MakePrivateFolder(path(u"Correo/Salida"_s)));
    EXPECT_EQ(modeOf(path(u"Correo/Salida"_s)), 0700u);
    ASSERT_TRUE(rtl::MakePrivateFolder(path(u"Reportes"_s)));
    EXPECT_EQ(modeOf(path(u"Reportes"_s)), 0700u);
    EXPECT_FALSE(rtl::MakePrivateFolder(QString()));
}

TEST_P(PrivateFiles, FilesAreCreatedAndLeftOwnerOnly)
{
    const QString fresh = path(u"nuevo.eml"_s);
    // Under 0277 a creation mode of 0600 alone would end as 0400, so the exact 0600 needs more
    // than the mode passed to open.
    ASSERT_TRUE(rtl::WritePrivateFile(fresh, "Para: Ana\r\n"));
    EXPECT_EQ(modeOf(fresh), 0600u);
    QFile file(fresh);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Para: Ana\r\n"));

    // One an earlier version wrote open to everyone is closed when it is written again.
    const QString earlier = path(u"anterior.log"_s);
    {
        QFile open(earlier);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("antes\n");
    }
    ASSERT_TRUE(::chmod(QFile::encodeName(earlier).constData(), 0666) == 0);
    const int fd = rtl::OpenPrivateFile(earlier, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // The é takes two bytes in UTF-8, which makes nine with the line end.
    EXPECT_EQ(::write(fd, "después\n", 9), 9);
    ::close(fd);
    EXPECT_EQ(modeOf(earlier), 0600u);

    // Missing parent folders are not created: the writer returns false and the opener a negative
    // descriptor.
    EXPECT_FALSE(rtl::WritePrivateFile(path(u"no/existe/x.pdf"_s), "x"));
    EXPECT_LT(rtl::OpenPrivateFile(path(u"no/existe/x.log"_s), O_WRONLY), 0);
}

TEST_P(PrivateFiles, TheErrorTextFileOfTheExclusiveAppendIsOwnerOnly)
{
    const QString name = path(u"errores.txt"_s);
    rtl::TextFile log(name);
    log.AppendExclusive();
    log.Writeln(u"Empleado 7 Ana Ruiz: sin correo"_s);
    log.CloseFile();
    EXPECT_EQ(modeOf(name), 0600u);
}

TEST_P(PrivateFiles, APasswordFileOthersMayReadIsRefusedWithItsMode)
{
    const QString name = path(u"Sesion.ini"_s);
    ASSERT_TRUE(rtl::WritePrivateFile(name, "[Sesion]\nPassword=x\n"));
    EXPECT_FALSE(rtl::OpenToOthers(name));
    EXPECT_EQ(rtl::PasswordFileRefusal(u"El archivo de sesión"_s, name), QString());

    // Each mode adds a single bit to 0600: group read, others read, group write, others execute.
    // One bit of any of these kinds is enough for a refusal.
    for (const mode_t mode : {0640, 0604, 0620, 0601}) {
        ASSERT_TRUE(::chmod(QFile::encodeName(name).constData(), mode) == 0);
        const QString octal = u"0"_s + QString::number(mode, 8);
        QString shown;
        EXPECT_TRUE(rtl::OpenToOthers(name, &shown)) << octal.toStdString();
        EXPECT_EQ(shown, octal);
        EXPECT_EQ(rtl::PasswordFileRefusal(u"El archivo de sesión"_s, name),
                  u"El archivo de sesión "_s + name + u" guarda contraseñas y otros usuarios pueden leerlo (permisos "_s
                      + octal + u"); déjelo legible solo por su dueño (chmod 600)."_s);
    }
}

// 0277 strips the owner's write bit as well as all rights of group and others.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFiles, ::testing::Values(mode_t(022), mode_t(0277)),
                         [](const ::testing::TestParamInfo<mode_t> &mask) {
                             // The mask is printed in octal after a fixed 0, so 0277 gives
                             // Umask0277.
                             return "Umask0" + QString::number(mask.param, 8).toStdString();
                         });

} // namespace
