/*
 * Collects logged errors, queues them in preferences and uploads them, surviving restarts and
 * changes of account. capture() buffers each event with the identity read for it; on a flush the
 * buffer is turned into queue entries, which gain network details and are then sent over an
 * authenticated or an anonymous route. Initialization and flushes run one after another on
 * m_chain, because they share m_queue, m_lastOwnerKey and m_anonymousRetryAt across suspension
 * points. install() may come before initialize(): events wait in the buffer until the stored queue
 * is loaded. Coroutines hold m_alive and check it after waiting, since the service may be gone by
 * then.
 */
#include "services/client_error_report_service.h"

#include "common/async_context.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "services/client_log_network.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <map>

namespace mv {

MV_DEFINE_SERVICE_SLOT(ClientErrorReportService)

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
// Work run under this context is marked as the reporter's own: capture() ignores what it logs, and
// flush() returns at once inside it.
const AsyncContext kUploadContext{true};

// For lambdas that must return a task but have nothing to do: a co_return of their own would make
// them coroutines, whose captures die with the lambda object.
QCoro::Task<> nothingLeftToDo() {
    co_return;
}

// A free coroutine taking its arguments by value keeps them in its own frame, so the uploader
// lives until the upload ends even if the service and its operations are destroyed first.
QCoro::Task<ClientLogUploadResult> uploadWith(std::shared_ptr<ClientLogUploader> uploader, Json payload,
                                              std::optional<QString> token) {
    co_return co_await uploader->upload(std::move(payload), std::move(token));
}

QCoro::Task<ClientLogNetworkContext> networkContextWith(std::shared_ptr<ClientLogUploader> uploader,
                                                        std::optional<QString> token) {
    co_return co_await readPhysicalNetworkContext(*uploader, std::move(token));
}

QCoro::Task<ClientLogDeviceInfo> deviceInfoNow() {
    co_return readClientLogDeviceInfo();
}

using IdentityRead = std::function<QCoro::Task<std::optional<ClientLogIdentity>>()>;

// Turns a failed read into a result with readSucceeded false, so whoever awaits the flight sees no
// exception and can tell "signed out" from "could not be read".
template<class Flight> QCoro::Task<> readIdentityInto(IdentityRead read, std::shared_ptr<Flight> flight) {
    ClientLogIdentitySnapshot snapshot;
    try {
        auto reading = read();
        snapshot.identity = co_await std::move(reading);
        snapshot.readSucceeded = true;
    } catch (...) {
        snapshot = {std::nullopt, false};
    }
    // Set before completion, because capture() compares the results of finished flights without
    // awaiting them.
    flight->result = snapshot;
    flight->done.complete(snapshot);
}

// The events move to a worker thread and come back by value, so the two threads share no event
// while the stacks are completed.
QCoro::Task<std::vector<ErrorLogEvent>> completeOnWorker(std::vector<ErrorLogEvent> events) {
    auto future = QtConcurrent::run(
        [events = std::move(events)]() mutable { return completeErrorLogEvents(std::move(events)); });
    co_return co_await future;
}

// Queue times are microseconds since the epoch: an event at 1500 ms gives 1500000. An event
// without a valid time takes the fallback.
qint64 microsOf(const ErrorLogEvent &event, qint64 fallback) {
    return event.occurredAt.isValid() ? event.occurredAt.toMSecsSinceEpoch() * 1000 : fallback;
}

} // namespace

ClientLogDeviceInfo readClientLogDeviceInfo() {
    ClientLogDeviceInfo info;
    info.appVersion = clientLogPackageVersion();
    // The package carries no separate build number on this platform.
    info.buildNumber = kClientLogUnknown;
    info.osVersion = nonEmptyOrUnknown(QSysInfo::productVersion());
    return info;
}

ClientErrorReportService &clientErrorReportService() {
    return serviceSlot<ClientErrorReportService>().require("ClientErrorReportService");
}

