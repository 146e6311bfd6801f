# The Windows build: the core above, the Win32 front end and the core's tests.
