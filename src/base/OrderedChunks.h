// Work split into numbered chunks that are produced on several threads and consumed in order.
//
// The table conversions format rows in chunks on every core while the calling thread writes the
// finished chunks to the file strictly in row order, so the output is the same, byte for byte,
// as a single pass would make it.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lumlog {

// Threads worth starting for work that scales with the cores: all of them, at least one.
inline int WorkerThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 16u));
}

// Runs produce(chunk, slot) for chunks 0..count-1 on `workers` threads, with at most `slots`
// chunks finished but not yet consumed, and consume(chunk, slot) on the calling thread in chunk
// order. slot (0..slots-1) names the buffer the chunk is produced into. When consume returns
// false no further chunk is consumed and the workers stop after their current chunk. Returns
// false when consume stopped the run.
template <typename Produce, typename Consume>
bool RunOrderedChunks(int64_t count, int workers, int slots, Produce&& produce, Consume&& consume) {
    if (count <= 0)
        return true;
    workers = std::max(1, workers);
    slots = std::max(slots, workers + 1);
    if (workers == 1 || count == 1) {
        for (int64_t i = 0; i < count; ++i) {
            produce(i, 0);
            if (!consume(i, 0))
                return false;
        }
        return true;
    }

    std::mutex m;
    std::condition_variable changed;
    std::vector<int64_t> ready(static_cast<size_t>(slots), -1); // chunk finished in each slot
    int64_t next = 0;                                           // next chunk to hand out
    int64_t consumed = 0;                                       // chunks consumed so far
    bool stop = false;

    auto worker = [&]() {
        for (;;) {
            int64_t chunk;
            {
                std::unique_lock<std::mutex> lock(m);
                // A chunk may start only when its slot has been consumed.
                changed.wait(lock, [&]() { return stop || next >= count || next < consumed + slots; });
                if (stop || next >= count)
                    return;
                chunk = next++;
            }
            produce(chunk, static_cast<int>(chunk % slots));
            {
                std::lock_guard<std::mutex> lock(m);
                ready[static_cast<size_t>(chunk % slots)] = chunk;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(worker);

    bool completed = true;
    for (int64_t i = 0; i < count; ++i) {
        const int slot = static_cast<int>(i % slots);
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&]() { return ready[static_cast<size_t>(slot)] == i; });
        }
        const bool go_on = consume(i, slot);
        {
            std::lock_guard<std::mutex> lock(m);
            ready[static_cast<size_t>(slot)] = -1;
            consumed = i + 1;
            if (!go_on)
                stop = true;
        }
        changed.notify_all();
        if (!go_on) {
            completed = false;
            break;
        }
    }
    for (auto& t : threads)
        t.join();
    return completed;
}

} // namespace lumlog
