# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in itself and everything that needs JUCE.

set(MIROVANE_JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/third_party/juce" CACHE PATH "Unpacked JUCE 8 sources")
if(NOT EXISTS "${MIROVANE_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${MIROVANE_JUCE_DIR}: run scripts/setup.sh first")
endif()
# The framework must carry every fix in patches/, checked again whenever a
# patch changes, so that a tree without them stops here rather than in a test.
find_program(MIROVANE_PATCH patch REQUIRED)
file(GLOB MIROVANE_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/patches/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MIROVANE_JUCE_PATCHES})
foreach(juce_patch ${MIROVANE_JUCE_PATCHES})
    execute_process(COMMAND ${MIROVANE_PATCH} -R --dry-run -p1 -F0 -f -s -d ${MIROVANE_JUCE_DIR}
                    INPUT_FILE ${juce_patch} RESULT_VARIABLE reverses OUTPUT_QUIET ERROR_QUIET)
    if(NOT reverses EQUAL 0)
        get_filename_component(name ${juce_patch} NAME)
        # The leading space keeps CMake from wrapping the line.
        message(FATAL_ERROR " JUCE in ${MIROVANE_JUCE_DIR} lacks patches/${name}: run scripts/setup.sh")
    endif()
endforeach()

add_subdirectory("${MIROVANE_JUCE_DIR}" juce EXCLUDE_FROM_ALL)

