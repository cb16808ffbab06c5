# Code-set conversion objects, calendars, and the number, money and time
# formatters and parsers of the locale library, with their fuzz targets.
target_sources(tq_locale PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cx_cv_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_cv_convert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_cv_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_cv_load.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_number_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_format_number.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_format_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_parse_number.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_strtonum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_money.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_calendars.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_century.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_time_c.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_time_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_time_measure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cx_time_parse.cpp)

tq_add_fuzzer(fuzz_cvo_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/cvo_fuzz.cpp
    LIBS tq_locale
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/cvo)

tq_add_fuzzer(fuzz_locale_parsers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/parsers_fuzz.cpp
    LIBS tq_locale
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/parsers)

# The time target builds its locale with the test fixtures' generator.
tq_add_fuzzer(fuzz_locale_time
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/time_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/tests/locale/lco_fixture.cpp
    LIBS tq_locale
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/time)
