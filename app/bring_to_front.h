#pragma once
// Brings the main window to the front from wherever it is: the tray, the
// taskbar, or behind other windows. A second start of the program asks for
// this instead of running a second monitor.
class TForm1;

void bringToFront(TForm1 &form);
