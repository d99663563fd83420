# SPDX-License-Identifier: AGPL-3.0-or-later
# Every test CTest runs, declared here once all the targets exist; each test
# program is built beside what it tests.
include(GoogleTest)

# Each GoogleTest program's cases (cmake/testprogram.cmake), listed when
# CTest starts: the lists of programs built in other folders (the
# renderer's, the field comparison's) cannot be made after their build from
# here.
get_property(MIROVANE_GTEST_PROGRAMS GLOBAL PROPERTY MIROVANE_GTEST_PROGRAMS)
foreach(program ${MIROVANE_GTEST_PROGRAMS})
    get_target_property(timeout ${program} MIROVANE_DISCOVERY_TIMEOUT)
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT ${timeout} DISCOVERY_MODE PRE_TEST)
endforeach()

if(NOT MIROVANE_WITH_JUCE)
    return()
endif()

# An instrumented bundle loads only into an instrumented host, and valgrind
# cannot run an instrumented program: the third-party hosts, valgrind and the
# package are left out of those builds.
set(MIROVANE_PLAIN_BUILD TRUE)
if(MIROVANE_SANITIZE OR MIROVANE_FUZZ)
    set(MIROVANE_PLAIN_BUILD FALSE)
endif()

# Labels for the tests that run none of our code under a sanitizer even in
# an instrumented build, which scripts/sanitize.sh leaves out: "host", a
# third-party host or tool on the bundles, and "package", what is delivered
# around the code (the install, the .deb, the README's commands, the set-up
# script's lists).

# The LV2 bundle in lilv's own command-line host and plug-in lister, with
# LV2's own definitions beside it as a host has them; and its data checked
# against those definitions.
find_program(LV2APPLY lv2apply)
find_program(SORD_VALIDATE sord_validate)
find_path(MIROVANE_LV2_SPEC_DIR core.lv2/lv2core.ttl
    PATHS /usr/lib/lv2 /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/lv2 /usr/local/lib/lv2 NO_DEFAULT_PATH)
if(LV2APPLY AND MIROVANE_LV2_SPEC_DIR AND MIROVANE_PLAIN_BUILD)
    add_test(NAME hosts.lilv
        COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/lilv_check.py ${MIROVANE_LV2_ARTEFACT}
                ${PROJECT_VERSION} ${MIROVANE_LV2_SPEC_DIR})
    set_tests_properties(hosts.lilv PROPERTIES LABELS host)
endif()
if(SORD_VALIDATE AND MIROVANE_LV2_SPEC_DIR AND MIROVANE_PLAIN_BUILD)
    add_test(NAME hosts.lv2.validate
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/lv2_validate.sh ${SORD_VALIDATE}
                ${MIROVANE_LV2_SPEC_DIR} ${MIROVANE_LV2_ARTEFACT})
    set_tests_properties(hosts.lv2.validate PROPERTIES LABELS host)
endif()

# No leaks and no invalid accesses when a host loads and unloads the bundle.
# Fair scheduling: the test's audio thread never blocks and would
# otherwise keep the message thread from ever running.
find_program(VALGRIND valgrind)
if(VALGRIND AND MIROVANE_PLAIN_BUILD)
    add_test(NAME valgrind.host
        COMMAND ${VALGRIND} --fair-sched=yes --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
                --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/valgrind.supp
                $<TARGET_FILE:mirovane_plugin_tests>
                --gtest_filter=Host.*:RawHost.*:Hostile.CreateAndDestroyInALoop:Hostile.EditorAndStateWhileAudioRuns)
    set_tests_properties(valgrind.host PROPERTIES TIMEOUT 1200)
endif()

