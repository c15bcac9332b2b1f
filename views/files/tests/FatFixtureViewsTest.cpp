// The found-file views over a real FAT16 volume (tests/fixtures/fat16.img.xz, whose manifest lists every
// file and folder): one tree item per folder with its entry count, checks from the tree reaching the
// volume's figures, the list of a folder, and the properties rows of a FAT file.
#include "views/files/CFileListCtrl.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CListCtrlPlus.h"
#include "views/files/CPropertiesDlg.h"
#include "views/files/FilePropertyRows.h"
#include "views/files/CTreeCtrlPlus.h"
#include "views/files/FileListColumns.h"
#include "views/files/FoundFileNameColour.h"
#include "views/files/FoundFilePictures.h"
#include "views/files/CBreviaryImageListCtrl.h"
#include "views/files/CFileListModel.h"

#include "controls/CResourceLibrary.h"
#include "controls/TreeStateImages.h"

#include "filesystems/fat/BuildFAT.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"

#include <QBrush>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace {

struct FatVolume {
    FatVolume()
    {
        const std::string dir = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/";
        const std::string image = (tmp / "image").string();
        if (std::system(("xz -dc '" + dir + "fat16.img.xz' > '" + image + "'").c_str()) != 0) return;
        std::ifstream in(image, std::ios::binary);
        device =
            std::make_unique<testsupport::MemoryDevice>(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        volume = BuildFAT(device.get(), false, true, nullptr);
        if (volume) {
            volume->RecomputeStatistics();
            root->AddChild(volume);
        }
        // Live entries per folder path ("/" the volume), as the manifest lists them.
        std::ifstream manifest(dir + "fat16.manifest");
        for (std::string line; std::getline(manifest, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string state, path;
            std::getline(fields, state, '\t');
            std::getline(fields, path, '\t');
            if (state != "live") continue;
            const bool folder = path.size() > 1 && path.back() == '/';
            const std::string bare = folder ? path.substr(0, path.size() - 1) : path;
            const std::string parent = bare.substr(0, bare.rfind('/') + 1);
            ++entries[parent];
            if (folder) entries.emplace(path, 0);
        }
    }
    ~FatVolume() { DeleteFoundTree(root); }

    testsupport::TempDir tmp;
    std::unique_ptr<testsupport::MemoryDevice> device;
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* volume = nullptr;
    std::map<std::string, int> entries;
};

std::string PathOf(const QTreeWidgetItem* item)
{
    std::string path = "/";
    for (const QTreeWidgetItem* i = item; i && i->parent(); i = i->parent()) {
        const QString text = i->text(0);
        path = "/" + text.left(text.lastIndexOf(" (")).toStdString() + path;
    }
    return path;
}

} // namespace

TEST(FatFixtureViews, FoldersCountsChecksAndProperties)
{
    InstallFoundFilePictures();
    FatVolume fat;
    ASSERT_TRUE(fat.volume) << "the FAT16 fixture did not build";
    QWidget window;
    window.resize(700, 400);
    auto* tree = new CFileTreeCtrl(&window);
    auto* list = new CFileListCtrl(&window);
    tree->setGeometry(0, 0, 250, 400);
    list->setGeometry(250, 0, 450, 400);
    tree->SetImages(kFoundCheckBoxBitmap, kFolderImagesBitmap);
    tree->SetFileListCtrl(list);
    list->SetFileTreeCtrl(tree);
    list->SetCheckImageList(kFoundCheckBoxBitmap);
    list->SetSourceDevice(fat.device.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tree->SetRootNode(fat.root);

    // Every live folder of the manifest has an item whose count covers its live entries (the tree holds
    // deleted entries too).
    std::map<std::string, QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree->Tree()); *it; ++it) items[PathOf(*it)] = *it;
    for (const auto& [path, count] : fat.entries) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(items.count(path));
        const QString text = items[path]->text(0);
        EXPECT_GE(text.mid(text.lastIndexOf(" (") + 2).chopped(1).toInt(), count);
    }
    EXPECT_EQ(items["/Photos/"]->data(0, CTreeCtrlPlus::kFolderImageRole).toInt(), 2); // deleted folder

    // Checking the volume from the tree checks every file and moves the volume's figures.
    QTreeWidgetItem* top = tree->Tree()->topLevelItem(0);
    QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, tree->Tree()->StateImageRect(top).center());
    FileTreeStatistics stats;
    ASSERT_TRUE(fat.volume->GetStatistics(stats));
    EXPECT_GT(stats.files, 0u);
    EXPECT_EQ(stats.checkedFiles, stats.files);
    EXPECT_EQ(stats.checkedBytes, stats.bytes);
    for (const auto& [path, item] : items) EXPECT_EQ(GetItemStateImage(item), 3) << path;

    // The list of Documents sorted by name; a file's properties show where its entry and data lie.
    tree->Tree()->setCurrentItem(items["/Documents/"]);
    ASSERT_FALSE(list->Items().empty());
    list->ReportList()->OnColumnClick(kColumnName);
    CFileNode* fill0 = nullptr;
    for (size_t i = 0; i < list->Items().size(); ++i) {
        const QString name = QString::fromUtf8(list->Items()[i]->GetProperties()->GetName());
        if (i > 0) {
            EXPECT_LE(
                QString::fromUtf8(list->Items()[i - 1]->GetProperties()->GetName()).compare(name, Qt::CaseInsensitive),
                0);
        }
        if (name == "FILL0000.TXT") fill0 = list->Items()[i];
    }
    ASSERT_TRUE(fill0);
    CPropertiesDlg dlg(&window);
    dlg.SetFileNode(fill0);
    dlg.ShowModeless();
    QStringList names;
    for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) names << dlg.List()->topLevelItem(i)->text(0);
    // What a person reads first, then the directory entry's own rows: its parent, each state flag and where
    // each piece of its data lies; the name once.
    ASSERT_GE(names.size(), 6);
    EXPECT_EQ(names.mid(0, 2), QStringList({"Name", "Folder"}));
    const qsizetype details = names.indexOf(QStringLiteral("Data")) + 1;
    ASSERT_GT(details, 2);
    EXPECT_EQ(names.mid(details),
              QStringList({"Parent", "Parent Sector", "Deleted", "Lost", "Cross Link", "Temp", "Lay out"}));
    // Where the data lies, numbered as the record's layout numbers FAT clusters.
    QString layout;
    for (const FilePropertyRow& row : BuildFilePropertyRows(fill0))
        if (row.nameId == 368) layout = QString::fromStdString(row.value);
    EXPECT_TRUE(layout.endsWith(": 1.")) << layout.toStdString();
    const QString firstCluster = layout.left(layout.indexOf(u':'));
    EXPECT_TRUE(dlg.List()
                    ->topLevelItem(int(names.indexOf(QStringLiteral("Data"))))
                    ->text(1)
                    .startsWith(QStringLiteral("From cluster %1,").arg(firstCluster)));
    dlg.close();
    tree->SetRootNode(nullptr);
}

