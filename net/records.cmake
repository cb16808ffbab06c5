# Connect-request records: the binary association record and its items,
# the message-form reply, the identity record, and their frees.
target_sources(tq_net PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asf_records_free.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_pdu_items.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_pdu_binary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_pdu_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_pdu_identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_text_write.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_text_read.cpp)

# The record readers take their bytes from the network.
tq_add_fuzzer(fuzz_asf_pdu
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_asf_pdu.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/asf_pdu)

# The text connect line comes from the network on the server side.
tq_add_fuzzer(fuzz_asf_text_connect
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_asf_text_connect.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/asf_text_connect)
