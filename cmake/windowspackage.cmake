# The Windows installer and the zip for a copy without installing, from qm74.exe with the
# README and the licence as text files: qm74-<version>-<arch>.msi (built with wixl, Debian's
# msitools) and qm74-<version>-<arch>.zip in the build folder, <arch> x64 or x86 (32-bit,
# installed under the 32-bit Program Files). scripts/package.sh builds them.
find_program(QM74_WIXL wixl REQUIRED)

# The two builds' components differ in their GUIDs: a component is one set of files in one
# place for Windows Installer.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(qm74_arch x64)
    set(qm74_wixl_arch -a x64 -D ProgramFiles=ProgramFiles64Folder -D Win64=yes
        -D ProgramGuid=862aedae-3076-45ea-9d93-f86581501af7
        -D StartMenuGuid=9f96a75e-9234-492e-aac1-d73f7855c504)
else()
    set(qm74_arch x86)
    set(qm74_wixl_arch -a x86 -D ProgramFiles=ProgramFilesFolder -D Win64=no
        -D ProgramGuid=7f090a5f-b1b0-4438-bb00-0a014c04276b
        -D StartMenuGuid=dbba0307-b1c7-404d-8821-28951675f392)
endif()
set(qm74_stage ${CMAKE_BINARY_DIR}/package)
set(qm74_msi ${CMAKE_BINARY_DIR}/qm74-${PROJECT_VERSION}-${qm74_arch}.msi)
set(qm74_zip ${CMAKE_BINARY_DIR}/qm74-${PROJECT_VERSION}-${qm74_arch}.zip)
set(qm74_packaged_files qm74.exe qm74.com README.txt LICENSE.txt)

# wixl finds the files named in the .wxs in its current folder: everything goes into one.
# README.txt carries the Windows page after the README, as the docs folder is not shipped.
add_custom_command(OUTPUT ${qm74_stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md
        -DAPPEND=${PROJECT_SOURCE_DIR}/docs/windows.md -DOUT=${qm74_stage}/README.txt
        -P ${CMAKE_CURRENT_LIST_DIR}/crlftext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/windows.md
        ${CMAKE_CURRENT_LIST_DIR}/crlftext.cmake VERBATIM)
add_custom_command(OUTPUT ${qm74_stage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/copyright
        -DOUT=${qm74_stage}/LICENSE.txt -P ${CMAKE_CURRENT_LIST_DIR}/crlftext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_LIST_DIR}/crlftext.cmake
    VERBATIM)
add_custom_command(OUTPUT ${qm74_stage}/qm74.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qm74> ${qm74_stage}/qm74.exe
    DEPENDS qm74 VERBATIM)
# The console twin: `qm74` typed in a console runs it, and it waits for what it runs.
add_custom_command(OUTPUT ${qm74_stage}/qm74.com
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qm74-console> ${qm74_stage}/qm74.com
    DEPENDS qm74-console VERBATIM)

add_custom_command(OUTPUT ${qm74_msi}
    COMMAND ${CMAKE_COMMAND} -E copy ${qm74_windows_packaging}/qm74.wxs
        ${qm74_windows_packaging}/qm74.ico ${qm74_stage}
    COMMAND ${QM74_WIXL} ${qm74_wixl_arch} -D Version=${PROJECT_VERSION} -o ${qm74_msi} qm74.wxs
    DEPENDS ${qm74_windows_packaging}/qm74.wxs ${qm74_windows_packaging}/qm74.ico
        ${qm74_stage}/qm74.exe ${qm74_stage}/qm74.com ${qm74_stage}/README.txt
        ${qm74_stage}/LICENSE.txt
    WORKING_DIRECTORY ${qm74_stage} VERBATIM)
add_custom_command(OUTPUT ${qm74_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${qm74_zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${qm74_zip} --format=zip ${qm74_packaged_files}
    DEPENDS ${qm74_stage}/qm74.exe ${qm74_stage}/qm74.com ${qm74_stage}/README.txt
        ${qm74_stage}/LICENSE.txt
    WORKING_DIRECTORY ${qm74_stage} VERBATIM)
add_custom_target(qm74_windows_packages ALL DEPENDS ${qm74_msi} ${qm74_zip})

# The installer and the zip under wine, in one prefix: install, run, remove (the runner
# and its cache come from windowstests.cmake); on a virtual display of its own.
# A next version of the same product, the same files, to upgrade to.
if(QM74_TESTS)
    math(EXPR qm74_next_patch "${PROJECT_VERSION_PATCH} + 1")
    set(qm74_next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${qm74_next_patch})
    set(qm74_next_msi ${CMAKE_BINARY_DIR}/tests/qm74-${qm74_next_version}-${qm74_arch}.msi)
    add_custom_command(OUTPUT ${qm74_next_msi}
        COMMAND ${QM74_WIXL} ${qm74_wixl_arch} -D Version=${qm74_next_version} -o ${qm74_next_msi} qm74.wxs
        DEPENDS ${qm74_msi} WORKING_DIRECTORY ${qm74_stage} VERBATIM)
    add_custom_target(qm74_next_msi ALL DEPENDS ${qm74_next_msi})

    find_program(QM74_XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME msi_install_run_remove
        COMMAND ${QM74_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${qm74_wine_runner} --script
            ${PROJECT_SOURCE_DIR}/tests/packaging/msiinstall_test.sh ${qm74_msi} ${qm74_zip}
            ${PROJECT_VERSION} ${qm74_next_msi} ${qm74_next_version}
            $<TARGET_FILE:qm74-closewindow>)
    set_tests_properties(msi_install_run_remove PROPERTIES TIMEOUT 300 LABELS wine
        SKIP_RETURN_CODE ${qm74_wine_skip})

    # Both programs start on Windows 7 SP1: nothing they import is newer (no wine needed).
    add_test(NAME windows_imports
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/windowsimports_test.sh ${CMAKE_OBJDUMP}
            ${PROJECT_SOURCE_DIR}/tests/packaging/windowsimports.txt $<TARGET_FILE:qm74>
            $<TARGET_FILE:qm74-console>)
endif()
