#pragma once

// Encodes on threads of their own while the caller renders the next frames.
// Each thread prepares a frame (the writer's work that needs no other frame)
// and then adds it in its turn, so frames reach the file in the order they
// came. At most `capacity` frames wait between the caller and the threads,
// and each thread holds one, so memory stays bounded whatever the length.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "AnimationWriter.h"

namespace recording {

class ConcurrentEncoder {
public:
    // One thread per processor unless `threads` says how many.
    ConcurrentEncoder(AnimationWriter& writer, std::size_t capacity, unsigned threads = 0);
    ~ConcurrentEncoder();
    ConcurrentEncoder(const ConcurrentEncoder&) = delete;
    ConcurrentEncoder& operator=(const ConcurrentEncoder&) = delete;

    // Hands a frame over, waiting while `capacity` frames are waiting. Throws
    // the encoder's error once it has failed.
    void push(std::vector<std::uint8_t> frame);
    // Waits for the frames handed over and returns the whole file.
    std::vector<std::uint8_t> finish();

private:
    using NumberedFrame = std::pair<std::size_t, std::vector<std::uint8_t>>;

    void encodeAll();
    bool takeNext(NumberedFrame& frame);
    bool waitForTurn(std::size_t number);
    void endTurn();
    void fail();
    void joinAll();
    void rethrowFailure();

    AnimationWriter& writer_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NumberedFrame> waiting_;
    std::size_t pushed_ = 0;
    std::size_t added_ = 0;  // the number of the frame whose turn it is
    bool closed_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace recording
