#pragma once

#include <chrono>

// Settings of the installation that keep one patient's answers from the next patient.

// How long the kiosk waits without any input before it covers an open declaration with the
// "Är du kvar?" notice, and before it clears a number typed on the identification page but not
// sent; zero switches both off. Section "Hälsodeklaration", key "InaktivTid", in seconds.
inline constexpr std::chrono::seconds kDefaultIdleTime{180};
std::chrono::seconds IdleTime();

// Whether a personal number of digits must have a correct check digit before the journal is
// searched. Section "Hälsodeklaration", key "KontrolleraKontrollsiffra"; off only for journals
// with made-up test numbers.
bool CheckDigitRequired();
