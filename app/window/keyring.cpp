/*
 * Keeps the service key in the desktop keyring through QtKeychain jobs that run on their own. Each
 * call starts a job under one service and key name and reports to a callback when the job
 * finishes.
 */
#include "app/window/keyring.h"

#include <qt6keychain/keychain.h>

namespace app::keyring {
namespace {

const QString kServiceName = QStringLiteral("Zelmora AI");

} // namespace

void readServiceKey(QObject* context, std::function<void(const QString& key)> done) {
    auto* job = new QKeychain::ReadPasswordJob(kServiceName); // deletes itself when finished
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kServiceKeyName));
    // With context as the receiver, the callback is dropped if context is destroyed before the job
    // ends. Any read error, including no stored entry, hands over an empty key.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done = std::move(done)] {
        done(job->error() == QKeychain::NoError ? job->textData() : QString());
    });
    job->start();
}

void writeServiceKey(QObject* context, const QString& key, std::function<void(const QString& error)> done) {
    QKeychain::Job* job = nullptr;
    // An empty key removes the stored entry rather than storing an empty one.
    if (key.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kServiceName);
    } else {
        auto* write = new QKeychain::WritePasswordJob(kServiceName);
        write->setTextData(key);
        job = write;
    }
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kServiceKeyName));
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done = std::move(done)] {
        // EntryNotFound counts as success, so clearing a key that was never stored reports
        // nothing; done gets an empty string on success and the job's message otherwise.
        const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        done(ok ? QString() : job->errorString());
    });
    job->start();
}

} // namespace app::keyring
