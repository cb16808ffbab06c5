// The runtime's transport table over the association layer's asf_call,
// for tests that take the whole road from the runtime's statements to a
// running server: request 16, 6 and 7 for data, 0 to start, 2 for the
// default server's candidates, 3 to connect (the status record of the
// reply handed back), 9 and 10 to end, 12 for the chosen candidate.
#pragma once

struct sqli_transport;

namespace tqtest {

const sqli_transport* layer_transport();

}  // namespace tqtest
