// The Environment key of the current server (QUELMARASERVER of the process
// environment) under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER: the whole
// environment record, one value, all values, and a list of assignments.
#include <ctype.h>
#include <stddef.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "net/reg_internal.h"
#include "platform/error_codes.h"

namespace {

// One text field of the record: its value's resource id, offset and width.
struct EnvField {
  uint32_t id;
  size_t offset;
  uint32_t width;
};

// Offset and width both come from the member itself, so resizing a field of the record carries
// over to its table entry.
#define FIELD(id, member) \
  { id, offsetof(reg_env_record, member), sizeof(reg_env_record::member) }

// The fields read or written before the DBANSIWARN and DELIMIDENT values.
const EnvField k_head[] = {
    FIELD(4, quelmaraserver), FIELD(13, dbpath), FIELD(10, dbdate), FIELD(12, dbmoney),
    FIELD(14, dbtemp),        FIELD(38, dbtime), FIELD(11, dblang),
};
// Between DELIMIDENT and the locale values (QUELMARADIR: at most 255 read).
const EnvField k_middle[] = {
    FIELD(47, cx_date),
    FIELD(48, cx_datetime),
    {3, offsetof(reg_env_record, quelmaradir), 256},
};
// After the locale values.
const EnvField k_tail[] = {
    FIELD(30, dbnls),
    FIELD(31, collchar),
    FIELD(33, lc_collate),
    FIELD(32, lang),
    FIELD(34, lc_ctype),
    FIELD(35, lc_monetary),
    FIELD(36, lc_numeric),
    FIELD(37, lc_time),
    FIELD(17, conretry),
    FIELD(18, contime),
    FIELD(39, quelmarasqlhosts),
    FIELD(43, fet_buff_size),
    FIELD(44, cc8bitlevel),
    FIELD(45, esqlmf),
    FIELD(51, dbalsbc),
    FIELD(52, dbapicode),
    FIELD(53, dbasciibc),
    FIELD(54, dbcentury),
    FIELD(55, dbcodeset),
    FIELD(56, dbconnect),
    FIELD(57, dbcsconv),
    FIELD(58, dbcsoverride),
    FIELD(59, dbcswidth),
    FIELD(60, dbfltmsk),
    FIELD(61, dbmoneyscale),
    FIELD(62, dbss2),
    FIELD(63, dbss3),
};

#undef FIELD

// These four stand outside the tables because a plain copy does not suit them: DBANSIWARN is a
// single char without room for a NUL, DELIMIDENT is written as one upper-cased character, and the
// two locales live in the variable area.
const uint32_t k_dbansiwarn = 9, k_delimident = 26, k_client_locale = 16, k_db_locale = 15;

// Stops at the first failure. On a read, a value too long for its field gives 234 and the fields
// after it keep what the caller had; on a write, the values already stored stay stored.
int fields(pf_hkey key, int mode, reg_env_record* r, const EnvField* f, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int rc = reg_value(key, mode, f[i].id, reinterpret_cast<char*>(r) + f[i].offset, f[i].width);
    if (rc != 0) return rc;
  }
  return 0;
}

// A one-character value: read keeps the first character, write sends it
// upper-cased.
int one_char(pf_hkey key, int mode, uint32_t id, char* field, uint32_t read_width) {
  // env_record comes here on a read for DELIMIDENT alone, and the text is stored whole if it fits
  // read_width. DBANSIWARN is read by env_record itself.
  if (mode == QMRA_READ) return reg_value(key, mode, id, field, read_width);
  // The cast matters because toupper is undefined for negative char values. A NUL in the field
  // makes an empty text, which deletes the value.
  char text[2] = {(char)toupper((unsigned char)field[0]), '\0'};
  return reg_value(key, mode, id, text, sizeof text);
}

