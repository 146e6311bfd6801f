# The Windows build: the core above, the Win32 front end and the core's tests.

# ---- The window and qm74.exe
# One file needing no DLL beyond Windows' own; a window program (no console of its own),
# its manifest asking for the system's controls and declaring it aware of each display's scale.
enable_language(RC)
add_subdirectory(src/ports/windows)
add_subdirectory(src/publish)
add_subdirectory(src/app)
add_executable(qm74 WIN32 src/app/windows/main.cpp src/app/windows/qm74.rc)
target_link_libraries(qm74 PRIVATE qm74_app)
target_compile_definitions(qm74 PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(qm74 PRIVATE -static)
set_target_properties(qm74 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
qm74_warnings(qm74)
# The resources: the icon made for the installer too, the version of the project.
set(qm74_windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
if(PROJECT_VERSION_PATCH STREQUAL "")
    set(PROJECT_VERSION_PATCH 0)
endif()
set_source_files_properties(src/app/windows/qm74.rc PROPERTIES
    INCLUDE_DIRECTORIES ${qm74_windows_packaging}
    COMPILE_DEFINITIONS "QM74_VERSION=${PROJECT_VERSION};QM74_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};QM74_VERSION_MINOR=${PROJECT_VERSION_MINOR};QM74_VERSION_PATCH=${PROJECT_VERSION_PATCH}"
    OBJECT_DEPENDS "${qm74_windows_packaging}/qm74.ico;${PROJECT_SOURCE_DIR}/src/app/windows/qm74.exe.manifest")

# ---- qm74.com, the console twin
# A console program beside qm74.exe that cmd and PowerShell take for `qm74` (.COM before
# .EXE in PATHEXT): it runs the log in the console, which waits for it, and hands the window
# and every other command to qm74.exe.
add_subdirectory(src/logging)
add_executable(qm74-console src/app/windows/consoletwin.cpp)
target_link_libraries(qm74-console PRIVATE qm74_logcopy shell32)
target_compile_definitions(qm74-console PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(qm74-console PRIVATE -static)
set_target_properties(qm74-console PROPERTIES OUTPUT_NAME qm74 SUFFIX .com
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
qm74_warnings(qm74-console)

# The program's manifest for a test or benchmark program, so that its controls are the
# system's own look.
set(qm74_system_look ${PROJECT_SOURCE_DIR}/tests/app/windows/systemlook.rc)
set_source_files_properties(${qm74_system_look} PROPERTIES
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src/app/windows
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/windows/qm74.exe.manifest)

# ---- The core's tests, run under wine
if(QM74_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/windowstests.cmake)
endif()

# Programs that drive qm74.exe from another program on the same desktop; run by the Linux
# side's tests under wine: the window and a sweep, the port buttons and their menu.
function(qm74_window_driver name source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE qm74_formlayout qm74_graph user32 advapi32)
    target_include_directories(${name} PRIVATE src/app/windows)
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options(${name} PRIVATE -static -municode)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    qm74_warnings(${name})
endfunction()
qm74_window_driver(qm74-windriver tests/app/windows/windowdriver.cpp)
qm74_window_driver(qm74-portdriver tests/app/windows/portmenudriver.cpp)
qm74_window_driver(qm74-scaledriver tests/app/windows/scaledriver.cpp)
target_link_libraries(qm74-scaledriver PRIVATE gdi32)
qm74_window_driver(qm74-viewdriver tests/app/windows/viewdriver.cpp)
qm74_window_driver(qm74-boxesdriver tests/app/windows/boxesdriver.cpp)
# The font the program picks, by the program's own rule.
target_link_libraries(qm74-boxesdriver PRIVATE gdi32 qm74_app)
# The installer's test closes the installed window with it.
qm74_window_driver(qm74-closewindow tests/packaging/windows/closewindow.cpp)

# What wine costs by itself where the pointer rests (bench/windows_bench.sh).
add_executable(qm74-restingpointer bench/windows/restingpointer.cpp ${qm74_system_look})
target_link_libraries(qm74-restingpointer PRIVATE comctl32 user32 gdi32)
target_compile_definitions(qm74-restingpointer PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(qm74-restingpointer PRIVATE -static -municode)
set_target_properties(qm74-restingpointer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
qm74_warnings(qm74-restingpointer)

# What a Windows process holds of the kernel, counted the same on Windows and under wine.
add_library(qm74_heldcounts STATIC tests/support/wine/heldcounts.cpp)
target_include_directories(qm74_heldcounts PUBLIC tests/support/wine)
target_compile_definitions(qm74_heldcounts PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(qm74_heldcounts PUBLIC psapi)
qm74_warnings(qm74_heldcounts)
# Many sweeps and pages, with what the program holds counted after each.
qm74_window_driver(qm74-soakdriver tests/app/windows/soakdriver.cpp)
target_link_libraries(qm74-soakdriver PRIVATE qm74_heldcounts)
# The log over many made-up days in its own process, with what it holds counted as it goes.
add_executable(qm74-logsoak tests/logging/windows/logsoakprogram.cpp)
target_link_libraries(qm74-logsoak PRIVATE qm74_logcopy qm74_heldcounts)
target_include_directories(qm74-logsoak PRIVATE tests/support)
target_compile_definitions(qm74-logsoak PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(qm74-logsoak PRIVATE -static)
set_target_properties(qm74-logsoak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
qm74_warnings(qm74-logsoak)

# ---- The installer and the zip
include(${CMAKE_CURRENT_LIST_DIR}/windowspackage.cmake)
