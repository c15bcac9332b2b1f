// Why a file was not saved, told in the user's language: the saver's own reasons and the system's common ones
// ("No space left on device") are translated, any other comes as the system words it.
#pragma once

#include <QString>

#include <string>

// "First reason: REASON." of the interface language; empty when reason is.
QString SaveReasonLine(const std::string& reason);
