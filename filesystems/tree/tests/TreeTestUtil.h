// Small builders for tree tests: plain properties with chosen fields, optional runs, and a count of
// how many properties objects are alive.
#pragma once

#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "filesystems/tree/DataRunLists.h"

#include <cstring>
#include <string>
#include <vector>

namespace treetest {

// Raised by each TestProperties constructor and lowered by its destructor, so it counts the
// TestProperties objects alive at any moment.
inline int g_liveProperties = 0;

class TestProperties : public CMyFileProperties {
public:
    // The state is stored as given, and validMask defaults to 0xFF, so a plain File or Folder
    // marks every field valid.
    TestProperties(const std::string& name, uint64_t size, uint32_t attributes, uint16_t state = 0,
                   int validMask = 0xFF)
    {
        ++g_liveProperties;
        MyFilePropertiesRecord r;
        // At most sizeof r.name - 1 bytes of the name are copied, while nameLength takes the full
        // string's length.
        std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
        r.nameLength = int32_t(name.size());
        r.size = size;
        r.attributes = attributes;
        r.state = state;
        r.validMask = validMask;
        SetRecord(r);
    }
    ~TestProperties() override { --g_liveProperties; }

    // A fresh list is made with new on every call, so two calls never return the same object. The
    // resident flag wins over m_runs: with m_resident true, a resident list of m_recordSector and
    // m_residentOffset comes back even when runs were added.
    IDataRunList* GetDataRunList() const override
    {
        // With no runs and m_resident false, there is no list, and the caller gets null.
        if (m_runs.empty() && !m_resident) return nullptr;
        if (m_resident) {
            auto* list = new CResidentNTFSDataRunList();
            list->SetResident(m_recordSector, m_residentOffset);
            return list;
        }
        auto* list = new CNoneResidentNTFSDataRunList();
        // Each run is appended as a copy, so later edits to m_runs do not reach a list already
        // returned.
        for (const DataRun& r : m_runs) list->AppendRunCopy(r);
        return list;
    }

    uint64_t GetValidDataLength() const override { return m_validData; }

    std::vector<DataRun> m_runs;
    uint64_t m_validData = kAllDataValid;
    bool m_resident = false;
    uint64_t m_recordSector = 0;
    int m_residentOffset = 0;
};

// A File and a Folder differ only in size and attributes: a Folder always has size 0 and
// attributes 0x10.
inline TestProperties* File(const std::string& name, uint64_t size, uint32_t attributes = 0x20, uint16_t state = 0)
{
    return new TestProperties(name, size, attributes, state);
}

inline TestProperties* Folder(const std::string& name)
{
    return new TestProperties(name, 0, 0x10);
}

inline CFileNode* AddFile(CFileNode* parent, const std::string& name, uint64_t size, uint32_t attributes = 0x20,
                          uint16_t state = 0)
{
    CFileNode* n = NewFileNode();
    n->SetProperties(File(name, size, attributes, state));
    // With a null parent, the node comes back unattached as a root; otherwise the result of
    // AddChild is returned.
    return parent ? parent->AddChild(n) : n;
}

inline CFileNode* AddFolder(CFileNode* parent, const std::string& name, bool fileSystemNode = false)
{
    // Only a true fileSystemNode makes the node through NewFileSystemNode, which the cast in
    // AddFsFolder depends on.
    CFileNode* n = fileSystemNode ? NewFileSystemNode() : NewFileNode();
    n->SetProperties(Folder(name));
    return parent ? parent->AddChild(n) : n;
}

inline CFileSystemNode* AddFsFolder(CFileNode* parent, const std::string& name)
{
    // The cast assumes the pointer handed back is the node that NewFileSystemNode created.
    return static_cast<CFileSystemNode*>(AddFolder(parent, name, true));
}

inline uint8_t StateOf(const CFileNode* n)
{
    return n->GetProperties()->GetCheckState();
}

inline std::string NameOf(const CFileNode* n)
{
    return n->GetProperties()->GetName();
}

// Names of the children in list order.
inline std::vector<std::string> ChildNames(const CFileNode* n)
{
    std::vector<std::string> out;
    // Follows the first child, then next siblings, until a null sibling ends the list.
    for (const CFileNode* c = n->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(NameOf(c));
    return out;
}

} // namespace treetest

namespace treetest {

// A small properties object for very large trees: attributes, size and check state only.
class LightProperties : public IFileProperties {
public:
    // The check state starts at 0 on its own, apart from the state passed in.
    LightProperties(uint64_t size, uint16_t attributes, uint16_t state = 0)
        : m_size(size), m_attributes(attributes), m_state(state)
    {
    }
    // Every name, time and description call returns an empty value or zero; only size, attributes,
    // state and check state hold data.
    int GetNameLength() const override { return 0; }
    void SetName(const char*) override {}
    const char* GetName() const override { return ""; }
    uint64_t GetSize() const override { return m_size; }
    uint16_t GetAttributes() const override { return m_attributes; }
    std::string GetDescription() const override { return {}; }
    FILETIME GetCreationTime() const override { return 0; }
    FILETIME GetModificationTime() const override { return 0; }
    FILETIME GetAccessTime() const override { return 0; }
    uint16_t GetState() const override { return m_state; }
    uint8_t GetCheckState() const override { return m_check; }
    void SetCheckState(uint8_t s) override { m_check = s; }
    IDataRunList* GetDataRunList() const override { return nullptr; }
    int GetValidMask() const override { return 0xFF; }
    int GetUserFlag() const override { return 0; }
    int SetUserFlag(int) override { return 0; }
    int Write(IRSData*) const override { return 0; }
    int GetPropertiesType() const override { return kPropertiesPlain; }
    int Read(IRSData*) override { return 0; }

private:
    uint64_t m_size;
    uint16_t m_attributes;
    uint16_t m_state;
    uint8_t m_check = 0;
};

} // namespace treetest
