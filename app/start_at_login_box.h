#pragma once
// The "Start at login" check box. It shows whether the session starts the
// program (Autostart) and writes or removes that entry when clicked. Kept
// apart from the window's own layout so it can move with the other options.
class Autostart;
class QCheckBox;
class TForm1;

// Adds the box below the window's other controls (the window grows to make
// room) and last in the Tab order.
QCheckBox *addStartAtLoginBox(TForm1 *form, const Autostart &autostart);
