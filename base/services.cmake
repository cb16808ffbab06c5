# Base services of the client library: state records, pools, message
# catalogs, environment and configuration files, client locale set-up,
# protocol trace, identifiers and the 6-bit codec.
target_sources(tq_base PRIVATE
    char_tables.cpp
    client_chars.cpp
    client_state.cpp
    cv_convert.cpp
    config_file.cpp
    env.cpp
    env_known_vars.cpp
    env_lists.cpp
    env_nls.cpp
    ident.cpp
    loc_backend_cx.cpp
    loc_hooks.cpp
    locale_setup.cpp
    mem_pool.cpp
    msg.cpp
    msg_catalog.cpp
    msg_path.cpp
    msg_ranges.cpp
    ident_reserved_words.cpp
    sqli_trace.cpp
    text6.cpp
    text_util.cpp
    thread_block.cpp
    thread_release.cpp
    thread_status.cpp
    version.cpp)

# Parsers of outside input: message catalogs and configuration files.
tq_add_fuzzer(fuzz_msg_catalog
    SOURCES fuzz/fuzz_msg_catalog.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/msg_catalog)
tq_add_fuzzer(fuzz_config_file
    SOURCES fuzz/fuzz_config_file.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/config_file)
tq_add_fuzzer(fuzz_ident
    SOURCES fuzz/fuzz_ident.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/ident)

# Settings read as outside input: the message language (DBLANG, LANG under
# DBNLS, CLIENT_LOCALE), SQLIDEBUG, and the environment file's values under
# ENVIGNORE.
tq_add_fuzzer(fuzz_msg_language
    SOURCES fuzz/fuzz_msg_language.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/msg_language)
tq_add_fuzzer(fuzz_sqli_trace_setting
    SOURCES fuzz/fuzz_sqli_trace_setting.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/sqli_trace_setting)
tq_add_fuzzer(fuzz_env_file
    SOURCES fuzz/fuzz_env_file.cpp
    LIBS tq_base
    CORPUS fuzz/corpus/env_file)
