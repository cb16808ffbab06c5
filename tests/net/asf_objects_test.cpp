// Association objects: magics checked before use, session records, the
// transport block and its sharing, the four buffer slots and the serial
// buffer of the hand-off.
#include <gtest/gtest.h>
#include <string.h>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "net/sl_session.h"

namespace {
// Builds association objects and drives them through the service block, which carries the
// association in and the status out. block_for() makes such a block, zeroed but for the
// association and a timeout of -1; tests start with a null association and fill it in once
// asf_assoc_new has returned one. Session records, the transport block and the buffer slots then
// hang off that association, and calls on it report failure with -1. Serial buffers work instead
// on plain byte areas owned by the test, and the global record is process-wide state that its test
// both creates and removes.
asf_service_block block_for(asf_assoc* a) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.association = a;
  sb.timeout = -1;
  return sb;
}
}  // namespace

TEST(AssocObject, MagicsAliveUntilDestroyed) {
  asf_service_block sb = block_for(nullptr);
  int owner = 0;
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, &owner);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->magic, ASF_ASSOC_MAGIC);
  EXPECT_EQ(a->magic2, ASF_ASSOC_MAGIC2);
  EXPECT_EQ(a->records_state, ASF_RECORDS_NONE);
  EXPECT_NE(a->body, nullptr);
  // The owner pointer given at creation comes back unchanged through the second argument, while
  // the kind is the return value.
  void* od = nullptr;
  EXPECT_EQ(asf_assoc_info(a, &od), ASF_KIND_CLIENT);
  EXPECT_EQ(od, &owner);
  EXPECT_EQ(asf_assoc_handoff_size(a), 2056);
  EXPECT_EQ(asf_assoc_destroy(a), 0);
}

TEST(AssocObject, StaleOrForeignHandlesFailTheChecks) {
  EXPECT_FALSE(asf_assoc_valid(nullptr));
  // An all-ones pointer is not null, yet it must be refused before anything is read through it.
  EXPECT_FALSE(asf_assoc_valid(reinterpret_cast<asf_assoc*>(-1)));
  asf_assoc fake;
  memset(&fake, 0, sizeof fake);
  EXPECT_FALSE(asf_assoc_valid(&fake));
  // The object lives on the stack, so destroy has to refuse it before it releases anything.
  EXPECT_EQ(asf_assoc_destroy(&fake), -1);
  EXPECT_EQ(asf_assoc_info(&fake, nullptr), -1);
  EXPECT_EQ(asf_assoc_handoff_size(&fake), -1);
  fake.magic = ASF_ASSOC_MAGIC;  // first magic alone is not enough for these
  asf_service_block sb = block_for(&fake);
  EXPECT_EQ(asf_transport_new(&sb), -1);
  // The reason is left in the block's status; the return value says only that the call failed.
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
  EXPECT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
}

TEST(SessionRecords, MadeOnceReusedWhenNamesMatch) {
  asf_service_block sb = block_for(nullptr);
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), 0);
  EXPECT_EQ(a->records_state, ASF_RECORDS_MADE);
  EXPECT_EQ(a->header_room, 6);
  EXPECT_STREQ(a->product_code, "kb");
  EXPECT_STREQ(a->protocol_name, "soctcp");
  // The second record sits directly behind the first, so both stand or fall with one address. Code
  // that changes the size or layout of asf_session moves sl as well.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(a->sl),
            reinterpret_cast<unsigned char*>(a->session) + sizeof(asf_session));
  asf_session* first = a->session;
  // Without the reuse flag a second call fails.
  EXPECT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), -1);
  EXPECT_EQ(sb.status, -1);
  // With it and the same names the records are kept.
  first->state = 20;
  EXPECT_EQ(asf_session_record_new(&sb, 1, "kb", "soctcp"), 0);
  // State 20 serves as a mark: it survives when the records are kept, and it reads 0 below once
  // other names have replaced them.
  EXPECT_EQ(a->session, first);
  EXPECT_EQ(a->session->state, 20);
  // Other names replace them.
  EXPECT_EQ(asf_session_record_new(&sb, 1, "ve", "ipcnmp"), 0);
  EXPECT_STREQ(a->protocol_name, "ipcnmp");
  EXPECT_EQ(a->session->state, 0);
  EXPECT_EQ(asf_session_record_free(a), 0);
  EXPECT_EQ(a->records_state, 0);
  EXPECT_EQ(a->session, nullptr);
  // Freeing also clears the names, so a later call cannot take the old ones for a match.
  EXPECT_EQ(a->protocol_name[0], '\0');
  EXPECT_EQ(asf_assoc_destroy(a), 0);
}

