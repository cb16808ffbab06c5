// Pools, the per-thread status record and block, and the client state.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string.h>

#include <thread>
#include <vector>

#include "base/char_tables.h"
#include "base/client_state.h"
#include "base/env.h"
#include "base/mem_pool.h"
#include "base/thread_block.h"
#include "base/thread_status.h"

namespace {

bool all_zero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i++) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Free counts along the chunk list.
std::vector<int> free_list(mem_pool* p) {
  std::vector<int> out;
  for (pool_chunk* c = p->head; c; c = c->next) out.push_back(c->free_bytes);
  return out;
}

}  // namespace

TEST(Pool, FirstChunkHoldsTheHandleAndItsFreeSpace) {
  mem_pool* p = pool_new(7, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->user_word, 7);
  EXPECT_EQ(p->kind, 3);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(p),
            reinterpret_cast<unsigned char*>(p->head) + pool_chunk_header_size());
  EXPECT_EQ(free_list(p), std::vector<int>{static_cast<int>(pool_first_chunk_free())});
  pool_free(p);
}

TEST(Pool, ZeroBytesUseNoSpace) {
  mem_pool* p = pool_new_default();
  int before = p->head->free_bytes;
  EXPECT_NE(pool_alloc_in(0, p), nullptr);
  EXPECT_EQ(p->head->free_bytes, before);
  pool_free(p);
}

// A zero-byte request after a chunk of its own (whose free count is 0) and
// after every chunk is full: the pointer lies inside a chunk of the pool.
TEST(Pool, ZeroBytesStayInsideTheirChunk) {
  for (size_t big : {500u, 700u, 5000u}) {
    mem_pool* p = pool_new_default();
    ASSERT_NE(pool_alloc_in(pool_first_chunk_free(), p), nullptr);  // the first chunk full
    auto* large = static_cast<unsigned char*>(pool_alloc_in(big, p));
    ASSERT_NE(large, nullptr);
    auto* z = static_cast<unsigned char*>(pool_alloc_in(0, p));
    ASSERT_NE(z, nullptr);
    bool inside = false;
    for (pool_chunk* c = p->head; c; c = c->next) {
      auto* b = reinterpret_cast<unsigned char*>(c);
      size_t size = b + pool_chunk_header_size() == large ? big + pool_chunk_header_size()
                                                          : static_cast<size_t>(POOL_CHUNK_SIZE);
      if (z >= b + pool_chunk_header_size() && z < b + size) inside = true;
    }
    EXPECT_TRUE(inside) << big;
    memset(z, 0, 0);
    pool_free(p);
  }
}

TEST(Pool, AllocationsAreZeroedAlignedAndDisjoint) {
  mem_pool* p = pool_new_default();
  std::vector<std::pair<unsigned char*, size_t>> got;
  for (size_t n : {1u, 3u, 8u, 13u, 100u, 499u, 500u, 700u, 2u, 64u, 900u, 5u}) {
    auto* a = static_cast<unsigned char*>(pool_alloc_in(n, p));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u) << n;
    EXPECT_TRUE(all_zero(a, n)) << n;
    memset(a, 0xAB, n);
    got.emplace_back(a, n);
  }
  for (size_t i = 0; i < got.size(); i++) {
    for (size_t j = i + 1; j < got.size(); j++) {
      bool apart = got[i].first + got[i].second <= got[j].first ||
                   got[j].first + got[j].second <= got[i].first;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  }
  pool_free(p);
}

TEST(Pool, LargeRequestTakesAChunkOfItsOwn) {
  mem_pool* p = pool_new_default();
  ASSERT_NE(pool_alloc_in(600, p), nullptr);
  int head_free = p->head->free_bytes;
  // 500 bytes no longer fit the first chunk: a chunk of exactly 500 bytes
  // and a header is taken, and the first chunk keeps its space.
  void* a = pool_alloc_in(500, p);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(a) - reinterpret_cast<unsigned char*>(p->head->next),
            static_cast<long>(pool_chunk_header_size()));
  auto frees = free_list(p);
  ASSERT_EQ(frees.size(), 2u);
  EXPECT_EQ(frees[0], head_free);
  EXPECT_EQ(frees[1], 0);
  // A smaller request that does not fit takes an ordinary chunk.
  ASSERT_NE(pool_alloc_in(400, p), nullptr);
  frees = free_list(p);
  ASSERT_EQ(frees.size(), 3u);
  EXPECT_EQ(frees[0], 1020 - 400 - static_cast<int>(pool_chunk_header_size()));
  pool_free(p);
}

TEST(Pool, ChunkListStaysInDescendingOrderOfFreeBytes) {
  mem_pool* p = pool_new_default();
  for (int round = 0; round < 200; round++) {
    size_t n = static_cast<size_t>((round * 37) % 450 + 1);
    ASSERT_NE(pool_alloc_in(n, p), nullptr);
    auto frees = free_list(p);
    for (size_t i = 1; i < frees.size(); i++) ASSERT_GE(frees[i - 1], frees[i]) << round;
  }
  pool_free(p);
}

