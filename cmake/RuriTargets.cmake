# Flags for the project's own targets (never for third-party code).
function(ruri_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A static library of our own code: include paths are relative to the repository root.
function(ruri_library target)
    add_library(${target} STATIC ${ARGN})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    ruri_warnings(${target})
endfunction()

# A GoogleTest executable, discovered by CTest. Extra CTest environment in ENV.
function(ruri_test target)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${target} ${T_SOURCES})
    # Tests are not part of the program folder.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${target} PRIVATE ${T_LIBS} ruri_test_main GTest::gtest GTest::gmock)
    ruri_warnings(${target})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()

# Runs the same tests again under a locale with the decimal comma: results must not change.
function(ruri_test_in_comma_locale target)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "pt_BR."
        PROPERTIES ENVIRONMENT "LC_ALL=pt_BR.UTF-8")
endfunction()
