# Tests of the named-pipe driver.
tq_add_test(net_pipe_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipe_driver_test.cpp
            LIBS tq_net LABELS unit)
