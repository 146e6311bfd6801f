# The core's tests built for Windows and run under wine, each through the wine runner
# (tests/support/wine/winerun.sh): its own prefix, no way to the machine's serial ports,
# a deadline. `ctest --test-dir build-windows` runs them.
enable_testing()

# GoogleTest from Debian's sources (package googletest), built with the same compiler.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(qm74_tests ${PROJECT_SOURCE_DIR}/tests)
set(qm74_winerun ${qm74_tests}/support/wine/winerun.sh)
# The template prefix, made by the first test that needs it: in the build tree, or where
# the environment's QM74_WINE_CACHE says when configured (scripts/test.sh: one for all).
set(qm74_wine_cache ${CMAKE_BINARY_DIR}/wine-cache)
if(DEFINED ENV{QM74_WINE_CACHE})
    set(qm74_wine_cache $ENV{QM74_WINE_CACHE})
endif()
set(qm74_wine_timeout 240)
set(qm74_wine_runner ${qm74_winerun} --cache ${qm74_wine_cache} --timeout ${qm74_wine_timeout})
# The 32-bit build's programs and scripts run under the 32-bit wine of an i386 root of its
# own (scripts/i386-root.sh); where 32-bit code cannot run at all the runner says so and a
# test is skipped (77).
set(qm74_wine_skip 77)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND qm74_wine_runner --x86)
    # The i386 root's launcher itself: serial devices covered, nothing left running.
    add_test(NAME i386_run_promises COMMAND bash ${qm74_tests}/support/wine/i386run_test.sh)
    set_tests_properties(i386_run_promises PROPERTIES TIMEOUT 120 LABELS wine
        SKIP_RETURN_CODE ${qm74_wine_skip})
endif()