int locales_read(pf_hkey key, reg_env_record** record, reg_env_grow_fn grow) {
  reg_env_record* r = *record;
  // The caller must pass both pointers as null. A record that already carries locale pointers is
  // refused before anything is read or grown.
  if (r->client_locale != nullptr || r->db_locale != nullptr) return PF_ERROR_INVALID_PARAMETER;
  const std::string client = reg_resource(k_client_locale), db = reg_resource(k_db_locale);
  uint32_t client_len = 0, db_len = 0;
  // With a null buffer this only asks for sizes. They include the NUL, and 0 means the value is
  // missing, so a five-character locale gives 6.
  int rc = reg_value_named(key, QMRA_READ, client.c_str(), nullptr, &client_len);
  if (rc == 0) rc = reg_value_named(key, QMRA_READ, db.c_str(), nullptr, &db_len);
  if (rc != 0) return rc;
  // With neither locale present the record is not grown, so a null grow is acceptable in that
  // case.
  if (client_len == 0 && db_len == 0) return 0;
  if (grow == nullptr) return PF_ERROR_OUTOFMEMORY;
  // The two spare bytes give each text one byte more than was measured. For lengths 6 and 6 the
  // area has 14 bytes and each read below may use 7, so even a first text that has since grown by
  // one character leaves the second its full room. If grow fails, *record still names the old
  // record.
  r = grow(r, REG_ENV_FIXED_SIZE + 2 + (size_t)client_len + db_len);
  if (r == nullptr) return PF_ERROR_OUTOFMEMORY;
  *record = r;
  char* area = r->variable;
  area[0] = '\0';
  uint32_t len = client_len + 1;
  rc = reg_value_named(key, QMRA_READ, client.c_str(), area, &len);
  if (rc != 0) return rc;
  // The pointer goes into the record's own variable area, so it holds only as long as the record
  // is not moved. An empty text leaves it null.
  if (area[0] != '\0') r->client_locale = area;
  // The second text starts right after the NUL of the first, at area + 1 when the first is empty.
  char* second = area + strlen(area) + 1;
  second[0] = '\0';
  len = db_len + 1;
  rc = reg_value_named(key, QMRA_READ, db.c_str(), second, &len);
  if (rc != 0) return rc;
  if (second[0] != '\0') r->db_locale = second;
  return 0;
}

int locales_write(pf_hkey key, reg_env_record* r) {
  // The locales have no field width, so the text is measured up to its NUL. A null pointer deletes
  // the value.
  uint32_t len = REG_UNBOUNDED;
  int rc = reg_value_named(key, QMRA_WRITE, reg_resource(k_client_locale).c_str(), r->client_locale,
                           &len);
  if (rc != 0) return rc;
  len = REG_UNBOUNDED;
  return reg_value_named(key, QMRA_WRITE, reg_resource(k_db_locale).c_str(), r->db_locale, &len);
}

int env_record(pf_hkey key, int mode, reg_env_record** record, reg_env_grow_fn grow) {
  reg_env_record* r = *record;
  int rc = fields(key, mode, r, k_head, sizeof k_head / sizeof k_head[0]);
  if (rc != 0) return rc;
  if (mode == QMRA_READ) {
    // The field is one char wide, so the value goes through a two-byte text. Anything longer than
    // one character gives 234 and leaves a NUL in the field.
    char text[2] = {0, 0};
    rc = reg_value(key, mode, k_dbansiwarn, text, sizeof text);
    r->dbansiwarn = text[0];
  } else {
    rc = one_char(key, mode, k_dbansiwarn, &r->dbansiwarn, 2);
  }
  if (rc != 0) return rc;
  rc = one_char(key, mode, k_delimident, r->delimident, sizeof r->delimident);
  if (rc != 0) return rc;
  rc = fields(key, mode, r, k_middle, sizeof k_middle / sizeof k_middle[0]);
  if (rc != 0) return rc;
  rc = mode == QMRA_READ ? locales_read(key, record, grow) : locales_write(key, r);
  // locales_read may have replaced the record through grow. The old pointer must not be used after
  // this, so the tail fields go through the one fetched again here.
  r = *record;
  if (rc != 0) return rc;
  return fields(key, mode, r, k_tail, sizeof k_tail / sizeof k_tail[0]);
}

// The tables do not name reserved1 to reserved3, so a read leaves the caller's bytes there. A NUL
// in the last byte makes sure each of them ends as a text.
void terminate_read_fields(reg_env_record* r) {
  r->delimident[sizeof r->delimident - 1] = '\0';
  for (auto& f : r->reserved1) f[sizeof f - 1] = '\0';
  r->reserved2[sizeof r->reserved2 - 1] = '\0';
  for (auto& f : r->reserved3) f[sizeof f - 1] = '\0';
}

}  // namespace

extern "C" int QmraRegEnv(pf_hkey root, int mode, reg_env_record** record, reg_env_grow_fn grow) {
  if ((mode != QMRA_READ && mode != QMRA_WRITE) || record == nullptr || *record == nullptr)
    return PF_ERROR_INVALID_PARAMETER;
  pf_hkey key = nullptr;
  // A read opens the key and fails if it is missing, while a write creates it. Whatever the cause
  // of the failure, the caller gets -2.
  if (reg_open_key(root, REG_KEY_ENVIRONMENT, mode == QMRA_READ ? PF_KEY_READ : PF_KEY_ALL_ACCESS,
                   &key) != 0)
    return QMRA_NO_KEY;
  int rc = env_record(key, mode, record, grow);
  // Done even after a failed read, and on *record rather than an earlier copy, since the record
  // may have moved before the failure.
  if (mode == QMRA_READ) terminate_read_fields(*record);
  pf_reg_close_key(key);
  return rc;
}

