// The found-file tree section.
#include "storage/recoverystate/RSFileTree.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bytes/ByteReader.h"
#include "core/bytes/ByteWriter.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/FileTree.h"
#include "platform/Log.h"
#include "raw/RawPutOffCheck.h"

namespace {

// Both sides must agree on which nodes have a group of children in the section.
bool IsSavedFolder(const IFileProperties* properties)
{
    return properties &&
           ((properties->GetAttributes() & kFileAttrDirectory) || properties->GetPropertiesType() == kPropertiesPlain);
}

// What plain properties come back as: they store nothing, and the only ones a tree holds are those of
// its synthetic root.
IFileProperties* NewRestoredPlainProperties()
{
    MyFilePropertiesRecord record;
    std::strcpy(record.name, "Root");
    record.nameLength = 4;
    record.attributes = kFileAttrDirectory;
    auto* properties = new CMyFileProperties();
    properties->SetRecord(record);
    return properties;
}

// Empty properties of a stored type, to read them into; null for a type this program does not know.
IFileProperties* NewStoredProperties(uint32_t type)
{
    if (type == kPropertiesRAW) return CreateRAWFileProperties();
    for (const FileSystemKindInfo& fs : FileSystemKinds())
        if (fs.newProperties && fs.propertiesType == int64_t(type)) return fs.newProperties();
    return nullptr;
}

struct NodeDeleter {
    void operator()(CFileNode* node) const { DeleteFileNode(node); }
};
using NodeHolder = std::unique_ptr<CFileNode, NodeDeleter>;

// Positions 41..45 for the first five folders, then a share of 50 from 40 on (never past 90: the
// writer's share can exceed 50 once the queue runs short); only rises are reported.
class TreeProgress {
public:
    TreeProgress(IDIRBuildCallback* callback, bool writing) : m_callback(callback), m_writing(writing) {}

    void FolderTaken(size_t queuedIncludingThis)
    {
        ++m_counted;
        int64_t position;
        if (m_counted <= 5) {
            position = m_last + 1;
        } else {
            const uint64_t divisor =
                m_writing ? 2 * uint64_t(queuedIncludingThis) : m_counted + uint64_t(queuedIncludingThis);
            position = std::min<int64_t>(int64_t(m_counted * 50 / divisor), 50) + 40;
        }
        if (position > m_last) {
            m_last = position;
            if (m_callback) m_callback->SetPos(int(position));
        }
    }

    void Tick()
    {
        if (m_callback) m_callback->CheckCancel();
    }

private:
    IDIRBuildCallback* m_callback;
    bool m_writing;
    uint64_t m_counted = 0;
    int64_t m_last = 40;
};

// A file of the tree that is not regular, by its place in the section.
struct StoredFileKind {
    uint32_t place = 0;
    FoundFileKind kind = FoundFileKind::Regular;
    std::string target;
};

void NoteFileKind(const IFileProperties* properties, uint32_t place, std::vector<StoredFileKind>& kinds)
{
    if (!properties || properties->GetFileKind() == FoundFileKind::Regular) return;
    StoredFileKind k;
    k.place = place;
    k.kind = properties->GetFileKind();
    if (k.kind == FoundFileKind::SymbolicLink) k.target = properties->GetLinkTarget();
    if (k.target.size() > kMaxStoredLinkTarget) k.target.resize(kMaxStoredLinkTarget);
    kinds.push_back(std::move(k));
}

void WriteFileKinds(const std::vector<StoredFileKind>& kinds, IRSData* stream)
{
    if (kinds.empty()) return;
    std::vector<uint8_t> table;
    bytes::ByteAppender out(table);
    out.bytes(kTreeFileKindMagic, sizeof kTreeFileKindMagic);
    out.u32le(uint32_t(kinds.size()));
    for (const StoredFileKind& k : kinds) {
        out.u32le(k.place);
        out.u8(uint8_t(k.kind));
        out.u32le(uint32_t(k.target.size()));
        out.bytes(k.target.data(), k.target.size());
    }
    stream->Write(table.data(), unsigned(table.size()));
}

// The table after the tree, given to the nodes it names (nodes[place]); nothing when the section ends with
// the tree. Code 2 when it is damaged.
void ReadFileKinds(IRSData* stream, const std::vector<CFileNode*>& nodes)
{
    uint8_t head[8];
    try {
        stream->Read(head, 1);
    } catch (const IRSException& e) {
        if (e.GetCode() == RS_ERROR_SHORT_READ) return; // written before the table existed, or nothing to say
        throw;
    }
    stream->Read(head + 1, sizeof head - 1);
    bytes::ByteReader h(head, sizeof head);
    const uint32_t count = h.u32le(4);
    if (!h.matches(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kTreeFileKindMagic), 4)) ||
        count == 0 || count > nodes.size())
        throw CRSException(RS_ERROR_BAD_LENGTH);
    uint64_t next = 0; // the lowest place the next entry may name
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t fields[9];
        stream->Read(fields, sizeof fields);
        bytes::ByteReader r(fields, sizeof fields);
        const uint32_t place = r.u32le(0);
        const uint8_t kind = r.u8(4);
        const uint32_t length = r.u32le(5);
        if (place < next || place >= nodes.size() || kind < uint8_t(FoundFileKind::SymbolicLink) ||
            kind > uint8_t(FoundFileKind::Socket) || length > kMaxStoredLinkTarget ||
            (length != 0 && kind != uint8_t(FoundFileKind::SymbolicLink)))
            throw CRSException(RS_ERROR_BAD_LENGTH);
        next = uint64_t(place) + 1;
        std::string target(length, '\0');
        if (length != 0) stream->Read(target.data(), length);
        IFileProperties* properties = nodes[place]->GetProperties();
        // A folder holds its children; only a file can be a link or a special file.
        if (!properties || (properties->GetAttributes() & kFileAttrDirectory) ||
            !properties->RestoreFileKind(FoundFileKind(kind), target))
            throw CRSException(RS_ERROR_BAD_LENGTH);
    }
}

} // namespace

