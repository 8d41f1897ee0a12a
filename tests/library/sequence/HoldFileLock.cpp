// A second process for the file-in-use tests: holds the named file open
// with the exclusive lock, says so on stdout, and keeps it until stdin
// closes.
#include "platform/rtl/FileLock.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_file_lock FILE\n");
        return 2;
    }
    rtl::ExclusiveFile file;
    if (!file.create(QString::fromLocal8Bit(argv[1]))) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}
