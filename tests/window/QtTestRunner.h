#pragma once

// Runs the process's GoogleTest tests inside the window's application object, on the
// offscreen platform unless another is asked for, with the locale pinned to US English so
// that expected texts do not depend on the machine's display or the user's settings.
int RunQtTests(int argc, char** argv);