ClientErrorReportService::ClientErrorReportService(std::shared_ptr<ClientLogUploader> uploader,
                                                   Preferences *prefs)
    : m_uploader(uploader ? std::move(uploader) : std::make_shared<ClientLogUploader>(nullptr, prefs)),
      m_prefs(prefs) {
    auto shared = m_uploader;
    m_ops.upload = [shared](Json payload, std::optional<QString> token) {
        return uploadWith(shared, std::move(payload), std::move(token));
    };
    m_ops.readNetworkContext = [shared](std::optional<QString> token) {
        return networkContextWith(shared, std::move(token));
    };
    m_ops.readDeviceInfo = deviceInfoNow;
    m_ops.readIdentity = [this] { return defaultReadIdentity(); };
    // The store is looked up on each call. Without one, a read finds nothing and writes and
    // removals do nothing, so the rest of the code needs no special case.
    m_ops.readQueue = [this](const QString &key) -> std::optional<QString> {
        PreferencesStore *st = store();
        return st ? st->getString(key) : std::nullopt;
    };
    m_ops.writeQueue = [this](const QString &key, const QString &text) {
        if (PreferencesStore *st = store()) st->setString(key, text);
    };
    m_ops.removeQueue = [this](const QString &key) {
        if (PreferencesStore *st = store()) st->remove(key);
    };
    m_ops.utcNow = [] { return appClock().nowMicros(); };
}

// The alive flag is cleared before anything is woken, so a coroutine resumed by the last step
// finds it false whether it runs at once or later.
ClientErrorReportService::~ClientErrorReportService() {
    *m_alive = false;
    if (m_logger) m_logger->reporter = nullptr;
    // A flush held back until report building may go on would wait for good:
    // it wakes, sees the service is gone and ends.
    if (const auto deferred = std::exchange(m_buildingDeferred, nullptr)) deferred->complete(false);
}

PreferencesStore *ClientErrorReportService::store() const {
    try {
        return m_prefs ? m_prefs->store() : preferences().store();
    } catch (...) {
        return nullptr; // no preferences: the queue lives in memory
    }
}

void ClientErrorReportService::install() {
    m_installed = true;
    // Remembered so that the destructor can take the reporter off the same logger.
    m_logger = &commonPrint();
    m_logger->reporter = [this, alive = m_alive](const ErrorLogEvent &event) {
        if (*alive) capture(event);
    };
}

// --- Capture ------------------------------------------------------------------------------

std::shared_ptr<ClientErrorReportService::IdentityFlight> ClientErrorReportService::captureIdentity() {
    // A read still running answers for every event captured meanwhile: it
    // started before them and sees the store as it is while they happen.
    if (m_identityFlight && !m_identityFlight->done.isCompleted()) return m_identityFlight;
    // The flight is stored before the read starts. Tasks here begin running when created, so an
    // error logged by the read itself comes back through capture() and joins this flight instead
    // of starting another read.
    auto flight = std::make_shared<IdentityFlight>();
    m_identityFlight = flight;
    detach(readIdentityInto(m_ops.readIdentity, flight), QStringLiteral("Client log identity read failed"));
    return flight;
}

void ClientErrorReportService::capture(const ErrorLogEvent &event) {
    // A failing upload logs errors too; reporting them would queue more uploads that fail the same
    // way, without end.
    if (currentAsyncContext().clientErrorReportUpload) return;
    // The identity is read now and not at the flush, so an event stays with the account that was
    // signed in when it happened, even if the user signs out before it is sent.
    auto identity = captureIdentity();
    const qint64 at = microsOf(event, now());
    if (!m_buffer.empty()) {
        Captured &last = m_buffer.back();
        // Two events have the same owner if they share a read or if both reads finished with equal
        // results. While a separate read is still running the owner is unknown, and the events are
        // kept apart.
        const bool sameOwner = last.identity == identity || (last.identity->result && identity->result &&
                                                             *last.identity->result == *identity->result);
        // The comparison looks at the newest entry alone: A, A, A becomes one entry with 3
        // occurrences, while A, B, A stays three entries, which enqueueEvent() may still combine
        // by fingerprint.
        if (sameOwner && last.event.type == event.type && last.event.level == event.level &&
            last.event.title == event.title && last.event.sameContentAs(event)) {
            // The same report again at once: counted, not kept twice.
            ++last.occurrences;
            last.lastOccurredAt = at;
            if (m_initialized) requestFlush();
            return;
        }
    }
    m_buffer.push_back(Captured{event, std::move(identity), 1, at});
    // When the buffer is full the oldest event gives way to the new one.
    while (int(m_buffer.size()) > kMaxBuffered)
        m_buffer.pop_front();
    if (m_initialized) requestFlush();
}

