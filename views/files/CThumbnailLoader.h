// The worker that makes the thumbnails of the found-file list. A thread of its own takes the rows asked
// for, copies each small enough file through the found-file reader to a private temporary file, decodes
// and scales it, and hands the row back through a callback. Copying and decoding run outside the lock
// that the list's cell paints take to look a thumbnail up, so a slow disk never holds up the window; a
// thumbnail finished for a listing that has since changed is thrown away. It never touches a widget.
#pragma once

#include "core/CTempPathNameSignle.h"

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFileNode;
class IStorageDevice;

class CThumbnailLoader {
public:
    // ready(row) runs on the loader thread after a row's thumbnail (or its failure) is stored.
    explicit CThumbnailLoader(std::function<void(int row)> ready);
    // Stops the thread and waits for it; a copy under way stops at its next chunk.
    ~CThumbnailLoader();
    CThumbnailLoader(const CThumbnailLoader&) = delete;
    CThumbnailLoader& operator=(const CThumbnailLoader&) = delete;

    // Starts the thread once; false when it cannot be started (the thumbnails then stay icons).
    bool Start();
    // The device thumbnails are read from. A copy under way from the former device is abandoned and waited
    // for first, so the caller may close that device once this returns.
    void SetSourceDevice(IStorageDevice* device);
    // A new listing (or new order): the rows now stand for these nodes; requests and thumbnails go. A copy
    // under way is abandoned at its next chunk, without waiting for it (its nodes still live).
    void SetItems(std::vector<CFileNode*> items);
    // No rows any more, before the nodes listed so far are freed: a copy under way is abandoned at its next
    // chunk and waited for, so that once this returns the loader touches none of those nodes again.
    void ReleaseItems();
    // Forgets the thumbnails made so far (the rows stay).
    void ClearCache();
    // Asks for the rows first..last (newest requests first, known rows skipped).
    void Request(int first, int last);

    // The thumbnail of a row when it was made for this node (a null image when it could not be made).
    bool Cached(int row, const CFileNode* node, QImage* image) const;
    std::vector<int> Pending() const;
    size_t CachedCount() const;
    bool Exited() const { return m_exited; }
    // Whether a file is being copied or decoded right now.
    bool Busy() const;

    // Runs on the loader thread, outside the lock, just before a file is copied (tests hold it there).
    void SetBeforeCopyHook(std::function<void(int row)> hook) { m_beforeCopy = std::move(hook); }

private:
    void Run();
    // Abandons the copy under way and waits until the thread holds no node or device (m_lock held).
    void AbandonCurrent(std::unique_lock<std::mutex>& lock);
    // Whether the copy begun under this abandon count is still wanted.
    bool Wanted(uint64_t abandons) const { return !m_stop && m_abandons.load() == abandons; }
    // Copies and decodes one file; no lock is held.
    QImage Make(CFileNode* node, IStorageDevice* device, int row, uint64_t abandons);
    bool CopyToTemp(CFileNode* node, IStorageDevice* device, const std::string& path, uint64_t abandons);

    std::function<void(int)> m_ready;
    std::function<void(int)> m_beforeCopy;

    mutable std::mutex m_lock; // guards everything below up to m_thread
    std::condition_variable m_wake;
    std::condition_variable m_idle; // told when a copy ends
    bool m_busy = false;            // the thread holds a node and a device outside the lock
    std::vector<CFileNode*> m_items;
    uint64_t m_generation = 0; // bumped by every change of the rows
    IStorageDevice* m_device = nullptr;
    std::map<int, std::pair<CFileNode*, QImage>> m_cache;
    std::deque<int> m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_abandons{0}; // bumped when the rows' nodes or the device may go
    std::atomic<bool> m_exited{false};
    std::thread m_thread;
    bool m_started = false;
    CTempPathNameSignle m_temp; // the loader thread's own names, so that nobody else removes its copies
};
