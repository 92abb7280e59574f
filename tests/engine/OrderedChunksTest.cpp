/*
 * Runs RunOrderedChunks over 1000 chunks with 1, 2 and 4 workers, letting the consumer either run
 * to the end or stop at chunk 0 or 500. It checks that chunks reach the consumer in index order,
 * that each consumed chunk's slot still holds that chunk, and that producers stay within the slot
 * count ahead of the consumer.
 */
#include "base/OrderedChunks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace lumlog;

TEST(OrderedChunks, ConsumedInOrderAndStoppedOnRequest) {
    for (int workers : {1, 2, 4}) {
        for (int64_t stopAt : {int64_t{-1}, int64_t{0}, int64_t{500}}) {
            const int slots = 3;
            // Holds max(workers + 1, slots) entries, indexed by the slot number the runner passes:
            // 3 entries for 1 or 2 workers, 5 for 4.
            std::vector<int64_t> slot(static_cast<size_t>(workers + 1 > slots ? workers + 1 : slots), -1);
            std::atomic<int64_t> produced{0}, highest{-1};
            std::vector<int64_t> order;
            const bool completed = RunOrderedChunks(
                1000, workers, slots,
                [&](int64_t chunk, int s) {
                    volatile double spin = 0; // uneven work makes the chunks finish out of order
                    for (int64_t k = 0; k < (chunk * 7919) % 3000; ++k)
                        spin = spin + 1.0;
                    slot[static_cast<size_t>(s)] = chunk;
                    ++produced;
                    int64_t h = highest.load();
                    // A failed compare_exchange reloads h, and the loop retries while this chunk
                    // is still the larger.
                    while (chunk > h && !highest.compare_exchange_weak(h, chunk)) {
                    }
                },
                [&](int64_t chunk, int s) {
                    EXPECT_EQ(slot[static_cast<size_t>(s)], chunk); // the slot still holds this chunk
                    order.push_back(chunk);
                    // Returning false at stopAt ends the run. stopAt -1 matches no chunk, so all
                    // 1000 are consumed and the run reports completion.
                    return chunk != stopAt;
                });
            const int64_t last = stopAt < 0 ? 999 : stopAt;
            EXPECT_EQ(completed, stopAt < 0);
            ASSERT_EQ(static_cast<int64_t>(order.size()), last + 1);
            for (size_t i = 0; i < order.size(); ++i)
                ASSERT_EQ(order[i], static_cast<int64_t>(i));
            // Never more chunks ahead of the consumer than there are slots.
            EXPECT_LT(highest.load(), last + 1 + static_cast<int64_t>(slot.size()));
        }
    }
}
