// Linked into every test program (zelmora_add_test): the program keeps to folders of its own even when
// started directly rather than through ctest. Before anything else in it runs, HOME, the XDG folders,
// TMPDIR and the session bus point into a fresh folder, which is removed when the program ends.
// Child processes inherit them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain storage, neither built nor destroyed with the static objects: isolate() runs before they are
// built and removeOwnFolder() after they are destroyed.
char ownFolder[PATH_MAX];
pid_t owner = 0;

[[noreturn]] void fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "isolated_home: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::_Exit(EXIT_FAILURE); // never run on the user's own folders
}

void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0)
        fail("cannot make", path);
}

void point(const char* name, const std::string& path) {
    if (::setenv(name, path.c_str(), 1) != 0)
        fail("cannot set", name);
}

// Priority 101, the first a program may use: runs before the static objects of the program and of
// the libraries it links, some of which read these variables once.
[[gnu::constructor(101)]] void isolate() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelmora-" +
                         program_invocation_short_name + ".XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        fail("cannot make", folder);
    if (folder.size() >= sizeof ownFolder)
        fail("folder name too long:", folder);
    std::memcpy(ownFolder, folder.c_str(), folder.size() + 1);
    owner = ::getpid();

    const std::string home = folder + "/home";
    for (const std::string& path : {home, home + "/.config", home + "/.local", home + "/.local/share",
                                    home + "/.local/state", home + "/.cache", folder + "/tmp",
                                    folder + "/firebird-lock"})
        makeFolder(path);
    point("HOME", home);
    point("XDG_CONFIG_HOME", home + "/.config");
    point("XDG_DATA_HOME", home + "/.local/share");
    point("XDG_STATE_HOME", home + "/.local/state");
    point("XDG_CACHE_HOME", home + "/.cache");
    point("TMPDIR", folder + "/tmp");
    // The embedded engine's lock tables otherwise live in /tmp/firebird, shared by every process on
    // the machine: one process stopped there (a debugger, a crash handler) would hold every other
    // test's database at its first attach. Children share the parent's, as they open its files.
    point("FIREBIRD_LOCK", folder + "/firebird-lock");
    // The desktop keyring is reached over the session bus: a test that stores a service key must not
    // replace the user's own. No bus listens here, so the keyring code meets "no keyring".
    point("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-session-bus");
}

// Runs after the static objects' destructors, the libraries' included, which may still use TMPDIR.
[[gnu::destructor(101)]] void removeOwnFolder() {
    if (ownFolder[0] == '\0' || ::getpid() != owner) // a forked child leaves its parent's folder alone
        return;
    std::error_code ignored;
    std::filesystem::remove_all(ownFolder, ignored);
}

} // namespace
