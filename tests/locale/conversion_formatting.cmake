# Tests of code-set conversion, calendars, and number, money and time
# formatting and parsing.
tq_add_test(locale_conv_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/cv_object_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/number_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/money_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/calendar_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/time_format_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/time_parse_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/shipped_formats_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/time_directives_test.cpp
    LIBS tq_locale tq_locale_fixtures
    LABELS unit)
