// Files of seeded random bytes written into a folder for mcopy to put on an image made at test time, by name, with
// their SHA-256.
#pragma once

#include "tests/support/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace e2e {

class RandomFiles {
public:
    RandomFiles(std::filesystem::path folder, unsigned seed) : m_folder(std::move(folder)), m_random(seed)
    {
        std::filesystem::create_directories(m_folder);
    }

    // Writes size bytes, the next the seed draws; their SHA-256.
    std::string Write(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = char(m_random());
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // " && mcopy" of the file onto the image (quoted for the shell) into the folder to, "::/" or "::/DOCS/".
    std::string Copy(const std::string& image, const std::string& name, const std::string& to = "::/") const
    {
        return " && mcopy -i " + image + " '" + (m_folder / name).string() + "' " + to;
    }

    // Write, its SHA-256 kept in into under the name, and then Copy.
    std::string Add(const std::string& image, const std::string& name, size_t size,
                    std::map<std::string, std::string>& into, const std::string& to = "::/")
    {
        into[name] = Write(name, size);
        return Copy(image, name, to);
    }

private:
    std::filesystem::path m_folder;
    std::mt19937 m_random;
};

} // namespace e2e
