// The association's own copy of its chosen candidate: every text duplicated,
// nothing shared with the original, and a copy that runs out of memory
// half-way frees what it had made.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "net/asf_objects.h"
#include "net/asf_os.h"
#include "net/asf_records.h"
#include "tests/support/alloc_failure.h"

namespace {
// Runs asf_candidate_copy on a fully filled candidate, a nearly empty one and a null pointer. The
// originals hold strdup texts and go back through srv_free_candidate, while copies go back through
// asf_candidate_free to the pool they were made in. These hooks replace just the zeroing
// allocator, which lets the last test ration allocations through a budget.
const asf_os_hooks kHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, tqtest::budget_zalloc};

asf_candidate sample() {
  asf_candidate c;
  memset(&c, 0, sizeof c);
  strcpy(c.product, "kb");
  strcpy(c.protocol, "soctcp");
  c.server = strdup("srv1");
  c.database = strdup("stores");
  c.address.kind = 1;
  c.address.text = strdup("db1|1526|soctcp");
  c.auth_kind = 1;
  c.user = strdup("alice");
  c.password = strdup("secret");
  c.options.keepalive = 1;
  c.options.buffer_size = 8192;
  c.options.csm = strdup("(spwd)");
  return c;
}
}  // namespace

TEST(CandidateCopy, DeepAndIndependent) {
  asf_candidate c = sample();
  asf_candidate* copy = asf_candidate_copy(ASF_POOL_ASSOC, &c);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->product, "kb");
  EXPECT_STREQ(copy->server, "srv1");
  // On char pointers EXPECT_NE compares addresses, so together with the EXPECT_STREQ above it
  // proves equal text in separate storage.
  EXPECT_NE(copy->server, c.server);
  EXPECT_STREQ(copy->database, "stores");
  EXPECT_STREQ(copy->address.text, "db1|1526|soctcp");
  EXPECT_NE(copy->address.text, c.address.text);
  EXPECT_STREQ(copy->user, "alice");
  EXPECT_STREQ(copy->password, "secret");
  EXPECT_NE(copy->password, c.password);
  EXPECT_STREQ(copy->options.csm, "(spwd)");
  EXPECT_NE(copy->options.csm, c.options.csm);
  EXPECT_EQ(copy->options.buffer_size, 8192);
  srv_free_candidate(&c);  // the original goes; the copy stays whole
  EXPECT_STREQ(copy->server, "srv1");
  asf_candidate_free(ASF_POOL_ASSOC, copy, 1);
}

TEST(CandidateCopy, MissingTextsStayMissing) {
  asf_candidate c;
  memset(&c, 0, sizeof c);
  c.server = strdup("only");
  asf_candidate* copy = asf_candidate_copy(ASF_POOL_ASSOC, &c);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->password, nullptr);
  EXPECT_EQ(copy->database, nullptr);
  EXPECT_EQ(copy->options.csm, nullptr);
  asf_candidate_free(ASF_POOL_ASSOC, copy, 1);
  srv_free_candidate(&c);
  EXPECT_EQ(asf_candidate_copy(ASF_POOL_ASSOC, nullptr), nullptr);
}

TEST(CandidateCopy, OutOfMemoryAtEachStep) {
  asf_candidate c = sample();
  // A full copy takes seven allocations: the record and its six texts (server, database, address
  // text, user, password, csm). Budgets 0 to 6 therefore each stop at a different one; a new text
  // in the record needs a higher bound here.
  for (int n = 0; n < 7; ++n) {
    tqtest::alloc_budget_set(n);
    asf_set_os_hooks(&kHooks);
    asf_candidate* copy = asf_candidate_copy(ASF_POOL_ASSOC, &c);
    // Plain allocation and an unlimited budget come back before the check, so neither the free
    // below nor a later test runs rationed.
    asf_set_os_hooks(nullptr);
    tqtest::alloc_budget_set(-1);
    EXPECT_EQ(copy, nullptr) << n;  // nothing leaks (the sanitizer checks)
  }
  srv_free_candidate(&c);
}
