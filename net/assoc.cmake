# The association layer: the request dispatcher and its handlers, the
# association state machine's flows, the association services (connect,
# listen, accept, respond, verify, release), the lists of the process-wide
# record, the peer's OS identity and the hand-off to a child process.
target_sources(tq_net PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asf_state_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_client_flows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_server_flows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_session_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_peer_identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_connect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_accepting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_handoff.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_call.cpp)

# A child process reads its handed-down association from a pipe.
tq_add_fuzzer(fuzz_asf_handoff
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_asf_handoff.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/asf_handoff)
