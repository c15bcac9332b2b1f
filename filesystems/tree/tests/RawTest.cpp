// Signature hits, the hit list with its stream form, and RAW properties with their run and stream form.
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/IRawFileCheck.h"
#include "filesystems/tree/tests/ScriptedRawCheck.h"

#include "tests/support/MemoryRSData.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::MemoryRSData;

namespace {

// Returns a heap hit that the caller must hand on. The tests either add it to a CRawFileList or
// wrap it in a unique_ptr.
CRawFileInfo* Hit(uint64_t sector, uint64_t size = 0, int type = 0, int analyser = 0)
{
    auto* hit = new CRawFileInfo();
    hit->SetStartSector(sector);
    hit->SetSize(size);
    hit->SetFileType(type);
    hit->SetAnalyserType(analyser);
    return hit;
}

// Collects start sectors in iteration order using the list's own iterator. GetIterator gives back
// the same object on every call (checked at the end of the first test), so two walks over one list
// cannot run interleaved.
std::vector<uint64_t> Walk(CRawFileList& list)
{
    std::vector<uint64_t> sectors;
    IIterator<CRawFileInfo*>* it = list.GetIterator();
    for (it->First(); !it->IsDone(); it->Next()) sectors.push_back(it->Current()->GetStartSector());
    return sectors;
}

// Takes ownership of whatever GetDataRunList returns. A null list, as for properties never filled
// from a hit, gives an empty vector. First and Next return null once the runs are used up.
std::vector<DataRun> RunsOf(const IFileProperties& p)
{
    std::unique_ptr<IDataRunList> list(p.GetDataRunList());
    std::vector<DataRun> out;
    if (list)
        for (const DataRun* r = list->First(); r; r = list->Next()) out.push_back(*r);
    return out;
}

} // namespace

TEST(RawHits, NewHitAndListLookup)
{
    CRawFileInfo fresh;
    EXPECT_EQ(fresh.GetAnalyserType(), 65535);
    EXPECT_EQ(fresh.GetSize(), 0u);
    EXPECT_EQ(fresh.GetAnalyser(), nullptr);

    CRawFileList list;
    EXPECT_EQ(list.FindByStartSector(0), nullptr);
    IIterator<CRawFileInfo*>* it = list.GetIterator();
    it->First();
    EXPECT_TRUE(it->IsDone());

    CRawFileInfo* first = Hit(100, 1);
    // Hits stay in the order they were added, not sorted by sector: 300 comes first. Both hits at
    // sector 100 are kept, and FindByStartSector returns the first one added (size 1), not the
    // later one (size 2).
    list.Add(Hit(300));
    list.Add(first);
    list.Add(Hit(100, 2));
    EXPECT_EQ(Walk(list), (std::vector<uint64_t>{300, 100, 100}));
    EXPECT_EQ(list.FindByStartSector(100), first);
    EXPECT_EQ(list.FindByStartSector(200), nullptr);
    // A second GetIterator call hands back the very iterator obtained before the hits were added,
    // not a new one.
    EXPECT_EQ(list.GetIterator(), it);
}

