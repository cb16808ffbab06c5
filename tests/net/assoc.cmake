# Tests of the association layer: asf_call on both sides over loopback TCP
# and named pipes, the state table, retries and the hand-off.
tq_add_test(net_assoc_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/assoc_loopback_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/assoc_requests_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/assoc_handoff_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/assoc_golden_test.cpp
    LIBS tq_net LABELS integration)
tq_add_test(net_assoc_module_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/assoc_module_test.cpp
    LIBS tq_net LABELS integration)
if(TARGET net_assoc_module_tests)
  add_dependencies(net_assoc_module_tests csm_test_module)
  target_compile_definitions(net_assoc_module_tests PRIVATE
      CSM_TEST_MODULE="$<TARGET_FILE:csm_test_module>")
endif()
# The runtime's transport table over the real layer.
tq_add_test(net_assoc_runtime_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/assoc_runtime_test.cpp
    LIBS tq_sql tq_net LABELS integration)