void ClientErrorReportService::deferReportBuilding() {
    // A second call keeps the existing completer, on which a flush may already be waiting.
    if (!m_buildingDeferred) m_buildingDeferred = std::make_shared<Completer<bool>>();
}

void ClientErrorReportService::resumeReportBuilding() {
    // The member is emptied before the waiter wakes, so code run by complete() already sees
    // building as allowed.
    if (const auto deferred = std::exchange(m_buildingDeferred, nullptr)) deferred->complete(true);
}

void ClientErrorReportService::resumeReportBuildingIn(std::chrono::milliseconds delay) {
    appClock()
        .schedule(delay,
                  [this, alive = std::weak_ptr<bool>(m_alive)] {
                      // Both tests are needed: the flag may be freed with the service, or be kept
                      // allocated by a suspended coroutine while already holding false.
                      if (const auto held = alive.lock(); held && *held) resumeReportBuilding();
                  })
        .detach();
}

// --- The operation chain ----------------------------------------------------------------

QCoro::Task<> ClientErrorReportService::serialize(std::function<QCoro::Task<>()> operation) {
    try {
        // The operation is handed over as a function because a task starts as soon as it is
        // created; a ready-made task would run ahead of its turn in the chain.
        co_await m_chain.run<void>(std::move(operation));
    } catch (...) {
        // A failed operation is dropped; the next one runs.
    }
}

