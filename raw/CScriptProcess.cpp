// Header-script parsing: lines, keys, attribute values, hexadecimal numbers and signature items.
#include "raw/CScriptProcess.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Only space and tab count as blanks; CR and LF do not.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return TrimRight(s);
}

// Sizes must match, then each byte is compared after toupper, so "filesign" equals "FILESIGN".
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The text before the first colon, with trailing blanks removed, so "FILEINFO : EXTNAME=..." gives
// "FILEINFO". A line without a colon gives an empty key, which matches no known key.
std::string_view KeyOf(std::string_view line)
{
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : TrimRight(line.substr(0, colon));
}

} // namespace

bool CScriptProcess::Open(const std::string& path)
{
    // Close clears any earlier error, so the reason Reject records below is this call's own.
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Reject("cannot be opened");
    // One byte more than the limit is read, so that SetText can tell a longer file apart from one
    // exactly at the limit.
    std::vector<uint8_t> bytes(kMaxScriptBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            ::close(fd);
            return Reject("cannot be read");
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    SetText(bytes);
    return true;
}

void CScriptProcess::SetText(std::span<const uint8_t> bytes)
{
    Close();
    // A too-long text is still kept, cut to the limit; only Validate reports it.
    m_tooLong = bytes.size() > kMaxScriptBytes;
    if (m_tooLong) bytes = bytes.first(kMaxScriptBytes);
    // Everything from the first NUL byte on is dropped.
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    m_text.assign(bytes.begin(), zero);
    // Lines end at LF or CR LF, as a script is saved on Linux or elsewhere; the line end after the last line is
    // optional (no empty line follows it).
    std::string_view rest(m_text);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        m_lines.push_back(Trim(line));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    // An empty text still gives one empty line, which ValidateLine then rejects as an empty line.
    if (m_lines.empty()) m_lines.emplace_back();
    m_open = true;
}

void CScriptProcess::Close()
{
    m_open = false;
    m_tooLong = false;
    m_text.clear();
    m_lines.clear();
    m_error.clear();
    m_errorLine = 0;
}

bool CScriptProcess::Reject(const char* reason)
{
    // Only the first reason is kept: later failures return false without overwriting it.
    if (m_error.empty()) m_error = reason;
    return false;
}

bool CScriptProcess::Validate()
{
    if (!m_open) return Reject("not open");
    if (m_tooLong) return Reject("longer than 1024 bytes");
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (!ValidateLine(m_lines[i])) {
            // The stored line number counts from 1.
            m_errorLine = int(i) + 1;
            return false;
        }
    }
    return true;
}

bool CScriptProcess::ValidateLine(std::string_view line)
{
    const std::string_view key = KeyOf(line);
    if (EqualsNoCase(key, "FILEINFO")) return ParseFileInfo(line);
    if (EqualsNoCase(key, "FILESIGN")) return ParseFileSign(line, nullptr);
    // A REMARK line is accepted whatever follows its key.
    if (EqualsNoCase(key, "REMARK")) return true;
    return Reject(line.empty() ? "empty line" : "unknown key");
}

std::string_view CScriptProcess::GetValue(std::string_view line, std::string_view name)
{
    // Only the first occurrence of name is tried, and only blanks may lie between it and the next
    // '='. With 'OFFSET=0x10 TYPE=CHAR', looking for "TYPE" gives "CHAR".
    const size_t at = line.find(name);
    if (at == std::string_view::npos) return {};
    const size_t eq = line.find('=', at);
    if (eq == std::string_view::npos) return {};
    if (TrimRight(line.substr(at, eq - at)) != name) return {};
    size_t p = eq + 1;
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p >= line.size()) return {};
    if (line[p] == '"') {
        // A quoted value runs to the last quote on the line, with both quotes kept, so it may hold
        // blanks.
        const size_t last = line.rfind('"');
        return line.substr(p, last - p + 1);
    }
    size_t end = p;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != '\n') ++end;
    return line.substr(p, end - p);
}

bool CScriptProcess::ParseHex(std::string_view text, uint32_t& value)
{
    // Two to ten characters: "0x" and 1 to 8 hexadecimal digits, so the value fits in 32 bits. For
    // example, "0x1F0" gives 1*256 + 15*16 + 0 = 496.
    if (text.size() < 3 || text.size() > 10) return false;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    uint32_t v = 0;
    for (char c : text.substr(2)) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    value = v;
    return true;
}

