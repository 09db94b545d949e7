// Growable arrays: List (one thread) and LockedArray (live objects that the main
// thread updates every frame while other code reads them under the lock).
// Elements are plain records copied byte for byte.
#pragma once

#include "shared/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

template <typename T>
struct List {
    static_assert(std::is_trivially_copyable_v<T>, "List elements are copied byte for byte");
    T* items = nullptr;
    int count = 0;
    int element_size = sizeof(T);
    int capacity_bytes = 0;
};

// Lists grow by a fixed 64 elements at a time.
constexpr int LIST_GROWTH = 64;

template <typename T>
void list_create(List<T>& list) {
    list.items = nullptr;
    list.count = 0;
    list.element_size = sizeof(T);
    list.capacity_bytes = 0;
}

// Copies the element to the end; the returned pointer is valid until the next add.
template <typename T>
T* list_add(List<T>& list, const T& element) {
    if (list.capacity_bytes < list.element_size * (list.count + 1)) {
        int grown = list.capacity_bytes + list.element_size * LIST_GROWTH;
        void* items = realloc(list.items, static_cast<size_t>(grown));
        if (!items) {
            FATAL_ALLOC("list_add");
        }
        list.items = static_cast<T*>(items);
        list.capacity_bytes = grown;
    }
    memcpy(&list.items[list.count], &element, sizeof(T));
    return &list.items[list.count++];
}

// Empties the list and resets its storage to room for 64 elements.
template <typename T>
void list_clear(List<T>& list) {
    list.count = 0;
    int size = list.element_size * LIST_GROWTH;
    void* items = realloc(list.items, static_cast<size_t>(size));
    if (!items) {
        FATAL_ALLOC("list_clear");
    }
    list.items = static_cast<T*>(items);
    list.capacity_bytes = size;
}

template <typename T>
void list_free(List<T>& list) {
    free(list.items);
    list_create(list);
}

template <typename T>
struct LockedArray {
    static_assert(std::is_trivially_copyable_v<T>, "LockedArray elements are copied byte for byte");
    T* items = nullptr;
    unsigned int count = 0; // live elements, packed at the front
    unsigned int capacity = 0;
    int element_size = sizeof(T);
    std::mutex lock;
};

template <typename T>
void locked_array_init(LockedArray<T>& array, unsigned int capacity) {
    std::lock_guard<std::mutex> guard(array.lock);
    if (capacity == 0) {
        capacity = 1;
    }
    free(array.items);
    array.items = static_cast<T*>(malloc(sizeof(T) * capacity));
    if (!array.items) {
        FATAL_ALLOC("locked_array_init");
    }
    array.count = 0;
    array.capacity = capacity;
    array.element_size = sizeof(T);
}

template <typename T>
void locked_array_add(LockedArray<T>& array, const T& element) {
    std::lock_guard<std::mutex> guard(array.lock);
    if (array.count >= array.capacity) {
        unsigned int grown = array.capacity ? array.capacity * 2 : 8;
        void* items = realloc(array.items, sizeof(T) * grown);
        if (!items) {
            FATAL_ALLOC("locked_array_add");
        }
        array.items = static_cast<T*>(items);
        array.capacity = grown;
    }
    memcpy(&array.items[array.count++], &element, sizeof(T));
}

// Calls callback(element, user) for the elements in order and removes those for
// which it returns true by moving the last element into the freed slot. The
// moved element is not visited again in this pass; it is visited in the next.
template <typename T, typename Callback>
void locked_array_update(LockedArray<T>& array, Callback&& callback, void* user) {
    std::lock_guard<std::mutex> guard(array.lock);
    for (unsigned int i = 0; i < array.count; i++) {
        if (callback(array.items[i], user)) {
            if (array.count > 1) {
                memcpy(&array.items[i], &array.items[array.count - 1], sizeof(T));
            }
            array.count--;
        }
    }
}

template <typename T>
void locked_array_clear(LockedArray<T>& array) {
    std::lock_guard<std::mutex> guard(array.lock);
    array.count = 0;
}

template <typename T>
void locked_array_free(LockedArray<T>& array) {
    std::lock_guard<std::mutex> guard(array.lock);
    free(array.items);
    array.items = nullptr;
    array.count = 0;
    array.capacity = 0;
}