void ClientErrorReportService::requestFlush() {
    if (m_pendingFlush) return; // one flush waiting is enough: it takes everything there is
    auto pending = std::make_shared<Completer<bool>>();
    m_pendingFlush = pending;
    auto alive = m_alive;
    // Queued on the next turn of the event loop: whoever logged the event
    // never runs the flush inside its own call.
    auto start = [this, alive, pending] {
        // Life is checked here and again when the chain reaches the operation, as the service can
        // go during either wait. Completing `pending` releases a caller suspended in flush().
        if (!*alive) {
            pending->complete(false);
            return;
        }
        detach(serialize([this, alive, pending]() -> QCoro::Task<> {
                   if (!*alive) {
                       pending->complete(false);
                       return nothingLeftToDo();
                   }
                   return runFlush(pending);
               }),
               QStringLiteral("Client error report flush failed"));
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
    else
        start();
}

QCoro::Task<> ClientErrorReportService::flush() {
    // The running flush awaits its upload, so an upload that awaited a flush queued behind it
    // would never end.
    if (!m_initialized || currentAsyncContext().clientErrorReportUpload) co_return;
    requestFlush();
    // The shared pointer is copied because runFlush() clears the member as soon as it starts.
    const auto pending = m_pendingFlush;
    if (pending) co_await *pending;
}

QCoro::Task<> ClientErrorReportService::runFlush(std::shared_ptr<Completer<bool>> pending) {
    // Cleared before the work and not after it: an event captured during this flush may have
    // missed the drain, so its request must be able to queue another flush.
    if (m_pendingFlush == pending) m_pendingFlush.reset();
    try {
        co_await flushLocked();
    } catch (...) {
        // Swallowed: the queue stays as it is.
    }
    // True means that the flush ended, not that everything was sent; waiters are released after a
    // failure as well.
    pending->complete(true);
}

QCoro::Task<> ClientErrorReportService::initialize(QString source) {
    // A later call waits for the first start to finish, and its source is ignored.
    if (m_initDone) {
        const auto done = m_initDone;
        co_await *done;
        co_return;
    }
    auto done = std::make_shared<Completer<bool>>();
    m_initDone = done;
    // Each source has its own stored queue: "main" gives the base key followed by "_main". The key
    // must be set before the operation runs, which loads the queue from it.
    m_storageKey = kStorageKeyBase + u'_' + source;
    auto alive = m_alive;
    detach(serialize([this, alive, done]() -> QCoro::Task<> {
               if (!*alive) {
                   done->complete(false);
                   return nothingLeftToDo();
               }
               return runInitialization();
           }),
           QStringLiteral("Client error report start failed"));
    co_await *done;
}

QCoro::Task<> ClientErrorReportService::runInitialization() {
    auto alive = m_alive;
    auto done = m_initDone;
    try {
        // Device details are waited for at most 2 seconds, so a slow read cannot hold back the
        // queue.
        auto reading = m_ops.readDeviceInfo();
        const auto device = co_await withTimeout(std::move(reading), std::chrono::milliseconds(2000));
        if (*alive && device) m_device = *device;
    } catch (...) {
        // Every field stays "unknown".
    }
    if (!*alive) co_return;
    // Loading comes before draining because loadQueue() clears m_queue, and because new events can
    // then be counted as repeats of stored ones.
    loadQueue();
    // Set before the drain, which can suspend: events captured meanwhile must request a flush of
    // their own, and that flush waits on the chain until this operation ends.
    m_initialized = true;
    try {
        co_await drainBufferedEvents();
    } catch (...) {
    }
    if (!*alive) co_return;
    armFlushTimer();
    requestFlush();
    done->complete(true);
}

// A one-shot timer that arms its successor. Without it, an entry waiting for its retry time would
// be sent only once some new event asked for a flush.
void ClientErrorReportService::armFlushTimer() {
    auto alive = m_alive;
    m_flushTimer = appClock().schedule(kFlushInterval, [this, alive] {
        if (!*alive) return;
        m_flushTimer.detach(); // this call is that timer: let it finish, then arm the next
        armFlushTimer();
        requestFlush();
    });
}

// --- Enqueue -----------------------------------------------------------------------------

QCoro::Task<> ClientErrorReportService::drainBufferedEvents() {
    if (m_buffer.empty()) co_return;
    auto alive = m_alive;
    std::deque<Captured> events;
    // The batch is taken out before the first wait, so events captured meanwhile go to a fresh
    // buffer and cannot disturb the loops below.
    events.swap(m_buffer);
    // Stacks are symbolised here, when the reports are built, and on a
    // worker: that reads debug information and must not hold up the event loop.
    if (std::any_of(events.begin(), events.end(), [](const Captured &c) { return !c.event.isComplete(); })) {
        // A deferral holds back only batches with an incomplete event; complete ones need no
        // symbol work and go on at once.
        if (const auto deferred = m_buildingDeferred) {
            co_await *deferred;
            if (!*alive) co_return;
        }
        std::vector<ErrorLogEvent> pending;
        pending.reserve(events.size());
        for (const Captured &c : events)
            pending.push_back(c.event);
        // Copies go to the worker while `events` keeps the identity, count and last time of each
        // event; results are matched back by position.
        auto completing = completeOnWorker(std::move(pending));
        const std::vector<ErrorLogEvent> complete = co_await std::move(completing);
        if (!*alive) co_return;
        for (std::size_t i = 0; i < events.size() && i < complete.size(); ++i)
            events[i].event = complete[i];
    }
    std::vector<Touched> touched;
    bool changed = false;
    for (Captured &captured : events) {
        try {
            const std::optional<Touched> t = co_await enqueueEvent(captured);
            if (!*alive) co_return;
            if (t) touched.push_back(*t);
            changed = true;
        } catch (...) {
            if (!*alive) co_return;
            // An event that could not be queued returns to the buffer for the next drain, but only
            // if there is room, so it does not push out newer events.
            if (int(m_buffer.size()) <= kMaxBuffered - 1) m_buffer.push_back(captured);
        }
    }
    // One write for the whole batch: the events are queued, and survive a crash, from here on.
    if (changed) persistQueue();
    // This comes after the write because each read may take 5 seconds; a crash in between costs
    // the network details and not the reports.
    co_await mergeNetworkContexts(std::move(touched));
}

// Adds one captured event to the queue or counts it into an earlier entry, and returns the values
// by which mergeNetworkContexts() finds that entry again. Positions would not do, since later
// events of the batch can trim the front of the queue.
QCoro::Task<std::optional<ClientErrorReportService::Touched>>
ClientErrorReportService::enqueueEvent(Captured captured) {
    const ClientLogIdentitySnapshot snapshot = co_await captured.identity->done;
    const qint64 t = now();
    discardExpired(t);
    if (snapshot.identity) adoptIdentity(snapshot.identity->ownerKey);

    // Three outcomes: signed in as A gives owner A; signed out gives the anonymous key with
    // anonymousUpload set; a failed read gives the anonymous key without it, and the entry waits
    // for an account. If A was the last known owner, reauth is A and the entry waits for A alone.
    const QString owner = snapshot.identity ? snapshot.identity->ownerKey : kAnonymousOwnerKey;
    const bool anonymousUpload = snapshot.readSucceeded && !snapshot.identity;
    const std::optional<QString> reauth =
        (!snapshot.identity && !anonymousUpload) ? m_lastOwnerKey : std::optional<QString>();
    const Json payload = buildClientLogPayload(captured.event, m_storageKey, m_device);
    const QString fingerprint = clientLogFingerprint(payload);
    const qint64 window =
        qint64(std::chrono::duration_cast<std::chrono::seconds>(kRepeatWindow).count()) * kMicrosPerSecond;

    // The reauthentication owner is compared for entries under the anonymous key only:
    // adoptIdentity() leaves that field filled on entries it hands over, while a new event of the
    // same account has none. The window counts from createdAt, which repeats do not move, so a
    // steady error starts a new entry once the window has passed. An entry dated after `t`, as
    // when the clock was set back, is not matched.
    auto repeat = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedClientLog &item) {
        return item.ownerKey == owner && item.anonymousUpload == anonymousUpload &&
               (owner != kAnonymousOwnerKey || item.reauthenticationOwnerKey == reauth) &&
               item.fingerprint == fingerprint && item.createdAt <= t && t - item.createdAt <= window;
    });
    const auto withRepeats = [&](const Json &base, int count) {
        TextMap metadata = clientLogMetadataOf(base);
        metadata.set(QStringLiteral("repeat_count"), QString::number(count));
        metadata.set(QStringLiteral("last_occurred_at"), clientLogTimeText(captured.lastOccurredAt));
        return withClientLogMetadata(base, metadata);
    };
    std::optional<QString> token;
    if (snapshot.identity) token = snapshot.identity->token;
    if (repeat == m_queue.end()) {
        QueuedClientLog item;
        item.ownerKey = owner;
        item.anonymousUpload = anonymousUpload;
        item.reauthenticationOwnerKey = reauth;
        item.fingerprint = fingerprint;
        // A single event carries no repeat fields; they appear from the second occurrence on.
        item.payload = captured.occurrences > 1 ? withRepeats(payload, captured.occurrences) : payload;
        item.createdAt = t;
        item.nextAttemptAt = t;
        item.repeatCount = captured.occurrences;
        m_queue.push_back(item);
        while (int(m_queue.size()) > kMaxQueued)
            m_queue.erase(m_queue.begin());
        co_return Touched{owner, fingerprint, t, token};
    }
    // The copy keeps nextAttemptAt, so a repeat does not shorten a running retry delay. A stored
    // count of 3 and 2 new occurrences give 5.
    QueuedClientLog next = *repeat;
    next.repeatCount = repeat->repeatCount + captured.occurrences;
    // Built on the stored payload, so network details merged earlier are kept.
    next.payload = withRepeats(repeat->payload, next.repeatCount);
    *repeat = next;
    co_return Touched{next.ownerKey, next.fingerprint, next.createdAt, token};
}