bool CScriptProcess::ParseFileInfo(std::string_view line)
{
    const std::string_view value = GetValue(line, "EXTNAME");
    if (value.size() < 2) return Reject("EXTNAME missing");
    // The first and last characters are dropped as the quotes without being checked to be quotes.
    const std::string_view ext = value.substr(1, value.size() - 2);
    if (ext.empty() || ext.size() > 16) return Reject("EXTNAME of 1 to 16 characters expected");
    if (ext.size() > kMaxExtensionLength) return Reject("EXTNAME longer than 5 characters");
    for (char c : ext)
        if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) < 0x20 || IsBlank(c))
            return Reject("EXTNAME holds a character a file name cannot end with");
    // SIZE may be left out, but when it is given it must parse as hexadecimal.
    const std::string_view size = GetValue(line, "SIZE");
    uint32_t bytes = 0;
    if (!size.empty() && !ParseHex(size, bytes)) return Reject("SIZE is not a hexadecimal number");
    return true;
}

// With a null item the line is only checked. The item is written only when the whole line parses.
bool CScriptProcess::ParseFileSign(std::string_view line, CustomSignItem* item)
{
    line = Trim(line);
    if (line.empty()) return Reject("empty line");
    uint32_t offset = 0;
    const std::string_view offsetText = GetValue(line, "OFFSET");
    if (offsetText.empty() || !ParseHex(offsetText, offset) || offset > kMaxOffset)
        return Reject("OFFSET must be a hexadecimal number of at most 0x1F0");
    const std::string_view type = GetValue(line, "TYPE");
    const std::string_view value = GetValue(line, "VALUE");
    if (type.empty() || value.empty()) return Reject("TYPE and VALUE expected");
    if (value.back() == ',') return Reject("VALUE ends with a comma");
    CustomSignItem parsed;
    parsed.offset = offset;
    if (EqualsNoCase(type, "CHAR")) {
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return Reject("a CHAR VALUE is quoted text");
        // The text between the quotes is copied byte for byte, with no escapes.
        const std::string_view text = value.substr(1, value.size() - 2);
        if (text.size() > kMaxItemLength) return Reject("VALUE longer than 16 bytes");
        parsed.length = uint32_t(text.size());
        std::memcpy(parsed.bytes, text.data(), text.size());
    } else if (EqualsNoCase(type, "BYTE")) {
        std::string_view rest = value;
        uint32_t count = 0;
        // The value is split into comma-separated pieces, each of which must be a hexadecimal
        // number of at most 0xFF. "0x4D,0x5A" gives the bytes 4D 5A with length 2. An empty piece,
        // as in "0x1,,0x2", fails ParseHex. The count is checked before a piece is stored, so a
        // 17th piece is rejected.
        while (true) {
            const size_t comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            uint32_t byte = 0;
            if (count == kMaxItemLength) return Reject("VALUE longer than 16 bytes");
            if (!ParseHex(piece, byte) || byte > 0xFF) return Reject("a BYTE VALUE piece is not a byte in hex");
            parsed.bytes[count++] = uint8_t(byte);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        parsed.length = count;
    } else {
        return Reject("TYPE must be CHAR or BYTE");
    }
    if (item) *item = parsed;
    return true;
}

// Only the first FILEINFO line is used, and the extension is returned upper-cased. A value shorter
// than 3 characters gives false without recording an error.
bool CScriptProcess::GetExtension(std::string& extension)
{
    for (std::string_view line : m_lines) {
        if (!EqualsNoCase(KeyOf(line), "FILEINFO")) continue;
        const std::string_view value = GetValue(line, "EXTNAME");
        if (value.size() < 3) return false;
        extension.assign(value.substr(1, value.size() - 2));
        for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
        return true;
    }
    return Reject("no FILEINFO line");
}

uint64_t CScriptProcess::GetFileSize()
{
    for (std::string_view line : m_lines) {
        if (!EqualsNoCase(KeyOf(line), "FILEINFO")) continue;
        uint32_t size = 0;
        // Uses the SIZE of the first FILEINFO line; a missing or malformed SIZE gives 0.
        return ParseHex(GetValue(line, "SIZE"), size) ? size : 0;
    }
    return 0;
}

bool CScriptProcess::NextSign(int& index, CustomSignItem& item)
{
    // The index moves past each line read, so repeated calls walk the FILESIGN lines in order.
    // False comes both at the end of the lines and from a FILESIGN line that fails to parse, and a
    // negative index gives false at once.
    while (index >= 0 && size_t(index) < m_lines.size()) {
        const std::string_view line = m_lines[size_t(index++)];
        if (EqualsNoCase(KeyOf(line), "FILESIGN")) return ParseFileSign(line, &item);
    }
    return false;
}
