#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace app {

// The service key in the desktop's keyring (Secret Service, KWallet). Never a file in the clear:
// when no keyring answers, reading finds nothing and writing reports why.
// The callbacks run on the caller's thread, after the call has returned, and only while `context` lives.
namespace keyring {

inline constexpr char kServiceKeyName[] = "OPENAI_API_KEY";

void readServiceKey(QObject* context, std::function<void(const QString& key)> done);
void writeServiceKey(QObject* context, const QString& key, std::function<void(const QString& error)> done);

} // namespace keyring
} // namespace app
