// The outbox delivery: each message written durably as an owner-only .eml file under its message id.
#include "Delivery.h"

#include "SmtpDelivery.h"

#include "appserver/ServerConfig.h"

#include "platform/rtl/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace notices {

// Hands a message to its destination and reports how it fared: an outbox folder here, or
// SmtpDelivery when the settings ask for it. The base class answers for a destination that cannot
// look up earlier messages, has not given up and works on the caller's thread; OutboxDelivery
// overrides only the lookup. Its deliver and arrived both take the path from fileFor, so a message
// is looked for under the name it was written with.
Delivery::~Delivery() = default;

bool Delivery::arrived(const QString &messageId) const
{
    Q_UNUSED(messageId);
    return false;
}

QString Delivery::stopReason() const
{
    return QString();
}

// HandOver asks this once, in its constructor. With false it starts no thread, and post delivers
// the message itself before returning.
bool Delivery::remote() const
{
    return false;
}

OutboxDelivery::OutboxDelivery(QString folder)
    : m_folder(std::move(folder))
{
}

QString OutboxDelivery::fileFor(const QString &messageId) const
{
    return QDir(m_folder).filePath(messageIdKey(messageId) + u".eml"_s);
}

bool OutboxDelivery::arrived(const QString &messageId) const
{
    return QFileInfo::exists(fileFor(messageId));
}

DeliveryResult OutboxDelivery::deliver(const OutgoingMessage &message)
{
    // The messages are personal data: the folder and its files are the owner's alone.
    if (!rtl::MakePrivateFolder(m_folder))
        return {Outcome::Failed, u"No se pudo crear la carpeta de salida "_s + m_folder};
    const QString target = fileFor(message.messageId);
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // arrived looks only for the .eml name, so a leftover .tmp does not count as delivered.
    const QString temporary = QDir(m_folder).filePath(u"."_s + messageIdKey(message.messageId) + u".tmp"_s);
    const QByteArray content = messageBytes(message);
    const int fd = rtl::OpenPrivateFile(temporary, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        return {Outcome::Failed,
                u"No se pudo escribir "_s + temporary + u": "_s + QString::fromLocal8Bit(std::strerror(errno))};
    }
    QFile file;
    file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // The order matters: flush moves QFile's buffer to the kernel, and only then can fsync put
    // those bytes on disk. A short write or a failed step ends the chain, and the target name is
    // left untouched.
    const bool written = file.write(content) == content.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written) {
        QFile::remove(temporary);
        return {Outcome::Failed, u"No se pudo escribir "_s + temporary};
    }
    // rename(2) replaces atomically; the name is new (a fresh message id).
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return {Outcome::Failed, u"No se pudo dejar el mensaje en "_s + target};
    }
    // The rename is durable once the folder is synced.
    const int dir = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {Outcome::Accepted, u"En la carpeta de salida: "_s + target};
}

std::unique_ptr<Delivery> makeDelivery(const appserver::ServerConfig &config)
{
    if (config.mail.delivery == appserver::ServerConfig::Mail::Delivery::Smtp)
        return std::make_unique<SmtpDelivery>(config.mail);
    const QString folder = config.mail.outboxFolder.isEmpty() ? appserver::ServerConfig::defaultOutboxFolder()
                                                              : config.mail.outboxFolder;
    return std::make_unique<OutboxDelivery>(folder);
}

} // namespace notices
