// The exception classes of the system: one base with a message, and the conversion, variant, I/O and index errors.
#pragma once

#include <QString>

#include <exception>

namespace rtl {

// Base of every failure the system raises. Carries a Spanish (or runtime)
// message and nothing else: the system reports no error codes.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &Message() const noexcept { return m_message; }
    // Lets a caller add context on the way up ("Error GrabarLog: " + ...) and
    // re-raise the same object.
    void setMessage(QString message);

    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that is not a number, date or time of the expected form.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A year/month/day or hour/minute/second/millisecond that is no real date or
// time. A conversion error, as on the original runtime.
class EDateTimeError : public EConvertError
{
public:
    using EConvertError::EConvertError;
};

// A Variant that cannot be converted to the type asked for.
class EVariantTypeCastError : public Exception
{
public:
    using Exception::Exception;
};

// A failed file operation. code() follows the runtime's numbering
// (2 file not found, 3 path not found, 5 access denied, 103 file not open,
// 105 file not open for output, 101 disk write error).
class EInOutError : public Exception
{
public:
    EInOutError(int code, QString message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// An index outside a list, parameter collection or variant array.
class EIndexOutOfRange : public Exception
{
public:
    using Exception::Exception;
};

// An object taken as a class it is not ("Invalid class typecast").
class EInvalidCast : public Exception
{
public:
    using Exception::Exception;
};

} // namespace rtl
