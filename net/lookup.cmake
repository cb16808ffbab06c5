# Server lookup (entries, groups, options, candidates, local databases) and
# the password-less logins (.netrc, trusted hosts) with their text reader.
target_sources(tq_net PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sqlhosts_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sqlhosts_find.cpp
    ${CMAKE_CURRENT_LIST_DIR}/srv_database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/srv_candidates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/srv_lookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/txt_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_netrc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_trusted_hosts.cpp)

# Texts from outside: the OPTIONS of a server entry, ".netrc" and the
# trusted-hosts file.
tq_add_fuzzer(fuzz_net_sqlhosts_options
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_sqlhosts_options.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sqlhosts_options)
tq_add_fuzzer(fuzz_net_login_files
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_login_files.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/login_files)
# The values of a server entry, a database text and DBPATH, through the
# lookup's entry split, candidates and local paths.
tq_add_fuzzer(fuzz_net_sqlhosts_entries
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_sqlhosts_entries.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sqlhosts_entries)
# Values of the server's Environment key in the registry, read back
# through the registry configuration API.
tq_add_fuzzer(fuzz_net_registry_env
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_registry_env.cpp
    LIBS tq_net
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/registry_env)