TEST(TransportBlock, NewFreeAndShare) {
  asf_service_block sb = block_for(nullptr);
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  asf_assoc* b = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  // Sharing needs a block to share, so the order matters: the same call succeeds once
  // asf_transport_new has run for a.
  EXPECT_EQ(asf_transport_share(a, b), -1);  // a has none yet
  sb.association = a;
  ASSERT_EQ(asf_transport_new(&sb), 0);
  EXPECT_EQ(a->transport_size, static_cast<int>(sizeof(asf_transport)));
  EXPECT_EQ(asf_transport_share(a, b), 0);
  // Both associations now point at one block; nothing is copied.
  EXPECT_EQ(b->transport, a->transport);
  // b drops its pointer before a frees the block, since it would otherwise be left pointing at
  // released memory.
  b->transport = nullptr;
  EXPECT_EQ(asf_transport_free(a), 0);
  EXPECT_EQ(a->transport, nullptr);
  // The first free set the pointer to null, which is how a second one is recognised and refused.
  EXPECT_EQ(asf_transport_free(a), -1);
  asf_assoc_destroy(a);
  asf_assoc_destroy(b);
}

TEST(BufferSlots, PutTakeAndOccupiedSlots) {
  asf_service_block sb = block_for(nullptr);
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  unsigned char area[32];
  asf_buffer send{}, other{}, recv{};
  send.base = area;
  send.capacity = 32;
  // The data pointer and length are set to other values on purpose, to show that the put
  // recomputes them: data starts after the 6 bytes of room, and 32 - 6 leaves a length of 26.
  send.room = 6;
  send.data = area + 20;
  send.length = 3;
  // A send slot resets the record to empty.
  ASSERT_EQ(asf_buffer_put(a, ASF_BUF_SEND, &send), 0);
  EXPECT_EQ(send.data, area + 6);
  EXPECT_EQ(send.length, 26u);
  // An occupied slot refuses and keeps what it holds.
  other.base = area;
  other.capacity = 32;
  EXPECT_EQ(asf_buffer_put(a, ASF_BUF_SEND, &other), -1);
  // The slot holds the address of the caller's record, so that record must stay alive as long as
  // it is in the slot.
  EXPECT_EQ(a->send_slot, &send);
  // Neither send nor receive: refused.
  EXPECT_EQ(asf_buffer_put(a, ASF_BUF_EXPEDITED, &other), -1);
  // Receive slots keep the record as it is.
  recv.base = area;
  recv.data = area + 3;
  recv.length = 5;
  recv.capacity = 32;
  ASSERT_EQ(asf_buffer_put(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, &recv), 0);
  EXPECT_EQ(a->xrecv_slot, &recv);
  EXPECT_EQ(recv.data, area + 3);
  asf_buffer* out = nullptr;
  // The expedited and normal receive slots are separate: a record in one does not satisfy a
  // request for the other.
  EXPECT_EQ(asf_buffer_take(a, ASF_BUF_RECV, &out), -1);  // normal slot empty
  EXPECT_EQ(asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED | ASF_BUF_PEEK, &out), 0);
  EXPECT_EQ(out, &recv);
  EXPECT_EQ(a->xrecv_slot, &recv);  // peek leaves it
  // Without the peek flag, taking a record empties its slot.
  EXPECT_EQ(asf_buffer_take(a, ASF_BUF_SEND, &out), 0);
  EXPECT_EQ(out, &send);
  EXPECT_EQ(a->send_slot, nullptr);
  asf_assoc_destroy(a);
}

