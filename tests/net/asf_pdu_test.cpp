// The connect-request records: byte-exact golden vectors of the association
// record, its items and the message-form reply, written by hand from the
// formats; reads of short, malformed and unusual input; the identity record
// through its 6-bit text.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/text6.h"
#include "net/asf_pdu.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes ints so that byte lists can mix hex, decimal and character values without casts; each one
// is cut to its low 8 bits, so values should stay within 0 to 255.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<unsigned char>(x));
  return b;
}
// The length is explicit because many texts carry NULs. S("IEEEI", 6) takes the literal's own
// terminator, S("abc", 3) leaves it out. n may exceed the visible characters by the terminator
// only, or the copy runs past the literal.
Bytes S(const char* s, size_t n) { return Bytes(s, s + n); }
// The left side is taken by value, so joining the shared constants below never changes them.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The record fields are plain char*, so literals need the cast. The result must never be written
// to; a test that has to modify a text uses a real array instead.
char* T(const char* s) { return const_cast<char*>(s); }

// A connection-parameter record as the runtime fills it.
struct Request {
  asf_conn_params params{};
  asf_open_request open{};
  asf_db_item item{};
  Request() {
    memcpy(params.service_name, "dbhostd", 8);
    params.client_version = T("7.30");
    params.client_text = T("c");
    params.protocol_text = T("sqli");
    params.auth_kind = ASF_AUTH_USER;
    params.user = T("u");
    params.password = T("pw");
    // The -1 here and in final_word goes out as FF FF FF FF, which shows that both words are sent
    // as full 32-bit values.
    params.tail.version = -1;
    memcpy(params.tail.protocol_name, "soctcp", 7);
    params.tail.final_word = -1;
    open.open_type = 2;
    open.open_flags = 3;
    open.server_name = T("srv");
    open.database_name = T("db");
    item.kind = ASF_ITEM_OPEN;
    item.detail = &open;
  }
};

// Numbers go out high byte first: tag 0x0065, then version 61 as 00 00 00 3D. A text is a 16-bit
// length and its bytes, and the length counts the NUL, so "IEEEI" is sent with length 6. This head
// is 14 bytes long.
const Bytes kHead = B({0x00, 0x65, 0x00, 0x00, 0x00, 0x3D, 0x00, 0x06}) + S("IEEEI", 6);
// The service name is a fixed 12-byte field without a length, padded with NULs, while the three
// texts after it have length words. With the tag, 2 + 12 + 7 + 4 + 7 + 12 gives 44 bytes; tests
// below compute offsets from this layout.
const Bytes kParamsHead = B({0x00, 0x6C}) + S("dbhostd\0\0\0\0\0", 12) + B({0x00, 0x05}) +
                          S("7.30", 5) + B({0x00, 0x02}) + S("c", 2) + B({0x00, 0x05}) +
                          S("sqli", 5) + B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
