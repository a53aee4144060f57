#include "connection.h"

#include "connection_p.h"

namespace ledger {

Connection::Connection(ConnectionParams params) : d_(std::make_unique<Impl>())
{
    d_->params = std::move(params);
}

Connection::~Connection()
{
    if (d_)
        close();
}

Connection::Connection(Connection&& other) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        if (d_)
            close();
        d_ = std::move(other.d_);
    }
    return *this;
}

bool Connection::isOpen() const noexcept
{
    return d_ && static_cast<bool>(d_->attachment);
}

void Connection::open()
{
    if (isOpen())
        return;
    // Columns with a declared character set arrive transliterated to UTF-8; NONE columns arrive as
    // stored and are decoded with the code page setting.
    d_->attachment = detail::Attachment::attach(d_->params.database, detail::buildDpb(d_->params, "UTF8"));
}

void Connection::close() noexcept
{
    if (!d_)
        return;
    // Copy: closing a query unregisters it.
    const auto queries = d_->openQueries;
    for (Query::Impl* q : queries)
        Query::closeImpl(*q);
    d_->openQueries.clear();
    d_->attachment.reset();
}

void Connection::setDatabase(const QString& database)
{
    d_->params.database = database;
}

QString Connection::database() const
{
    return d_->params.database;
}

const ConnectionParams& Connection::params() const noexcept
{
    return d_->params;
}

} // namespace ledger
