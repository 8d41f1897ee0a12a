// ReadFirstReply against a unix socket server of the test's own: bytes asked for, hang-ups, silence, nobody there.
#include "platform/rtl/FirstReply.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using rtl::FirstReply;

namespace {

// Returns a socket that is bound but not yet listening, owned by the caller. Binding creates the
// file at the path, and the file stays when the descriptor is closed.
int boundSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the path copied in below is followed by a terminating null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    return fd;
}

// A unix socket server that takes one connection, reads the five bytes of
// the request and does `answer` on the connection.
class OneShotServer
{
public:
    OneShotServer(const QString &path, std::function<void(int connection)> answer)
        : m_listener(boundSocket(path))
    {
        // Listening starts before the constructor returns, so a client may connect at once: the
        // connection waits in the queue until the thread accepts it.
        EXPECT_EQ(::listen(m_listener, 1), 0);
        m_thread = std::thread([this, answer = std::move(answer)] {
            // Blocks until a client comes. A test has to connect once to each server it creates,
            // or the join in the destructor would not end.
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            char request[5] = {};
            // MSG_WAITALL gathers the five bytes even if they arrive in pieces; fewer come back
            // only if the client closes early or an error occurs.
            const ssize_t n = ::recv(connection, request, sizeof request, MSG_WAITALL);
            m_request = QByteArray(request, n > 0 ? qsizetype(n) : 0);
            answer(connection);
            ::close(connection);
        });
    }
    ~OneShotServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    OneShotServer(const OneShotServer &) = delete;
    OneShotServer &operator=(const OneShotServer &) = delete;

    // Once the exchange is over.
    QByteArray request()
    {
        // The join makes the thread's write to m_request visible here. The destructor then finds
        // nothing left to join.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    int m_listener = -1;
    std::thread m_thread;
    QByteArray m_request;
};

// Until the other side has closed its end.
void waitForClose(int connection)
{
    char byte = 0;
    // Ends on 0, an orderly close, and on -1, an error.
    while (::recv(connection, &byte, 1, 0) > 0) {}
}

class FirstReplyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString path(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

TEST_F(FirstReplyTest, TheBytesAskedForAreReadAndNoMore)
{
    OneShotServer server(path(u"s"_s), [](int c) {
        // Three bytes are sent and two asked for. The connection then stays open, so the call has
        // to return on the count and not on a hang-up.
        EXPECT_EQ(::send(c, "\x16\x03\x01", 3, MSG_NOSIGNAL), 3);
        waitForClose(c);
    });
    const FirstReply reply = rtl::ReadFirstReply(path(u"s"_s), QString(), 0, "hello"_ba, 2, 60s);
    EXPECT_EQ(reply.status, FirstReply::Status::Replied);
    EXPECT_EQ(reply.bytes, "\x16\x03"_ba);
    EXPECT_EQ(server.request(), "hello"_ba);
}

TEST_F(FirstReplyTest, AServerThatHangsUpGivesWhatItSentFirst)
{
    // The connection is closed as soon as this returns, one byte short of the two asked for. The
    // byte is a zero, so the length must be kept explicitly.
    OneShotServer server(path(u"s"_s), [](int c) { EXPECT_EQ(::send(c, "\x00", 1, MSG_NOSIGNAL), 1); });
    const FirstReply reply = rtl::ReadFirstReply(path(u"s"_s), QString(), 0, "hello"_ba, 2, 60s);
    EXPECT_EQ(reply.status, FirstReply::Status::HungUp);
    EXPECT_EQ(reply.bytes, QByteArray(1, '\0'));
}

TEST_F(FirstReplyTest, ASilentServerIsLeftWhenTheTimeRunsOut)
{
    // The server ends only when the client closes, so this also needs ReadFirstReply to close its
    // socket after the 200 ms.
    OneShotServer server(path(u"s"_s), waitForClose);
    const FirstReply reply = rtl::ReadFirstReply(path(u"s"_s), QString(), 0, "hello"_ba, 2, 200ms);
    EXPECT_EQ(reply.status, FirstReply::Status::Silent);
    EXPECT_TRUE(reply.bytes.isEmpty());
}

TEST_F(FirstReplyTest, NobodyListeningIsToldApartFromNoConnection)
{
    EXPECT_EQ(rtl::ReadFirstReply(path(u"missing"_s), QString(), 0, "hello"_ba, 2, 60s).status,
              FirstReply::Status::Refused);
    // A socket file whose server has gone.
    ::close(boundSocket(path(u"gone"_s)));
    EXPECT_EQ(rtl::ReadFirstReply(path(u"gone"_s), QString(), 0, "hello"_ba, 2, 60s).status,
              FirstReply::Status::Refused);
    // A name of 200 characters does not fit a unix socket address, so no connection can even be
    // tried.
    EXPECT_EQ(rtl::ReadFirstReply(path(QString(200, u'x')), QString(), 0, "hello"_ba, 2, 60s).status,
              FirstReply::Status::NotConnected);
}

} // namespace
