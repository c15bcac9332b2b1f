// The reason line of the saving dialogs.
#include "views/saving/SaveReasonText.h"

#include "controls/CResourceLibrary.h"
#include "controls/SystemReason.h"
#include "storage/saving/CFileSaver.h"
#include "storage/saving/RecoverFolderJob.h"

// Turns a stored reason into one translated line: the reason picks the words and the "save.reason"
// text frames them; the result page and the single-file failure message both use it.
QString SaveReasonLine(const std::string& reason)
{
    // An empty reason gives an empty string, so a caller that appends it adds nothing.
    if (reason.empty()) return {};
    auto& lib = CResourceLibrary::Instance();
    // Only exact matches of the four saver and folder-job reasons get their own keys; any other
    // text, such as the system's "No space left on device", goes to SystemReasonText.
    const QString words =
        reason == CFileSaver::kNothingReadReason          ? lib.LoadText(QStringLiteral("save.nothing-read"))
        : reason == CFileSaver::kUnreadableReason         ? lib.LoadText(QStringLiteral("save.unreadable"))
        : reason == RecoverFolderJob::kOverwrittenReason  ? lib.LoadText(QStringLiteral("save.overwritten"))
        : reason == RecoverFolderJob::kTakenByLaterReason ? lib.LoadText(QStringLiteral("save.taken-later"))
                                                          : SystemReasonText(reason);
    // The chosen words fill the first placeholder of the "save.reason" template.
    return lib.LoadText(QStringLiteral("save.reason")).arg(words);
}
