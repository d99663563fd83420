# SPDX-License-Identifier: AGPL-3.0-or-later
# Where `cmake --install` and the .deb put things: the plug-in bundles, the
# Standalone app as `mirovane`, the renderer, a man page for each program, and
# the README, copyright and changelog. Tests, benchmarks, fuzzers and the
# artwork tool stay in the build.
include(GNUInstallDirs)

# Hosts look for bundles in lib/vst3 and lib/lv2 under each prefix, never in
# a multiarch library folder.
set(MIROVANE_INSTALL_VST3DIR lib/vst3)
set(MIROVANE_INSTALL_LV2DIR lib/lv2)

install(DIRECTORY ${MIROVANE_VST3_ARTEFACT} DESTINATION ${MIROVANE_INSTALL_VST3DIR} USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${MIROVANE_LV2_ARTEFACT} DESTINATION ${MIROVANE_INSTALL_LV2DIR} USE_SOURCE_PERMISSIONS)
install(PROGRAMS ${MIROVANE_STANDALONE_ARTEFACT} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME mirovane)
install(TARGETS mirovane-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The documents as Debian lays them out, for either install: the man pages
# and the changelog compressed with gzip -9n (no name or time inside, so every
# build gives the same bytes), and the copyright in the machine-readable
# format, with the AGPL's text from LICENSE in it. They are made as CMake
# configures, which it does again when one of their sources changes.
set(mirovane_docs ${CMAKE_BINARY_DIR}/docs)
file(MAKE_DIRECTORY ${mirovane_docs})
function(mirovane_gzip source)
    get_filename_component(name ${source} NAME)
    execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source}
                    OUTPUT_FILE ${mirovane_docs}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endfunction()
mirovane_gzip(tools/render/mirovane-render.1)
mirovane_gzip(Source/standalone/mirovane.1)
mirovane_gzip(packaging/changelog)

# A licence text is a field's continuation lines: each line indented by a
# space, an empty one written as " .".
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright mirovane_copyright)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE mirovane_agpl)
while(mirovane_agpl MATCHES "\n\n")
    string(REPLACE "\n\n" "\n.\n" mirovane_agpl "${mirovane_agpl}")
endwhile()
string(REPLACE "\n" "\n " mirovane_agpl " ${mirovane_agpl}")
string(REGEX REPLACE " $" "" mirovane_agpl "${mirovane_agpl}")
file(WRITE ${mirovane_docs}/copyright "${mirovane_copyright}\nLicense: AGPL-3.0-or-later\n${mirovane_agpl}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

install(FILES ${mirovane_docs}/mirovane-render.1.gz ${mirovane_docs}/mirovane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${mirovane_docs}/copyright ${mirovane_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mirovane)

# --strip covers only what install(TARGETS) places: the bundles' libraries
# and the app are plain files to CMake, so they are stripped here.
get_filename_component(vst3bundle ${MIROVANE_VST3_ARTEFACT} NAME)
get_filename_component(lv2bundle ${MIROVANE_LV2_ARTEFACT} NAME)
install(CODE "set(mirovane_strip \"${CMAKE_STRIP}\")
    set(mirovane_bundles ${MIROVANE_INSTALL_VST3DIR}/${vst3bundle} ${MIROVANE_INSTALL_LV2DIR}/${lv2bundle})
    set(mirovane_app ${CMAKE_INSTALL_BINDIR}/mirovane)")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        set(binaries "${root}/${mirovane_app}")
        foreach(bundle ${mirovane_bundles})
            file(GLOB_RECURSE libraries "${root}/${bundle}/*.so")
            list(APPEND binaries ${libraries})
        endforeach()
        foreach(binary ${binaries})
            execute_process(COMMAND "${mirovane_strip}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()]])

# The Debian package: `cpack -G DEB` in the build folder, or the package target.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirovane)
set(CPACK_PACKAGE_VENDOR Brenmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time harmonizer and pitch shifter (VST3, LV2, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION
"Mirovane detects the note being sung or played on each channel and adds up
to four voices, each shifted by a fixed interval, by a diatonic harmony
inside a key, or by the notes held on a MIDI keyboard, each with its own
level and place in the stereo field.
.
This package holds the VST3 and LV2 plug-ins, the Standalone app (mirovane)
and the offline renderer (mirovane-render).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirovane developers <mirovane@brenmoor.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.brenmoor.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
