#pragma once
// A type-erased, move-only completion handler that is always resumed by posting it to its own
// associated executor. The asynchronous primitives in this directory park waiting coroutines as
// PostedHandler values in their queues; whoever wakes a waiter calls post(), never the handler
// itself, so a waiter never runs inside the waker's critical section or on the waker's thread.
//
// While parked, the handler keeps outstanding work on its executor (like any pending Asio
// operation), so an io_context with a waiting coroutine does not run out of work.

#include <utility>

#include <memory>
#include <type_traits>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

namespace ambrelis::kiosk::sync_detail {

// Wraps a handler callable as handler(); the primitives pass results through their own state.
class PostedHandler {
public:
    PostedHandler() = default;

    template <class Handler>
    explicit PostedHandler(Handler&& handler)
        : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

    PostedHandler(PostedHandler&&) noexcept = default;
    PostedHandler& operator=(PostedHandler&&) noexcept = default;

    explicit operator bool() const { return impl_ != nullptr; }

    // Submits the handler to its executor; the handler is consumed.
    void post() && {
        auto impl = std::move(impl_);
        impl->post();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void post() = 0;
    };

    template <class Handler>
    struct Impl final : Base {
        explicit Impl(Handler h)
            : handler(std::move(h)),
              work(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                       boost::asio::execution::outstanding_work.tracked)) {}

        void post() override {
            auto executor = work;
            boost::asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
        }

        Handler handler;
        std::decay_t<decltype(boost::asio::prefer(boost::asio::get_associated_executor(std::declval<Handler&>()),
                                                  boost::asio::execution::outstanding_work.tracked))>
            work;
    };

    std::unique_ptr<Base> impl_;
};

}  // namespace ambrelis::kiosk::sync_detail
