#include "core/hashmap.h"
#include "core/list.h"
#include "core/queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(List, GrowsBySixtyFourAndClearKeepsRoomForSixtyFour) {
    List<int> list;
    list_create(list);
    EXPECT_EQ(list.capacity_bytes, 0);
    for (int i = 0; i < 65; i++) {
        EXPECT_EQ(*list_add(list, i), i);
        EXPECT_EQ(list.capacity_bytes, static_cast<int>(sizeof(int)) * 64 * (i / 64 + 1));
    }
    EXPECT_EQ(list.items[64], 64);
    list_clear(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity_bytes, static_cast<int>(sizeof(int)) * 64);
    list_free(list);
}

TEST(LockedArray, RemovalMovesTheLastElementWhichIsVisitedNextPass) {
    LockedArray<char> array;
    locked_array_init(array, 2);
    for (char c : {'A', 'B', 'C'}) {
        locked_array_add(array, c);
    }
    EXPECT_EQ(array.capacity, 4u); // doubled on the third add
    std::string visited;
    locked_array_update(
        array,
        [&](char& c, void*) {
            visited += c;
            return c == 'A';
        },
        nullptr);
    EXPECT_EQ(visited, "AB");
    ASSERT_EQ(array.count, 2u);
    EXPECT_EQ(array.items[0], 'C');
    EXPECT_EQ(array.items[1], 'B');
    visited.clear();
    locked_array_update(
        array,
        [&](char& c, void*) {
            visited += c;
            return true;
        },
        nullptr);
    EXPECT_EQ(visited, "C"); // B moved into slot 0 and waits for the next pass
    EXPECT_EQ(array.count, 1u);
    visited.clear();
    locked_array_update(
        array,
        [&](char& c, void*) {
            visited += c;
            return true;
        },
        nullptr);
    EXPECT_EQ(visited, "B");
    EXPECT_EQ(array.count, 0u);
    locked_array_free(array);
}

// Pops n elements and checks they are the expected consecutive values.
static void pop_expect(BlockingQueue<int>& queue, int& next, int n) {
    for (int i = 0; i < n; i++) {
        int value = -1;
        queue_pop(queue, &value);
        ASSERT_EQ(value, next++);
    }
}

TEST(BlockingQueue, GrowsAndShrinksKeepingOrder) {
    BlockingQueue<int> queue;
    queue_create(queue, 4);
    for (int i = 0; i < 5; i++) {
        queue_push(queue, i);
    }
    EXPECT_EQ(queue.capacity, 8u);
    int next = 0;
    pop_expect(queue, next, 3);
    EXPECT_EQ(queue_count(queue), 2);
    EXPECT_EQ(queue.capacity, 4u); // 8/4 >= 2
    pop_expect(queue, next, 2);
    EXPECT_EQ(queue.capacity, 4u); // never below the creation capacity
    queue_destroy(queue);
}

TEST(BlockingQueue, WrappedContentSurvivesGrowthAndShrink) {
    BlockingQueue<int> queue;
    queue_create(queue, 4);
    int pushed = 0, next = 0;
    for (; pushed < 3; pushed++) {
        queue_push(queue, pushed);
    }
    pop_expect(queue, next, 2); // read at 2, write at 3
    for (int i = 0; i < 3; i++) {
        queue_push(queue, pushed++); // wraps: write at 2, full
    }
    EXPECT_EQ(queue.capacity, 4u);
    EXPECT_EQ(queue.read_index, queue.write_index);
    queue_push(queue, pushed++); // grows with wrapped content
    EXPECT_EQ(queue.capacity, 8u);
    for (int i = 0; i < 6; i++) {
        queue_push(queue, pushed++); // grows again to 16 with a wrap
    }
    EXPECT_EQ(queue.capacity, 16u);
    // Pop most of it, pushing now and then so the content wraps while halving.
    while (queue_count(queue) > 0) {
        pop_expect(queue, next, 1);
        if (next % 5 == 0 && pushed < 40) {
            queue_push(queue, pushed++);
        }
    }
    EXPECT_EQ(next, pushed);
    EXPECT_EQ(queue.capacity, 4u);
    queue_destroy(queue);
}

// Batch pushes and takes keep the order across a wrap and a growth, a take
// returns at most what is asked,
// shrinks like single pops, and returns 0 from an empty queue, also one whose
// ring was never allocated.
TEST(BlockingQueue, BatchTakeKeepsOrderAndShrinks) {
    BlockingQueue<int> queue;
    queue_create(queue, 4);
    int pushed = 0, next = 0;
    for (; pushed < 3; pushed++) {
        queue_push(queue, pushed);
    }
    pop_expect(queue, next, 2);
    for (int i = 0; i < 14; i++) {
        queue_push(queue, pushed++); // wraps, then grows to 16
    }
    EXPECT_EQ(queue.capacity, 16u);
    int batch[32];
    int n = queue_try_pop_many(queue, batch, 10);
    ASSERT_EQ(n, 10);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(batch[i], next++);
    }
    EXPECT_EQ(queue.capacity, 16u); // 5 left: more than a quarter of 16
    n = queue_try_pop_many(queue, batch, 32);
    ASSERT_EQ(n, 5);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(batch[i], next++);
    }
    EXPECT_EQ(queue.capacity, 4u);
    EXPECT_EQ(queue_try_pop_many(queue, batch, 32), 0);
    queue_push(queue, pushed++);
    pop_expect(queue, next, 1); // still a working ring after the shrink
    queue_push(queue, pushed++);
    queue_push(queue, pushed++);
    pop_expect(queue, next, 1); // read at 3, write at 0: the next batch wraps and grows
    int more[7];
    for (int& m : more) {
        m = pushed++;
    }
    queue_push_many(queue, more, 7);
    EXPECT_EQ(queue.capacity, 8u);
    EXPECT_EQ(queue_try_pop_many(queue, batch, 32), 8);
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(batch[i], next++);
    }
    queue_destroy(queue);
    BlockingQueue<int> never_created;
    EXPECT_EQ(queue_try_pop_many(never_created, batch, 32), 0);
}

