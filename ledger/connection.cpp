#include "ledger/connection.h"

#include "ledger/connection_p.h"

namespace ledger {

Connection::Connection(ConnectionParams params)
    : d_(std::make_unique<Impl>()) {
    d_->params = std::move(params);
}

Connection::~Connection() {
    if (d_)
        close();
}

Connection::Connection(Connection&& other) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (d_)
            close();
        d_ = std::move(other.d_);
    }
    return *this;
}

bool Connection::isOpen() const noexcept {
    return d_ && static_cast<bool>(d_->attachment);
}

void Connection::open() {
    d_->open();
}

bool Connection::isEmbedded() const {
    return detail::isEmbeddedPath(d_->params.database);
}

void Connection::close() noexcept {
    if (!d_)
        return;
    // Copy: closing a query unregisters it.
    const auto queries = d_->openQueries;
    for (Query::Impl* q : queries)
        Query::closeImpl(*q);
    d_->openQueries.clear();
    d_->attachment.reset();
}

void Connection::setDatabase(const QString& database) {
    d_->params.database = database;
}

QString Connection::database() const {
    return d_->params.database;
}

const ConnectionParams& Connection::params() const noexcept {
    return d_->params;
}

} // namespace ledger
