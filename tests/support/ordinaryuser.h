#pragma once

#include <gtest/gtest.h>

// Runs the current test again, in a copy of this test program started as the user nobody
// (through setpriv, which needs root): for checks of permissions, which root passes
// regardless. Fails with the copy's output when the test fails there.
::testing::AssertionResult passesAsOrdinaryUser();