// The auth kind comes first as a 16-bit word, then user and password as counted texts. It is kept
// apart from the parameter head so that the kind 0 test can replace just this part.
const Bytes kUserKind1 = B({0x00, 0x01, 0x00, 0x02}) + S("u", 2) + B({0x00, 0x03}) + S("pw", 3);
const Bytes kTail = B({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) + S("soctcp\0", 8) +
                    B({0xFF, 0xFF, 0xFF, 0xFF});
// Open type is a 16-bit word but the flags take 32 bits. After the server and database names come
// eight zero bytes; a request read from this has a null option_text[0].
const Bytes kOpenItem = B({0x00, 0x68, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04}) +
                        S("srv", 4) + B({0x00, 0x03}) + S("db", 3) + B({0, 0, 0, 0, 0, 0, 0, 0});
// The end marker. asf_pdu_binary does not write it, so tests append it before reading back;
// asf_pdu_identity does write it.
const Bytes kEnd = B({0x00, 0x7F});

// Collects everything a read can produce and releases it at the end of the scope, also when an
// ASSERT leaves the test early. Use a new Out for each read: a second read would overwrite
// pointers that nobody frees any more.
struct Out {
  asf_service_block sb{};
  int version = 0;
  asf_conn_params* params = nullptr;
  asf_db_item* item = nullptr;
  asf_env_list* env = nullptr;
  asf_local_record local{};
  asf_data_rep rep{};
  asf_identity id{};
  // Runs after failed reads and after reads that filled only some outputs, so the free functions
  // are also called with null pointers and empty records. The pool has to be the one the reader
  // allocates from.
  ~Out() {
    asf_conn_params_free(ASF_POOL_ASSOC, params);
    asf_db_item_free(ASF_POOL_ASSOC, item);
    asf_env_list_free(ASF_POOL_ASSOC, env);
    asf_local_record_free_texts(ASF_POOL_ASSOC, &local);
    asf_identity_free_texts(ASF_POOL_ASSOC, &id);
  }
  // Pass b to see where the reader stopped: on success its data has moved past the record and its
  // length is the number of bytes left. Without b that position is lost with the local buffer.
  int read(Bytes& bytes, asf_buffer* b = nullptr) {
    asf_buffer own{};
    if (!b) b = &own;
    b->base = b->data = bytes.data();
    b->length = b->capacity = static_cast<unsigned>(bytes.size());
    return asf_pdu_binary(&sb, ASF_PDU_READ, b, &version, &params, &item, &env, &local, &rep);
  }
  // The message form does not say which request it answers, so the caller has to give the open
  // type. The same bytes can be valid for one type and malformed for another, as an empty reply
  // is.
  int message(Bytes& bytes, int open_type) {
    asf_buffer b{};
    b.base = b.data = bytes.data();
    b.length = b.capacity = static_cast<unsigned>(bytes.size());
    return asf_pdu_message(&sb, ASF_PDU_READ, open_type, &b, &version, &params, &item, &env, &local,
                           &rep);
  }
};

// Writes into a buffer of the given room: the bytes, or an empty vector
// with *status set on failure.
Bytes write(int version, asf_conn_params* p, asf_db_item* item, asf_env_list* env,
            asf_local_record* local, size_t room = 4096, int* status = nullptr) {
  // One byte more than the writer is told about, so that data() points at real storage even when
  // room is 0.
  Bytes out(room + 1);
  asf_buffer b{};
  b.base = b.data = out.data();
  // On a write, length goes in as the room available and comes out as the number of bytes written,
  // which is why the vector is cut to it afterwards.
  b.length = b.capacity = static_cast<unsigned>(room);
  asf_service_block sb{};
  int rc = asf_pdu_binary(&sb, ASF_PDU_WRITE, &b, &version, &p, &item, &env, local, nullptr);
  if (status) *status = sb.status;
  if (rc != 0) return {};
  out.resize(b.length);
  return out;
}

TEST(AssocRecordWrite, RequestMatchesGoldenBytes) {
  Request r;
  // Proof that the field is not copied blindly: the golden bytes still have zero in that place
  // although the record holds 'X'.
  r.params.service_name[11] = 'X';  // the 12th byte always goes out as NUL
  Bytes got = write(61, &r.params, &r.item, nullptr, nullptr);
  EXPECT_EQ(got, kHead + kParamsHead + kUserKind1 + kTail + kOpenItem);
}

TEST(AssocRecordWrite, WithoutParametersEndsAfterSignature) {
  Bytes got = write(61, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(got, kHead);
}

TEST(AssocRecordWrite, KindZeroSendsNoUserOrPasswordButReadsTwoEmptyTexts) {
  Request r;
  r.params.auth_kind = ASF_AUTH_NONE;
  Bytes got = write(61, &r.params, &r.item, nullptr, nullptr);
  // Request still has user "u" and password "pw" set, yet six zero bytes go out: kind 0 and two
  // lengths of 0. The reader still expects both length words whatever the kind, so they cannot be
  // dropped.
  Bytes want = kHead + kParamsHead + B({0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) + kTail + kOpenItem;
  ASSERT_EQ(got, want);
  got = got + kEnd;
  Out o;
  ASSERT_EQ(o.read(got), 0);
  EXPECT_EQ(o.params->auth_kind, 0);
  EXPECT_EQ(o.params->user, nullptr);
  EXPECT_EQ(o.params->password, nullptr);
}

TEST(AssocRecordWrite, EnvironmentAndLocalRecordGoInOrder) {
  Request r;
  // The empty value is a text that is present, so it goes out as length 1 and a lone NUL. A null
  // value is a different case, which the round trip test below covers.
  asf_env_pair pairs[] = {{T("A"), T("1")}, {T("DBPATH"), T("")}};
  asf_env_list env{2, pairs};
  asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
  Bytes got = write(61, &r.params, &r.item, &env, &local);
  // The user and group ids do not travel inside the 0x006B item with the rest of the local record.
  // They follow in an item of their own, tag 0x0074 with byte length 8.
  Bytes items = B({0x00, 0x6A, 0x00, 0x02, 0x00, 0x02}) + S("A", 2) + B({0x00, 0x02}) + S("1", 2) +
                B({0x00, 0x07}) + S("DBPATH", 7) + B({0x00, 0x01, 0x00}) +
                B({0x00, 0x6B, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 9, 0x00, 0x02}) + S("h", 2) +
                B({0x00, 0x03}) + S("PC", 3) + B({0x00, 0x03}) + S("me", 3) +
                B({0x00, 0x74, 0x00, 0x08, 0, 0, 0, 100, 0, 0, 0, 200});
  EXPECT_EQ(got, kHead + kParamsHead + kUserKind1 + kTail + kOpenItem + items);
}

TEST(AssocRecordWrite, EmptyEnvironmentListIsNotSent) {
  Request r;
  asf_env_list env{0, nullptr};
  EXPECT_EQ(write(61, &r.params, &r.item, &env, nullptr),
            kHead + kParamsHead + kUserKind1 + kTail + kOpenItem);
}

TEST(AssocRecordWrite, StatusAndOpaqueItems) {
  Request r;
  // Status entries are counted bytes, not texts: "abc" goes out with length 3 and no NUL, and an
  // entry without bytes has length 0.
  asf_status_entry entries[] = {{5, 3, (unsigned char*)"abc"}, {6, 0, nullptr}};
  asf_reply_detail st{};
  st.kind = ASF_REPLY_STATUS;
  memcpy(st.lead, "ABCDEF", 6);
  st.error = -329;
  st.error2 = -111;
  st.warning = 0x20;
  st.entry_count = 2;
  st.entries = entries;
  asf_db_item item{ASF_ITEM_REPLY, &st};
  Bytes got = write(61, &r.params, &item, nullptr, nullptr);
  Bytes want = kHead + kParamsHead + kUserKind1 + kTail + B({0x00, 0x66}) + S("ABCDEF", 6) +
               B({0xFE, 0xB7, 0xFF, 0x91, 0x00, 0x20, 0x00, 0x02, 0x00, 0x05, 0x00, 0x03}) +
               S("abc", 3) + B({0x00, 0x06, 0x00, 0x00});
  EXPECT_EQ(got, want);

  unsigned char raw[] = {1, 2, 3};
  asf_opaque_detail op{raw, 3};
  asf_db_item opaque{ASF_ITEM_OPAQUE, &op};
  got = write(61, &r.params, &opaque, nullptr, nullptr);
  EXPECT_EQ(got, kHead + kParamsHead + kUserKind1 + kTail + B({0x00, 0x69, 0x00, 0x03, 1, 2, 3}));
}

TEST(AssocRecordWrite, NameListIsCutTo120) {
  Request r;
  std::vector<std::string> names;
  std::vector<char*> ptrs;
  for (int i = 0; i < 130; ++i) names.push_back("n" + std::to_string(i));
  // The pointers are taken only once names is complete. Adding another string could move the
  // earlier ones and leave the pointers dangling.
  for (auto& n : names) ptrs.push_back(n.data());
  asf_reply_detail nl{};
  nl.kind = ASF_REPLY_NAMES;
  nl.name_count = 130;
  nl.names = ptrs.data();
  asf_db_item item{ASF_ITEM_REPLY, &nl};
  Bytes got = write(61, &r.params, &item, nullptr, nullptr);
  // The item starts at 14 + 44 + 11 + 24 = 93. The count behind its tag has to be the cut value
  // 120; if 130 were sent with 120 names, the reader would take the end marker for a name.
  size_t at = (kHead + kParamsHead + kUserKind1 + kTail).size();
  ASSERT_GT(got.size(), at + 4);
  EXPECT_EQ(got[at], 0x00);
  EXPECT_EQ(got[at + 1], 0x67);
  EXPECT_EQ(got[at + 2], 0x00);
  EXPECT_EQ(got[at + 3], 120);
  got = got + kEnd;
  Out o;
  ASSERT_EQ(o.read(got), 0);
  auto* d = static_cast<asf_reply_detail*>(o.item->detail);
  ASSERT_EQ(d->name_count, 120);
  // The first 120 names are the ones kept, so the last is n119 and n120 to n129 are dropped
  // without an error.
  EXPECT_STREQ(d->names[119], "n119");
}

TEST(AssocRecordWrite, UnknownItemKindFails) {
  Request r;
  r.item.kind = 3;
  int status = 0;
  EXPECT_TRUE(write(61, &r.params, &r.item, nullptr, nullptr, 4096, &status).empty());
  // A wrong record from the caller is told apart from lack of room, which gives ASF_E_BAD_MESSAGE
  // in the next test.
  EXPECT_EQ(status, ASF_E_BAD_ARGUMENT);
}

TEST(AssocRecordWrite, EveryTooSmallRoomFails) {
  Request r;
  // The record is 14 + 44 + 11 + 24 + 27 = 120 bytes, so rooms 0 to 119 each cut it at another
  // place and have to fail. A room of exactly 120 must do, with nothing to spare.
  size_t need = (kHead + kParamsHead + kUserKind1 + kTail + kOpenItem).size();
  for (size_t room = 0; room < need; ++room) {
    int status = 0;
    EXPECT_TRUE(write(61, &r.params, &r.item, nullptr, nullptr, room, &status).empty()) << room;
    EXPECT_EQ(status, ASF_E_BAD_MESSAGE) << room;
  }
  EXPECT_EQ(write(61, &r.params, &r.item, nullptr, nullptr, need).size(), need);
}

TEST(AssocRecordRead, GoldenRequestReadsBack) {
  // The two bytes behind the end marker belong to whatever follows; the reader must leave them in
  // the buffer.
  Bytes bytes = kHead + kParamsHead + kUserKind1 + kTail + kOpenItem + kEnd + B({0xAA, 0xBB});
  Out o;
  asf_buffer b{};
  ASSERT_EQ(o.read(bytes, &b), 0);
  EXPECT_EQ(b.length, 2u);  // behind the end marker
  EXPECT_EQ(b.data[0], 0xAA);
  EXPECT_EQ(o.version, 61);
  EXPECT_EQ(o.rep.words[0], 16);
  EXPECT_EQ(o.rep.words[2], 16);
  EXPECT_EQ(o.rep.float_format, 0);
  EXPECT_STREQ(o.params->service_name, "dbhostd");
  EXPECT_STREQ(o.params->client_version, "7.30");
  EXPECT_STREQ(o.params->protocol_text, "sqli");
  EXPECT_EQ(o.params->auth_kind, 1);
  EXPECT_STREQ(o.params->user, "u");
  EXPECT_STREQ(o.params->password, "pw");
  EXPECT_EQ(o.params->tail.version, -1);
  EXPECT_STREQ(o.params->tail.protocol_name, "soctcp");
  EXPECT_EQ(o.params->tail.final_word, -1);
  ASSERT_NE(o.item, nullptr);
  ASSERT_EQ(o.item->kind, ASF_ITEM_OPEN);
  auto* open = static_cast<asf_open_request*>(o.item->detail);
  EXPECT_EQ(open->open_type, 2);
  EXPECT_EQ(open->open_flags, 3);
  EXPECT_STREQ(open->server_name, "srv");
  EXPECT_STREQ(open->database_name, "db");
  EXPECT_EQ(open->option_text[0], nullptr);
  EXPECT_EQ(o.env, nullptr);
  // No local record sent: cleared, with -1 in the id words.
  EXPECT_EQ(o.local.thread_id, -1);
  EXPECT_EQ(o.local.word2, -1);
  EXPECT_EQ(o.local.user_id, -1);
  EXPECT_EQ(o.local.group_id, -1);
  EXPECT_EQ(o.local.host_name, nullptr);
}

TEST(AssocRecordRead, RoundTripOfEverything) {
  Request r;
  // The null value has to come back as null and not as an empty text.
  asf_env_pair pairs[] = {{T("A"), T("1")}, {T("B"), nullptr}};
  asf_env_list env{2, pairs};
  asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
  Bytes bytes = write(61, &r.params, &r.item, &env, &local) + kEnd;
  Out o;
  ASSERT_EQ(o.read(bytes), 0);
  ASSERT_NE(o.env, nullptr);
  ASSERT_EQ(o.env->count, 2);
  EXPECT_STREQ(o.env->pairs[0].name, "A");
  EXPECT_STREQ(o.env->pairs[0].value, "1");
  EXPECT_EQ(o.env->pairs[1].value, nullptr);
  EXPECT_EQ(o.local.thread_id, 7);
  EXPECT_EQ(o.local.word2, 9);
  EXPECT_STREQ(o.local.computer_name, "PC");
  EXPECT_STREQ(o.local.user_name, "me");
  EXPECT_EQ(o.local.user_id, 100);
  EXPECT_EQ(o.local.group_id, 200);
}

TEST(AssocRecordRead, StatusItemReadsBack) {
  Bytes bytes = kHead + kParamsHead + kUserKind1 + kTail + B({0x00, 0x66}) + S("ABCDEF", 6) +
                B({0xFE, 0xB7, 0xFF, 0x91, 0x00, 0x20, 0x00, 0x02, 0x00, 0x05, 0x00, 0x03}) +
                S("abc", 3) + B({0x00, 0x06, 0x00, 0x00}) + kEnd;
  Out o;
  ASSERT_EQ(o.read(bytes), 0);
  ASSERT_EQ(o.item->kind, ASF_ITEM_REPLY);
  auto* d = static_cast<asf_reply_detail*>(o.item->detail);
  EXPECT_EQ(d->kind, ASF_REPLY_STATUS);
  EXPECT_EQ(memcmp(d->lead, "ABCDEF", 6), 0);
  EXPECT_EQ(d->error, -329);
  EXPECT_EQ(d->error2, -111);
  EXPECT_EQ(d->warning, 0x20);
  ASSERT_EQ(d->entry_count, 2);
  EXPECT_EQ(d->entries[0].value, 5);
  EXPECT_EQ(memcmp(d->entries[0].bytes, "abc", 3), 0);
  // Length 0 gives a null pointer, so code that uses an entry must look at its length before its
  // bytes.
  EXPECT_EQ(d->entries[1].bytes, nullptr);
}

TEST(AssocRecordRead, SignatureGivesDataRepresentation) {
  struct Case {
    Bytes signature;
    int float_format;
  } cases[] = {
      {B({0x00, 0x06}) + S("IEEEI", 6), 0},
      {B({0x00, 0x06}) + S("IEEEM", 6), 16},
      {B({0x00, 0x00}), 1},
  };
  for (const Case& c : cases) {
    Bytes bytes =
        B({0x00, 0x65, 0, 0, 0, 61}) + c.signature + kParamsHead + kUserKind1 + kTail + kEnd;
    Out o;
    ASSERT_EQ(o.read(bytes), 0);
    EXPECT_EQ(o.rep.float_format, c.float_format);
    EXPECT_EQ(o.rep.words[1], 16);
    EXPECT_EQ(o.rep.last, 0);
  }
}

TEST(AssocRecordRead, TextOfLengthZeroReadsAsNoText) {
  Bytes params = kParamsHead;
  Bytes bytes = kHead + params + kUserKind1 + kTail + kEnd;
  // Client text "c" -> length 0.
  size_t at = kHead.size() + 2 + 12 + 7;
  bytes[at] = 0;
  bytes[at + 1] = 0;
  // The two bytes of "c" and its NUL have to go too. Otherwise the reader would take them for the
  // length of the protocol text.
  bytes.erase(bytes.begin() + at + 2, bytes.begin() + at + 4);
  Out o;
  ASSERT_EQ(o.read(bytes), 0);
  EXPECT_EQ(o.params->client_text, nullptr);
  EXPECT_STREQ(o.params->protocol_text, "sqli");
}

TEST(AssocRecordRead, TextWithoutItsNulIsTerminated) {
  Bytes bytes = kHead + kParamsHead + kUserKind1 + kTail + kEnd;
  size_t at = kHead.size() + 2 + 12 + 2;  // "7.30\0"
  // Byte 34 is the counted place of the NUL. The reader gives up the last counted byte for the
  // terminator, so the result is "7.30" and not "7.30X".
  bytes[at + 4] = 'X';
  Out o;
  ASSERT_EQ(o.read(bytes), 0);
  EXPECT_STREQ(o.params->client_version, "7.30");
}

TEST(AssocRecordRead, UnknownTagIsSkipped) {
  Bytes bytes =
      kHead + kParamsHead + kUserKind1 + kTail + B({0x00, 0x70, 0x00, 0x04, 1, 2, 3, 4}) + kEnd;
  Out o;
  EXPECT_EQ(o.read(bytes), 0);
  EXPECT_EQ(o.item, nullptr);
}

TEST(AssocRecordRead, IdsItemIsSkippedToItsLength) {
  Bytes bytes = kHead + kParamsHead + kUserKind1 + kTail +
                B({0x00, 0x74, 0x00, 0x0C, 0, 0, 0, 5, 0, 0, 0, 6, 9, 9, 9, 9}) + kEnd;
  Out o;
  ASSERT_EQ(o.read(bytes), 0);
  EXPECT_EQ(o.local.user_id, 5);
  EXPECT_EQ(o.local.group_id, 6);
}

// Each case breaks one rule of the record. A database item and an environment list may each appear
// once at most, the end marker is required, and lengths and counts are signed 16-bit values:
// 0xFFFF is -1 and is refused, and 0x7FFF is 32767, far more than the bytes that follow.
TEST(AssocRecordRead, MalformedInputFails) {
  Bytes good = kHead + kParamsHead + kUserKind1 + kTail;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no 'e' tag (a 0x0064 reply then 0x0066)", B({0x00, 0x66}) + good},
      {"no 'l' section", kHead + kEnd},
      {"second database item", good + kOpenItem + kOpenItem + kEnd},
      {"second environment list", good + B({0x00, 0x6A, 0x00, 0x01, 0, 2, 'A', 0, 0, 0,
                                            0x00, 0x6A, 0x00, 0x01, 0, 2, 'B', 0, 0, 0}) +
                                      kEnd},
      {"no end marker", good + kOpenItem},
      {"negative skip length", good + B({0x00, 0x70, 0xFF, 0xFF}) + kEnd},
      {"negative status count",
       good + B({0x00, 0x66}) + S("ABCDEF", 6) + B({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + kEnd},
      {"name count beyond the data", good + B({0x00, 0x67, 0x7F, 0xFF}) + kEnd},
      {"text longer than the data", good + B({0x00, 0x67, 0x00, 0x01, 0x7F, 0xFF}) + kEnd},
  };
  for (Case& c : cases) {
    // A new Out for each case, so that a status or record left by one failure cannot make the next
    // one pass.
    Out o;
    EXPECT_EQ(o.read(c.bytes), -1) << c.what;
    EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE) << c.what;
  }
}

TEST(AssocRecordRead, EveryTruncationFails) {
  asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
  Request r;
  // The end marker is the last thing in the record, so no shorter prefix can be complete. The
  // longest one, a single byte short, cuts the marker itself in half.
  Bytes whole = write(61, &r.params, &r.item, nullptr, &local) + kEnd;
  for (size_t n = 0; n < whole.size(); ++n) {
    Bytes part(whole.begin(), whole.begin() + static_cast<long>(n));
    Out o;
    EXPECT_EQ(o.read(part), -1) << n;
    EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE) << n;
  }
}

// A read needs somewhere to put the version, the local record and the data representation; the
// calls leave out one of them in turn. The item and environment outputs are null in all three
// calls. The bytes themselves are well formed, so ASF_E_NO_RECORD can only come from the missing
// output.
TEST(AssocRecordRead, MissingOutputsFail) {
  Bytes bytes = kHead + kParamsHead + kUserKind1 + kTail + kEnd;
  asf_buffer b{};
  b.base = b.data = bytes.data();
  b.length = static_cast<unsigned>(bytes.size());
  asf_service_block sb{};
  int version;
  asf_data_rep rep;
  asf_local_record local{};
  asf_conn_params* p = nullptr;
  EXPECT_EQ(asf_pdu_binary(&sb, ASF_PDU_READ, &b, &version, &p, nullptr, nullptr, nullptr, &rep),
            -1);
  EXPECT_EQ(sb.status, ASF_E_NO_RECORD);
  EXPECT_EQ(asf_pdu_binary(&sb, ASF_PDU_READ, &b, nullptr, &p, nullptr, nullptr, &local, &rep), -1);
  EXPECT_EQ(sb.status, ASF_E_NO_RECORD);
  EXPECT_EQ(asf_pdu_binary(&sb, ASF_PDU_READ, &b, &version, &p, nullptr, nullptr, &local, nullptr),
            -1);
  EXPECT_EQ(sb.status, ASF_E_NO_RECORD);
}

// The item functions work on a moving cursor and a byte count instead of an asf_buffer. The call
// advances cur, so it has to be set back to buf before the read.
TEST(PduItems, WriteAndReadAlone) {
  Request r;
  unsigned char buf[64];
  unsigned char* cur = buf;
  unsigned used = 0;
  asf_service_block sb{};
  asf_db_item* item = &r.item;
  ASSERT_EQ(asf_pdu_items(&sb, ASF_PDU_WRITE, &cur, &used, sizeof buf, &item, nullptr, nullptr), 0);
  ASSERT_EQ(Bytes(buf, buf + used), kOpenItem);
  // The writer leaves out the end marker, but the item reader runs until it finds one and counts
  // it: 27 bytes of item and 2 of marker make 29 consumed.
  buf[used] = 0x00;
  buf[used + 1] = 0x7F;
  cur = buf;
  unsigned consumed = 0;
  asf_db_item* got = nullptr;
  ASSERT_EQ(asf_pdu_items(&sb, ASF_PDU_READ, &cur, &consumed, used + 2, &got, nullptr, nullptr), 0);
  EXPECT_EQ(consumed, used + 2);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->kind, ASF_ITEM_OPEN);
  asf_db_item_free(ASF_POOL_ASSOC, got);
}

// ---- message-form reply ------------------------------------------------------

Bytes write_message(int open_type, asf_db_item* item, int* status = nullptr) {
  Bytes out(1024);
  asf_buffer b{};
  b.base = b.data = out.data();
  b.length = b.capacity = static_cast<unsigned>(out.size());
  asf_service_block sb{};
  int rc = asf_pdu_message(&sb, ASF_PDU_WRITE, open_type, &b, nullptr, nullptr, &item, nullptr,
                           nullptr, nullptr);
  if (status) *status = sb.status;
  if (rc != 0) return {};
  out.resize(b.length);
  return out;
}

TEST(MessageReplyWrite, GoldenBytes) {
  asf_reply_detail ok{};
  ok.kind = ASF_REPLY_STATUS;
  ok.warning = 0x41;
  asf_db_item okitem{ASF_ITEM_REPLY, &ok};
  EXPECT_EQ(write_message(2, &okitem),
            B({0, 15, 0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}));
  EXPECT_EQ(write_message(6, &okitem), Bytes{});

  asf_reply_detail no{};
  no.kind = ASF_REPLY_STATUS;
  no.error = -329;
  no.error2 = -111;
  asf_db_item noitem{ASF_ITEM_REPLY, &no};
  EXPECT_EQ(write_message(2, &noitem), B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 0, 0, 0, 0, 12}));
  asf_status_entry e{1, 3, (unsigned char*)"abc"};
  no.entry_count = 1;
  no.entries = &e;
  // Here the message is sent as a text: its length 4 counts the added NUL, unlike the entry in the
  // association record, which goes out as bare counted bytes.
  EXPECT_EQ(write_message(2, &noitem),
            B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 1, 0, 4, 'a', 'b', 'c', 0, 0, 12}));
  asf_status_entry e2{1, 2, (unsigned char*)"ab"};
  no.entries = &e2;
  EXPECT_EQ(write_message(2, &noitem),
            B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 1, 0, 3, 'a', 'b', 0, 0, 0, 12}));

  char* names[] = {T("ab"), T(""), T("xyz")};
  asf_reply_detail nl{};
  nl.kind = ASF_REPLY_NAMES;
  nl.name_count = 3;
  nl.names = names;
  asf_db_item nlitem{ASF_ITEM_REPLY, &nl};
  // Names are counted without a NUL, and odd lengths are padded: "xyz" is length 3 and a zero
  // byte. An empty name is sent as 0xFFFF, since a length of 0 would look like the end of the list
  // to the reader.
  EXPECT_EQ(write_message(7, &nlitem), B({0, 2, 'a', 'b', 0xFF, 0xFF, 0, 3, 'x', 'y', 'z', 0}));
}

