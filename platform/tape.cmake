# Tape drives of tq_platform: the drive stand-in, its settings file, the
# qmtape command and the fuzzer of the settings and media readers.
target_sources(tq_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tape.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tape_config.cpp)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/qmtape)

tq_add_fuzzer(fuzz_tape_drive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/tape_drive_fuzz.cpp
    LIBS tq_platform
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/tape_drive)
