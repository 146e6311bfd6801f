#pragma once

class QApplication;

// The one application object of a test program, created on first use.
QApplication& testApp();
