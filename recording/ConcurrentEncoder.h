#pragma once

// Encodes on a thread of its own while the caller renders the next frames:
// at most `capacity` frames wait between the two, so memory stays bounded
// whatever the length.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "AnimationWriter.h"

namespace recording {

class ConcurrentEncoder {
public:
    ConcurrentEncoder(AnimationWriter& writer, std::size_t capacity);
    ~ConcurrentEncoder();
    ConcurrentEncoder(const ConcurrentEncoder&) = delete;
    ConcurrentEncoder& operator=(const ConcurrentEncoder&) = delete;

    // Hands a frame over, waiting while `capacity` frames are waiting. Throws
    // the encoder's error once it has failed.
    void push(std::vector<std::uint8_t> frame);
    // Waits for the frames handed over and returns the whole file.
    std::vector<std::uint8_t> finish();

private:
    void encodeAll();
    void rethrowFailure();

    AnimationWriter& writer_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace recording
