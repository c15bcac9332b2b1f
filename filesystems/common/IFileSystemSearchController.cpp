// Choosing the scanner that builds a found partition's tree, and handing the hit list to every scanner.
#include "filesystems/common/IFileSystemSearchController.h"

CFileSystemNode* DispatchBuildDirectory(const CSearchControllerList& controllers, CSearchedPartitionInfo* partition,
                                        IStorageDevice* device, int index, IDIRBuildCallback* callback,
                                        bytes::ParseResult* result)
{
    bytes::ParseResult unused;
    // outcome always refers to a result object, so the code below can write the verdict whether or
    // not the caller passed one.
    bytes::ParseResult& outcome = result ? *result : unused;
    // Cleared so that a verdict left over from an earlier call does not carry over.
    outcome = {};
    CFileSystemNode* tree = nullptr;
    IFileSystemSearchController* builder = nullptr;
    // The first non-null scanner that supports the kind wins, so the order of the list decides.
    if (partition)
        for (IFileSystemSearchController* c : controllers)
            if (c && c->IsFileSystemSupported(partition->nFileSystemKind)) {
                builder = c;
                break;
            }
    if (builder) tree = builder->BuildDirectoryTree(partition, device, index, callback, &outcome);
    // No tree together with an Ok verdict, including the case where no scanner was found, becomes
    // Corrupt; a tree never comes with a failed search for a builder.
    if (!tree && outcome.ok()) outcome.Merge(bytes::ParseStatus::Corrupt);
    return tree;
}

void SetControllersRawFileList(const CSearchControllerList& controllers, CRawFileList* hits)
{
    for (IFileSystemSearchController* c : controllers)
        if (c) c->SetRawFileList(hits);
}
