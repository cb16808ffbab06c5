# Tests of the communication support module framework, with a module built
# for them and a library that is not a module.
if(TQ_TESTS AND NOT TQ_FUZZ)
  add_library(csm_test_module MODULE ${CMAKE_CURRENT_LIST_DIR}/csm_test_module.cpp)
  target_include_directories(csm_test_module PRIVATE "${PROJECT_SOURCE_DIR}")
  add_library(csm_no_init_module MODULE ${CMAKE_CURRENT_LIST_DIR}/csm_no_init_module.cpp)
endif()
tq_add_test(net_csm_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/csm_framework_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/csm_config_use_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/csm_assoc_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/csm_trust_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sl_module_test.cpp
    LIBS tq_net LABELS unit)
if(TARGET net_csm_tests)
  add_dependencies(net_csm_tests csm_test_module csm_no_init_module)
  target_compile_definitions(net_csm_tests PRIVATE
      CSM_TEST_MODULE="$<TARGET_FILE:csm_test_module>"
      CSM_NO_INIT_MODULE="$<TARGET_FILE:csm_no_init_module>")
endif()
