// The thumbnail worker of the found-file list.
#include "views/files/CThumbnailLoader.h"

#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CFoundFileReader.h"
#include "filesystems/tree/IFileProperties.h"
#include "platform/Log.h"
#include "views/files/ThumbnailGeometry.h"

#include <QImageReader>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {
constexpr uint32_t kCopyChunk = 1u << 20;
} // namespace

CThumbnailLoader::CThumbnailLoader(std::function<void(int row)> ready) : m_ready(std::move(ready)) {}

// m_stop is set under m_lock so that Run cannot test its wait predicate and then sleep past the
// change. A copy under way sees m_stop through Wanted and ends at its next chunk, so the join
// waits for at most one more chunk and decode.
CThumbnailLoader::~CThumbnailLoader()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// A second call starts no second thread. It reports whether the first thread is still running.
// When thread creation throws, m_exited is set, so every later call also returns false.
bool CThumbnailLoader::Start()
{
    if (m_started) return !m_exited;
    m_started = true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_exited = true;
        return false;
    }
    return true;
}

// Raising m_abandons makes Wanted false for the copy under way, and raising m_generation makes Run
// drop its result. The wait gives up m_lock so that Run can take it again and clear m_busy.
void CThumbnailLoader::AbandonCurrent(std::unique_lock<std::mutex>& lock)
{
    ++m_abandons;
    ++m_generation;
    if (std::this_thread::get_id() == m_thread.get_id()) return; // a ready callback cannot wait for itself
    m_idle.wait(lock, [this] { return !m_busy; });
}

// The queue and cache are cleared before the wait, so after the current copy the thread finds
// nothing left that was meant for the old device. m_device changes only once the thread holds no
// device.
void CThumbnailLoader::SetSourceDevice(IStorageDevice* device)
{
    std::unique_lock lock(m_lock);
    if (device == m_device) return;
    m_queue.clear();
    m_cache.clear();
    AbandonCurrent(lock);
    m_device = device;
}

void CThumbnailLoader::SetItems(std::vector<CFileNode*> items)
{
    std::lock_guard lock(m_lock);
    m_queue.clear();
    m_cache.clear();
    ++m_abandons; // a slow read is not waited for: the window goes on
    ++m_generation;
    m_items = std::move(items);
}

void CThumbnailLoader::ReleaseItems()
{
    std::unique_lock lock(m_lock);
    m_queue.clear();
    m_cache.clear();
    m_items.clear();
    AbandonCurrent(lock);
}

bool CThumbnailLoader::Busy() const
{
    std::lock_guard lock(m_lock);
    return m_busy;
}

void CThumbnailLoader::ClearCache()
{
    std::lock_guard lock(m_lock);
    ++m_generation; // a thumbnail under way belongs to the forgotten set
    m_cache.clear();
}

// The wake comes after the lock is released, so the woken thread does not at once block on m_lock.
void CThumbnailLoader::Request(int first, int last)
{
    {
        std::lock_guard lock(m_lock);
        AddThumbnailRequests(m_queue, first, last, int(m_items.size()),
                             [this](int row) { return m_cache.count(row) > 0; });
    }
    m_wake.notify_all();
}

// An entry made for another node counts as absent. A null image pointer only tests whether the
// entry exists.
bool CThumbnailLoader::Cached(int row, const CFileNode* node, QImage* image) const
{
    std::lock_guard lock(m_lock);
    auto it = m_cache.find(row);
    if (it == m_cache.end() || it->second.first != node) return false;
    if (image) *image = it->second.second;
    return true;
}

std::vector<int> CThumbnailLoader::Pending() const
{
    std::lock_guard lock(m_lock);
    return {m_queue.begin(), m_queue.end()};
}

size_t CThumbnailLoader::CachedCount() const
{
    std::lock_guard lock(m_lock);
    return m_cache.size();
}

