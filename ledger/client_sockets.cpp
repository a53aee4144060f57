#include "ledger/client_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ledger::detail {
namespace {

// The socket inode a descriptor of this process refers to ("socket:[1234]"), or 0.
ino_t socketOf(int dirFd, const char* name) noexcept {
    char target[64];
    const ssize_t n = ::readlinkat(dirFd, name, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    static constexpr char kPrefix[] = "socket:[";
    if (std::strncmp(target, kPrefix, sizeof kPrefix - 1) != 0)
        return 0;
    return static_cast<ino_t>(std::strtoull(target + sizeof kPrefix - 1, nullptr, 10));
}

// Calls visit(descriptor, inode) for every socket descriptor of this process. Allocates nothing.
template <typename Visit> void forEachSocket(Visit visit) noexcept {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == dirFd)
            continue;
        if (const ino_t inode = socketOf(dirFd, entry->d_name))
            visit(fd, inode);
    }
    ::closedir(dir);
}

bool contains(const SocketIds& ids, ino_t id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

// Adds to `out` the inodes of the sockets in a /proc/net/tcp table whose remote port is `port`. The
// table covers the whole network namespace; the caller keeps only this process's sockets.
void tcpSocketsToPort(const char* table, unsigned short port, SocketIds& out) {
    std::FILE* file = std::fopen(table, "re");
    if (file == nullptr)
        return;
    char line[512];
    bool header = true;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (header) {
            header = false;
            continue;
        }
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", addresses as
        // HEX:PORT with the port in hexadecimal.
        char* fields[10] = {};
        int count = 0;
        char* save = nullptr;
        for (char* token = ::strtok_r(line, " \t\n", &save); token != nullptr && count < 10;
             token = ::strtok_r(nullptr, " \t\n", &save))
            fields[count++] = token;
        if (count < 10)
            continue;
        const char* colon = std::strrchr(fields[2], ':');
        if (colon == nullptr || std::strtoul(colon + 1, nullptr, 16) != port)
            continue;
        out.push_back(static_cast<ino_t>(std::strtoull(fields[9], nullptr, 10)));
    }
    std::fclose(file);
}

} // namespace

SocketIds processSockets() {
    SocketIds ids;
    forEachSocket([&](int, ino_t inode) { ids.push_back(inode); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

SocketIds newTcpSockets(const SocketIds& before, unsigned short port) {
    SocketIds toPort;
    tcpSocketsToPort("/proc/net/tcp", port, toPort);
    tcpSocketsToPort("/proc/net/tcp6", port, toPort);
    std::sort(toPort.begin(), toPort.end());
    SocketIds found;
    for (const ino_t inode : processSockets())
        if (!contains(before, inode) && contains(toPort, inode))
            found.push_back(inode);
    return found;
}

int shutDownSockets(const SocketIds& ids) noexcept {
    if (ids.empty())
        return 0;
    int done = 0;
    forEachSocket([&](int fd, ino_t inode) {
        if (!contains(ids, inode))
            return;
        // The number may have been closed and reused since /proc was read; the duplicate pins whatever
        // it refers to now, and its own inode says whether that is still the socket meant.
        const int pinned = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (pinned < 0)
            return;
        struct stat st {};
        if (::fstat(pinned, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode &&
            ::shutdown(pinned, SHUT_RDWR) == 0)
            ++done;
        ::close(pinned);
    });
    return done;
}

} // namespace ledger::detail
