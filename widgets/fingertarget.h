#pragma once

// The smallest side of anything a patient taps: 9 mm on a 10-inch tablet, about 48 pixels at
// the 1366 x 768 of the demo.
inline constexpr int kFingerTarget = 48;