// Node, device, generation and abandon count are read under the lock, and Make works on these
// copies without it. A row that a shorter listing no longer has is skipped. A failed row is stored
// as a null image, so Request skips it and it is not tried again.
void CThumbnailLoader::Run()
{
    LogInfo("------------------------ParmInfo: LPVOID pParam=%p", static_cast<void*>(this));
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop || !m_queue.empty(); });
        while (!m_stop && !m_queue.empty()) {
            const int row = m_queue.front();
            m_queue.pop_front();
            if (row < 0 || size_t(row) >= m_items.size()) continue;
            CFileNode* node = m_items[size_t(row)];
            IStorageDevice* device = m_device;
            const uint64_t generation = m_generation;
            const uint64_t abandons = m_abandons;
            m_busy = true;
            lock.unlock();
            QImage thumb = Make(node, device, row, abandons);
            lock.lock();
            m_busy = false;
            // This wakes an AbandonCurrent that waits for m_busy to fall.
            m_idle.notify_all();
            // A listing changed meanwhile gives the row to another file: this picture is not its own.
            if (generation != m_generation || m_stop) continue;
            m_cache[row] = {node, std::move(thumb)};
            if (m_ready) m_ready(row);
        }
    }
    // Once the loop ends, Start reports false.
    m_exited = true;
}

// The temporary file is removed on every path, including after an exception, because removal comes
// after the try block. A null result stays null, and any other image is converted to premultiplied
// ARGB.
QImage CThumbnailLoader::Make(CFileNode* node, IStorageDevice* device, int row, uint64_t abandons)
{
    if (m_beforeCopy) m_beforeCopy(row);
    // The listing may have gone while the thread waited: its node and device are then not to be touched.
    if (!Wanted(abandons)) return {};
    const std::string path = m_temp.MakeTempPath();
    QImage thumb;
    try {
        if (!path.empty() && CopyToTemp(node, device, path, abandons)) {
            QImageReader reader(QString::fromStdString(path));
            const QSize full = reader.size();
            // An unreadable header gives an invalid or empty size, and the file then keeps no
            // thumbnail.
            if (full.isValid() && full.width() > 0 && full.height() > 0) {
                const QSize target = ThumbnailSize(uint32_t(full.width()), uint32_t(full.height()));
                // Decoding at the target size keeps big pictures from being held whole in memory.
                if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(target);
                const QImage image = reader.read();
                // A decoder without scaled-size support returns the full picture, which is then
                // scaled here to the target.
                if (!image.isNull())
                    thumb = image.size() == target
                                ? image
                                : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            if (thumb.isNull()) DebugTrace("Load item %d failed\n", row);
        } else {
            DebugTrace("Recover file failed\n");
        }
    } catch (...) {
        thumb = QImage();
        DebugTrace("catch breviary image exception.\n");
    }
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        m_temp.RemoveTempFiles();
    }
    return thumb.isNull() ? thumb : thumb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A file over kMaxThumbnailSource, or an encrypted one, is never copied.
bool CThumbnailLoader::CopyToTemp(CFileNode* node, IStorageDevice* device, const std::string& path, uint64_t abandons)
{
    const IFileProperties* p = node ? node->GetProperties() : nullptr;
    if (!p || p->GetSize() > kMaxThumbnailSource || (p->GetAttributes() & kFileAttrEncrypted)) return false;
    CFoundFileReader reader;
    if (!reader.Open(device, node)) return false;
    // A new private file: never one that someone else made under the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const uint64_t size = p->GetSize();
    // The buffer holds at most one chunk and at least one byte. A 300-byte file gets a 300-byte
    // buffer. An empty file gets one byte, the loop never runs, and the empty copy later fails to
    // decode.
    std::vector<uint8_t> buffer(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(1, size)));
    bool ok = true;
    for (uint64_t offset = 0; ok && offset < size && Wanted(abandons);) {
        uint32_t got = 0;
        // A read that fails or returns nothing ends the copy, so a short source cannot loop
        // forever.
        if (!reader.ReadAt(offset, buffer.data(), uint32_t(buffer.size()), got) || got == 0) {
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the rest of the chunk is written again from
        // where it stopped.
        for (uint32_t done = 0; done < got;) {
            const ssize_t n = ::write(fd, buffer.data() + done, got - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += uint32_t(n);
        }
        offset += got;
    }
    ::close(fd);
    // A loop that ended because of an abandon or stop counts as failed even though no read failed.
    return ok && Wanted(abandons);
}