TEST(Pool, TakesTheFullestChunkThatStillFits) {
  mem_pool* p = pool_new_default();
  // Fill the first chunk down to 100 free bytes, then open a second one.
  size_t first = pool_first_chunk_free();
  ASSERT_NE(pool_alloc_in(first - 100, p), nullptr);
  ASSERT_NE(pool_alloc_in(200, p), nullptr);  // does not fit: new chunk
  auto frees = free_list(p);
  ASSERT_EQ(frees.size(), 2u);
  EXPECT_EQ(frees[1], 100);
  // 96 bytes fit both chunks; the one with 100 free bytes is used.
  ASSERT_NE(pool_alloc_in(96, p), nullptr);
  frees = free_list(p);
  EXPECT_EQ(frees[1], 4);
  pool_free(p);
}

TEST(Pool, NullPoolAndCurrentPool) {
  EXPECT_EQ(pool_alloc_in(4, nullptr), nullptr);
  EXPECT_EQ(pool_alloc(4), nullptr);
  mem_pool* p = pool_new_default();
  EXPECT_EQ(pool_set_current(p), nullptr);
  EXPECT_NE(pool_alloc(4), nullptr);
  EXPECT_EQ(pool_current(), p);
  pool_free(p);
  EXPECT_EQ(pool_current(), nullptr);
}

TEST(ThreadStatus, OnePerThreadAndZeroedAtFirstUse) {
  thread_status* mine = thread_status_get();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(thread_status_get(), mine);
  EXPECT_EQ(mine->loc_status, 0);
  EXPECT_EQ(loc_status_set(-23101), -23101);
  conv_status_set(-1213);
  thread_status* other = nullptr;
  int other_loc = 1;
  std::thread t([&] {
    other = thread_status_get();
    other_loc = loc_status_get();
  });
  t.join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(other_loc, 0);
  EXPECT_EQ(loc_status_get(), -23101);
  EXPECT_EQ(conv_status_get(), -1213);
}

TEST(ThreadStatus, WithoutARecordStatusesRead406) {
  // On a thread of its own, which has no record yet (this one may have
  // made its record in an earlier test).
  std::thread t([] {
    thread_status_fail_for_test(1);
    EXPECT_EQ(thread_status_get(), nullptr);
    EXPECT_EQ(loc_status_get(), -406);
    EXPECT_EQ(loc_status_set(5), 5);
    EXPECT_EQ(conv_status_get(), -406);
    thread_status_fail_for_test(0);
  });
  t.join();
}

TEST(ThreadBlock, EveryThreadStartsFromTheTemplate) {
  lib_thread_block* mine = lib_thread_block_get();
  mine->os_errno = 22;
  mine->env_status = 9;
  int other_errno = -1;
  const void* other_known = nullptr;
  std::thread t([&] {
    other_errno = nt_errno_get();
    other_known = lib_thread_block_get()->env_known;
  });
  t.join();
  EXPECT_EQ(other_errno, 0);
  EXPECT_EQ(other_known, mine->env_known);
  EXPECT_NE(other_known, nullptr);
  EXPECT_EQ(nt_errno_get(), 22);
}

TEST(ClientState, CreatedOnceWithItsInitialFields) {
  client_state* cs = client_state_get();
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(client_state_get(), cs);
  EXPECT_EQ(cs->recv_failed, 0);
  EXPECT_EQ(cs->reserved_a, -1);
  EXPECT_EQ(cs->reserved_b, -1);
  EXPECT_EQ(cs->interrupt_flag, 0);
  EXPECT_EQ(cs->side, 0);
  EXPECT_EQ(cs->reserved_d, -1);
  EXPECT_EQ(cs->reserved_e, -1);
  EXPECT_EQ(memcmp(cs->ctype, client_ctype, sizeof cs->ctype), 0);
  EXPECT_EQ(memcmp(cs->lower, client_lower, sizeof cs->lower), 0);
  EXPECT_EQ(memcmp(cs->upper, client_upper, sizeof cs->upper), 0);
}

TEST(CharTables, InitialClasses) {
  cc_reset_tables();
  struct Case {
    int c;
    int bits;
  } cases[] = {{-1, 0},     {0, 0x20},   {9, 0x28},   {13, 0x28},  {31, 0x20},  {' ', 0x88},
               {'0', 4},    {'9', 4},    {'A', 0x41}, {'F', 0x41}, {'G', 1},    {'Z', 1},
               {'a', 0x42}, {'f', 0x42}, {'g', 2},    {'z', 2},    {'!', 0x10}, {'_', 0x10},
               {127, 0x20}, {128, 2},    {173, 2},    {174, 0x10}, {255, 0x10}};
  for (const auto& c : cases) EXPECT_EQ(cc_class(c.c), c.bits) << c.c;
  EXPECT_EQ(client_lower['Q'], 'q');
  EXPECT_EQ(client_upper['q'], 'Q');
  EXPECT_EQ(client_lower[0xC0], 0xC0);
}

// Once a thread's records are released (the thread ends), later calls on
// it allocate nothing again: statuses read -406, settings come from the
// process environment only.
TEST(ThreadBlock, NothingIsAllocatedAfterRelease) {
  ASSERT_NE(thread_status_get(), nullptr);
  thread_block_release(lib_thread_block_get());
  EXPECT_EQ(thread_status_get(), nullptr);
  EXPECT_EQ(loc_status_get(), -406);
  EXPECT_EQ(env_get("DBPATH") == nullptr || getenv("DBPATH") != nullptr, true);
  EXPECT_EQ(lib_thread_block_get()->env_table, nullptr);
}
