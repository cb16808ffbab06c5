# The named-pipe driver.
target_sources(tq_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/net_pipe_driver.cpp)

# Address texts come from the server entries; pipe paths from the callers.
tq_add_fuzzer(fuzz_pipe_address
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_pipe_address.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/pipe_address)
