#pragma once
// NetworkThread: the one thread that does all network work. It runs one
// asio::io_context; exchanges (HTTP, SMTP) are C++20 coroutines on it. The
// GUI thread starts an exchange with start() and never waits for it: the
// exchange's one outcome is posted back to the GUI thread, to a callback that
// runs only while its context object still exists. shutdown() cancels what
// is under way and joins the thread.
//
// Make the NetworkThread on the GUI thread and let it outlive every client
// that uses it; contexts handed to start() must live on that same thread.
// Making it raises the process's limit on open descriptors to what the
// system allows: each monitor keeps a connection open.
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

class NetworkThread
{
public:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread &) = delete;
    NetworkThread &operator=(const NetworkThread &) = delete;

    using Executor = asio::io_context::executor_type;
    Executor executor() { return io_.get_executor(); }

    // Runs the coroutine that `exchange` makes on the network thread. When it
    // ends, `done` gets its exception (null on success) and its value on the
    // GUI thread, unless `context` has been destroyed by then. `exchange` is
    // called on the network thread, so it may touch state that lives there.
    template <typename T>
    void start(std::function<asio::awaitable<T>()> exchange, QObject *context,
               std::function<void(std::exception_ptr, T)> done);
    void start(std::function<asio::awaitable<void>()> exchange, QObject *context,
               std::function<void(std::exception_ptr)> done);

    // Cancels every exchange under way (each ends with its cancellation error
    // and its completion is still posted), lets them finish for at most
    // `grace`, then stops the loop and joins the thread. Idempotent; start()
    // does nothing after it.
    //
    // An exchange still there after the grace waits on something that did
    // not heed the cancellation. (Name lookups do: host_lookup.h abandons a
    // hanging one to its own thread.) Destroying the loop could wait for it
    // without end, so the loop is then left behind, never destroyed; the
    // process is ending.
    void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    bool running() const { return thread_.joinable(); }

private:
    // Calls `deliver` on the GUI thread if `context` still exists then.
    void postToGui(const QPointer<QObject> &context, std::function<void()> deliver);
    std::list<asio::cancellation_signal>::iterator addSignal();
    void removeSignal(std::list<asio::cancellation_signal>::iterator it);

    // Only touched on the network thread: one signal per exchange under way.
    // Declared before the loop so that coroutines the loop still holds at
    // destruction never outlive the signals their slots point into.
    std::list<asio::cancellation_signal> signals_;
    // Owned, but let go unfreed when shutdown() had to abandon an exchange.
    std::unique_ptr<asio::io_context> ioOwner_;
    asio::io_context &io_;
    asio::executor_work_guard<Executor> guard_;
    std::unique_ptr<QObject> receiver_; // lives on the GUI thread
    std::thread thread_;
    std::shared_ptr<std::promise<void>> stopped_;
    std::shared_future<void> stoppedFuture_;
};

template <typename T>
void NetworkThread::start(std::function<asio::awaitable<T>()> exchange, QObject *context,
                          std::function<void(std::exception_ptr, T)> done)
{
    QPointer<QObject> guard(context);
    asio::post(io_, [this, exchange = std::move(exchange), guard, done = std::move(done)]() mutable {
        const auto it = addSignal();
        asio::co_spawn(
            io_, exchange(),
            asio::bind_cancellation_slot(
                it->slot(), [this, it, guard, done = std::move(done)](std::exception_ptr error, T value) mutable {
                    removeSignal(it);
                    postToGui(guard, [done = std::move(done), error, value = std::move(value)]() mutable {
                        done(error, std::move(value));
                    });
                }));
    });
}