void WriteFileProperties(const IFileProperties* properties, IRSData* stream)
{
    try {
        if (!properties) {
            // Only a root can come here without properties: stored as plain, it comes back as "Root".
            RSWriteValue<uint32_t>(stream, uint32_t(kPropertiesPlain));
            return;
        }
        RSWriteValue<uint32_t>(stream, uint32_t(properties->GetPropertiesType()));
        properties->Write(stream);
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d\n", e.GetCode());
        throw;
    }
}

IFileProperties* ReadFileProperties(IRSData* stream)
{
    std::unique_ptr<IFileProperties> properties;
    try {
        const uint32_t type = RSReadValue<uint32_t>(stream);
        if (type == kPropertiesPlain) return NewRestoredPlainProperties();
        properties.reset(NewStoredProperties(type));
        // Not knowing the kind means not knowing how many bytes it takes: the rest cannot be read.
        if (!properties) throw CRSException(RS_ERROR_BAD_LENGTH);
        properties->Read(stream);
        // A found file whose scan put off a check gets the check back, to run when it is saved.
        if (type == kPropertiesRAW)
            static_cast<CRAWFileProperties*>(properties.get())->GiveBackPutOffCheck(&RawPutOffCheck::Get());
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d\n", e.GetCode());
        throw;
    }
    return properties.release();
}

bool SaveFileTree(CFileSystemNode* root, IRSData* stream, IDIRBuildCallback* progress)
{
    if (!root || !stream) return false;
    try {
        if (!stream->BeginSection(kRSFileTreeGuid)) return false;
        RSWriteValue<uint32_t>(stream, kTreeNodeKindFileSystem);
        root->Write(stream);
        WriteFileProperties(root->GetProperties(), stream);

        TreeProgress position(progress, true);
        std::deque<CFileNode*> folders{root};
        std::vector<CFileNode*> children;
        std::vector<StoredFileKind> kinds;
        uint32_t place = 0; // of the node written last
        NoteFileKind(root->GetProperties(), place, kinds);
        while (!folders.empty()) {
            position.FolderTaken(folders.size());
            CFileNode* folder = folders.front();
            folders.pop_front();
            children.clear();
            for (CFileNode* c = folder->GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                CFileNode* child = *it;
                // A node without properties would be dropped by the reader: leave it (and what hangs
                // below it) out.
                if (!child->GetProperties()) continue;
                RSWriteValue<uint32_t>(stream, child->IsFileSystemNode() ? kTreeNodeKindFileSystem : kTreeNodeKindFile);
                child->Write(stream);
                WriteFileProperties(child->GetProperties(), stream);
                NoteFileKind(child->GetProperties(), ++place, kinds);
                if (IsSavedFolder(child->GetProperties())) folders.push_back(child);
                position.Tick();
            }
            RSWriteValue<uint32_t>(stream, kTreeEndOfChildren);
        }
        WriteFileKinds(kinds, stream);
        stream->EndSection();
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d", e.GetCode());
        throw;
    }
    return true;
}

CFileSystemNode* LoadFileTree(IRSData* stream, IDIRBuildCallback* progress)
{
    if (!stream) return nullptr;
    CFileSystemNode* root = nullptr;
    try {
        stream->BeginSection(kRSFileTreeGuid);
        if (RSReadValue<uint32_t>(stream) != kTreeNodeKindFileSystem) {
            stream->EndSection();
            return nullptr;
        }
        root = NewFileSystemNode();
        root->Read(stream);
        root->SetProperties(ReadFileProperties(stream));

        TreeProgress position(progress, false);
        std::deque<CFileNode*> folders{root};
        // Every node by its place in the section, for the table of file kinds after the tree.
        std::vector<CFileNode*> nodes{root};
        while (!folders.empty()) {
            position.FolderTaken(folders.size());
            CFileNode* folder = folders.front();
            folders.pop_front();
            for (;;) {
                const uint32_t kind = RSReadValue<uint32_t>(stream);
                if (kind == kTreeEndOfChildren) break;
                NodeHolder node;
                if (kind == kTreeNodeKindFile) {
                    node.reset(NewFileNode());
                } else if (kind == kTreeNodeKindFileSystem) {
                    node.reset(NewFileSystemNode());
                } else {
                    throw CRSException(RS_ERROR_BAD_LENGTH);
                }
                node->Read(stream);
                std::unique_ptr<IFileProperties> properties(ReadFileProperties(stream));
                if (properties) {
                    const bool isFolder = IsSavedFolder(properties.get());
                    node->SetProperties(properties.release());
                    CFileNode* child = folder->AddChild(node.release());
                    nodes.push_back(child);
                    if (isFolder) folders.push_back(child);
                }
                position.Tick();
            }
        }
        ReadFileKinds(stream, nodes);
        stream->EndSection();
    } catch (const IRSException& e) {
        ReleaseTrace("RS Exception:%d", e.GetCode());
        DeleteFoundTree(root);
        throw;
    }
    return root;
}
