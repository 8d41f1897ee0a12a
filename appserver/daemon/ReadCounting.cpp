// The frames of plain connections counted where gRPC reads them: the program's recvmsg and close.
#include "ReadCounting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace appserver {

namespace {

std::atomic<Watch *> watched[kWatchedDescriptors];

} // namespace

} // namespace appserver

// gRPC 1.51 reads its sockets with recvmsg and closes them with close: these
// stand before the C library's in a program that links the daemon (the
// guard checks that they do, and relays otherwise) and pass every descriptor
// that is not watched straight to the kernel. A read that floods is not
// handed to gRPC: the connection is shut down instead.
extern "C" [[gnu::visibility("default")]] ssize_t recvmsg(int fd, msghdr *message, int flags)
{
    const auto n = ssize_t(::syscall(SYS_recvmsg, fd, message, flags));
    if (n <= 0 || fd < 0 || fd >= appserver::kWatchedDescriptors || (flags & (MSG_PEEK | MSG_ERRQUEUE)) != 0)
        return n;
    appserver::Watch *watch = appserver::watched[fd].load(std::memory_order_acquire);
    if (watch == nullptr)
        return n;
    QString why;
    std::size_t left = std::size_t(n);
    for (std::size_t i = 0; i < message->msg_iovlen && left > 0; ++i) {
        const std::size_t take = std::min(left, message->msg_iov[i].iov_len);
        if (!watch->counter.feed(static_cast<const char *>(message->msg_iov[i].iov_base), take, why))
            break;
        left -= take;
    }
    if (why.isEmpty())
        return n;
    watch->flooded(why);
    ::shutdown(fd, SHUT_RDWR);
    errno = ECONNRESET;
    return -1;
}

extern "C" [[gnu::visibility("default")]] int close(int fd)
{
    if (fd >= 0 && fd < appserver::kWatchedDescriptors) {
        if (appserver::Watch *watch = appserver::watched[fd].exchange(nullptr, std::memory_order_acq_rel)) {
            watch->closed();
            delete watch;
        }
    }
    return int(::syscall(SYS_close, fd));
}

namespace appserver {

// Whether gRPC's reads and closes go through the functions above.
bool readsAreCounted()
{
    static const bool counted = ::dlsym(RTLD_DEFAULT, "recvmsg") == reinterpret_cast<void *>(&::recvmsg)
        && ::dlsym(RTLD_DEFAULT, "close") == reinterpret_cast<void *>(&::close);
    return counted;
}

void watchReads(int fd, Watch *watch)
{
    watched[fd].store(watch, std::memory_order_release);
}

} // namespace appserver
