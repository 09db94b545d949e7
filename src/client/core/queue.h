// BlockingQueue: the ring buffer that carries work between threads (chunk jobs
// and results, floating-block checks, debris, discovery requests). Pushing never
// blocks; popping waits while the queue is empty. The ring doubles when full and
// halves when at most a quarter full, never below its creation capacity.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

template <typename T>
struct BlockingQueue {
    static_assert(std::is_trivially_copyable_v<T>, "queue elements are copied byte for byte");
    int element_size = sizeof(T);
    unsigned int min_capacity = 0;
    unsigned int capacity = 0;
    int count = 0;
    unsigned int write_index = 0;
    unsigned int read_index = 0;
    T* items = nullptr;
    // Worker threads are never joined: they may still wait on a queue while the
    // process exits, and destroying a condition variable that has waiters
    // blocks forever. The members of these anonymous unions are constructed
    // here and deliberately never destroyed.
    union {
        std::mutex lock;
    };
    union {
        std::condition_variable changed;
    };

    BlockingQueue() {
        new (&lock) std::mutex();
        new (&changed) std::condition_variable();
    }
    ~BlockingQueue() {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;
};

template <typename T>
void queue_create(BlockingQueue<T>& queue, unsigned int capacity) {
    std::lock_guard<std::mutex> guard(queue.lock);
    if (capacity == 0) {
        capacity = 1;
    }
    free(queue.items);
    queue.element_size = sizeof(T);
    queue.capacity = capacity;
    queue.min_capacity = capacity;
    queue.count = 0;
    queue.write_index = 0;
    queue.read_index = 0;
    queue.items = static_cast<T*>(malloc(sizeof(T) * capacity));
    if (!queue.items) {
        // Left without storage: a push then grows it from nothing.
        queue.capacity = 0;
    }
}

// Makes room for one more element, doubling a full ring. Called with the
// lock held; false when the ring cannot grow.
template <typename T>
bool queue_room_locked(BlockingQueue<T>& queue) {
    if (static_cast<unsigned int>(queue.count) < queue.capacity) {
        return true;
    }
    unsigned int old_capacity = queue.capacity;
    unsigned int grown = old_capacity ? old_capacity * 2 : 1;
    T* items = static_cast<T*>(realloc(queue.items, sizeof(T) * grown));
    if (!items) {
        return false;
    }
    queue.items = items;
    queue.capacity = grown;
    if (old_capacity && queue.read_index >= queue.write_index) {
        // The content wraps around the old end: move its tail to the new end.
        unsigned int tail = old_capacity - queue.read_index;
        memmove(&queue.items[queue.read_index + (grown - old_capacity)], &queue.items[queue.read_index],
                sizeof(T) * tail);
        queue.read_index += grown - old_capacity;
    }
    return true;
}

template <typename T>
void queue_push(BlockingQueue<T>& queue, const T& element) {
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        if (!queue_room_locked(queue)) {
            return; // the element is dropped; nothing else is lost
        }
        memcpy(&queue.items[queue.write_index], &element, sizeof(T));
        queue.count++;
        queue.write_index = (queue.write_index + 1) % queue.capacity;
    }
    // Waiters only wait for an element, and one element serves one of them:
    // waking them all would send every idle worker of a pool through the lock
    // for each job.
    queue.changed.notify_one();
}

// Appends n elements in order under one lock, growing the ring as pushes
// would; then wakes every waiter. Elements that find no room are dropped, as
// with queue_push.
template <typename T>
void queue_push_many(BlockingQueue<T>& queue, const T* elements, int n) {
    if (n <= 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        for (int i = 0; i < n; i++) {
            if (!queue_room_locked(queue)) {
                break;
            }
            memcpy(&queue.items[queue.write_index], &elements[i], sizeof(T));
            queue.count++;
            queue.write_index = (queue.write_index + 1) % queue.capacity;
        }
    }
    queue.changed.notify_all();
}

