// Token buckets and the flood rule.
#include "server_flood.h"

#include <algorithm>

bool server_bucket_take(ServerBucket* bucket, float per_second, float burst, double now) {
    if (!bucket->started) {
        bucket->started = true;
        bucket->tokens = burst;
        bucket->last = now;
    }
    // A clock that steps back counts as no time passed, so it cannot take tokens away.
    double elapsed = std::max(0.0, now - bucket->last);
    bucket->tokens = static_cast<float>(std::min<double>(burst, bucket->tokens + elapsed * per_second));
    bucket->last = now;
    if (bucket->tokens < 1.0f) {
        return false;
    }
    bucket->tokens -= 1.0f;
    return true;
}

void server_flood_reset(ServerFlood* flood) {
    *flood = ServerFlood{};
    // Zero is a valid time, so "not warned yet" has to be negative; otherwise a drop in the first
    // second would go without its warning.
    flood->warned_at = -1;
}

ServerFloodVerdict server_flood_check(ServerFlood* flood, bool chat, double now) {
    bool pass = server_bucket_take(&flood->relayed, SERVER_RELAYED_PER_SECOND, SERVER_RELAYED_BURST, now);
    // A chat line pays the relayed budget first, and that token stays spent even when the chat
    // bucket then refuses the line.
    if (pass && chat) {
        pass = server_bucket_take(&flood->chat, SERVER_CHAT_PER_SECOND, SERVER_CHAT_BURST, now);
    }
    if (pass) {
        return FLOOD_PASS;
    }
    if (now - flood->window_start > SERVER_FLOOD_WINDOW) {
        flood->window_start = now;
        flood->drops = 0;
    }
    // The 60th drop counted in one window kicks, whether or not a warning was due.
    if (++flood->drops >= SERVER_FLOOD_KICK_DROPS) {
        return FLOOD_KICK;
    }
    if (flood->warned_at < 0 || now - flood->warned_at >= SERVER_FLOOD_WARN_INTERVAL) {
        flood->warned_at = now;
        return FLOOD_DROP_WARN;
    }
    return FLOOD_DROP;
}
