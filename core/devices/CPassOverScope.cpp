// The per-thread mark of a scan's reads.
#include "core/devices/CPassOverScope.h"

namespace {

thread_local bool t_passOver = false;

} // namespace

CPassOverScope::CPassOverScope(bool passOver) : m_outer(t_passOver)
{
    t_passOver = passOver;
}

CPassOverScope::~CPassOverScope()
{
    t_passOver = m_outer;
}

bool CPassOverScope::Active()
{
    return t_passOver;
}
