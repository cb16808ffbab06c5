# Tests of the BYTE and TEXT values.
tq_add_test(sql_blob_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_locator_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
            ${CMAKE_CURRENT_LIST_DIR}/blob_send_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/blob_fetch_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/blob_wire_fake.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp
    LIBS tq_sql tq_test_support
    LABELS unit)
tq_add_test(sql_blob_convert_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_convert_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
            ${CMAKE_CURRENT_LIST_DIR}/blob_wire_fake.cpp
    LIBS tq_sql tq_test_support
    LABELS unit)
tq_add_test(sql_blob_stream_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fresh_runtime.cpp
            ${CMAKE_CURRENT_LIST_DIR}/memory_peer.cpp
    LIBS tq_sql
    LABELS unit)
