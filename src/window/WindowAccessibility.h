#pragma once

// What assistive technology sees of the window's own containers and of its state line.

// Registers, once per process, the accessible interfaces that give the main window the role of
// a top-level window, its two inner panels the role of plain panes (not frames), and the state
// line the name "状态" with the state it shows as its value.
void InstallWindowAccessibility();
