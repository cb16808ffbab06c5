# Tests of the server lookup and of the password-less logins.
tq_add_test(net_lookup_tests
    SOURCES sqlhosts_options_test.cpp lookup_entries_test.cpp lookup_database_test.cpp
            lookup_candidates_test.cpp lookup_multibyte_test.cpp
    LIBS tq_net tq_locale_fixtures LABELS unit)
tq_add_test(net_login_files_tests
    SOURCES txt_reader_test.cpp netrc_test.cpp trusted_hosts_test.cpp
    LIBS tq_net LABELS unit)
