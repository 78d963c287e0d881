#pragma once
// The Qt text painter: draws the overlay and snapshot texts with QPainter straight onto
// the renderer's BGRA back buffer (a QImage wrapping it, no copy). Lives outside the core
// (library vembra_qttext, Qt GUI only).

namespace vembra {

// Installs the Qt painter as the process-wide text painter. The desktop player calls it
// after creating its application object. Without one (the command line) a GUI application
// object is made for the rest of the process, on the "offscreen" platform unless
// QT_QPA_PLATFORM names another, and Qt's own warnings are kept off the terminal. False
// when Qt cannot start.
bool InstallQtTextPainter();

}  // namespace vembra
