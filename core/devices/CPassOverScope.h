// Marks the reads of one thread as a scan's: a scan goes past a failing stretch without waiting for every
// sector of it, so the sectors passed over there stay passed over (zeros) for its reads. Every other read
// needs its sectors: the sectors a scan passed over are read again for it, from the edges of the stretch
// inward, and only those that fail are lost.
#pragma once

// Lives on the stack of the scanning thread; scopes nest.
class CPassOverScope {
public:
    // passOver false: the reads inside need every sector again, also within a scan's scope (a scan reading
    // back what it passed over).
    explicit CPassOverScope(bool passOver = true);
    ~CPassOverScope();
    CPassOverScope(const CPassOverScope&) = delete;
    CPassOverScope& operator=(const CPassOverScope&) = delete;

    // Whether a scope is open on the calling thread.
    static bool Active();

private:
    bool m_outer;
};
