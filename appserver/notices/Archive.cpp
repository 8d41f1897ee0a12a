// The archive's files written durably under owner-only folders, and every ledger hash checked against them.
#include "Archive.h"

#include "Ledger.h"
#include "Message.h"

#include "appserver/schema/Schema.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// Creates what is missing of `folder`, each new level 0700 whatever the
// umask (the messages hold personal data).
void makeOwnerOnly(const QString &folder)
{
    // A folder that already exists ends the recursion, and its mode is left alone. For /a/b/c with
    // only /a present, the calls go down to /a and then create b and c on the way back.
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    // The parent of the root folder is the root itself, so this comparison keeps the recursion
    // from running for ever.
    if (parent != folder)
        makeOwnerOnly(parent);
    const QByteArray name = QFile::encodeName(folder);
    // EEXIST is accepted because another process may have created the folder since the check
    // above. The chmod that follows restores owner bits a strict umask may have removed.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw rtl::Exception(u"No se pudo archivar el mensaje: no se pudo crear la carpeta "_s + folder + u" ("_s
                             + QString::fromLocal8Bit(std::strerror(errno)) + u"); no se envió"_s);
    ::chmod(name.constData(), 0700);
}

// A rename is an entry in the folder, not in the file, so syncing the file alone would not secure
// its new name against a power failure.
void syncFolder(const QString &folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Archive::Archive(QString folder)
    : m_folder(std::move(folder))
{
}

// Any character other than ASCII letters, digits and the hyphen becomes an underscore, so neither
// a slash nor a dot can lead out of the folder. For company 1, a key of a/b.c gives 1/a_b_c.eml.
// The cap of 100 characters keeps the name within file system limits. keep(), discard() and
// verifyArchive() all find the file through this method.
QString Archive::fileFor(std::int16_t company, const QString &messageId) const
{
    // The ids are the server's own (a UUID); whatever a ledger row says, the
    // name stays a plain one inside the company's folder.
    QString key = messageIdKey(messageId);
    for (QChar &c : key) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || c == u'-';
        if (!plain)
            c = u'_';
    }
    if (key.isEmpty())
        key = u"_"_s;
    return QDir(m_folder).filePath(QString::number(company) + u'/' + key.left(100) + u".eml"_s);
}

void Archive::keep(std::int16_t company, const QString &messageId, const QByteArray &bytes) const
{
    const QString target = fileFor(company, messageId);
    const QString folder = QFileInfo(target).absolutePath();
    makeOwnerOnly(m_folder);
    makeOwnerOnly(folder);
    const QString temporary = QDir(folder).filePath(u"."_s + messageIdKey(messageId) + u".tmp"_s);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto failed = [&](const QString &what) {
        // The reason is taken from errno before unlink(), which may overwrite it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporaryName.constData());
        return rtl::Exception(u"No se pudo archivar el mensaje en "_s + target + u" ("_s + what + u": "_s + why
                              + u"); no se envió"_s);
    };
    // O_TRUNC lets a temporary file left by an interrupted run be reused, and O_NOFOLLOW refuses a
    // symbolic link in its place. The mode given here applies only to a newly created file, so
    // fchmod sets it for a reused one too.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw failed(u"al crearlo"_s);
    ::fchmod(fd, 0600);
    qsizetype done = 0;
    // write() may take only part of the data. If 4096 of 10000 bytes go out, the next turn starts
    // at 4096 with 5904 left. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw failed(u"al escribirlo"_s);
        }
        done += n;
    }
    // The content has to reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) {
        ::close(fd);
        throw failed(u"al guardarlo en el disco"_s);
    }
    ::close(fd);
    // Both names are in the same folder, so the rename is atomic and replaces an earlier copy of
    // the same message in one step.
    if (::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0)
        throw failed(u"al renombrarlo"_s);
    syncFolder(folder);
}

void Archive::discard(std::int16_t company, const QString &messageId) const
{
    ::unlink(QFile::encodeName(fileFor(company, messageId)).constData());
}

QString Archive::sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Reads the ledger and the files without changing either file or hash. Each row lands in one of
// four outcomes: missing, unreadable, changed or matching, and only the first three add a problem.
ArchiveCheck verifyArchive(data::TADConnection &connection, std::int16_t company, const Archive &archive)
{
    appserver::upgradeTable(connection, u"NM_AVISO"_s);
    appserver::upgradeTable(connection, u"NM_PREAV"_s);
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    const data::DataPacket packet = connection.selectRows(
        u"SELECT COD_EMPL, NRO_CONT, DIR_DEST, IDE_MENS, SHA_MENS FROM NM_AVISO WHERE COD_EMPR = :PSM_COD_EMPR "
        u"AND SHA_MENS IS NOT NULL ORDER BY COD_EMPL, NRO_CONT, FEC_AVIS, DIR_DEST"_s,
        params, QString());
    ArchiveCheck check;
    for (const data::RecordValues &row : packet.rows) {
        // Counted before the file is looked at, so `checked` includes the rows that turn out to
        // have a problem.
        ++check.checked;
        ArchiveProblem p;
        p.employee = row[0].toDouble();
        p.contract = rtl::Trim(row[1].toString());
        p.recipient = rtl::Trim(row[2].toString());
        p.messageId = row[3].isEmptyOrNull() ? QString() : rtl::Trim(row[3].toString());
        // toHex() yields lower case, so the recorded hash is brought to the same form; a
        // difference in case or padding is no change of content.
        const QString recorded = rtl::Trim(row[4].toString()).toLower();
        const QString file = archive.fileFor(company, p.messageId);
        QFile f(file);
        if (!f.exists()) {
            p.problem = u"falta el archivo "_s + file;
            check.problems.push_back(std::move(p));
            continue;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            p.problem = u"no se puede leer "_s + file + u": "_s + f.errorString();
            check.problems.push_back(std::move(p));
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Given the open file, the hash reads it in pieces, so a large message is not loaded
        // whole.
        hash.addData(&f);
        const QString found = QString::fromLatin1(hash.result().toHex());
        if (found != recorded) {
            p.problem = u"el contenido cambió: "_s + file + u" tiene SHA-256 "_s + found + u", la bitácora "_s
                + recorded;
            check.problems.push_back(std::move(p));
        }
    }
    return check;
}

} // namespace notices