QCoro::Task<> ClientErrorReportService::mergeNetworkContexts(std::vector<Touched> touched) {
    auto alive = m_alive;
    // One read per account for the whole batch: its events happened on the same network.
    std::vector<std::optional<QString>> tokens;
    // Collects the distinct tokens, a missing one included: events with tokens X, X and none lead
    // to two reads.
    for (const Touched &t : touched)
        if (std::find(tokens.begin(), tokens.end(), t.token) == tokens.end()) tokens.push_back(t.token);
    bool changed = false;
    for (const std::optional<QString> &token : tokens) {
        std::optional<ClientLogNetworkContext> context;
        try {
            auto read = m_ops.readNetworkContext;
            std::function<QCoro::Task<ClientLogNetworkContext>()> work = [read, token] {
                return read(token);
            };
            // Run under the upload context, so errors logged by the network read are not captured
            // as new reports.
            auto reading = runInAsyncContext<ClientLogNetworkContext>(kUploadContext, std::move(work));
            context = co_await withTimeout(std::move(reading), std::chrono::milliseconds(5000));
        } catch (...) {
        }
        if (!*alive) co_return;
        // A failed or late read leaves the entries as they are; they are still sent, without these
        // details.
        if (!context) continue;
        for (const Touched &t : touched) {
            if (t.token != token) continue;
            auto item = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedClientLog &i) {
                return i.ownerKey == t.ownerKey && i.fingerprint == t.fingerprint &&
                       i.createdAt == t.createdAt;
            });
            // The entry may be gone already: a batch that overfills the queue drops its oldest
            // entries, touched ones included.
            if (item == m_queue.end()) continue;
            // Starts from the entry's own metadata, so fields such as repeat_count survive the
            // merge.
            TextMap metadata = clientLogMetadataOf(item->payload);
            for (const auto &[k, v] : context->toMetadata())
                metadata.set(k, v);
            QueuedClientLog next = *item;
            next.payload = withClientLogMetadata(item->payload, metadata);
            if (next.payload == item->payload) continue; // nothing new to write
            *item = next;
            changed = true;
        }
    }
    if (changed) persistQueue();
}

