#include "ledger/connection.h"

#include "ledger/connection_p.h"

namespace ledger {

namespace detail {

namespace {

// How soon the watchdog shuts sockets down again once a limit has passed: an attach may open its
// socket only after the limit (a slow name lookup), and it must not get away.
constexpr std::chrono::milliseconds kRecheck{200};

} // namespace

void Watchdog::setLimits(std::chrono::seconds connect, std::chrono::seconds read) {
    const std::lock_guard lock(mutex_);
    connect_ = connect;
    read_ = read;
    ++generation_;
    wake_.notify_all();
}

void Watchdog::setServer(std::optional<ServerAddress> server) {
    const std::lock_guard lock(mutex_);
    server_ = std::move(server);
    ++generation_;
    if (server_ && !thread_.joinable())
        thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    wake_.notify_all();
}

std::chrono::milliseconds Watchdog::limitLocked(Limit limit) const {
    if (!server_)
        return std::chrono::milliseconds{0};
    switch (limit) {
    case Limit::Connect:
        return connect_;
    case Limit::Read:
        return read_;
    case Limit::None:
        break;
    }
    return std::chrono::milliseconds{0};
}

void Watchdog::begin(Limit limit, Limit& outer) noexcept {
    const std::lock_guard lock(mutex_);
    outer = active_;
    active_ = limit;
    since_ = Clock::now();
    progressSeen_ = progress_.load(std::memory_order_relaxed);
    reached_ = Limit::None;
    ++generation_;
    wake_.notify_all();
}

void Watchdog::end(Limit outer) noexcept {
    // What was reached stays for the owner's error; the enclosing watch starts its clock afresh.
    const std::lock_guard lock(mutex_);
    active_ = outer;
    since_ = Clock::now();
    progressSeen_ = progress_.load(std::memory_order_relaxed);
    ++generation_;
    wake_.notify_all();
}

Watchdog::Attaching::Attaching(Watchdog& w)
    : w_(w) {
    SocketIds before = processSockets();
    {
        const std::lock_guard lock(w_.mutex_);
        w_.before_ = std::move(before);
        w_.sockets_.clear();
    }
    w_.begin(Limit::Connect, outer_);
}

Watchdog::Attaching::~Attaching() {
    w_.end(outer_);
}

void Watchdog::Attaching::succeeded() {
    unsigned short port = 0;
    SocketIds before;
    {
        const std::lock_guard lock(w_.mutex_);
        if (!w_.server_)
            return;
        port = w_.server_->port;
        before = w_.before_;
    }
    SocketIds opened = newTcpSockets(before, port);
    const std::lock_guard lock(w_.mutex_);
    w_.sockets_ = std::move(opened);
}

Watchdog::Reading::Reading(Watchdog& w) noexcept
    : w_(w) {
    w_.begin(Limit::Read, outer_);
}

Watchdog::Reading::~Reading() {
    w_.end(outer_);
}

void Watchdog::detached() {
    const std::lock_guard lock(mutex_);
    sockets_.clear();
}

Error Watchdog::limitError(Limit limit) const {
    const std::lock_guard lock(mutex_);
    const QString server = server_ ? server_->display() : QStringLiteral("(none)");
    if (limit == Limit::Connect)
        return Error(QStringLiteral("Connecting to the database server %1 timed out after %2 s")
                         .arg(server)
                         .arg(connect_.count()));
    return Error(QStringLiteral("Reading from the database server %1 timed out after %2 s without an answer")
                     .arg(server)
                     .arg(read_.count()));
}

void Watchdog::abandon() noexcept {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    ++generation_;
    wake_.notify_all();
}

bool Watchdog::abandoned() const noexcept {
    const std::lock_guard lock(mutex_);
    return abandoned_;
}

void Watchdog::throwIfReached() const {
    Limit reached = Limit::None;
    bool abandoned = false;
    {
        const std::lock_guard lock(mutex_);
        reached = reached_;
        abandoned = abandoned_;
    }
    if (abandoned)
        raiseCancelled();
    if (reached != Limit::None)
        throw limitError(reached);
}

void Watchdog::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const std::uint64_t generation = generation_;
        const auto changed = [&] { return generation_ != generation; };
        const Limit active = active_;
        if (abandoned_ && active != Limit::None && server_) {
            try {
                shutDownSockets(active == Limit::Connect ? newTcpSockets(before_, server_->port) : sockets_);
            } catch (...) {
                // Out of memory while listing sockets: the next round tries again.
            }
            // Again soon: an attach may open its socket only after a slow name lookup.
            wake_.wait_for(lock, stop, kRecheck, changed);
            continue;
        }
        const std::chrono::milliseconds limit = limitLocked(active);
        if (active == Limit::None || limit.count() <= 0) {
            wake_.wait(lock, stop, changed);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (active == Limit::Read) {
            const std::uint64_t progress = progress_.load(std::memory_order_relaxed);
            if (progress != progressSeen_) {
                progressSeen_ = progress;
                since_ = now;
            }
        }
        const Clock::time_point deadline = since_ + limit;
        if (now < deadline) {
            // Progress is looked at four times a limit, so a stall is noticed at most a quarter late.
            const Clock::time_point next =
                active == Limit::Read ? std::min(deadline, now + limit / 4) : deadline;
            wake_.wait_until(lock, stop, next, changed);
            continue;
        }
        reached_ = active;
        try {
            shutDownSockets(active == Limit::Connect ? newTcpSockets(before_, server_->port) : sockets_);
        } catch (...) {
            // Out of memory while listing sockets: the next round tries again.
        }
        wake_.wait_for(lock, stop, kRecheck, changed);
    }
}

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

void CancelSwitch::abandon() noexcept {
    // The flag makes every later statement throw at its first check; request() stops the one under way.
    abandoned_.store(true, std::memory_order_relaxed);
    request();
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
    : s_(s)
    , reading_(s.watchdog_) {
    const std::lock_guard lock(s_.mutex_);
    s_.running_ = true;
    s_.requested_.store(s_.abandoned_.load(std::memory_order_relaxed), std::memory_order_relaxed);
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
    if (watchdog.abandoned())
        detail::raiseCancelled();
    // Columns with a declared character set arrive transliterated to UTF-8; NONE columns arrive as
    // stored and are decoded with the code page setting.
    const QByteArray dpb = detail::buildDpb(params, "UTF8");
    std::optional<detail::ServerAddress> server = detail::serverAddress(params.database);
    const bool overTcp = server.has_value();
    watchdog.setServer(std::move(server));
    if (!overTcp) {
        attachment = detail::Attachment::attach(params.database, dpb);
    } else {
        // One attach at a time in this process, so the sockets that appear during one are its own.
        static std::mutex attaching;
        const std::lock_guard lock(attaching);
        const auto started = std::chrono::steady_clock::now();
        try {
            detail::Watchdog::Attaching watch(watchdog);
            attachment = detail::Attachment::attach(params.database, dpb);
            watch.succeeded();
        } catch (const Error&) {
            watchdog.throwIfReached();
            // The client's own limit on the first answer may end the attach just before the watchdog.
            if (params.connectTimeout.count() > 0 &&
                std::chrono::steady_clock::now() - started >= params.connectTimeout)
                throw watchdog.limitError(detail::Watchdog::Limit::Connect);
            throw;
        }
    }
    cancel.publish(*attachment.handle());
}

void Connection::Impl::detach() noexcept {
    // A server that stopped answering must not hold the program in its detach either.
    const detail::Watchdog::Reading watch(watchdog);
    // Copy: closing a query unregisters it.
    const auto queries = openQueries;
    for (Query::Impl* q : queries)
        Query::closeImpl(*q);
    openQueries.clear();
    cancel.publish(0);
    attachment.reset();
    watchdog.detached();
}

Connection::Connection(ConnectionParams params)
    : d_(std::make_unique<Impl>()) {
    d_->params = std::move(params);
    d_->watchdog.setLimits(d_->params.connectTimeout, d_->params.readTimeout);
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

void Connection::abandon() noexcept {
    if (!d_)
        return;
    // The sockets first: a server that stopped answering would not hear the cancel either.
    d_->watchdog.abandon();
    d_->cancel.abandon();
}

void Connection::setDatabase(const QString& database) {
    d_->params.database = database;
}

QString Connection::database() const {
    return d_->params.database;
}

void Connection::setTimeouts(std::chrono::seconds connect, std::chrono::seconds read) {
    d_->params.connectTimeout = connect;
    d_->params.readTimeout = read;
    d_->watchdog.setLimits(connect, read);
}

const ConnectionParams& Connection::params() const noexcept {
    return d_->params;
}

} // namespace ledger
