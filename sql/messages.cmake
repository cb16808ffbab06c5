# The message stream and the SQL requests and replies.
target_sources(tq_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sqli_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sqli_requests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sqli_replies.cpp)

# Replies are wire input from the server.
tq_add_fuzzer(fuzz_sqli_replies
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/sqli_replies_fuzz.cpp
    LIBS tq_sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sqli_replies)

# So are the replies to connection set-up, cursors and the transaction query.
tq_add_fuzzer(fuzz_conn_replies
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/conn_replies_fuzz.cpp
    LIBS tq_sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/conn_replies)
