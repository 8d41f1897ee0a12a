// Pinning every test's environment: offscreen platform, time zone, C locale, a home of its own, regional settings.
#include "TestEnvironment.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

using namespace Qt::StringLiterals;

namespace testing_env {

rtl::TFormatSettings pinnedSettings()
{
    rtl::TFormatSettings s = rtl::TFormatSettings::invariant();
    s.DateSeparator = u'/';
    s.TimeSeparator = u':';
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u',';
    s.ShortDateFormat = u"dd/mm/yyyy"_s;
    s.ShortTimeFormat = u"hh:nn"_s;
    s.LongTimeFormat = u"hh:nn:ss"_s;
    return s;
}

void pinEnvironment()
{
    // gtest_discover_tests does not pass the test ENVIRONMENT to its
    // discovery run, so the environment is pinned here as well.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A home of the test's own: the installation's defaults (~/.zelmar, its
    // outbox and archive) never land in the home of whoever runs the tests,
    // and every run starts as a fresh machine does.
    static const QTemporaryDir home(QDir::tempPath() + u"/zelmar-test-home-XXXXXX"_s);
    if (home.isValid())
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("TZ", "America/Bogota", 1);
    tzset();
    QLocale::setDefault(QLocale::c());
    QStandardPaths::setTestModeEnabled(true);
    rtl::SetFormatSettings(pinnedSettings());
}

ScopedFormatSettings::ScopedFormatSettings(const rtl::TFormatSettings &settings)
    : m_saved(rtl::FormatSettings())
{
    rtl::SetFormatSettings(settings);
}

// Restores whatever was in force at construction, so nested scopes unwind correctly.
ScopedFormatSettings::~ScopedFormatSettings()
{
    rtl::SetFormatSettings(m_saved);
}

} // namespace testing_env
