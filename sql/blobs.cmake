# BYTE and TEXT values: locators, blob inputs, blob fetches and the seam to
# the message stream.
target_sources(tq_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/blob_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_values.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_wire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_send.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_fetch.cpp)

# Blob replies (chunks, error replies) come from the server.
tq_add_fuzzer(fuzz_blob_fetch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/blob_fetch_fuzz.cpp
    LIBS tq_sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/blob_fetch)
