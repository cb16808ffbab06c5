# Tests of the association layer: asf_call on both sides over loopback TCP
# and named pipes, the state table, retries and the hand-off.
tq_add_test(net_assoc_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/assoc_loopback_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/assoc_requests_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/assoc_handoff_test.cpp
    LIBS tq_net LABELS integration)