TEST(MessageReplyWrite, NonReplyItemFails) {
  Request r;
  int status = 0;
  EXPECT_TRUE(write_message(2, &r.item, &status).empty());
  EXPECT_EQ(status, ASF_E_BAD_REPLY_ITEM);
}

TEST(MessageReplyRead, SuccessMakesUpPeerRecords) {
  Bytes bytes = B({0, 15, 0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12});
  Out o;
  // A value the reply cannot produce, so the 0 expected below proves that the reader set it.
  o.version = 99;
  ASSERT_EQ(o.message(bytes, 2), 0);
  EXPECT_EQ(o.sb.status, 0);
  EXPECT_EQ(o.version, 0);
  // The message form carries no connection parameters, so the reader fills in fixed ones and
  // callers can handle both forms alike. Texts such as the client version come back as empty
  // strings here, not null.
  EXPECT_STREQ(o.params->service_name, "razuvir");
  EXPECT_STREQ(o.params->client_version, "");
  EXPECT_EQ(o.params->auth_kind, 0);
  EXPECT_EQ(o.params->tail.final_word, 1);
  EXPECT_EQ(o.params->tail.version, 0);
  EXPECT_EQ(o.rep.words[0], 16);
  EXPECT_EQ(o.rep.float_format, 1);
  EXPECT_EQ(o.rep.last, 0);
  auto* d = static_cast<asf_reply_detail*>(o.item->detail);
  EXPECT_EQ(o.item->kind, ASF_ITEM_REPLY);
  EXPECT_EQ(d->kind, ASF_REPLY_STATUS);
  EXPECT_EQ(d->warning, 0x41);
}

