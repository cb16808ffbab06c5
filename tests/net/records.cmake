# Tests of the connect-request records.
tq_add_test(net_pdu_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/asf_pdu_test.cpp ${CMAKE_CURRENT_LIST_DIR}/asf_text_connect_test.cpp
    LIBS tq_net LABELS unit)
