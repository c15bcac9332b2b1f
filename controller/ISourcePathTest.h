// What a device-select controller answers of a Linux path: whether it lies on the source chosen there. The
// saving warning asks it by the block devices and mount points of the source, which letters cannot tell
// once they run out.
#pragma once

#include <string>

class ISourcePathTest {
public:
    virtual ~ISourcePathTest() = default;
    // Nonzero when the absolute path (or the folder it will be made in) lies on the chosen source.
    virtual int IsPathOnSelectedSource(const std::string& path) = 0;
};
