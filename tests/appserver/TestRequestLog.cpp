// The daemon's request log from many threads: every line reaches the file once, while it runs and at its end.
#include "appserver/daemon/RequestLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using appserver::RequestLog;

namespace {

QString contentsOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lines from many threads at once all reach the file, whole and each once,
// by the time the log is gone (a clean stop), without a flush of their own.
TEST(RequestLog, LosesNoLineAtItsEnd)
{
    QTemporaryDir folder;
    const QString fileName = folder.filePath(u"appserverd.log"_s);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    {
        RequestLog log(fileName);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    log.request(u"ipv4:127.0.0.1:1"_s, u"abcdef0123456789"_s, u"Invoke"_s, u"M%1_%2"_s.arg(t).arg(i),
                                u"OK"_s, std::chrono::microseconds(1500));
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        log.event(u"stopped, 0 session(s) closed"_s);
    }
    const QString text = contentsOf(fileName);
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), kThreads * kLines + 1);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; i += 97)
            EXPECT_EQ(text.count(u" abcdef Invoke M%1_%2 OK 1.5ms\n"_s.arg(t).arg(i)), 1) << t << " " << i;
    }
    EXPECT_TRUE(lines.last().endsWith(u" stopped, 0 session(s) closed"_s));
}

// A line written while the daemon runs reaches the file soon, without a
// flush on the answer's path, and events at once.
TEST(RequestLog, WritesWhileItRuns)
{
    QTemporaryDir folder;
    const QString fileName = folder.filePath(u"appserverd.log"_s);
    RequestLog log(fileName);
    log.event(u"listening on unix:/x"_s);
    EXPECT_TRUE(contentsOf(fileName).contains(u" listening on unix:/x\n"_s));
    log.request(u"unix:"_s, QString(), u"OpenSession"_s, QString(), u"OK"_s, std::chrono::milliseconds(2));
    const auto deadline = std::chrono::steady_clock::now() + RequestLog::kFlushInterval * 10;
    while (!contentsOf(fileName).contains(u" - OpenSession - OK 2.0ms\n"_s)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(contentsOf(fileName).contains(u" - OpenSession - OK 2.0ms\n"_s)) << contentsOf(fileName).toStdString();
}

} // namespace