// Replacing the content drops what was queued (also wrapped content), grows
// the ring when needed, and leaves a ring that pushes and pops go on using.
TEST(BlockingQueue, ReplaceAllDropsTheOldContentAndKeepsOrder) {
    BlockingQueue<int> queue;
    queue_create(queue, 4);
    int next = 0;
    for (int i = 0; i < 3; i++) {
        queue_push(queue, -1);
    }
    int dropped = 0;
    queue_pop(queue, &dropped);
    queue_push(queue, -1); // wrapped: read at 1, write at 0
    queue_push(queue, -1);
    int fresh[9];
    for (int i = 0; i < 9; i++) {
        fresh[i] = i;
    }
    ASSERT_TRUE(queue_replace_all(queue, fresh, 9));
    EXPECT_EQ(queue.capacity, 16u);
    EXPECT_EQ(queue_count(queue), 9);
    queue_push(queue, 9);
    pop_expect(queue, next, 10);
    ASSERT_TRUE(queue_replace_all(queue, fresh, 0));
    EXPECT_EQ(queue_count(queue), 0);
    queue_destroy(queue);
}

TEST(BlockingQueue, ClearDropsEverything) {
    BlockingQueue<int> queue;
    queue_create(queue, 4);
    queue_push(queue, 1);
    queue_push(queue, 2);
    queue_clear(queue);
    EXPECT_EQ(queue_count(queue), 0);
    queue_push(queue, 3);
    int v = 0;
    queue_pop(queue, &v);
    EXPECT_EQ(v, 3);
    queue_destroy(queue);
}

TEST(BlockingQueue, ProducersAndConsumerAcrossThreads) {
    BlockingQueue<int> queue;
    queue_create(queue, 2);
    constexpr int PER_PRODUCER = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; p++) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < PER_PRODUCER; i++) {
                queue_push(queue, p * PER_PRODUCER + i);
            }
        });
    }
    std::vector<int> last(3, -1);
    for (int i = 0; i < 3 * PER_PRODUCER; i++) {
        int v;
        queue_pop(queue, &v);
        int p = v / PER_PRODUCER;
        ASSERT_GT(v, last[p]); // each producer's elements come out in order
        last[p] = v;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_EQ(queue_count(queue), 0);
    queue_destroy(queue);
}

TEST(HashMap, DefaultHashSignExtendsBytes) {
    const signed char key[] = {'a', static_cast<signed char>(0xFF)};
    uint32_t h = 5381;
    h = h * 33 ^ 'a';
    h = h * 33 ^ 0xFFFFFFFFu;
    EXPECT_EQ(hash_default(key, 2), h);
}

TEST(HashMap, GrowsAtSeventeenthKeyAndShrinksToEightWhenEmptied) {
    HashMap<int, int> map;
    hashmap_create(map, 16);
    for (int i = 0; i < 15; i++) {
        ASSERT_NE(hashmap_put(map, i, i * 10), nullptr);
    }
    hashmap_put(map, 3, 333); // an existing key keeps the count
    EXPECT_EQ(map.count, 15);
    hashmap_put(map, 15, 150);
    EXPECT_EQ(map.count, 16);
    EXPECT_EQ(map.bucket_count, 16u);
    hashmap_put(map, 16, 160);
    EXPECT_EQ(map.bucket_count, 32u);
    EXPECT_EQ(*hashmap_get(map, 3), 333);
    for (int i = 17; i < 64; i++) {
        hashmap_put(map, i, i);
    }
    EXPECT_EQ(map.bucket_count, 64u);
    for (int i = 0; i < 64; i++) {
        ASSERT_NE(hashmap_get(map, i), nullptr) << i;
    }
    hashmap_remove_if(map, nullptr, [](const int* k, int*, void*) { return *k % 2 == 0; });
    EXPECT_EQ(map.count, 32);
    EXPECT_EQ(hashmap_get(map, 2), nullptr);
    EXPECT_EQ(*hashmap_get(map, 5), 50);
    EXPECT_EQ(map.bucket_count, 64u);
    hashmap_remove_if(map, nullptr, [](const int*, int*, void*) { return true; });
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.bucket_count, 8u);
    hashmap_destroy(map);
}

TEST(HashMap, ResizeRules) {
    HashMap<int, int> map;
    hashmap_create(map, 4);
    hashmap_resize(map, 2); // a map of 8 buckets or fewer never shrinks
    EXPECT_EQ(map.bucket_count, 4u);
    hashmap_resize(map, 100);
    EXPECT_EQ(map.bucket_count, 100u);
    hashmap_resize(map, 3);
    EXPECT_EQ(map.bucket_count, 8u);
    hashmap_destroy(map);
}

TEST(HashMap, IntegerHashAndCompare) {
    HashMap<uint32_t, int> map;
    hashmap_create(map, 8);
    map.hash = hash_int;
    map.compare = compare_int;
    uint32_t x = 1;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    uint32_t one = 1;
    EXPECT_EQ(hash_int(&one, 4), x);
    for (uint32_t k = 0; k < 1000; k += 7) {
        hashmap_put(map, k, static_cast<int>(k));
    }
    EXPECT_EQ(*hashmap_get(map, 700u), 700);
    EXPECT_EQ(hashmap_get(map, 701u), nullptr);
    hashmap_destroy(map);
}