// --- Flush -------------------------------------------------------------------------------

QCoro::Task<> ClientErrorReportService::flushLocked() {
    auto alive = m_alive;
    co_await drainBufferedEvents();
    if (!*alive) co_return;
    // Nothing to send, adopt or discard: the account is not even looked up
    // (at start-up that would load the keychain before the first frame).
    if (m_queue.empty()) co_return;
    std::optional<ClientLogIdentity> identity;
    try {
        auto reading = m_ops.readIdentity();
        identity = co_await std::move(reading);
    } catch (...) {
        identity.reset(); // only the authenticated route is skipped
    }
    if (!*alive) co_return;
    bool changed = false;
    if (identity) changed = adoptIdentity(identity->ownerKey);
    // discardExpired() stands first because `||` would skip it whenever `changed` was already
    // true.
    changed = discardExpired(now()) || changed;
    if (changed) persistQueue();
    if (identity) {
        co_await flushRoute(false, identity);
        if (!*alive) co_return;
    }
    // Runs whether or not someone is signed in, so reports made while signed out are not held up
    // by an account.
    co_await flushRoute(true, std::nullopt);
}

// Sends the entries of one route in order until none is left or one has to wait. An entry left by
// a failed identity read matches neither route and stays until adoptIdentity() gives it an owner.
QCoro::Task<> ClientErrorReportService::flushRoute(bool anonymous,
                                                   std::optional<ClientLogIdentity> identity) {
    auto alive = m_alive;
    for (;;) {
        const qint64 t = now();
        // The retry time holds for the whole anonymous route, so the pause remains even if the
        // entry that caused it is dropped from the queue.
        if (anonymous && m_anonymousRetryAt && *m_anonymousRetryAt > t) co_return;
        auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedClientLog &item) {
            // `identity` is empty on the anonymous route; the short circuit keeps it from being
            // dereferenced.
            return item.anonymousUpload == anonymous && (anonymous || item.ownerKey == identity->ownerKey);
        });
        if (it == m_queue.end()) co_return;
        // Strictly first in, first out: a later item never overtakes a waiting one.
        if (t < it->nextAttemptAt) co_return;
        // A copy, because the iterator may not outlive the wait; the entry is found again by value
        // afterwards.
        const QueuedClientLog item = *it;

        ClientLogUploadResult result = ClientLogUploadResult::retry;
        std::optional<std::chrono::seconds> minimum;
        try {
            const std::optional<QString> token =
                anonymous ? std::nullopt : std::optional<QString>(identity->token);
            auto upload = m_ops.upload;
            const Json payload = item.payload;
            std::function<QCoro::Task<ClientLogUploadResult>()> work = [upload, payload, token] {
                return upload(payload, token);
            };
            auto uploading = runInAsyncContext<ClientLogUploadResult>(kUploadContext, std::move(work));
            result = co_await std::move(uploading);
        } catch (const ClientLogUploadDeferred &deferred) {
            // `result` is still retry here, so a deferral follows the retry path with its own
            // delay.
            minimum = deferred.duration();
        } catch (...) {
        }
        if (!*alive) co_return;
        const auto place = std::find(m_queue.begin(), m_queue.end(), item);
        if (place == m_queue.end()) co_return; // changed meanwhile; the next flush sees it
        applyResult(std::size_t(place - m_queue.begin()), result, minimum, anonymous);
        // After success or discard the entry is erased and the loop takes the next one; after the
        // other results the entry stays first, so going on would gain nothing.
        if (result == ClientLogUploadResult::retry || result == ClientLogUploadResult::unauthorized)
            co_return;
    }
}