TEST(MessageReplyRead, CostAndExitCodes) {
  Bytes cost =
      B({0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 55, 0, 0, 0, 1, 0, 0, 0, 2, 0, 12});
  Out a;
  EXPECT_EQ(a.message(cost, 2), 0);
  EXPECT_EQ(a.sb.status, 0);
  Bytes exit = B({0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 56});
  Out b;
  EXPECT_EQ(b.message(exit, 2), 0);
  // The return value only says that the bytes could be parsed. Whether the request was accepted is
  // in the status, so callers have to check both.
  EXPECT_EQ(b.sb.status, ASF_ST_REFUSED);
}

// No bytes at all count as success for these two types and still produce a status item. For type 2
// the same input is malformed.
TEST(MessageReplyRead, EmptyReplyForTypes6And11) {
  for (int type : {6, 11}) {
    Bytes none;
    Out o;
    ASSERT_EQ(o.message(none, type), 0) << type;
    EXPECT_EQ(o.sb.status, 0);
    EXPECT_EQ(static_cast<asf_reply_detail*>(o.item->detail)->kind, ASF_REPLY_STATUS);
  }
}

TEST(MessageReplyRead, RefusalKeepsErrorAndMessage) {
  Bytes bytes = B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 1, 0, 4, 'a', 'b', 'c', 0, 0, 12});
  Out o;
  ASSERT_EQ(o.message(bytes, 2), 0);
  EXPECT_EQ(o.sb.status, ASF_ST_REFUSED);
  // The first error is also copied to the service block, so a caller can report it without looking
  // into the item.
  EXPECT_EQ(o.sb.secondary, -329);
  auto* d = static_cast<asf_reply_detail*>(o.item->detail);
  EXPECT_EQ(d->error, -329);
  EXPECT_EQ(d->error2, -111);
  ASSERT_EQ(d->entry_count, 1);
  EXPECT_EQ(d->entries[0].value, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(d->entries[0].bytes), "abc");
}

