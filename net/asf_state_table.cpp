// The association state table: for each request type 3..10 and state 0..8
// the state the association moves to and whether the request is allowed.
#include "net/asf_internal.h"

namespace {

#define OK(n) \
  { n, 0 }
#define NO(n) \
  { n, -1 }
const asf_state_cell kTable[8][ASF_AS_STATES] = {
    // 3 connect
    {OK(2), NO(1), NO(2), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 4 accept
    {OK(2), NO(1), NO(2), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 5 respond
    {NO(0), NO(1), OK(1), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 6 send
    {NO(0), OK(1), NO(2), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 7 receive
    {NO(0), OK(1), NO(2), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 8 interrupt
    {NO(0), OK(1), NO(2), NO(3), NO(4), NO(5), NO(6), NO(7), NO(8)},
    // 9 release
    {NO(0), OK(5), NO(2), NO(3), NO(4), NO(5), NO(6), NO(8), NO(8)},
    // 10 abort
    {NO(0), OK(4), OK(4), OK(4), NO(4), OK(4), NO(6), NO(8), OK(4)},
};
#undef OK
#undef NO

}  // namespace

const asf_state_cell* asf_state_lookup(int type, int state) {
  if (type < ASF_RQ_CONNECT || type > ASF_RQ_ABORT || state < 0 || state >= ASF_AS_STATES)
    return nullptr;
  return &kTable[type - ASF_RQ_CONNECT][state];
}

int asf_state_step(asf_service_block* sb, asf_assoc* a, int type) {
  const asf_state_cell* cell = asf_state_lookup(type, a->body->state);
  if (!cell) return asf_fail(sb, ASF_E_BAD_STATE);
  a->body->state = cell->next;
  return cell->verdict == 0 ? 0 : asf_fail(sb, ASF_E_BAD_STATE);
}

int asf_fail(asf_service_block* sb, int status, int secondary) {
  asf_set_status(sb, status, secondary);
  return -1;
}
