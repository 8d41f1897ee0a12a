// The environment every test starts from, pinned regional settings for a scope, readable QStrings in messages.
#pragma once

#include "platform/rtl/FormatSettings.h"

#include <QString>

#include <ostream>

namespace testing_env {

// The regional settings every test starts from: day/month/year with "/",
// a decimal point, a thousands comma, 24-hour times.
rtl::TFormatSettings pinnedSettings();

// What every test main does before anything else: the offscreen platform
// when there is no display, TZ America/Bogota, the C locale for Qt, the
// test mode of QStandardPaths and the pinned regional settings. Call it
// before a QApplication exists.
void pinEnvironment();

// Replaces the process-wide regional settings for one scope and puts the
// pinned ones back afterwards, also when the test fails.
class ScopedFormatSettings
{
public:
    explicit ScopedFormatSettings(const rtl::TFormatSettings &settings);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings &) = delete;
    ScopedFormatSettings &operator=(const ScopedFormatSettings &) = delete;

private:
    rtl::TFormatSettings m_saved;
};

} // namespace testing_env

// Readable QString values in GoogleTest messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