// Accepting an empty reply must not turn into accepting any reply for this type: when bytes are
// present, the leading word 13 still makes it a refusal.
TEST(MessageReplyRead, RefusalOfTypeSixIsNotTakenForSuccess) {
  Bytes bytes = B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 0, 0, 0, 0, 12});
  Out o;
  ASSERT_EQ(o.message(bytes, 6), 0);
  EXPECT_EQ(o.sb.status, ASF_ST_REFUSED);
}

TEST(MessageReplyRead, NameListForTypeSeven) {
  // The zero word at the end closes the list and adds no fourth name; 0xFFFF stands for the empty
  // name in the middle.
  Bytes bytes = B({0, 2, 'a', 'b', 0xFF, 0xFF, 0, 3, 'x', 'y', 'z', 0, 0, 0});
  Out o;
  ASSERT_EQ(o.message(bytes, 7), 0);
  // A name list is reported with the refused status too, so the item's kind has to be checked to
  // tell it from an error reply.
  EXPECT_EQ(o.sb.status, ASF_ST_REFUSED);
  auto* d = static_cast<asf_reply_detail*>(o.item->detail);
  ASSERT_EQ(d->kind, ASF_REPLY_NAMES);
  ASSERT_EQ(d->name_count, 3);
  EXPECT_STREQ(d->names[0], "ab");
  EXPECT_STREQ(d->names[1], "");
  EXPECT_STREQ(d->names[2], "xyz");
  // A refusal without a message is not a name list.
  Bytes no = B({0, 13, 0xFE, 0xB7, 0xFF, 0x91, 0, 0, 0, 0, 0, 12});
  Out r;
  ASSERT_EQ(r.message(no, 7), 0);
  EXPECT_EQ(static_cast<asf_reply_detail*>(r.item->detail)->kind, ASF_REPLY_STATUS);
  EXPECT_EQ(r.sb.secondary, -329);
}

