/*
 * Worker threads each take the oldest waiting frame with its number and run the writer's prepare
 * outside the lock. Each then waits until added_ equals that number before calling add, so add
 * runs on one thread at a time, in push order. One mutex and one condition variable guard the
 * queue, the counters, closed_ and the first failure. finish closes the queue, joins the threads
 * and only then calls the writer's finish.
 */
#include "ConcurrentEncoder.h"

#include <algorithm>

namespace recording {

ConcurrentEncoder::ConcurrentEncoder(AnimationWriter& writer, std::size_t capacity, unsigned threads)
    : writer_(writer), capacity_(capacity)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { encodeAll(); });
}

ConcurrentEncoder::~ConcurrentEncoder()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // With the queue emptied, takeNext returns false at once, and threads finish only the
        // frames they already hold.
        waiting_.clear();
    }
    changed_.notify_all();
    joinAll();
}

void ConcurrentEncoder::push(std::vector<std::uint8_t> frame)
{
    std::unique_lock lock(mutex_);
    // After a failure, push stops waiting, and rethrowFailure throws the first exception instead
    // of queueing.
    changed_.wait(lock, [&] { return waiting_.size() < capacity_ || failure_; });
    rethrowFailure();
    waiting_.emplace_back(pushed_++, std::move(frame));
    changed_.notify_all();
}

std::vector<std::uint8_t> ConcurrentEncoder::finish()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    joinAll();
    rethrowFailure();
    return writer_.finish();
}

void ConcurrentEncoder::encodeAll()
{
    NumberedFrame frame;
    while (takeNext(frame)) {
        try {
            std::vector<std::uint8_t> prepared = writer_.prepare(std::move(frame.second));
            // Example: threads holding frames 4, 5 and 6. Frame 6 may finish prepare first, but it
            // waits until frames 4 and 5 are added and added_ reaches 6.
            if (!waitForTurn(frame.first))
                return;
            writer_.add(std::move(prepared));
        } catch (...) {
            fail();
            return;
        }
        endTurn();
    }
}

bool ConcurrentEncoder::takeNext(NumberedFrame& frame)
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !waiting_.empty() || closed_ || failure_; });
        if (waiting_.empty() || failure_)
            return false;
        frame = std::move(waiting_.front());
        waiting_.pop_front();
    }
    changed_.notify_all();
    return true;
}

// False when the encoder failed meanwhile: the frames before will never come.
bool ConcurrentEncoder::waitForTurn(std::size_t number)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return added_ == number || failure_; });
    return !failure_;
}

void ConcurrentEncoder::endTurn()
{
    {
        std::lock_guard lock(mutex_);
        ++added_;
    }
    changed_.notify_all();
}

void ConcurrentEncoder::fail()
{
    {
        std::lock_guard lock(mutex_);
        // Later threads fail with their own errors once the first has stopped the others; keeping
        // only the first reports the real one.
        if (!failure_)  // the first failure is the cause
            failure_ = std::current_exception();
        waiting_.clear();
    }
    changed_.notify_all();
}

void ConcurrentEncoder::joinAll()
{
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void ConcurrentEncoder::rethrowFailure()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

}  // namespace recording