void ClientErrorReportService::applyResult(std::size_t index, ClientLogUploadResult result,
                                           std::optional<std::chrono::seconds> minimum, bool anonymous) {
    switch (result) {
    case ClientLogUploadResult::success:
    case ClientLogUploadResult::discard:
        m_queue.erase(m_queue.begin() + qsizetype(index));
        break;
    case ClientLogUploadResult::retry:
    case ClientLogUploadResult::unauthorized: {
        // Unauthorized waits at least 300 s, as a new sign-in is needed. A retry uses the
        // deferral's own duration, even a short one: 5 s stays 5 s, and without a deferral it is
        // 30 s.
        const std::chrono::seconds floor = result == ClientLogUploadResult::unauthorized
                                               ? std::chrono::seconds(300)
                                               : minimum.value_or(std::chrono::seconds(30));
        const QueuedClientLog next =
            m_queue[index].scheduleRetry(std::max(floor, minimum.value_or(floor)), now());
        m_queue[index] = next;
        if (anonymous) m_anonymousRetryAt = next.nextAttemptAt;
        break;
    }
    }
    // Written after each result, so that an entry already accepted is not sent again after a
    // restart.
    persistQueue();
}

// --- Owners and expiry --------------------------------------------------------------------

bool ClientErrorReportService::adoptIdentity(const QString &ownerKey) {
    bool changed = false;
    for (QueuedClientLog &item : m_queue) {
        if (item.ownerKey != kAnonymousOwnerKey || item.anonymousUpload) continue;
        // An entry with no expected owner goes to the first account seen, provided no account was
        // known before.
        const bool waitsForAnyone = !item.reauthenticationOwnerKey && !m_lastOwnerKey;
        if (waitsForAnyone || item.reauthenticationOwnerKey == ownerKey) {
            QueuedClientLog next = item;
            next.ownerKey = ownerKey;
            item = next;
            changed = true;
        }
    }
    // Changed after the loop, which still needs the previous value: setting it earlier would make
    // waitsForAnyone false for each entry.
    if (m_lastOwnerKey != ownerKey) {
        m_lastOwnerKey = ownerKey;
        changed = true;
    }
    return changed;
}

