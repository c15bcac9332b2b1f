// The common system reasons, looked up in the language bundle by the error's name.
#include "controls/SystemReason.h"

#include "controls/CResourceLibrary.h"

#include <cerrno>
#include <cstring>

namespace {

struct KnownReason {
    int err;
    const char* key;
};

// The errors that have a text in the bundles. Any other number goes straight to strerror.
constexpr KnownReason kKnown[] = {
    {EACCES, "system.eacces"}, {EPERM, "system.eperm"},     {ENOSPC, "system.enospc"},
    {EROFS, "system.erofs"},   {EDQUOT, "system.edquot"},   {EIO, "system.eio"},
    {ENOENT, "system.enoent"}, {EFBIG, "system.efbig"},     {ENAMETOOLONG, "system.enametoolong"},
    {EISDIR, "system.eisdir"}, {ENOTDIR, "system.enotdir"}, {EEXIST, "system.eexist"},
};

} // namespace

QString SystemReasonText(int err)
{
    for (const KnownReason& known : kKnown) {
        if (known.err != err) continue;
        // When a bundle lacks the key, the text is empty and the system's words are used instead.
        QString text = CResourceLibrary::Instance().LoadText(QString::fromLatin1(known.key));
        if (!text.isEmpty()) return text;
    }
    // strerror's text, read in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(err));
}

QString SystemReasonText(const std::string& words)
{
    // Words equal to this system's strerror text for a known error are mapped back to that number,
    // so the bundle's text replaces them.
    for (const KnownReason& known : kKnown)
        if (words == std::strerror(known.err)) return SystemReasonText(known.err);
    return QString::fromStdString(words);
}