TEST(RawHits, StreamKeepsPositionSizeTypeAndLow16BitsOfTheAnalyserType)
{
    CRawFileList list;
    // An analyser type of -1 travels only as its low 16 bits, so it reads back as 65535. The name
    // prefix and extra text are not in the stream form, so they come back empty.
    CRawFileInfo* custom = Hit(2048, 123456, 1001, -1);
    custom->SetNamePrefix("Custom");
    custom->SetExtraText("text");
    list.Add(custom);
    list.Add(Hit(9, 0, 9, 3));
    MemoryRSData out = MemoryRSData::Writer();
    list.Write(&out);
    // 8 leading bytes plus 22 per hit: 8 + 2 * 22 = 52. The next check shows that those 8 leading
    // bytes are read as a length.
    EXPECT_EQ(out.SectionBytes().size(), 8u + 2 * 22);

    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    CRawFileList back;
    back.Read(&in);
    ASSERT_EQ(Walk(back), (std::vector<uint64_t>{2048, 9}));
    CRawFileInfo* b = back.FindByStartSector(2048);
    EXPECT_EQ(b->GetSize(), 123456u);
    EXPECT_EQ(b->GetFileType(), 1001);
    EXPECT_EQ(b->GetAnalyserType(), 65535);
    EXPECT_EQ(b->GetNamePrefix(), "");
    EXPECT_EQ(b->GetExtraText(), "");
    EXPECT_EQ(back.FindByStartSector(9)->GetAnalyserType(), 3);

    // Eight 0xFF bytes as the leading length must make Read throw CRSException with
    // RS_ERROR_BAD_LENGTH. If Read returns instead, ADD_FAILURE marks the test failed.
    MemoryRSData huge = MemoryRSData::Reader({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    try {
        back.Read(&huge);
        ADD_FAILURE();
    } catch (const CRSException& e) {
        EXPECT_EQ(e.GetCode(), RS_ERROR_BAD_LENGTH);
    }
}

TEST(RawProperties, HitBecomesOneRunCountedIn512ByteUnits)
{
    // Each pair is a byte size and the expected run length in 512-byte units, rounded up. For
    // example, 123456 / 512 = 241.1 gives 242, 513 gives 2, and 0 gives a run of length 0.
    const std::pair<uint64_t, uint64_t> cases[] = {{123456, 242}, {512, 1}, {513, 2}, {0, 0}, {1, 1}};
    for (auto [size, length] : cases) {
        std::unique_ptr<CRawFileInfo> hit(Hit(2048, size));
        CRAWFileProperties p;
        EXPECT_EQ(p.SetFromRawHit(hit.get()), 1);
        EXPECT_EQ(p.GetSize(), size);
        EXPECT_EQ(RunsOf(p), (std::vector<DataRun>{{2048, length}})) << size;
    }
    // The folders the system makes carry a run at the all-ones start sector.
    std::unique_ptr<CRawFileInfo> folder(Hit(UINT64_MAX));
    CRAWFileProperties p;
    p.SetFromRawHit(folder.get());
    // The all-ones start sector is written as -1 in the expected run, and its length is 0 because
    // the hit's size is 0.
    EXPECT_EQ(RunsOf(p), (std::vector<DataRun>{{-1, 0}}));
}

TEST(RawProperties, HitTextSurvivesTheStreamForm)
{
    std::unique_ptr<CRawFileInfo> hit(Hit(64, 700));
    // Text set on the hit becomes the properties' description and must still be there after Write
    // and Read.
    hit->SetExtraText("2009:01:02");
    CRAWFileProperties p;
    p.SetFromRawHit(hit.get());
    MemoryRSData out = MemoryRSData::Writer();
    p.Write(&out);
    // The same buffer is switched to reading and placed on the test section before Read.
    out.StartReading();
    out.BeginSection(testsupport::kTestSectionGuid);
    CRAWFileProperties back;
    back.Read(&out);
    EXPECT_EQ(back.GetDescription(), std::string("2009:01:02"));
}

TEST(RawProperties, FixedAnswers)
{
    CRAWFileProperties p;
    EXPECT_EQ(p.GetValidMask(), 463);
    EXPECT_EQ(p.GetPropertiesType(), kPropertiesRAW);
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_EQ(p.GetDataRunList(), nullptr);
    p.SetRawFileName("a.jpg");
    // The length counts the terminator: "a.jpg" has 5 characters, giving 6.
    EXPECT_EQ(p.GetNameLength(), 6);
    // SetName leaves the name set through SetRawFileName unchanged.
    p.SetName("ignored");
    EXPECT_STREQ(p.GetName(), "a.jpg");
    EXPECT_EQ(p.GetCreationTime() | p.GetModificationTime() | p.GetAccessTime(), 0u);
    // SetUserFlag reports 1 for a nonzero flag and for zero alike.
    EXPECT_EQ(p.SetUserFlag(5), 1);
    EXPECT_EQ(p.SetUserFlag(0), 1);
}

TEST(RawProperties, StreamRoundTrip)
{
    std::unique_ptr<CRawFileInfo> hit(Hit(4096, 1000));
    CRAWFileProperties file;
    file.SetFromRawHit(hit.get());
    file.SetAttributes(0x20);
    file.SetRawFileName("Photo 0001.jpg");
    file.SetExtraText("2009:01:02");
    file.SetCheckState(kCheckAll);
    file.SetUserFlag(1);

    CRAWFileProperties folder;
    folder.SetAttributes(0x10);
    folder.SetRawFileName("Raw Files");
    folder.SetState(0x10);

    MemoryRSData out = MemoryRSData::Writer();
    file.Write(&out);
    const size_t fileBytes = out.SectionBytes().size();
    folder.Write(&out);
    // L, name, E, extra, size, attributes, state, packed runs (4 + 5 + 2).
    EXPECT_EQ(fileBytes, 1u + 15 + 1 + 11 + 8 + 2 + 1 + 11);
    // The folder's record starts at fileBytes. Its length byte and "Raw Files" with terminator (9
    // + 1) come next, so the byte at 1 + 10 is the extra-text length.
    EXPECT_EQ(out.SectionBytes()[fileBytes + 1 + 10], 0) << "a folder stores an extra length of 0";
    // Saved states are read back by later versions: these bytes stay exactly as they are.
    EXPECT_EQ(testsupport::HexOf(out.SectionBytes()),
              "0f50686f746f20303030312e6a7067000b323030393a30313a303200e8030000000000002000000500000021"
              "0200100000000a5261772046696c657300000000000000000000100010000000000000");

    out.StartReading();
    out.BeginSection(testsupport::kTestSectionGuid);
    CRAWFileProperties backFile, backFolder;
    backFile.Read(&out);
    backFolder.Read(&out);
    EXPECT_EQ(out.Remaining(), 0u);
    EXPECT_STREQ(backFile.GetName(), "Photo 0001.jpg");
    EXPECT_EQ(backFile.GetNameLength(), 15);
    EXPECT_EQ(backFile.GetDescription(), "2009:01:02");
    EXPECT_EQ(backFile.GetSize(), 1000u);
    EXPECT_EQ(backFile.GetAttributes(), 0x20);
    // The check state and user flag set above are not in the stream form, so they read back as 0.
    EXPECT_EQ(backFile.GetState(), 0);
    EXPECT_EQ(backFile.GetCheckState(), 0);
    EXPECT_EQ(backFile.GetUserFlag(), 0);
    // A size of 1000 bytes is two 512-byte units, so the run is {4096, 2}.
    EXPECT_EQ(RunsOf(backFile), (std::vector<DataRun>{{4096, 2}}));
    EXPECT_STREQ(backFolder.GetName(), "Raw Files");
    EXPECT_EQ(backFolder.GetState(), 0x10);
    EXPECT_EQ(backFolder.GetDescription(), "");
    // The folder was never filled from a hit, so it still has no run list after the round trip.
    EXPECT_EQ(backFolder.GetDataRunList(), nullptr);
}

TEST(RawProperties, StoredTextsAreCutAndTerminated)
{
    // Longer texts than a one-byte length can carry are cut on a character boundary.
    CRAWFileProperties p;
    // 253 bytes plus the three bytes of one character make 256. That is too long for a one-byte
    // length, so the whole character is dropped, and the length of 254 is the 253 bytes plus the
    // terminator.
    p.SetRawFileName((std::string(253, 'x') + "\xE2\x82\xAC").c_str());
    EXPECT_EQ(p.GetNameLength(), 254);
    // 400 bytes of extra text come back as 254: with the terminator that is 255, the most one
    // length byte holds.
    p.SetExtraText(std::string(400, 'e'));
    MemoryRSData out = MemoryRSData::Writer();
    p.Write(&out);
    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    CRAWFileProperties back;
    back.Read(&in);
    EXPECT_EQ(std::string(back.GetName()), std::string(253, 'x'));
    EXPECT_EQ(back.GetDescription(), std::string(254, 'e'));

    // A stored name of 255 bytes without a terminator comes back terminated, within this form's bound.
    std::vector<uint8_t> crafted{255};
    crafted.insert(crafted.end(), 255, 'N');
    // An extra length of 3 holding 'a', 0, 'b': the description stops at the embedded terminator,
    // giving "a".
    crafted.insert(crafted.end(), {3, 'a', 0, 'b'});
    // The remaining fixed fields are all zero. Remaining() of 0 below shows Read consumed exactly
    // these bytes.
    crafted.insert(crafted.end(), 8 + 2 + 1 + 6, 0);
    MemoryRSData cin = MemoryRSData::Reader(crafted);
    CRAWFileProperties c;
    c.Read(&cin);
    EXPECT_EQ(std::string(c.GetName()), std::string(254, 'N'));
    EXPECT_EQ(c.GetNameLength(), 255);
    EXPECT_EQ(c.GetDescription(), "a");
    EXPECT_EQ(cin.Remaining(), 0u);
}

// A check the scan put off runs once, when the file is saved, at the sector its run starts on in the volume: a
// failing one makes the file damaged, a passing one leaves it whole. A saved state keeps that a check is waiting;
// its reader gives the check back, and one that was never given back cannot vouch for the file.
TEST(RawProperties, PutOffCheckRunsOnceAtSaveAndSurvivesTheStreamForm)
{
    std::unique_ptr<CRawFileInfo> hit(Hit(100, 3000));
    IStorageDevice* const device = reinterpret_cast<IStorageDevice*>(uintptr_t(0x1000)); // only passed on
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes);
        const treetest::ScriptedRawCheck check(passes);
        CRAWFileProperties p;
        p.SetFromRawHit(hit.get());
        // Before PutOffChecks nothing is waiting, so the call reports no damage and asks the check
        // nothing.
        EXPECT_FALSE(p.RunPutOffCheck(device, 63, 1)) << "nothing waits";
        p.PutOffChecks(&check);
        EXPECT_TRUE(p.GetChecksPutOff());
        EXPECT_EQ(p.RunPutOffCheck(device, 63, 8), !passes);
        // The sector asked is 63 + 100 * 8 = 863: the hit's start sector times the third argument,
        // plus the second.
        EXPECT_EQ(check.asked, (std::vector<uint64_t>{63 + 100 * 8}));
        EXPECT_EQ(p.GetDamaged(), !passes);
        EXPECT_EQ(p.GetFailedOwnCheck(), !passes);
        // Running clears the waiting mark. That is why the second run below asks nothing more.
        EXPECT_FALSE(p.GetChecksPutOff());
        p.RunPutOffCheck(device, 63, 8);
        EXPECT_EQ(check.asked.size(), 1u) << "run once";
    }

    const treetest::ScriptedRawCheck passing(true);
    CRAWFileProperties waiting;
    waiting.SetFromRawHit(hit.get());
    waiting.PutOffChecks(&passing);
    MemoryRSData out = MemoryRSData::Writer();
    waiting.Write(&out);
    CRAWFileProperties plain;
    plain.SetFromRawHit(hit.get());
    plain.Write(&out);
    // Three records go into one section: waiting, plain, waiting again. The third is read back
    // without being given its check.
    waiting.Write(&out);
    out.StartReading();
    out.BeginSection(testsupport::kTestSectionGuid);
    CRAWFileProperties back, backPlain, notGivenBack;
    back.Read(&out);
    backPlain.Read(&out);
    notGivenBack.Read(&out);
    EXPECT_TRUE(back.GetChecksPutOff());
    // A waiting check is kept apart from the state, which still reads back as 0.
    EXPECT_EQ(back.GetState(), 0);
    EXPECT_FALSE(backPlain.GetChecksPutOff());
    // The record kept only that a check was waiting. GiveBackPutOffCheck attaches the check object
    // again so that the check can run.
    back.GiveBackPutOffCheck(&passing);
    EXPECT_FALSE(back.RunPutOffCheck(device, 0, 1));
    EXPECT_FALSE(back.GetDamaged());
    // A record still waiting, with no check given back, reports damage. GetFailedOwnCheck stays
    // false because no check ran.
    EXPECT_TRUE(notGivenBack.RunPutOffCheck(device, 0, 1));
    EXPECT_TRUE(notGivenBack.GetDamaged());
    EXPECT_FALSE(notGivenBack.GetFailedOwnCheck()) << "not checked at all: no check failed";
}

// The hit list's stream form keeps that a hit's checks were put off.
TEST(RawHits, StreamKeepsPutOffChecks)
{
    CRawFileList list;
    CRawFileInfo* putOff = Hit(10, 500);
    // Sets the mark on the hit itself, without going through properties.
    putOff->SetChecksPutOff(true);
    list.Add(putOff);
    list.Add(Hit(20, 500));
    MemoryRSData out = MemoryRSData::Writer();
    list.Write(&out);
    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    CRawFileList back;
    back.Read(&in);
    // The mark travels separately for each hit: only the first one comes back with it.
    EXPECT_TRUE(back.FindByStartSector(10)->GetChecksPutOff());
    EXPECT_FALSE(back.FindByStartSector(20)->GetChecksPutOff());
}
