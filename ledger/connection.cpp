#include "ledger/connection.h"

#include "ledger/connection_p.h"

namespace ledger {

namespace detail {

void CancelSwitch::publish(isc_db_handle handle) noexcept {
    const std::lock_guard lock(mutex_);
    handle_ = handle;
    raised_ = false; // what was pending goes with the attachment
}

void CancelSwitch::request() noexcept {
    const std::lock_guard lock(mutex_);
    if (!running_ || requested_.load(std::memory_order_relaxed))
        return;
    requested_.store(true, std::memory_order_relaxed);
    if (handle_ != 0) {
        cancelOperation(handle_, fb_cancel_raise);
        raised_ = true;
    }
}

void CancelSwitch::dropPendingLocked() noexcept {
    if (!raised_)
        return;
    // fb_cancel_disable clears a cancel the engine has not acted on yet.
    cancelOperation(handle_, fb_cancel_disable);
    cancelOperation(handle_, fb_cancel_enable);
    raised_ = false;
}

void CancelSwitch::settleAndThrow() {
    {
        const std::lock_guard lock(mutex_);
        dropPendingLocked();
    }
    raiseCancelled();
}

CancelSwitch::Running::Running(CancelSwitch& s) noexcept
    : s_(s) {
    const std::lock_guard lock(s_.mutex_);
    s_.running_ = true;
    s_.requested_.store(false, std::memory_order_relaxed);
}

CancelSwitch::Running::~Running() {
    const std::lock_guard lock(s_.mutex_);
    s_.dropPendingLocked();
    s_.running_ = false;
    s_.requested_.store(false, std::memory_order_relaxed);
}

} // namespace detail

void Connection::Impl::open() {
    if (attachment)
        return;
    // Columns with a declared character set arrive transliterated to UTF-8; NONE columns arrive as
    // stored and are decoded with the code page setting.
    attachment = detail::Attachment::attach(params.database, detail::buildDpb(params, "UTF8"));
    cancel.publish(*attachment.handle());
}

void Connection::Impl::detach() noexcept {
    // Copy: closing a query unregisters it.
    const auto queries = openQueries;
    for (Query::Impl* q : queries)
        Query::closeImpl(*q);
    openQueries.clear();
    cancel.publish(0);
    attachment.reset();
}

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
    if (d_)
        d_->detach();
}

void Connection::cancelOperation() noexcept {
    if (d_)
        d_->cancel.request();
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
