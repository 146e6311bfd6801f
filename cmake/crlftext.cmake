# Copies a text file with Windows line ends: cmake -DIN=file -DOUT=file -P crlftext.cmake
# -DAPPEND=file adds a second file after a blank line (the README and its Windows page).
file(READ "${IN}" text)
if(DEFINED APPEND)
    file(READ "${APPEND}" appended)
    string(APPEND text "\n" "${appended}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
