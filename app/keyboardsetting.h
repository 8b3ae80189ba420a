#pragma once

// Whether edits that get the focus ask for the on-screen keyboard. Section "Hälsodeklaration",
// key "Skärmtangentbord", "TRUE" or "FALSE"; without a value: on when the machine has a touch
// screen, off otherwise (a kiosk with a hardware keyboard).
bool OnScreenKeyboardWanted();
