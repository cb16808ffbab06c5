# Transport dispatch and drivers, association objects and buffers, the
# session header.
target_sources(tq_net PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asf_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_buffers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_protocols.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_dispatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_buffers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socket_calls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socket_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socket_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_common.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_first.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_connect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_accept.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_data.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sl_close.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_text_tokens.cpp
    ${CMAKE_CURRENT_LIST_DIR}/asf_records.cpp)

# The session header reader takes bytes from the network.
tq_add_fuzzer(fuzz_sl_header
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_sl_header.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sl_header)

# The text connect request's tokenizer takes its line from the network.
tq_add_fuzzer(fuzz_text_tokens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_text_tokens.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/text_tokens)

# The session layer's handling of what the peer sends (connect reply,
# connect request in each form, data messages), over the memory transport.
tq_add_fuzzer(fuzz_sl_packets
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_sl_packets.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sl_packets)

# Address texts "host|service|protocol" through the protocol look-up and
# the socket drivers' parsers, with look-ups answered in memory.
tq_add_fuzzer(fuzz_net_address
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_net_address.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/net_address)
