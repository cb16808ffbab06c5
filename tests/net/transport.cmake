# Tests of the transport, the socket drivers, the association objects and
# the session header.
tq_add_test(net_objects_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asf_objects_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_protocol_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_protocol_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_socket_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/socket_driver_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_sl_header_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sl_header_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_session_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sl_session_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_out_of_memory_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/out_of_memory_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_text_tokens_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_tokens_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_mux_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sl_mux_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_records_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/asf_records_test.cpp
            LIBS tq_net LABELS unit)
tq_add_test(net_first_message_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/sl_first_message_test.cpp
            LIBS tq_net LABELS unit)
