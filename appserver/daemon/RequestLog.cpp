#include "RequestLog.h"

#include "platform/rtl/Exceptions.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

constexpr qsizetype kMaxFieldLength = 80;

QString sanitized(const QString &text)
{
    QString clean;
    const QString cut = text.left(kMaxFieldLength);
    clean.reserve(cut.size());
    for (const QChar c : cut)
        clean += (c.isPrint() && !c.isSpace()) ? c : u'?';
    if (text.size() > kMaxFieldLength)
        clean += u"..."_s;
    return clean.isEmpty() ? u"-"_s : clean;
}

} // namespace

RequestLog::RequestLog(const QString &fileName)
{
    if (fileName.isEmpty()) {
        m_file = stderr;
        return;
    }
    m_file = std::fopen(QFile::encodeName(fileName).constData(), "a");
    if (m_file == nullptr) {
        const int error = errno;
        throw rtl::EInOutError(error == ENOENT ? 3 : 5, u"No se pudo abrir el registro "_s + fileName + u": "_s
                                                            + QString::fromLocal8Bit(std::strerror(error)));
    }
    m_ownsFile = true;
}

RequestLog::~RequestLog()
{
    if (m_ownsFile)
        std::fclose(m_file);
}

QString RequestLog::sessionPrefix(const QString &token)
{
    if (token.isEmpty())
        return u"-"_s;
    return sanitized(token.left(6));
}

void RequestLog::request(const QString &peer, const QString &sessionToken, const QString &rpc,
                         const QString &name, const QString &status, std::chrono::steady_clock::duration elapsed)
{
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    write(sanitized(peer) + u' ' + sessionPrefix(sessionToken) + u' ' + rpc + u' ' + sanitized(name) + u' '
          + status + u' ' + QString::number(ms, 'f', 1) + u"ms"_s);
}

void RequestLog::event(const QString &text)
{
    write(text);
}

void RequestLog::write(const QString &line)
{
    const QByteArray bytes = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + line + u'\n').toUtf8();
    const std::lock_guard lock(m_mutex);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_file);
    std::fflush(m_file);
}

} // namespace appserver
