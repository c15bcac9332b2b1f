// The base behaviour of RAW analysers: measuring changes nothing, and there are no texts.
#include "raw/IRawFileAnalyser.h"

bool IRawFileAnalyser::Analyse(CRawFileInfo*, IStorageDevice*)
{
    return true;
}

std::string IRawFileAnalyser::GetNamePrefix()
{
    return {};
}

std::string IRawFileAnalyser::GetExtraText()
{
    return {};
}
