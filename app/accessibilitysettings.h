#pragma once

// The installation's switches for what helps patients who see poorly, read with difficulty or
// have unsteady hands; section "Hälsodeklaration", "TRUE" or "FALSE", each on without a value.

// "Textstorlek": the top bar's button that steps the questionnaire's text 100/125/150 %.
bool TextSizeButtonWanted();
// "Uppläsning": the top bar's button that reads the question aloud (shown only where a Swedish
// voice exists).
bool ReadAloudWanted();
// "StoraTryckytor": the answer boxes' buttons and list entries at least a fingertip (48 pixels).
bool LargeTargetsWanted();