TEST(SerialBuffer, ReservationsAlignAndStopAtTheCapacity) {
  // The fixed alignment makes area + 1 certain to be unaligned, whatever the compiler does with
  // the array.
  alignas(8) unsigned char area[64];
  EXPECT_EQ(asf_serial_new(0, 1, area + 1, 32), nullptr);  // unaligned, not packed
  asf_serial_buffer* packed = asf_serial_new(ASF_SERIAL_PACKED, 1, area + 1, 32);
  ASSERT_NE(packed, nullptr);
  int off = 0;
  EXPECT_NE(asf_serial_reserve(packed, 3, &off), nullptr);
  EXPECT_EQ(off, 0);
  EXPECT_NE(asf_serial_reserve(packed, 3, &off), nullptr);
  EXPECT_EQ(off, 3);  // packed: no rounding
  asf_serial_free(packed);

  asf_serial_buffer* b = asf_serial_new(0, 1, area, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(asf_serial_reserve(b, 3, &off), nullptr);
  EXPECT_EQ(off, 0);
  // The 3 bytes before were rounded up to 4, so this reservation starts at 4; its 5 bytes take 8,
  // and used becomes 12.
  EXPECT_NE(asf_serial_reserve(b, 5, &off), nullptr);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(b->used, 12u);
  EXPECT_EQ(asf_serial_reserve(b, 0, &off), nullptr);
  EXPECT_EQ(off, -1);
  // Clearing the error first proves that the 12 read below was set by this reservation.
  nt_errno_set(0);
  EXPECT_EQ(asf_serial_reserve(b, 5, &off), nullptr);  // 8 bytes needed, 4 left
  EXPECT_EQ(off, -1);
  EXPECT_EQ(nt_errno_get(), 12);
  EXPECT_EQ(b->used, 12u);
  // The refused request changed nothing, so the last 4 bytes can still be used, up to the full
  // capacity of 16.
  EXPECT_NE(asf_serial_reserve(b, 4, &off), nullptr);
  EXPECT_EQ(b->used, 16u);
  asf_serial_free(b);
}

TEST(SerialBuffer, TextsRoundTripWithNullAndEmpty) {
  alignas(8) unsigned char area[128];
  asf_serial_buffer* w = asf_serial_new(0, 1, area, sizeof area);
  int o1, o2, o3;
  ASSERT_NE(asf_serial_put_text(w, "abc", &o1), nullptr);
  ASSERT_NE(asf_serial_put_text(w, nullptr, &o2), nullptr);
  ASSERT_NE(asf_serial_put_text(w, "", &o3), nullptr);
  // Golden bytes: big-endian lengths counting the NUL, -1 for no text.
  const unsigned char expect[] = {0,    0,    0, 4, 'a', 'b', 'c', 0, 0xff, 0xff,
                                  0xff, 0xff, 0, 0, 0,   1,   0,   0, 0,    0};
  EXPECT_EQ(memcmp(area, expect, sizeof expect), 0);
  // Each text is a four-byte length and its bytes, rounded up to four: "abc" takes 4 + 4, the null
  // text has a length word and nothing more, and the empty text has length 1 for its NUL, padded
  // to 8.
  EXPECT_EQ(o1, 0);
  EXPECT_EQ(o2, 8);
  EXPECT_EQ(o3, 12);
  unsigned used = w->used;
  asf_serial_free(w);

  // The reader's capacity is what the writer used, so the space behind the last text is out of
  // bounds.
  asf_serial_buffer* r = asf_serial_new(0, 1, area, used);
  int len = 0;
  char* t = asf_serial_get_text(r, 0, &len, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(r->used, 8u);
  asf_free(1, t);
  // A null result is also the right answer for a stored null text. What sets it apart is the
  // length of -1 and used moving on past the length word.
  EXPECT_EQ(asf_serial_get_text(r, 8, &len, 1), nullptr);
  EXPECT_EQ(len, -1);
  EXPECT_EQ(r->used, 12u);
  t = asf_serial_get_text(r, 12, &len, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "");
  EXPECT_EQ(len, 1);
  asf_free(1, t);
  // A negative offset is refused.
  EXPECT_EQ(asf_serial_get_text(r, -1, &len, 0), nullptr);
  asf_serial_free(r);
}

TEST(SerialBuffer, LengthsFromOutsideAreChecked) {
  // The first four bytes read as 0x1000, far more than the 8 bytes of capacity given below.
  alignas(8) unsigned char area[16] = {0, 0, 0x10, 0, 'x', 0};
  asf_serial_buffer* r = asf_serial_new(0, 1, area, 8);
  int len;
  EXPECT_EQ(asf_serial_get_text(r, 0, &len, 1), nullptr);  // claims 4096 bytes
  // A refused read does not move used, so the buffer stays where it was.
  EXPECT_EQ(r->used, 0u);
  area[2] = 0;
  area[3] = 2;
  area[5] = 'y';  // no NUL where the length says
  EXPECT_EQ(asf_serial_get_text(r, 0, &len, 1), nullptr);
  area[3] = 0;  // length 0 is not a text
  EXPECT_EQ(asf_serial_get_text(r, 0, &len, 1), nullptr);
  // From offset 6 only two of the eight bytes remain, and the length word needs four.
  EXPECT_EQ(asf_serial_get_text(r, 6, &len, 1), nullptr);  // length word cut off
  asf_serial_free(r);
}

TEST(GlobalRecord, CreatedOnceAndDestroyed) {
  // The record is shared by the whole process, so this test needs a start where nobody has created
  // it or where it was destroyed again.
  ASSERT_EQ(asf_global_get(), nullptr);
  ASSERT_EQ(asf_global_create(), 0);
  asf_global* g = asf_global_get();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->dump.stream, stderr);
  // A second create succeeds and keeps the same record. Creates are not counted: one destroy
  // removes it, and the next finds nothing and fails.
  EXPECT_EQ(asf_global_create(), 0);
  EXPECT_EQ(asf_global_get(), g);
  g->local.host_name = asf_strdup(0, "h");
  EXPECT_EQ(asf_global_destroy(), 0);
  EXPECT_EQ(asf_global_get(), nullptr);
  EXPECT_EQ(asf_global_destroy(), -1);
}
