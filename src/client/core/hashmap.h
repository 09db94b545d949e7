// HashMap: separate chaining with keys and values copied into the nodes. Not
// synchronised: users lock around it when threads share it. The map doubles its
// buckets at a load factor of 1 and goes back to 8 buckets once emptied.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

using HashFunction = uint32_t (*)(const void* key, int key_size);
using CompareFunction = int (*)(const void* a, const void* b, int key_size); // 0 when equal

// h = 5381; for every byte b (sign-extended): h = (h * 33) ^ b.
inline uint32_t hash_default(const void* key, int key_size) {
    const signed char* bytes = static_cast<const signed char*>(key);
    uint32_t h = 5381;
    for (int i = 0; i < key_size; i++) {
        h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    }
    return h;
}

inline int compare_default(const void* a, const void* b, int key_size) {
    return memcmp(a, b, static_cast<size_t>(key_size));
}

// For 32-bit block keys.
inline uint32_t hash_int(const void* key, int) {
    uint32_t x;
    memcpy(&x, key, sizeof x);
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    return x;
}

inline int compare_int(const void* a, const void* b, int) {
    uint32_t x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x != y;
}

template <typename K, typename V>
struct HashNode {
    HashNode* next;
    K key;
    V value;
};

template <typename K, typename V>
struct HashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "hash map keys and values are copied byte for byte");
    int count = 0;
    unsigned int bucket_count = 0;
    int key_size = sizeof(K);
    int value_size = sizeof(V);
    CompareFunction compare = compare_default;
    HashFunction hash = hash_default;
    HashNode<K, V>** buckets = nullptr;
};

template <typename K, typename V>
bool hashmap_create(HashMap<K, V>& map, unsigned int bucket_count) {
    if (bucket_count == 0) {
        bucket_count = 8;
    }
    map.count = 0;
    map.key_size = sizeof(K);
    map.value_size = sizeof(V);
    map.compare = compare_default;
    map.hash = hash_default;
    map.buckets = static_cast<HashNode<K, V>**>(calloc(bucket_count, sizeof(HashNode<K, V>*)));
    map.bucket_count = map.buckets ? bucket_count : 0;
    return map.buckets != nullptr;
}

// Moves every node into n buckets. A small n (8 or fewer) only ever shrinks a
// larger map to 8 buckets and never touches a map of 8 buckets or fewer.
template <typename K, typename V>
bool hashmap_resize(HashMap<K, V>& map, unsigned int n) {
    if (n <= 7) {
        if (map.bucket_count <= 8) {
            return true;
        }
        n = 8;
    }
    auto** buckets = static_cast<HashNode<K, V>**>(calloc(n, sizeof(HashNode<K, V>*)));
    if (!buckets) {
        return false;
    }
    for (unsigned int b = 0; b < map.bucket_count; b++) {
        HashNode<K, V>* node = map.buckets[b];
        while (node) {
            HashNode<K, V>* next = node->next;
            uint32_t slot = map.hash(&node->key, map.key_size) % n;
            node->next = buckets[slot];
            buckets[slot] = node;
            node = next;
        }
    }
    free(map.buckets);
    map.buckets = buckets;
    map.bucket_count = n;
    return true;
}

template <typename K, typename V>
HashNode<K, V>* hashmap_find(const HashMap<K, V>& map, const K& key) {
    if (map.bucket_count == 0) {
        return nullptr;
    }
    HashNode<K, V>* node = map.buckets[map.hash(&key, map.key_size) % map.bucket_count];
    for (; node; node = node->next) {
        if (map.compare(&node->key, &key, map.key_size) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Stores a copy of key and value; an existing key gets the new value. Returns
// the node, or nullptr when memory ran out (the map is then unchanged).
template <typename K, typename V>
HashNode<K, V>* hashmap_put(HashMap<K, V>& map, const K& key, const V& value) {
    if (static_cast<unsigned int>(map.count) == map.bucket_count) {
        if (!hashmap_resize(map, map.bucket_count ? map.bucket_count * 2 : 8)) {
            return nullptr;
        }
    }
    if (HashNode<K, V>* found = hashmap_find(map, key)) {
        memcpy(&found->value, &value, sizeof(V));
        return found;
    }
    auto* node = static_cast<HashNode<K, V>*>(malloc(sizeof(HashNode<K, V>)));
    if (!node) {
        return nullptr;
    }
    memcpy(&node->key, &key, sizeof(K));
    memcpy(&node->value, &value, sizeof(V));
    uint32_t slot = map.hash(&key, map.key_size) % map.bucket_count;
    node->next = map.buckets[slot];
    map.buckets[slot] = node;
    map.count++;
    return node;
}

template <typename K, typename V>
V* hashmap_get(const HashMap<K, V>& map, const K& key) {
    HashNode<K, V>* node = hashmap_find(map, key);
    return node ? &node->value : nullptr;
}

// Removes every entry for which callback(key, value, user) returns true. An
// emptied map shrinks back to 8 buckets.
template <typename K, typename V, typename Callback>
void hashmap_remove_if(HashMap<K, V>& map, void* user, Callback&& callback) {
    bool removed = false;
    for (unsigned int b = 0; b < map.bucket_count; b++) {
        HashNode<K, V>** link = &map.buckets[b];
        while (*link) {
            HashNode<K, V>* node = *link;
            if (callback(&node->key, &node->value, user)) {
                *link = node->next;
                free(node);
                map.count--;
                removed = true;
            } else {
                link = &node->next;
            }
        }
    }
    if (removed && map.count == 0) {
        hashmap_resize(map, 0);
    }
}

template <typename K, typename V>
void hashmap_destroy(HashMap<K, V>& map) {
    for (unsigned int b = 0; b < map.bucket_count; b++) {
        HashNode<K, V>* node = map.buckets[b];
        while (node) {
            HashNode<K, V>* next = node->next;
            free(node);
            node = next;
        }
    }
    free(map.buckets);
    map.buckets = nullptr;
    map.bucket_count = 0;
    map.count = 0;
}
