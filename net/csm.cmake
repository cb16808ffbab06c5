# Communication support modules: the framework, its configuration file and
# the association layer's loading of it.
target_sources(tq_net PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/csm_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csm_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csm_framework.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csm_config_use.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csm_assoc.cpp)

# The module configuration file comes from outside.
tq_add_fuzzer(fuzz_csm_config
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_csm_config.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/csm_config)
