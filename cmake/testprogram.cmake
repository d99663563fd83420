# SPDX-License-Identifier: AGPL-3.0-or-later
# How every test program is built, beside what it tests: its sources with
# the tests' shared helpers (tests/) on the include path, linked to what it
# tests. A GoogleTest program names the time its cases may take to be
# listed (DISCOVER); cmake/tests.cmake declares them, with every other test,
# once all the targets exist.
#
#   mirovane_test_program(<target> SOURCES <file>... LINK <library>...
#       [DEFINITIONS <definition>...] [INCLUDE <folder>...]
#       [LINK_OPTIONS <option>...] [DEPENDS <target>...] [DISCOVER <seconds>])
function(mirovane_test_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVER" "SOURCES;LINK;DEFINITIONS;INCLUDE;LINK_OPTIONS;DEPENDS")
    add_executable(${target} ${arg_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${arg_INCLUDE})
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${arg_LINK})
    target_link_options(${target} PRIVATE ${arg_LINK_OPTIONS})
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
    if(arg_DISCOVER)
        set_property(TARGET ${target} PROPERTY MIROVANE_DISCOVERY_TIMEOUT ${arg_DISCOVER})
        set_property(GLOBAL APPEND PROPERTY MIROVANE_GTEST_PROGRAMS ${target})
    endif()
endfunction()