# The bundle in a real host: Debian's Ardour 7, headless, once as the
# machine is and once kept busy by the test itself (a spinning process per
# core), as a second build would: Ardour's own faults, which the test tells
# from the plug-in's by gdb's backtraces and retries, come mostly then. About
# 45 s quiet and a minute busy; the limit leaves room for retries, which the
# test fits into it. The busy run runs alone: its load would slow the tests
# beside it, and theirs would add to its own.
if(MIROVANE_PLAIN_BUILD)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    find_program(ARDOUR_LUA ardour7-lua)
    find_program(ARDOUR_EXPORT ardour7-export)
    find_program(ARDOUR_VST3_SCANNER ardour-vst3-scanner PATHS /usr/lib/ardour7 NO_DEFAULT_PATH)
    find_program(GDB gdb)
    set(ardour_time_limit 600)
    set(ardour_test ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/ardour_test.py
        --bundle ${MIROVANE_VST3_ARTEFACT} --lv2-bundle ${MIROVANE_LV2_ARTEFACT} --lua ${ARDOUR_LUA}
        --export ${ARDOUR_EXPORT} --scanner ${ARDOUR_VST3_SCANNER} --gdb ${GDB} --time-limit ${ardour_time_limit})
    add_test(NAME hosts.ardour COMMAND ${ardour_test})
    add_test(NAME hosts.ardour.busy COMMAND ${ardour_test} --busy)
    set_tests_properties(hosts.ardour hosts.ardour.busy PROPERTIES TIMEOUT ${ardour_time_limit} LABELS host)
    set_tests_properties(hosts.ardour.busy PROPERTIES RUN_SERIAL TRUE)
endif()

# The packages scripts/setup.sh installs for each script, on a stand-in
# machine.
if(MIROVANE_PLAIN_BUILD)
    add_test(NAME scripts.setup
        COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/setup_check.py
                ${CMAKE_CURRENT_SOURCE_DIR}/scripts/setup.sh)
    set_tests_properties(scripts.setup PROPERTIES LABELS package)
endif()

# What `cmake --install` places, and the .deb built, listed, checked by
# lintian, unpacked, seen by lilv, installed into and removed from a scratch
# root. Both install from this build, one at a time.
set(MIROVANE_INSTALL_CHECK python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install_check.py
    --vst3 ${MIROVANE_VST3_ARTEFACT} --lv2 ${MIROVANE_LV2_ARTEFACT})
add_test(NAME install.prefix
    COMMAND ${MIROVANE_INSTALL_CHECK} prefix --cmake ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
            --scratch ${CMAKE_CURRENT_BINARY_DIR}/install-test)
set_tests_properties(install.prefix PROPERTIES RESOURCE_LOCK install LABELS package)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(LV2LS lv2ls)
find_program(LINTIAN lintian)
if(DPKG_SHLIBDEPS AND LV2LS AND MIROVANE_PLAIN_BUILD)
    add_test(NAME package.deb
        COMMAND ${MIROVANE_INSTALL_CHECK} deb --cpack ${CMAKE_CPACK_COMMAND}
                --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake --scratch ${CMAKE_CURRENT_BINARY_DIR}/package-test
                --version ${PROJECT_VERSION} --lv2ls ${LV2LS} --uri ${MIROVANE_LV2URI} --lintian ${LINTIAN})
    set_tests_properties(package.deb PROPERTIES RESOURCE_LOCK install TIMEOUT 600 LABELS package)
endif()

# The README's commands as a user types them, against this build: every
# block marked to run, in a scratch folder with a scratch HOME. Its examples
# use lilv's lv2apply, which loads only a plain build's bundle, and sox,
# whose absence the check reports rather than passing over.
if(LV2APPLY AND MIROVANE_PLAIN_BUILD)
    add_test(NAME docs.readme
        COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/docs/readme_commands.py
                --readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md --build ${CMAKE_BINARY_DIR}
                --scratch ${CMAKE_CURRENT_BINARY_DIR}/readme-test)
    set_tests_properties(docs.readme PROPERTIES TIMEOUT 600 LABELS package)
endif()

# Each fuzzer for a bounded time from its seeds, and once over every input
# that once broke it.
if(MIROVANE_FUZZ)
    foreach(fuzzer ${MIROVANE_FUZZERS})
        set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${fuzzer})
        file(MAKE_DIRECTORY ${corpus})
        add_test(NAME fuzz.${fuzzer}
            COMMAND mirovane_fuzz_${fuzzer} -max_total_time=${MIROVANE_FUZZ_SECONDS} -rss_limit_mb=4096
                    -timeout=20 ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${fuzzer})
        add_test(NAME fuzz.${fuzzer}.regressions
            COMMAND mirovane_fuzz_${fuzzer} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${fuzzer})
    endforeach()
endif()
