#include "ConcurrentEncoder.h"

namespace recording {

ConcurrentEncoder::ConcurrentEncoder(AnimationWriter& writer, std::size_t capacity)
    : writer_(writer), capacity_(capacity), thread_([this] { encodeAll(); })
{
}

ConcurrentEncoder::~ConcurrentEncoder()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ConcurrentEncoder::push(std::vector<std::uint8_t> frame)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < capacity_ || failure_; });
    rethrowFailure();
    waiting_.push_back(std::move(frame));
    changed_.notify_all();
}

std::vector<std::uint8_t> ConcurrentEncoder::finish()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    rethrowFailure();
    return writer_.finish();
}

void ConcurrentEncoder::encodeAll()
{
    for (;;) {
        std::vector<std::uint8_t> frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !waiting_.empty() || closed_; });
            if (waiting_.empty())
                return;
            frame = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();
        try {
            writer_.add(frame);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            waiting_.clear();
            changed_.notify_all();
            return;
        }
    }
}

void ConcurrentEncoder::rethrowFailure()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

}  // namespace recording