find_package(PkgConfig REQUIRED)
# Debian's JUCE drops the bundled codecs, so targets that use
# juce_audio_formats link the system's libraries themselves.
pkg_check_modules(MIROVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(MIROVANE_IMAGELIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

# Hosts keep LV2 sessions under this URI: it never changes.
set(MIROVANE_LV2URI "https://www.brenmoor.com/plugins/mirovane")

juce_add_plugin(Mirovane
    PRODUCT_NAME "Mirovane"
    DESCRIPTION "Harmonizer and pitch shifter: adds up to four voices a fixed, diatonic or keyboard-played interval from the note it hears."
    COMPANY_NAME "Brenmoor"
    COMPANY_WEBSITE "https://www.brenmoor.com/"
    COMPANY_EMAIL ""
    BUNDLE_ID com.Brenmoor.Mirovane
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Brnm
    PLUGIN_CODE mrvn
    FORMATS VST3 LV2 Standalone
    LV2URI ${MIROVANE_LV2URI}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx "Pitch Shift"
    VST3_AUTO_MANIFEST TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# An instrumented bundle leaves the sanitizer runtime's symbols to the
# instrumented host that loads it.
if(MIROVANE_SANITIZE OR MIROVANE_FUZZ)
    target_link_options(Mirovane_VST3 PRIVATE -Wl,-z,undefs)
    target_link_options(Mirovane_LV2 PRIVATE -Wl,-z,undefs)
endif()

# The artwork, in the order the editor loads it: panel, knob strip, note
# strip, glass overlay.
juce_add_binary_data(MirovaneArt SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/panel.png
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/knob.png
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/notes.png
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/glass.png
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/voices.png)

file(GLOB MIROVANE_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp)
target_sources(Mirovane PRIVATE ${MIROVANE_PLUGIN_SOURCES})

# The framework's settings for the plug-in and for everything that runs its
# sources outside a host, and the version the editor shows.
set(MIROVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    MIROVANE_VERSION="${PROJECT_VERSION}")

# Debian's JUCE settles the LV2 URI before the generated header is read,
# so it is defined here as well. The licence goes into the LV2 metadata.
target_compile_definitions(Mirovane PUBLIC
    ${MIROVANE_JUCE_DEFINITIONS}
    JucePlugin_LV2URI="${MIROVANE_LV2URI}"
    JucePlugin_LV2License="https://spdx.org/licenses/AGPL-3.0-or-later"
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_VST3_EMULATE_PITCH_WHEEL_ONLY=1)

target_link_libraries(Mirovane
    PRIVATE
        mirovane_core
        MirovaneArt
        juce::juce_audio_utils
        PkgConfig::MIROVANE_CODECS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

get_target_property(MIROVANE_VST3_ARTEFACT Mirovane_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(MIROVANE_LV2_ARTEFACT Mirovane_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

# One build of the framework and the plug-in's own sources for everything
# that runs them outside a host (tests, renderer, fuzzers), so the JUCE
# modules compile once for all of them.
add_library(mirovane_shell STATIC ${MIROVANE_PLUGIN_SOURCES})
target_compile_definitions(mirovane_shell
    PRIVATE
        ${MIROVANE_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_STANDALONE_APPLICATION=0
    INTERFACE
        $<TARGET_PROPERTY:mirovane_shell,COMPILE_DEFINITIONS>)
target_include_directories(mirovane_shell INTERFACE $<TARGET_PROPERTY:mirovane_shell,INCLUDE_DIRECTORIES>)
target_link_libraries(mirovane_shell
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        mirovane_core
        MirovaneArt
        PkgConfig::MIROVANE_CODECS
        PkgConfig::MIROVANE_IMAGELIBS
        juce::juce_recommended_config_flags)

# Tests that need the framework: the processor, controller and editor tested
# directly, and the built bundles loaded through JUCE's own VST3 hosting and a
# raw LV2 host.
if(MIROVANE_TESTS)
    file(GLOB MIROVANE_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/plugin/*.cpp)
    # The host-level tests load the bundles, so they are built first.
    mirovane_test_program(mirovane_plugin_tests SOURCES ${MIROVANE_PLUGIN_TESTS} LINK mirovane_shell GTest::gtest
        DEFINITIONS MIROVANE_VST3_BUNDLE="${MIROVANE_VST3_ARTEFACT}" MIROVANE_LV2_BUNDLE="${MIROVANE_LV2_ARTEFACT}"
        DEPENDS Mirovane_VST3 Mirovane_LV2 DISCOVER 120)
endif()

# The program that draws the artwork in Resources/ (run by hand, see README).
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tools/artwork ${CMAKE_BINARY_DIR}/artwork EXCLUDE_FROM_ALL)

# The command-line renderer and its end-to-end tests.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tools/render ${CMAKE_BINARY_DIR}/render)

# Where this build puts what the scripts install and run, for them to source:
# never a search that could find a stale build of another type.
get_target_property(MIROVANE_STANDALONE_ARTEFACT Mirovane_Standalone JUCE_PLUGIN_ARTEFACT_FILE)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/artefacts.sh CONTENT
"vst3_bundle='${MIROVANE_VST3_ARTEFACT}'
lv2_bundle='${MIROVANE_LV2_ARTEFACT}'
standalone_app='${MIROVANE_STANDALONE_ARTEFACT}'
render_tool='$<TARGET_FILE:mirovane-render>'
")

# The bundles' libraries export only what hosts look up, so their insides
# never clash with another plug-in's code in the same process.
set_target_properties(mirovane_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
foreach(format VST3 LV2)
    string(TOLOWER ${format} lower)
    set(exports ${CMAKE_CURRENT_SOURCE_DIR}/cmake/${lower}-exports.map)
    target_link_options(Mirovane_${format} PRIVATE -Wl,--version-script=${exports})
    set_property(TARGET Mirovane_${format} APPEND PROPERTY LINK_DEPENDS ${exports})
endforeach()

# Without a display the Standalone app says so and ends, before the app starts.
target_sources(Mirovane_Standalone PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Source/standalone/displaycheck.cpp)

# The exports and the display check are tested on the built artefacts.
if(MIROVANE_TESTS)
    target_compile_definitions(mirovane_plugin_tests PRIVATE MIROVANE_STANDALONE_APP="${MIROVANE_STANDALONE_ARTEFACT}")
    add_dependencies(mirovane_plugin_tests Mirovane_Standalone)
endif()

# Fuzz targets: the saved-state parser, and a processor driven by random
# host behaviour. Each runs for a bounded time as part of the tests.
set(MIROVANE_FUZZERS state processor)
if(MIROVANE_FUZZ)
    foreach(fuzzer ${MIROVANE_FUZZERS})
        mirovane_test_program(mirovane_fuzz_${fuzzer} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${fuzzer}.cpp
            INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz LINK mirovane_shell LINK_OPTIONS -fsanitize=fuzzer)
    endforeach()
endif()

# Speed through the built VST3 as a host runs it, beside the field
# comparison's SoundTouch in the same run (scripts/bench.sh).
if(TARGET mirovane_field)
    add_executable(mirovane_host_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/host/host_bench.cpp)
    target_compile_definitions(mirovane_host_bench PRIVATE MIROVANE_VST3_BUNDLE="${MIROVANE_VST3_ARTEFACT}")
    target_link_libraries(mirovane_host_bench PRIVATE mirovane_shell mirovane_field)
    add_dependencies(mirovane_host_bench Mirovane_VST3)
endif()