bool ClientErrorReportService::discardExpired(qint64 t) {
    const qint64 maxAge =
        qint64(std::chrono::duration_cast<std::chrono::seconds>(kMaxAge).count()) * kMicrosPerSecond;
    const auto before = m_queue.size();
    std::erase_if(m_queue, [&](const QueuedClientLog &item) {
        const qint64 age = t - item.createdAt;
        // An entry exactly maxAge old is kept. A negative age means the clock was set back, and
        // the entry is kept too.
        return age >= 0 && age > maxAge;
    });
    return m_queue.size() != before;
}

// --- Storage ------------------------------------------------------------------------------

void ClientErrorReportService::loadQueue() {
    std::optional<QString> text;
    try {
        text = m_ops.readQueue(m_storageKey);
    } catch (...) {
        // A store that cannot be read means starting with an empty queue; nothing is removed from
        // it here.
        return;
    }
    if (!text || text->isEmpty()) return;
    try {
        std::optional<ClientLogQueueDocument> doc = parseClientLogQueue(*text);
        if (!doc) {
            m_ops.removeQueue(m_storageKey);
            return;
        }
        if (doc->anonymousRetryAt) m_anonymousRetryAt = doc->anonymousRetryAt;
        if (doc->lastOwnerKey) m_lastOwnerKey = doc->lastOwnerKey;
        m_queue.clear();
        for (QueuedClientLog &item : doc->items) {
            // Skips entries that lack a needed field, are dated before 1000 microseconds (999 is
            // skipped, 1000 kept) or are already acknowledged.
            if (item.ownerKey.isEmpty() || item.fingerprint.isEmpty() || item.payload.empty() ||
                item.createdAt < 1000 || item.acknowledgedAt)
                continue;
            // An empty device info is passed, so the details of this start are not written into an
            // entry that may come from an earlier one.
            item.payload = ensureClientLogRequiredContext(item.payload, item.createdAt, ClientLogDeviceInfo{},
                                                          m_storageKey);
            // Recomputed because the payload may just have changed, and enqueueEvent() compares it
            // with fingerprints of complete payloads.
            item.fingerprint = clientLogFingerprint(item.payload);
            m_queue.push_back(std::move(item));
        }
        discardExpired(now());
        while (int(m_queue.size()) > kMaxQueued)
            m_queue.erase(m_queue.begin());
        persistQueue();
    } catch (...) {
        // If anything throws, the half-built queue is dropped along with the stored text, so the
        // same failure does not return at each start.
        m_queue.clear();
        try {
            m_ops.removeQueue(m_storageKey);
        } catch (...) {
        }
    }
}

void ClientErrorReportService::persistQueue() {
    try {
        const qint64 t = now();
        // An empty queue is still written while a last owner is known or the anonymous pause lies
        // ahead, since both must survive a restart. A pause that has passed is no reason to keep
        // the document.
        if (!m_queue.empty() || m_lastOwnerKey || (m_anonymousRetryAt && *m_anonymousRetryAt > t)) {
            ClientLogQueueDocument doc{m_queue, m_lastOwnerKey, m_anonymousRetryAt};
            m_ops.writeQueue(m_storageKey, QString::fromStdString(doc.toJson(t).dump()));
        } else {
            m_ops.removeQueue(m_storageKey);
        }
    } catch (...) {
        // The queue in memory stays; the next change writes it again.
    }
}

QCoro::Task<std::optional<ClientLogIdentity>> ClientErrorReportService::defaultReadIdentity() {
    const StoredAuthSession session = co_await StoredAuthSession::read(store());
    const QString token = session.token.value_or(QString());
    // A blank token counts as signed out, which allows the anonymous route; an exception from the
    // read above counts as a failed read instead. The trimming serves this test alone, and the
    // token is passed on unchanged.
    if (token.trimmed().isEmpty()) co_return std::nullopt;
    co_return ClientLogIdentity{token, clientLogOwnerKeyFromToken(token)};
}

} // namespace mv