namespace {

// Whether any pixel of the image, within the rectangle, has exactly the colour.
bool HasColour(const QImage& image, const QRect& within, const QColor& colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = within.intersected(rgb.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (rgb.pixelColor(x, y) == colour) return true;
    return false;
}

} // namespace

// A FAT volume made by mkfs.fat and mtools: a live TEXT.TXT, and a deleted 8 KiB A.JPG whose 16 clusters a
// file written into folder D afterwards took. The deleted photo is told as the states legend tells it in
// the list and under its thumbnail, before anything is saved, and its properties say which of its clusters
// are taken rather than giving them a made-up cluster number; the live file beside it is not marked.
TEST(FatFixtureViews, ADeletedFileWhoseClustersLiveFilesTookIsToldBeforeSaving)
{
    InstallFoundFilePictures();
    testsupport::TempDir tmp;
    const std::string image = (tmp / "taken.img").string();
    const std::string script = "cd '" + tmp.path().string() +
                               "' && truncate -s 2M taken.img && mkfs.fat -s 1 taken.img >/dev/null && "
                               "head -c 8192 /dev/urandom > A.JPG && head -c 8192 /dev/urandom > B.BIN && "
                               "echo live > TEXT.TXT && mmd -i taken.img ::/D && mcopy -i taken.img TEXT.TXT :: && "
                               "mcopy -i taken.img A.JPG :: && mdel -i taken.img ::A.JPG && "
                               "mcopy -i taken.img B.BIN ::/D/";
    ASSERT_EQ(std::system(script.c_str()), 0) << "mkfs.fat and mtools make the volume";
    std::ifstream in(image, std::ios::binary);
    testsupport::MemoryDevice device(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* volume = BuildFAT(&device, false, true, nullptr);
    ASSERT_TRUE(volume);
    root->AddChild(volume);
    root->RecomputeStatistics();

    QWidget window;
    window.resize(700, 400);
    auto* tree = new CFileTreeCtrl(&window);
    auto* list = new CFileListCtrl(&window);
    tree->setGeometry(0, 0, 250, 400);
    list->setGeometry(250, 0, 450, 400);
    tree->SetImages(kFoundCheckBoxBitmap, kFolderImagesBitmap);
    tree->SetFileListCtrl(list);
    list->SetFileTreeCtrl(tree);
    list->SetCheckImageList(kFoundCheckBoxBitmap);
    list->SetSourceDevice(&device);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tree->SetRootNode(root);
    tree->Tree()->setCurrentItem(tree->Tree()->topLevelItem(0));

    int photo = -1, text = -1;
    for (size_t i = 0; i < list->Items().size(); ++i) {
        const std::string name = list->Items()[i]->GetProperties()->GetName();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".JPG") == 0) photo = int(i);
        if (name == "TEXT.TXT") text = int(i);
    }
    ASSERT_GE(photo, 0);
    ASSERT_GE(text, 0);
    CFileNode* taken = list->Items()[size_t(photo)];
    ASSERT_TRUE(taken->GetProperties()->GetState() & kFileStateCrossLinked);

