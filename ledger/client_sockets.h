#pragma once

// Private to the ledger library: the Firebird client's TCP connections, seen as sockets of this
// process. The client gives no access to its sockets, yet a call blocked on a server that accepted
// the connection and then stopped answering only returns once its socket fails. These find the
// sockets an attach opened (those that appeared while it ran and lead to the server's port) and shut
// them down, so that the blocked receive returns at once with a network error. Linux (/proc).

#include <sys/types.h>

#include <vector>

namespace ledger::detail {

// Sockets by their inode number in the socket file system, which stays theirs while they exist.
// Kept sorted.
using SocketIds = std::vector<ino_t>;

// Every socket this process holds now.
[[nodiscard]] SocketIds processSockets();

// The TCP sockets of this process, not in `before`, whose remote port is `port`: connected, or still
// waiting for the server to complete the handshake.
[[nodiscard]] SocketIds newTcpSockets(const SocketIds& before, unsigned short port);

// Shuts down both directions of every socket of this process among `ids` and returns how many. Each
// descriptor is duplicated and the duplicate's identity checked before the shutdown, so a descriptor
// number that the client closed and the process reused meanwhile is never touched; the client's own
// descriptor stays open for it to close. Thread-safe; never throws.
int shutDownSockets(const SocketIds& ids) noexcept;

} // namespace ledger::detail
