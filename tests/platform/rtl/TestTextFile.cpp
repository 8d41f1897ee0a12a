// Text files with the runtime's codes: writing, appending, flushing, errors, the exclusive append and its wait.
#include "platform/rtl/TextFile.h"

#include "platform/rtl/FileLock.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using rtl::EInOutError;
using rtl::TextFile;

namespace {

// GoogleTest builds a new fixture object for each test, so every test has an empty folder of its
// own and the file names can repeat.
class TextFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Reads through a separate QFile, so it sees only what has reached the file and not what a
    // TextFile still buffers. The marker text keeps a missing file apart from an empty one.
    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Replaces earlier content. A failed assertion returns from this helper only; the calling test
    // carries on with the failure recorded.
    static void put(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The EInOutError code the action raises, 0 when it raises nothing.
    static int ioCode(const std::function<void()> &action)
    {
        // Other exception types pass through and fail the test.
        try {
            action();
        } catch (const EInOutError &e) {
            return e.code();
        }
        return 0;
    }

    QTemporaryDir m_dir;
};

TEST_F(TextFileTest, RewriteWritesUtf8LinesWithWindowsLineEnds)
{
    const QString name = path(u"log.txt"_s);
    put(name, "old content that must go\r\n");
    TextFile f;
    f.AssignFile(name);
    EXPECT_EQ(f.FileName(), name);
    EXPECT_FALSE(f.IsOpen());
    f.Rewrite();
    EXPECT_TRUE(f.IsOpen());
    // Write adds no line end, so this text and the next Writeln form one line.
    f.Write(u"Envío "_s);
    f.Writeln(u"de Correos"_s);
    f.Writeln();
    f.Writeln(u"fin"_s);
    f.CloseFile();
    EXPECT_FALSE(f.IsOpen());
    // The í is the two bytes C3 AD, and each Writeln ends in CR LF whatever the platform.
    EXPECT_EQ(contents(name), QByteArray("Env\xC3\xADo de Correos\r\n\r\nfin\r\n"));
}

TEST_F(TextFileTest, AppendKeepsTheContent)
{
    const QString name = path(u"log.txt"_s);
    put(name, "first\r\n");
    TextFile f(name);
    f.Append();
    f.Writeln(u"second"_s);
    f.CloseFile();
    // The name outlives CloseFile, so the same object can open its file again without AssignFile.
    f.Append();
    f.Writeln(u"third"_s);
    f.CloseFile();
    EXPECT_EQ(contents(name), QByteArray("first\r\nsecond\r\nthird\r\n"));
}

TEST_F(TextFileTest, FlushAndDestructorPutTheTextInTheFile)
{
    const QString name = path(u"log.txt"_s);
    {
        TextFile f(name);
        f.Rewrite();
        f.Writeln(u"flushed"_s);
        f.Flush();
        EXPECT_EQ(contents(name), QByteArray("flushed\r\n"));
        // No flush or close follows; the destructor has to write this line.
        f.Writeln(u"left open"_s);
    }
    EXPECT_EQ(contents(name), QByteArray("flushed\r\nleft open\r\n"));
}

TEST_F(TextFileTest, ReopeningClosesTheOpenFileFirst)
{
    const QString first = path(u"first.txt"_s);
    const QString second = path(u"second.txt"_s);
    TextFile f(first);
    f.Rewrite();
    f.Writeln(u"one"_s);
    f.Rewrite(); // truncates again, as the runtime does
    f.Writeln(u"two"_s);
    // Assigning another name closes the open file first, which is what puts "two" in it.
    f.AssignFile(second);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(contents(first), QByteArray("two\r\n"));
    // Only the name is set at this point. The refused write must not open or create the second
    // file either.
    EXPECT_EQ(ioCode([&] { f.Writeln(u"three"_s); }), 103);
    EXPECT_FALSE(QFile::exists(second));
}

TEST_F(TextFileTest, OperationsOnAFileNotOpenRaise103)
{
    const QString name = path(u"log.txt"_s);
    struct Row
    {
        const char *name;
        std::function<void(TextFile &)> action;
    };
    const Row rows[] = {
        {"write", [](TextFile &f) { f.Write(u"x"_s); }},
        {"writeln", [](TextFile &f) { f.Writeln(u"x"_s); }},
        {"flush", [](TextFile &f) { f.Flush(); }},
        {"close", [](TextFile &f) { f.CloseFile(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both ways of not being open are tried: a file that was never opened and one closed
        // again.
        TextFile never(name);
        EXPECT_EQ(ioCode([&] { row.action(never); }), 103) << "never opened";
        TextFile closed(name);
        closed.Rewrite();
        closed.CloseFile();
        EXPECT_EQ(ioCode([&] { row.action(closed); }), 103) << "after CloseFile";
    }
    try {
        TextFile f(name);
        f.Write(u"x"_s);
        FAIL() << "no error";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), u"File not open"_s);
    }
    // Rewrite in the loop created the file, so it must exist and be empty; a refused write that
    // still left bytes would show here.
    EXPECT_EQ(contents(name), QByteArray());
}

TEST_F(TextFileTest, OpenErrorsCarryTheRuntimeCodes)
{
    put(path(u"plain.txt"_s), "x");
    struct Row
    {
        const char *name;
        QString fileName;
        bool append;
        int code;
    };
    // Code 3 also covers a path that runs through a plain file. Code 2 belongs to Append alone,
    // since Rewrite creates a missing file. A folder gives 5 and an empty name 102.
    const Row rows[] = {
        {"rewrite_missing_folder", path(u"no_folder/log.txt"_s), false, 3},
        {"append_missing_folder", path(u"no_folder/log.txt"_s), true, 3},
        {"rewrite_below_a_file", path(u"plain.txt/log.txt"_s), false, 3},
        {"append_missing_file", path(u"missing.txt"_s), true, 2},
        {"rewrite_a_folder", m_dir.path(), false, 5},
        {"append_a_folder", m_dir.path(), true, 5},
        {"rewrite_no_name", QString(), false, 102},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextFile f(row.fileName);
        EXPECT_EQ(ioCode([&] { row.append ? f.Append() : f.Rewrite(); }), row.code);
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_FALSE(QFile::exists(path(u"missing.txt"_s))) << "Append must not create the file";
}

TEST_F(TextFileTest, AppendExclusiveCreatesKeepsAndHoldsTheFile)
{
    const QString name = path(u"banderas.txt"_s);
    TextFile first(name);
    first.AppendExclusive();
    first.Writeln(u"uno"_s);
    first.Flush();
    EXPECT_FALSE(rtl::CanOpenExclusive(name)) << "a held file must count as in use";

    // A second writer, even in this process, finds it held.
    TextFile second(name);
    // Without a time to wait, a held file raises 32 at once. The hold has to work between two
    // opens in one process, which POSIX record locks would not provide, since they belong to the
    // process.
    EXPECT_EQ(ioCode([&] { second.AppendExclusive(); }), 32);
    EXPECT_FALSE(second.IsOpen());

    first.CloseFile();
    EXPECT_TRUE(rtl::CanOpenExclusive(name));
    // A refused attempt leaves the object usable, and closing the holder is enough to let it in.
    second.AppendExclusive();
    second.Writeln(u"dos"_s);
    second.CloseFile();
    EXPECT_EQ(contents(name), QByteArray("uno\r\ndos\r\n"));
}

TEST_F(TextFileTest, AppendExclusiveWaitsForTheHolderWithinTheTimeGiven)
{
    const QString name = path(u"errores.txt"_s);
    TextFile holder(name);
    holder.AppendExclusive();
    holder.Writeln(u"antes"_s);
    // From here until the join only this thread touches holder, as nothing guards the object.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        holder.CloseFile();
    });
    TextFile waiting(name);
    const auto started = std::chrono::steady_clock::now();
    // Returns as soon as the holder closes, about 150 ms, not after the full 5000; 0 means that
    // nothing was raised.
    EXPECT_EQ(ioCode([&] { waiting.AppendExclusive(5000); }), 0);
    const auto waited = std::chrono::steady_clock::now() - started;
    // Comes before any assertion that could leave the test, since destroying a thread that is
    // still joinable ends the program.
    release.join();
    // The bound is below the 150 ms of the sleep because the thread may have begun sleeping before
    // the clock was read.
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    waiting.Writeln(u"después"_s);
    waiting.CloseFile();
    EXPECT_EQ(contents(name), QString(u"antes\r\ndespués\r\n"_s).toUtf8());
}

// The codes are those of the other opens, but 2 is absent because this append creates a missing
// file.
TEST_F(TextFileTest, AppendExclusiveOpenErrorsCarryTheRuntimeCodes)
{
    put(path(u"plain.txt"_s), "x");
    TextFile noFolder(path(u"no_folder/log.txt"_s));
    EXPECT_EQ(ioCode([&] { noFolder.AppendExclusive(); }), 3);
    TextFile folder(m_dir.path());
    EXPECT_EQ(ioCode([&] { folder.AppendExclusive(); }), 5);
    TextFile unnamed;
    EXPECT_EQ(ioCode([&] { unnamed.AppendExclusive(); }), 102);
}

TEST_F(TextFileTest, FailedWriteRaises101)
{
    // This Linux device accepts being opened and fails every write for lack of space.
    const QString full = u"/dev/full"_s;
    if (!QFile::exists(full))
        GTEST_SKIP() << "no /dev/full on this system";
    TextFile flushed(full);
    flushed.Rewrite();
    // Writeln only fills the buffer, so the error appears at Flush or CloseFile.
    flushed.Writeln(u"lost"_s);
    EXPECT_EQ(ioCode([&] { flushed.Flush(); }), 101);
    // A failed flush leaves the file open, whereas a failed close below does not, so a second
    // close gives 103.
    EXPECT_TRUE(flushed.IsOpen());

    TextFile closed(full);
    closed.Rewrite();
    closed.Writeln(u"lost"_s);
    EXPECT_EQ(ioCode([&] { closed.CloseFile(); }), 101);
    EXPECT_FALSE(closed.IsOpen()) << "a failed close still closes";
    EXPECT_EQ(ioCode([&] { closed.CloseFile(); }), 103);

    // The object dies inside the lambda with text still unwritten, so its destructor meets the
    // same error and must not throw it.
    EXPECT_EQ(ioCode([&] {
                  TextFile quiet(full);
                  quiet.Rewrite();
                  quiet.Writeln(u"lost"_s);
              }),
              0)
        << "the destructor reports nothing";
}

} // namespace