# The unit on the Linux side: pseudo-terminals that echo, for the serial port's tests.
find_program(QM74_HOST_CXX NAMES c++ g++ REQUIRED)
set(qm74_ptyunit ${CMAKE_BINARY_DIR}/ptyunit)
add_custom_command(OUTPUT ${qm74_ptyunit}
    COMMAND ${QM74_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror
        -o ${qm74_ptyunit} ${qm74_tests}/support/wine/ptyunit.cpp
    DEPENDS ${qm74_tests}/support/wine/ptyunit.cpp VERBATIM)
add_custom_target(qm74_ptyunit ALL DEPENDS ${qm74_ptyunit})

add_library(qm74_testsupport_core ${qm74_tests}/support/recordingport.cpp
    ${qm74_tests}/support/scriptedpump.cpp)
target_include_directories(qm74_testsupport_core PUBLIC ${qm74_tests}/support)
target_link_libraries(qm74_testsupport_core PUBLIC qm74_platform_core qm74_acquisition gtest)
qm74_warnings(qm74_testsupport_core)

# One test executable per folder, one CTest entry each, run under wine. Extra words
# before the runner (PREFIX) start it through another program, such as the unit.
function(qm74_wine_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PREFIX;ARGS")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} qm74_testsupport_core gtest gtest_main)
    qm74_warnings(${name})
    add_test(NAME ${name}
        COMMAND ${arg_PREFIX} ${qm74_wine_runner} -- $<TARGET_FILE:${name}> ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS wine
        SKIP_RETURN_CODE ${qm74_wine_skip})
endfunction()

qm74_wine_test(graph_tests SOURCES ${qm74_tests}/graph/plot_test.cpp LIBRARIES qm74_graph)
qm74_wine_test(capture_tests SOURCES ${qm74_tests}/capture/screencapture_test.cpp
    ${qm74_tests}/capture/windows/heldopen_test.cpp LIBRARIES qm74_capture)
qm74_wine_test(settings_tests SOURCES ${qm74_tests}/settings/parrecord_test.cpp
    ${qm74_tests}/settings/settingsfile_test.cpp LIBRARIES qm74_settings)
qm74_wine_test(record_tests SOURCES ${qm74_tests}/record/sweeprecord_test.cpp
    ${qm74_tests}/record/csvrow_test.cpp
    LIBRARIES qm74_record)
qm74_wine_test(serial_tests SOURCES ${qm74_tests}/serial/portcontrol_test.cpp
    ${qm74_tests}/serial/unitline_test.cpp LIBRARIES qm74_serial)
qm74_wine_test(acquisition_tests SOURCES ${qm74_tests}/acquisition/measurement_test.cpp
    LIBRARIES qm74_acquisition)
qm74_wine_test(platform_tests SOURCES ${qm74_tests}/platform/canvas_test.cpp
    ${qm74_tests}/platform/windows/datafolder_test.cpp
    ${qm74_tests}/platform/windows/folderaccess_test.cpp
    ${qm74_tests}/platform/windows/win32messagepump_test.cpp
    ${qm74_tests}/platform/windows/portfailure_test.cpp LIBRARIES qm74_platform)

# The serial port against pseudo-terminals: COM3 is the unit's, COM7 is no port.
qm74_wine_test(serialport_tests SOURCES ${qm74_tests}/platform/windows/win32serialport_test.cpp
    LIBRARIES qm74_platform PREFIX ${qm74_ptyunit} COM3 --)
add_dependencies(serialport_tests qm74_ptyunit)

# The runner's own promise: only the ports a run maps can be opened.
add_executable(comprobe ${qm74_tests}/support/wine/comprobe.cpp)
target_compile_definitions(comprobe PRIVATE UNICODE _UNICODE)
qm74_warnings(comprobe)
add_dependencies(comprobe qm74_ptyunit)
add_test(NAME winerun_maps_only_asked_ports
    COMMAND ${qm74_ptyunit} COM2 COM11 -- ${qm74_wine_runner} -- $<TARGET_FILE:comprobe> COM2 COM11)
add_test(NAME winerun_hides_every_port
    COMMAND ${qm74_wine_runner} -- $<TARGET_FILE:comprobe>)
# The probe fails (status 1: COM5 is not there), and the runner says so with that status.
add_test(NAME winerun_passes_the_status
    COMMAND sh -c "status=0; \"$@\" || status=$?; [ $status -ne 77 ] || exit 77; [ $status -eq 1 ]" sh
        ${qm74_wine_runner} -- $<TARGET_FILE:comprobe> COM5)
# Nothing of a run is left running, however the runner is stopped.
add_test(NAME winerun_leaves_no_wine_process
    COMMAND bash ${qm74_tests}/support/wine/winerun_cleanup_test.sh ${qm74_wine_runner})
set_tests_properties(winerun_maps_only_asked_ports winerun_hides_every_port
    winerun_passes_the_status winerun_leaves_no_wine_process PROPERTIES TIMEOUT 300 LABELS wine SKIP_RETURN_CODE ${qm74_wine_skip})

# The log's shared logic and its Windows waits and stops.
qm74_wine_test(logging_tests SOURCES ${qm74_tests}/logging/logend_test.cpp ${qm74_tests}/logging/logoptions_test.cpp
    ${qm74_tests}/logging/logrun_test.cpp ${qm74_tests}/logging/logsession_test.cpp
    ${qm74_tests}/logging/windows/consolestop_test.cpp
    ${qm74_tests}/logging/windows/consolemode_test.cpp ${qm74_tests}/logging/windows/logoutput_test.cpp
    ${qm74_tests}/logging/windows/timerpump_test.cpp LIBRARIES qm74_logging)

# qm74.com --log as a console runs it, against the unit played on COM1 by ptyunit.
qm74_wine_test(logconsole_tests SOURCES ${qm74_tests}/logging/windows/logconsole_test.cpp
    LIBRARIES qm74_logging PREFIX ${qm74_ptyunit} --frames COM1 -- ARGS --gtest_filter=-*/LogPorts.*)
target_compile_definitions(logconsole_tests PRIVATE
    QM74_CONSOLE_TWIN="Z:$<TARGET_FILE:qm74-console>" QM74_WINDOW_PROGRAM="Z:$<TARGET_FILE:qm74>")
add_dependencies(logconsole_tests qm74_ptyunit qm74-console qm74)
# The same program's port names against the unit played on COM9 alone.
add_test(NAME logports_tests COMMAND ${qm74_ptyunit} --frames COM9 -- ${qm74_wine_runner} --
    $<TARGET_FILE:logconsole_tests> --gtest_filter=*/LogPorts.*)
set_tests_properties(logports_tests PROPERTIES TIMEOUT 300 LABELS wine
    SKIP_RETURN_CODE ${qm74_wine_skip})

# Where the port buttons lead: the data folder's ports.txt.
qm74_wine_test(portmap_tests SOURCES ${qm74_tests}/ports/windows/portmap_test.cpp
    LIBRARIES qm74_portmap)
# A button sent to COM9, the unit's pseudo-terminal; COM1 is no port.
qm74_wine_test(mappedport_tests SOURCES ${qm74_tests}/ports/windows/mappedport_test.cpp
    LIBRARIES qm74_portmap PREFIX ${qm74_ptyunit} COM9 --)
add_dependencies(mappedport_tests qm74_ptyunit)

# The Win32 front end's pieces on a made-up list of the system's ports, and its arguments.
qm74_wine_test(app_tests SOURCES ${qm74_tests}/app/windows/portlisting_test.cpp
    ${qm74_tests}/app/windows/portcommand_test.cpp ${qm74_tests}/app/windows/fontchoice_test.cpp
    ${qm74_tests}/app/windows/scalechange_test.cpp ${qm74_tests}/app/windows/commandline_test.cpp
    LIBRARIES qm74_app)
# qm74.exe --ports, --link and --unlink as a console sees them.
add_test(NAME portcommands
    COMMAND bash ${qm74_tests}/app/windows/portcommands.sh $<TARGET_FILE:qm74> ${qm74_wine_runner})
set_tests_properties(portcommands PROPERTIES TIMEOUT 300 LABELS wine)

# What the window shows beyond the layout's own sizes: the monitor box in COPY's picture, the
# check boxes and port buttons grown to their captions (tests/app/windows/boxesdriver.cpp).
add_test(NAME window_boxes COMMAND bash ${qm74_tests}/app/windows/boxes.sh $<TARGET_FILE:qm74>
    $<TARGET_FILE:qm74-boxesdriver> ${qm74_wine_runner})
set_tests_properties(window_boxes PROPERTIES TIMEOUT 300 LABELS wine)

# A sweep's or a log's file read back a page at a time, opened with every sharing allowed.
qm74_wine_test(view_tests SOURCES ${qm74_tests}/view/csvlog_test.cpp LIBRARIES qm74_view)

# The log's command line and usage with the broker's options, as qm74.com joins them.
qm74_wine_test(publishinglogcopy_tests SOURCES ${qm74_tests}/app/publishinglogcopy_test.cpp
    LIBRARIES qm74_logcopy)

# Publishing's Windows parts: who may read a password file, which CAs the system's store gives.
qm74_wine_test(publish_tests SOURCES ${qm74_tests}/publish/windows/accesslist_test.cpp
    ${qm74_tests}/publish/windows/systemcastore_test.cpp LIBRARIES qm74_publish qm74_mosquitto)
target_include_directories(publish_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/publish/windows)

# The window with the program's manifest, so that its controls are the system's own look.
qm74_wine_test(window_tests SOURCES ${qm74_tests}/app/windows/thumbnail_test.cpp
    ${qm74_system_look} LIBRARIES qm74_app)
