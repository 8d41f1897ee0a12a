// The base exception's message, kept as UTF-8 too for what(), and the I/O error's runtime code.
#include "Exceptions.h"

#include <utility>

namespace rtl {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;

void Exception::setMessage(QString message)
{
    m_message = std::move(message);
    m_utf8 = m_message.toUtf8();
}

const char *Exception::what() const noexcept
{
    return m_utf8.constData();
}

EInOutError::EInOutError(int code, QString message)
    : Exception(std::move(message))
    , m_code(code)
{
}

} // namespace rtl
