#pragma once

#include <QByteArray>

class QTextDocument;

// Writes a text document as RTF that standard readers open: paragraphs, character formats that
// matter (bold, italic, underline, size, font family), non-ASCII text as \uN escapes, and
// pictures with their size: those read from a device-independent bitmap as a 24-bit DIB
// (\dibitmap0) again, as the signing inserts them, any other as \pngblip.
QByteArray WriteRtf(const QTextDocument &document);