// Replaces the queue's content with n elements under one lock (what
// queue_clear followed by n pushes leaves), then wakes every waiter: there
// is work for all of them. False, with the queue as it was, when the ring
// cannot grow to n.
template <typename T>
bool queue_replace_all(BlockingQueue<T>& queue, const T* elements, int n) {
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        if (static_cast<unsigned int>(n) > queue.capacity) {
            unsigned int grown = queue.capacity ? queue.capacity : 1;
            while (grown < static_cast<unsigned int>(n)) {
                grown *= 2;
            }
            T* items = static_cast<T*>(realloc(queue.items, sizeof(T) * grown));
            if (!items) {
                return false;
            }
            queue.items = items;
            queue.capacity = grown;
        }
        if (n > 0) {
            memcpy(queue.items, elements, sizeof(T) * static_cast<size_t>(n));
        }
        queue.count = n > 0 ? n : 0;
        queue.read_index = 0;
        queue.write_index = queue.capacity ? static_cast<unsigned int>(queue.count) % queue.capacity : 0;
    }
    queue.changed.notify_all();
    return true;
}

// Halves the ring, keeping the queued elements in order. Called with the lock held.
template <typename T>
void queue_halve_locked(BlockingQueue<T>& queue) {
    unsigned int h = queue.capacity / 2;
    if (queue.write_index > h && queue.read_index < queue.write_index) {
        memmove(&queue.items[0], &queue.items[queue.read_index], sizeof(T) * queue.count);
        queue.read_index = 0;
        queue.write_index = queue.count;
    } else if (queue.write_index < queue.read_index) {
        unsigned int tail = queue.capacity - queue.read_index;
        memmove(&queue.items[h - tail], &queue.items[queue.read_index], sizeof(T) * tail);
        queue.read_index = h + queue.read_index - queue.capacity;
    }
    T* items = static_cast<T*>(realloc(queue.items, sizeof(T) * h));
    if (items) {
        queue.items = items;
    }
    queue.capacity = h;
    queue.read_index %= h;
    queue.write_index %= h;
}

// Waits while the queue is empty, then copies the oldest element out.
template <typename T>
void queue_pop(BlockingQueue<T>& queue, T* destination) {
    {
        std::unique_lock<std::mutex> guard(queue.lock);
        queue.changed.wait(guard, [&] { return queue.count > 0; });
        memcpy(destination, &queue.items[queue.read_index], sizeof(T));
        queue.read_index = (queue.read_index + 1) % queue.capacity;
        queue.count--;
        if (queue.capacity / 2 >= queue.min_capacity &&
            queue.capacity / 4 >= static_cast<unsigned int>(queue.count)) {
            queue_halve_locked(queue);
        }
    }
    // Nobody waits for room (pushing never blocks), so a pop wakes no one.
}

// Copies out up to max of the oldest elements, in order, under one lock and
// without waiting; returns how many. A consumer that collects once per frame
// takes its whole batch this way instead of locking (and perhaps sleeping)
// once per element.
template <typename T>
int queue_try_pop_many(BlockingQueue<T>& queue, T* destination, int max) {
    std::lock_guard<std::mutex> guard(queue.lock);
    int n = queue.count < max ? queue.count : max;
    if (n <= 0) {
        return 0;
    }
    for (int i = 0; i < n; i++) {
        memcpy(&destination[i], &queue.items[queue.read_index], sizeof(T));
        queue.read_index = (queue.read_index + 1) % queue.capacity;
    }
    queue.count -= n;
    while (queue.capacity > 1 && queue.capacity / 2 >= queue.min_capacity &&
           queue.capacity / 4 >= static_cast<unsigned int>(queue.count)) {
        queue_halve_locked(queue);
    }
    return n;
}

template <typename T>
int queue_count(BlockingQueue<T>& queue) {
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.count;
}

template <typename T>
void queue_clear(BlockingQueue<T>& queue) {
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.count = 0;
        queue.read_index = 0;
        queue.write_index = 0;
    }
    queue.changed.notify_all();
}

// Frees the ring of a queue no thread uses any more (queues of the running
// game live for the whole process and are never destroyed).
template <typename T>
void queue_destroy(BlockingQueue<T>& queue) {
    std::lock_guard<std::mutex> guard(queue.lock);
    free(queue.items);
    queue.items = nullptr;
    queue.capacity = 0;
    queue.count = 0;
    queue.read_index = 0;
    queue.write_index = 0;
}
