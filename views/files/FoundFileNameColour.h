// The colour a found file's name is drawn in, in the report list and under its thumbnail alike, as the
// states legend explains the colours.
#pragma once

#include <QColor>

class IFileProperties;

// Clusters that other files use now (the file is overwritten in part, or may be another file's).
inline const QColor kTakenNameColour(200, 0, 0);
inline const QColor kCompressedNameColour(0, 0, 255);
inline const QColor kEncryptedNameColour(0, 160, 0);

// The colour of the first state that applies: taken clusters (which decide whether the file comes back
// whole, so they win over the others), compressed, encrypted; plain when none does or the properties do
// not tell.
QColor FoundFileNameColour(const IFileProperties* p, const QColor& plain);