    // The list: the photo's name in the legend's colour, the live file's as any other.
    auto* model = static_cast<CFileListModel*>(list->ReportList()->model());
    EXPECT_EQ(model->data(model->index(photo, kColumnName), Qt::ForegroundRole).value<QBrush>().color(),
              kTakenNameColour);
    EXPECT_FALSE(model->data(model->index(text, kColumnName), Qt::ForegroundRole).isValid());

    // The thumbnails: the name under the photo's picture drawn in that colour (the live file selected, so
    // that the photo's name is not drawn in the selection's colour).
    list->OnCommand(CFileListCtrl::kCmdThumbnail);
    list->SelectNode(list->Items()[size_t(text)]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->CachedThumbnailCount() == list->Items().size(); }, 60000));
    QTest::qWait(20);
    CBreviaryImageListCtrl* thumbs = list->ThumbnailList();
    const QImage shot = thumbs->viewport()->grab().toImage();
    const QRect photoCell = thumbs->visualRect(thumbs->model()->index(photo, kColumnName));
    const QRect textCell = thumbs->visualRect(thumbs->model()->index(text, kColumnName));
    EXPECT_TRUE(HasColour(shot, photoCell, kTakenNameColour));
    EXPECT_FALSE(HasColour(shot, textCell, kTakenNameColour));

    // The legend explains the colour.
    EXPECT_TRUE(HasColour(CResourceLibrary::Instance().LoadBitmap(kStatesLegendBitmap), QRect(0, 0, 40, 400),
                          kTakenNameColour));

    // Properties: its 16 clusters are the live file's now, said in words.
    std::map<unsigned, std::string> rows;
    for (const FilePropertyRow& row : BuildFilePropertyRows(taken)) rows[row.nameId] = row.value;
    EXPECT_EQ(rows[368], "taken by other files: 16.");
    for (const FilePropertyRow& row : BuildFilePropertyRows(taken)) {
        if (row.nameId == 362) {
            EXPECT_EQ(row.yesNo, 1); // Cross Link
        }
    }
    tree->SetRootNode(nullptr);
    list->ClearItems();
    DeleteFoundTree(root);
}
