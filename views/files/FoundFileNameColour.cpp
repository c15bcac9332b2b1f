// Name colours of found files.
#include "views/files/FoundFileNameColour.h"

#include "filesystems/tree/IFileProperties.h"

QColor FoundFileNameColour(const IFileProperties* p, const QColor& plain)
{
    if (!p) return plain;
    const int valid = p->GetValidMask();
    // Each state is tested only when its valid bit is set, so unfilled properties never colour a
    // name; cross-linked is checked before compressed, compressed before encrypted.
    if ((valid & kValidState) && (p->GetState() & kFileStateCrossLinked)) return kTakenNameColour;
    if (valid & kValidAttributes) {
        if (p->GetAttributes() & kFileAttrCompressed) return kCompressedNameColour;
        if (p->GetAttributes() & kFileAttrEncrypted) return kEncryptedNameColour;
    }
    return plain;
}
