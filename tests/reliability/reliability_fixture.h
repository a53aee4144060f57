#pragma once

// Shared by the fault matrix and the secrets test: a small demo database and where the Firebird
// server of scripts/start-firebird.sh can open it.

#include "demo/demo.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace reliability {

// Enough rows for every query path, made in a second.
inline demo::Options smallDemo() {
    demo::Options o;
    o.ledgerRows = 400;
    o.stockRows = 300;
    return o;
}

struct FirebirdServer {
    QString host;
    QString port;
    QString user;
    QString password;
    QString dir; // a folder the server may create and open databases in

    // "host/port:path" for a file in the server's folder.
    [[nodiscard]] QString databaseString(const QString& fileName) const {
        return QStringLiteral("%1/%2:%3").arg(host, port, QDir(dir).filePath(fileName));
    }
    // Copies a local database into the server's folder, owned by the server's account.
    [[nodiscard]] bool install(const QString& localFile, const QString& fileName) const {
        const QString target = QDir(dir).filePath(fileName);
        QFile::remove(target);
        if (!QFile::copy(localFile, target))
            return false;
        if (const passwd* fb = ::getpwnam("firebird"))
            return ::chown(QFile::encodeName(target).constData(), fb->pw_uid, fb->pw_gid) == 0;
        return true;
    }
};

// The server scripts/start-firebird.sh started, if its variables are set.
inline std::optional<FirebirdServer> firebirdServer() {
    FirebirdServer s;
    s.host = qEnvironmentVariable("ZELMORA_TEST_FB_HOST");
    s.port = qEnvironmentVariable("ZELMORA_TEST_FB_PORT", QStringLiteral("3050"));
    s.user = qEnvironmentVariable("ZELMORA_TEST_FB_USER", QStringLiteral("SYSDBA"));
    s.password = qEnvironmentVariable("ZELMORA_TEST_FB_PASSWORD");
    s.dir = qEnvironmentVariable("ZELMORA_TEST_FB_DIR");
    if (s.host.isEmpty() || s.password.isEmpty() || s.dir.isEmpty())
        return std::nullopt;
    return s;
}

inline constexpr char kNoServer[] =
    "No Firebird server: source scripts/start-firebird.sh to set ZELMORA_TEST_FB_*";

} // namespace reliability