TEST(MessageReplyRead, NameListStopsAt120) {
  Bytes bytes;
  // Each name takes 4 bytes, so 40 bytes are still unread when the limit is reached. That is no
  // error.
  for (int i = 0; i < 130; ++i) bytes = bytes + B({0, 2, 'n', 'm'});
  Out o;
  ASSERT_EQ(o.message(bytes, 7), 0);
  EXPECT_EQ(static_cast<asf_reply_detail*>(o.item->detail)->name_count, 120);
}

// In order: an unknown leading word, a success reply cut short, one with an unknown word in place
// of the closing 12, a refusal cut after its first error, a message of 9 bytes with only 1
// present, and no bytes for a type that needs a reply.
TEST(MessageReplyRead, MalformedFails) {
  Bytes cases[] = {
      B({0, 99}),
      B({0, 15, 0, 0}),
      B({0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99}),
      B({0, 13, 0, 1}),
      B({0, 13, 0, 1, 0, 0, 0, 1, 0, 9, 'a'}),
      B({}),
  };
  for (Bytes& c : cases) {
    Out o;
    EXPECT_EQ(o.message(c, 2), -1);
    EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE);
  }
  Bytes names = B({0, 5, 'a'});
  Out o;
  EXPECT_EQ(o.message(names, 7), -1);
}

