#include "net/network_thread.h"

#include <future>

#include <algorithm>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// Every monitor keeps its connection open between checks, so a thousand
// monitors hold a thousand sockets, past the 1,024 descriptors a session
// usually gives a process to start with: the checks beyond would fail with
// "Too many open files". The hard limit the system grants is ours to take.
void allowManyConnections()
{
    constexpr rlim_t kEnough = rlim_t{1} << 20;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    const rlim_t wanted = std::min(files.rlim_max, kEnough);
    if (files.rlim_cur >= wanted)
        return;
    files.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

} // namespace

NetworkThread::NetworkThread()
    : ioOwner_(std::make_unique<asio::io_context>())
    , io_(*ioOwner_)
    , guard_(asio::make_work_guard(io_))
    , receiver_(std::make_unique<QObject>())
    , stopped_(std::make_shared<std::promise<void>>())
    , stoppedFuture_(stopped_->get_future().share())
{
    allowManyConnections();
    thread_ = std::thread([this, stopped = stopped_] {
        // Named, so top, gdb and /proc tell it from the GUI thread.
        pthread_setname_np(pthread_self(), "corvane-net");
        io_.run();
        stopped->set_value();
    });
}

NetworkThread::~NetworkThread()
{
    shutdown();
}

void NetworkThread::start(std::function<asio::awaitable<void>()> exchange, QObject *context,
                          std::function<void(std::exception_ptr)> done)
{
    QPointer<QObject> guard(context);
    asio::post(io_, [this, exchange = std::move(exchange), guard, done = std::move(done)]() mutable {
        const auto it = addSignal();
        asio::co_spawn(
            io_, exchange(),
            asio::bind_cancellation_slot(
                it->slot(), [this, it, guard, done = std::move(done)](const std::exception_ptr &error) mutable {
                    removeSignal(it);
                    postToGui(guard, [done = std::move(done), error] { done(error); });
                }));
    });
}

void NetworkThread::postToGui(const QPointer<QObject> &context, std::function<void()> deliver)
{
    // The receiver belongs to this object and lives until after the thread
    // is joined, so posting to it from here is always safe; whether the
    // caller's context still exists is asked on the GUI thread itself.
    QMetaObject::invokeMethod(
        receiver_.get(),
        [context, deliver = std::move(deliver)] {
            if (context)
                deliver();
        },
        Qt::QueuedConnection);
}

std::list<asio::cancellation_signal>::iterator NetworkThread::addSignal()
{
    return signals_.emplace(signals_.end());
}

void NetworkThread::removeSignal(std::list<asio::cancellation_signal>::iterator it)
{
    // The slot is still bound while the completion handler runs; drop the
    // signal only once the handler has returned.
    asio::post(io_, [this, it] { signals_.erase(it); });
}

void NetworkThread::shutdown(std::chrono::milliseconds grace)
{
    if (!thread_.joinable())
        return;
    asio::post(io_, [this] {
        for (auto &signal : signals_)
            signal.emit(asio::cancellation_type::terminal);
        guard_.reset();
    });
    // A name lookup in the system's resolver cannot be cancelled; do not let
    // one hold the program's exit for long.
    if (stoppedFuture_.wait_for(grace) != std::future_status::ready) {
        io_.stop();
        // What the loop still holds (the lookup's thread, the frames waiting
        // on it) stays where it is, unfreed: see the header.
        [[maybe_unused]] asio::io_context *abandoned = ioOwner_.release();
    }
    thread_.join();
}
