# Tests of the message stream and the SQL requests and replies.
tq_add_test(sql_message_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sqli_stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sqli_requests_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sqli_replies_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sqli_trace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sqli_codeset_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/memory_peer.cpp
    LIBS tq_sql
    LABELS unit)
tq_add_test(sql_runtime_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/cursors_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/insert_cursor_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/conn_manager_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/scripted_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/memory_peer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
    LIBS tq_sql tq_test_support
    LABELS unit)

# The runtime over the real association layer against the stand-in server.
tq_add_test(sql_server_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_server_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
    LIBS tq_sql tq_test_server tq_test_support
    LABELS integration)