// ---- identity record -----------------------------------------------------------

Bytes text6(const Bytes& bytes) {
  std::string s(static_cast<size_t>(text6_encoded_length(static_cast<int>(bytes.size()))), '\0');
  text6_encode(bytes.data(), s.data(), static_cast<int>(bytes.size()));
  return Bytes(s.begin(), s.end());
}

TEST(IdentityRecord, WriteMatchesGoldenAndReadsBack) {
  asf_identity id{};
  id.version = 61;
  memcpy(id.tail.product_code, "olsoc", 6);
  id.tail.version = 61;
  memcpy(id.tail.protocol_name, "soctcp", 7);
  id.tail.final_word = 1;
  memcpy(id.service_name, "dbhostd", 8);
  id.protocol_text = T("sqli");
  id.open_type = 2;
  id.open_flags = 3;
  id.server_name = T("srv");
  asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
  // Unlike the association record, this one has no signature or user data and ends with the end
  // marker. The local record and its ids use the same two items as there, tags 0x006B and 0x0074.
  Bytes want = B({0x00, 0x6D, 0, 0, 0, 61}) + S("olsoc\0\0", 8) + B({0, 0, 0, 61}) +
               S("soctcp\0", 8) + B({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
               S("dbhostd\0\0\0\0\0", 12) + B({0, 5}) + S("sqli", 5) + B({0, 2, 0, 0, 0, 3, 0, 4}) +
               S("srv", 4) + B({0x00, 0x6B, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 9, 0, 2}) + S("h", 2) +
               B({0, 3}) + S("PC", 3) + B({0, 3}) + S("me", 3) +
               B({0x00, 0x74, 0, 8, 0, 0, 0, 100, 0, 0, 0, 200}) + kEnd;
  Bytes out(512);
  asf_buffer b{};
  b.base = b.data = out.data();
  b.length = b.capacity = static_cast<unsigned>(out.size());
  asf_service_block sb{};
  short tag = ASF_TAG_IDENTITY;
  ASSERT_EQ(asf_pdu_identity(&sb, ASF_PDU_WRITE, &b, &tag, &id, nullptr, nullptr, nullptr, nullptr,
                             &local, nullptr),
            0);
  out.resize(b.length);
  ASSERT_EQ(out, text6(want));
  // The record is 115 bytes, one more than a multiple of three, so the last group of the text is
  // incomplete. That is where padding would show up.
  for (unsigned char ch : out) {
    EXPECT_NE(ch, ' ');
    EXPECT_NE(ch, '=');
  }

  Out o;
  asf_buffer rb{};
  rb.base = rb.data = out.data();
  rb.length = static_cast<unsigned>(out.size());
  // Cleared so that the check below proves the reader took the tag from the data. The caller needs
  // it to know whether the identity or the association outputs were filled.
  tag = 0;
  ASSERT_EQ(asf_pdu_identity(&o.sb, ASF_PDU_READ, &rb, &tag, &o.id, &o.version, &o.params, &o.item,
                             &o.env, &o.local, &o.rep),
            0);
  EXPECT_EQ(tag, ASF_TAG_IDENTITY);
  EXPECT_EQ(o.id.version, 61);
  EXPECT_STREQ(o.id.tail.product_code, "olsoc");
  EXPECT_STREQ(o.id.service_name, "dbhostd");
  EXPECT_STREQ(o.id.protocol_text, "sqli");
  EXPECT_EQ(o.id.open_type, 2);
  EXPECT_EQ(o.id.open_flags, 3);
  EXPECT_STREQ(o.id.server_name, "srv");
  EXPECT_EQ(o.local.thread_id, 7);
  EXPECT_EQ(o.local.group_id, 200);
}

TEST(IdentityRecord, CarriesAnAssociationRecord) {
  Request r;
  Bytes out(1024);
  asf_buffer b{};
  b.base = b.data = out.data();
  b.length = static_cast<unsigned>(out.size());
  asf_service_block sb{};
  short tag = ASF_TAG_ASSOC;
  int version = 61;
  asf_conn_params* p = &r.params;
  asf_db_item* item = &r.item;
  // The tag chooses the record, so the identity may be null for an association record. The text
  // holds the same 120 bytes as the direct form plus the end marker.
  ASSERT_EQ(asf_pdu_identity(&sb, ASF_PDU_WRITE, &b, &tag, nullptr, &version, &p, &item, nullptr,
                             nullptr, nullptr),
            0);
  out.resize(b.length);
  EXPECT_EQ(out, text6(kHead + kParamsHead + kUserKind1 + kTail + kOpenItem + kEnd));
  Out o;
  asf_buffer rb{};
  rb.data = out.data();
  rb.length = static_cast<unsigned>(out.size());
  tag = 0;
  ASSERT_EQ(asf_pdu_identity(&o.sb, ASF_PDU_READ, &rb, &tag, &o.id, &o.version, &o.params, &o.item,
                             &o.env, &o.local, &o.rep),
            0);
  EXPECT_EQ(tag, ASF_TAG_ASSOC);
  EXPECT_STREQ(o.params->password, "pw");
}

TEST(IdentityRecord, TextThatDoesNotFitFails) {
  asf_identity id{};
  // The fixed fields up to the service name are already 54 bytes, or 72 characters at 6 bits each,
  // so 20 characters cannot hold even an empty identity. This gives ASF_E_NOMEM, not the
  // bad-message status that asf_pdu_binary gives for lack of room.
  Bytes out(20);
  asf_buffer b{};
  b.data = out.data();
  b.length = static_cast<unsigned>(out.size());
  asf_service_block sb{};
  short tag = ASF_TAG_IDENTITY;
  EXPECT_EQ(asf_pdu_identity(&sb, ASF_PDU_WRITE, &b, &tag, &id, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            -1);
  EXPECT_EQ(sb.status, ASF_E_NOMEM);
}

TEST(IdentityRecord, BadTextFails) {
  const char* cases[] = {"", "AB=C", "AAAA" /* tag 0x0000 */, "AG4A" /* short 'm' */};
  for (const char* c : cases) {
    Bytes text(c, c + strlen(c));
    // The NUL is not part of the length given to the reader. It also gives the empty case real
    // storage to point at.
    text.push_back(0);
    Out o;
    asf_buffer b{};
    b.data = text.data();
    b.length = static_cast<unsigned>(strlen(c));
    short tag = 0;
    EXPECT_EQ(asf_pdu_identity(&o.sb, ASF_PDU_READ, &b, &tag, &o.id, &o.version, &o.params, &o.item,
                               &o.env, &o.local, &o.rep),
              -1)
        << c;
    EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE) << c;
  }
}

TEST(ConnParams, FreeWipesPassword) {
  // A local array, because the bytes have to be looked at after the wipe, which is not allowed
  // once a text is freed. The loop covers all 8 bytes with the terminator.
  char secret[] = "hunter2";
  asf_wipe_text(secret);
  for (char ch : secret) EXPECT_EQ(ch, 0);
  auto* p = static_cast<asf_conn_params*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_conn_params)));
  // The texts come from the same pool that is passed to the free call below, which releases them
  // together with the record.
  p->password = asf_strdup(ASF_POOL_ASSOC, "pw");
  p->user = asf_strdup(ASF_POOL_ASSOC, "u");
  asf_conn_params_free(ASF_POOL_ASSOC, p);  // no leak under the sanitizer
}

}  // namespace
