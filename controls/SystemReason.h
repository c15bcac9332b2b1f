// The system's reason for a failed file operation (an errno or its strerror words), told in the interface
// language: the common ones have a text in each language bundle; any other comes as the system words it.
#pragma once

#include <QString>

#include <string>

// The reason for error number err.
QString SystemReasonText(int err);
// The reason the system gave in words (strerror's English); words unknown to the bundles come back as they are.
QString SystemReasonText(const std::string& words);
