# Throwaway MariaDB and PostgreSQL servers, and our TDS test server, for the tests that need
# a database server.
# The fixture `dbservers` starts them once per ctest run and stops them afterwards; a test
# added with velmar_add_server_test runs with their environment (private ODBC
# configuration, ports, users, DSN names: see scripts/testservers.sh).

set(VELMAR_TESTSERVERS_DIR ${CMAKE_BINARY_DIR}/testservers)
# Resolved now: inside the function CMAKE_CURRENT_LIST_DIR is the caller's directory.
get_filename_component(VELMAR_TESTSERVERS_SCRIPT
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/testservers.sh ABSOLUTE)

add_test(NAME testservers_start
    COMMAND ${VELMAR_TESTSERVERS_SCRIPT} start ${VELMAR_TESTSERVERS_DIR})
set_tests_properties(testservers_start PROPERTIES
    FIXTURES_SETUP dbservers
    LABELS "mariadb;postgresql;mssql"
    TIMEOUT 180)

add_test(NAME testservers_stop
    COMMAND ${VELMAR_TESTSERVERS_SCRIPT} stop ${VELMAR_TESTSERVERS_DIR})
set_tests_properties(testservers_stop PROPERTIES
    FIXTURES_CLEANUP dbservers
    LABELS "mariadb;postgresql;mssql"
    TIMEOUT 60)

# velmar_add_server_test(NAME name COMMAND exe [args...] [LABELS label...])
# exe may be a target name; it is turned into the target's file as add_test would do.
function(velmar_add_server_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND;LABELS")
    if(NOT arg_NAME OR NOT arg_COMMAND OR arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "velmar_add_server_test(NAME name COMMAND exe [args...] [LABELS ...])")
    endif()
    list(POP_FRONT arg_COMMAND exe)
    if(TARGET ${exe})
        set(exe $<TARGET_FILE:${exe}>)
    endif()
    add_test(NAME ${arg_NAME}
        COMMAND ${VELMAR_TESTSERVERS_SCRIPT} run ${VELMAR_TESTSERVERS_DIR}
            ${exe} ${arg_COMMAND})
    set_tests_properties(${arg_NAME} PROPERTIES
        FIXTURES_REQUIRED dbservers
        RESOURCE_LOCK dbservers
        LABELS "${arg_LABELS}"
        TIMEOUT 600)
    velmar_test_tmpdir(${arg_NAME})
endfunction()
