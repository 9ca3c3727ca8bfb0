#pragma once

// One QApplication for a whole test program, on Qt's offscreen platform so
// that widgets can be shown and grabbed without a display.

class QApplication;

QApplication &TestApp();