extern "C" int QmraRegGetEnv(pf_hkey root, const char* name, char* buffer, uint32_t* length) {
  if (name == nullptr || length == nullptr) return PF_ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) *length = 0;
  pf_hkey key = nullptr;
  if (reg_open_key(root, REG_KEY_ENVIRONMENT, PF_KEY_READ, &key) != 0) return QMRA_NO_KEY;
  int rc = reg_value_named(key, QMRA_READ, name, buffer, length);
  pf_reg_close_key(key);
  return rc;
}

extern "C" int QmraRegGetEnvEnum(pf_hkey root, char* buffer, uint32_t* length, uint32_t* count) {
  if (length == nullptr) return PF_ERROR_INVALID_PARAMETER;
  pf_hkey key = nullptr;
  if (reg_open_key(root, REG_KEY_ENVIRONMENT, PF_KEY_READ, &key) != 0) return QMRA_NO_KEY;
  pf_reg_key_info info{};
  int rc = pf_reg_query_info(key, &info);
  if (rc != 0) {
    pf_reg_close_key(key);
    return rc;
  }
  std::vector<char> name, data;
  try {
    // Both buffers are sized from the longest name and value the key reports, so one pair serves
    // the whole enumeration.
    name.resize((size_t)info.max_value_name_len + 1);
    data.resize((size_t)info.max_value_len + 1);
  } catch (const std::bad_alloc&) {
    pf_reg_close_key(key);
    return PF_ERROR_OUTOFMEMORY;
  }
  uint32_t room = buffer ? *length : 0;
  // The count starts at 1 for the closing NUL. A value A holding xy adds 1 + 1 + 2 + 1 = 5 for
  // "A=xy" and its NUL, making 6.
  uint64_t needed = 1, pos = 0;
  uint32_t values = 0;
  for (uint32_t i = 0;; i++) {
    // The enumeration call overwrites both sizes, so they are set again each round.
    uint32_t name_size = (uint32_t)name.size(), data_size = (uint32_t)data.size() - 1;
    rc = pf_reg_enum_value(key, i, name.data(), &name_size, nullptr, data.data(), &data_size);
    if (rc == PF_ERROR_NO_MORE_ITEMS) {
      rc = 0;
      break;
    }
    // A failure part way, for instance a value that outgrew the measured sizes, is returned with
    // *length and *count left alone.
    if (rc != 0) break;
    size_t value_len = strnlen(data.data(), data_size);
    uint64_t entry = (uint64_t)name_size + 1 + value_len + 1;
    needed += entry;
    values++;
    // needed already includes the closing NUL and never shrinks, so once one entry does not fit,
    // no later one is copied. The loop still goes on, to get the full length and count.
    if (buffer != nullptr && needed <= room) {
      memcpy(buffer + pos, name.data(), name_size);
      buffer[pos + name_size] = '=';
      memcpy(buffer + pos + name_size + 1, data.data(), value_len);
      buffer[pos + entry - 1] = '\0';
      pos += entry;
    }
  }
  pf_reg_close_key(key);
  if (rc != 0) return rc;
  if (count) *count = values;
  *length = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)needed;
  if (buffer == nullptr) return 0;
  // The buffer then holds the leading entries that fitted, without the closing empty text; *length
  // tells the size to come back with.
  if (needed > room) return PF_ERROR_MORE_DATA;
  buffer[pos] = '\0';
  return 0;
}

extern "C" int QmraRegSetEnv(pf_hkey root, const char* list, uint32_t count) {
  // An empty list returns before the key is opened, so it does not create one.
  if (count == 0) return 0;
  if (list == nullptr) return PF_ERROR_INVALID_PARAMETER;
  pf_hkey key = nullptr;
  if (reg_open_key(root, REG_KEY_ENVIRONMENT, PF_KEY_ALL_ACCESS, &key) != 0) return QMRA_NO_KEY;
  int rc = 0;
  const char* text = list;
  for (uint32_t i = 0; i < count; i++) {
    const char* eq = strchr(text, '=');
    // The first '=' splits the item, so "A=b=c" sets A to "b=c". An item without '=' or without a
    // name ends the call with -1, and the assignments before it stay written.
    if (eq == nullptr || eq == text) {
      rc = -1;
      break;
    }
    std::string name(text, (size_t)(eq - text));
    std::string value(eq + 1);
    uint32_t len = REG_UNBOUNDED;
    // "NAME=" gives an empty value, which deletes NAME.
    rc = reg_value_named(key, QMRA_WRITE, name.c_str(), value.data(), &len);
    if (rc != 0) break;
    // Steps over the NUL to the next item, so the list must really hold count texts.
    text += strlen(text) + 1;
  }
  pf_reg_close_key(key);
  return rc;
}
