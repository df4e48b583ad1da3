#pragma once

// Runs the process's GoogleTest tests inside the window's application object, on the
// offscreen platform unless another is asked for, with the locale pinned to US English so
// that expected texts do not depend on the machine's display or the user's settings.
// A Windows build keeps Qt's own default, the Windows platform: a static Qt carries no other,
// and Wine does not hand QT_* variables to the programs it runs, so a platform is asked for
// with -platform on the command line there.
int RunQtTests(int argc, char** argv);
