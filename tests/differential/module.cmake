# The differential check: random volumes made by the real tools from a seed (gen.py), recovered by every mode of
# salvix-e2e and judged against what was written and against The Sleuth Kit (judge.py). ctest runs a fixed set of
# seeds that covers each file system and damage kind; `make soak SEEDS=N JOBS=J` runs as many as asked.
# Seeds that find a fault not yet mended are listed in known_faults.txt: the run passes while they fail only as
# listed, and tells when a listed fault no longer shows (take its line off then).
find_package(Python3 COMPONENTS Interpreter)
if(SALVIX_TESTS AND Python3_FOUND)
  set(_diff ${CMAKE_SOURCE_DIR}/tests/differential)
  # Groups that ctest runs side by side, about a minute each (the FAT set in three, see below).
  # FAT: FAT12 bad stretch and scattered sectors in an extended partition, FAT16 stray link, failing table sector on
  # GPT, clean and re-formatted, FAT32 stray link, bad stretch, re-formatted with scattered failures; root entries
  # that end inside a sector of 1024 and 2048 bytes (mtools writes the clusters one sector earlier than fsck.fat
  # reads them), a deleted FAT12 file written around live ones; re-formats that move the data area: FAT16 with
  # another FAT count and root size (47), FAT32 with another reserved area (1143), FAT32 to FAT16 of larger clusters
  # (1186, 1310), FAT16 with a zeroed folder (1277), FAT32 of the same layout (1134; its lost-mode fault is listed
  # in known_faults.txt); FAT16/FAT12 whose folder entries were zeroed or failed, or whose boot sector failed,
  # read by format recovery through their tables (1932 1944 2031 2069 2130 2202 2388); a FAT16 of 512-byte clusters
  # formatted again with 4 KiB clusters whose old folder is not read with the new layout (1799); a FAT16 formatted
  # again with larger clusters over its table, whose old files are read by guess (4402); FAT16 whose one table copy
  # fails at its start (2553), whose root fails above folders of fragmented live files (3218, 2668 with every 37th
  # sector failing); a folder whose first sector was zeroed, on FAT32 and on a re-formatted FAT16 (1839, 3679); a
  # FAT12 of 4 KiB sectors whose empty live file lies in a folder walked before its parent (3341); a FAT16 of one
  # table copy whose boot sector failed (8264); FAT16 and FAT32 formatted again with the same cluster size and
  # another root, reserved area or table count, whose old folders' first clusters are gone: their later clusters,
  # read with the new layout, are told (2473 2186 3533 3682 3071); old volumes found from their folders alone whose
  # files the newer volume's table holds now, told (1930 2852 1869 3332 3407), and whose files read as one run each
  # reach over one another (fragmented, or a deleted file's clusters taken) or over a folder's entries, told (2459
  # 2227 2044 2918 3837 1614); a FAT32 formatted again with a smaller reserved area, beside a folder the new volume
  # deleted (4082); a FAT16 of 1 KiB clusters formatted as FAT32 whose boot sector fails, its old lost clusters of
  # larger clusters beside others (10261); a FAT16 whose deleted folder's cluster a newer folder took (3978);
  # old volumes read without their table whose fragmented live files took deleted files' clusters (3964 2299 5115
  # 10042; and FAT volumes formatted as NTFS since: 2339 2613 3464 3467); an ext2 formatted as FAT16 of 16 KiB
  # clusters, whose old files under the newer volume's clusters are told (11067); a FAT16 formatted as NTFS whose
  # old root, its table gone, lists a folder of its layout and a fragmented live file that took deleted files'
  # clusters (9300); FAT16 formatted again whose old root lies under the new tables, a deleted file of them taken by
  # a live file (fragmented, or listed only in that root) (1841, 16710, 16773); a FAT32 formatted as FAT12 of 4 KiB
  # sectors whose files deleted since wrote over old deleted files at the starts of its clusters (5148); a FAT16
  # formatted again with a smaller root and reserved area whose new boot sector fails, the new copies and root
  # below the old folders' data (15483); a FAT16 formatted again whose old folder's later cluster lists one file
  # under its long name (12579); an ext2 formatted as FAT16 whose inode record a FAT file ended inside, told
  # (24212); a FAT16 formatted as ext2 whose old file lies in the ext2's inode table, told (28274); a FAT16 of
  # 4 KiB sectors whose root ends inside a sector (mtools' layout) and whose root's first sector fails (22034); a
  # FAT16 formatted again whose new boot sector fails, an old file lying in a cluster the new table holds (16013);
  # a FAT16 formatted again with 2048-byte sectors beside as many old folders, built too, whose newer volume wrote
  # files over old ones and deleted them since (17330); a FAT16 formatted again whose old folder's cluster lies
  # where a fragmented live file read without the table would run on: the folder is read, and its file whose run
  # meets a deleted file's cluster is told with it (30351); a FAT32 formatted again as it was, with every 37th
  # sector failing past its files, whose one deleted file lies over an old file listed in a lost folder, told
  # (30401); a FAT16 formatted again with 2048-byte sectors whose root ends half way into its last sector (data
  # written from there on), the file it deleted lying over old files, told (17118); a FAT16 formatted again with
  # its data 63 sectors later, whose old folder's later clusters are found alone, the last listing one file (31075);
  # a FAT32 formatted as NTFS whose root grew past its first cluster: that later cluster, lying before the folder
  # that ties the old layout down, is no root of a second volume (40902); a FAT16 formatted again as a FAT12 of
  # 2048-byte sectors whose root ends inside a sector, its files written over old ones, told (40788); a FAT32
  # formatted as FAT12 of 4 KiB sectors and a FAT16 formatted again with 1 KiB sectors, each new boot sector failing
  # and no folder of the new volume below the old data: the new copies are found by their own marks, the cluster
  # size by what the new root lists, and the old files under the new table's clusters are told (34379 33253); a
  # FAT16 formatted again alike whose old orphan folder, read with the new table, lists a live file fragmented
  # around its other files: it and the deleted files its run meets are told (19181); a FAT16 of 4 KiB clusters
  # formatted again whose old folder's files abut under 2 KiB, its root right before the real data start (33193); a
  # FAT32 formatted as FAT16 whose old folder's cluster both layouts put in one sector, below an old folder the new
  # layout does not hold (17042); a FAT16 formatted again with a smaller reserved area whose old lost folder cluster
  # lists one deleted file under its deleted long name, told (36851); a FAT16 of 2048-byte sectors whose root ends
  # inside a sector (mtools' layout), its first folder deleted and its cluster 2 taken by a file, no live folder to
  # tell the layout (34099); a FAT16 formatted as NTFS whose root lists its folder in its first sector and goes
  # on in its second: no larger cluster size puts the data right after that first sector (46088); a FAT12 of 1 KiB
  # sectors whose boot sector fails, its copies (which begin like FAT16 ones) read as FAT12 so that its chains tell
  # the deleted files whose clusters live files hold (31039); a FAT16 of 1 KiB sectors formatted again whose old
  # deleted file began where an old deleted folder did, a fragmented live file's clusters since, told (42745); a
  # FAT12 of 32 KiB clusters formatted as FAT32, whose old folders alone place it (its data to the disk's end holds
  # too few clusters for FAT16) and one of which lists files that also abut under 4 KiB clusters (43319); a FAT12
  # of 32 KiB clusters formatted as NTFS, whose old folder was read with smaller clusters (14691); a FAT16
  # formatted again with 1 KiB sectors and 8 KiB clusters whose new boot sector fails and whose root lists files of
  # one cluster each: the table's length gives the cluster size, and the old files under the new table's clusters
  # are told (45345); a FAT12 of 4 KiB sectors whose root ends inside its second sector, its table written by
  # mtools with 16-bit entries (4085 clusters under the rounded-down root), scattered sectors failing (45347); a
  # FAT16 formatted again alike whose old folder, hung at the root by its "..", lists a deleted file whose
  # clusters live files of its old folders took, told (47237); a FAT16 formatted again with a smaller root and
  # reserved area whose old root lies under new files, only a new folder's first sector left in its root area:
  # the root is unread, and the deleted files a fragmented live file of it may have taken are told (47537); a
  # FAT16 of 1-sector clusters formatted as FAT12 whose old folder's few files abut under 2 sectors only because
  # one lies in pieces round another: the root's many files tell the size (47044); a FAT16 whose deleted folder's
  # first cluster a deleted folder made in the same second in another deleted folder took: the folder its ".."
  # names reads it (53432); a FAT16 of 2 KiB clusters whose boot sector fails, its one folder in cluster 2 and its
  # files abutting best under 16 KiB clusters: the chains its tables give its files of several clusters tell the
  # size (53201); FAT16 in an extended partition formatted again as FAT16, the newer files over part of the old root
  # only: its deleted files, whose clusters a live file the lost part listed (or one below a folder it named) may
  # have taken, are told (50049 50572); a FAT16 whose deleted folder's first cluster a small file, deleted since,
  # took: its "." and ".." are gone, its entries past the file's bytes are read (55464); a FAT16 of 1-sector
  # clusters whose boot sector fails, its one folder past cluster 2 and its root's entries ending where 2-sector
  # clusters would put the data start: the chains its tables give the files tell the size and so the data start
  # (58804); a FAT32 in an extended partition formatted again with one table copy, a bad stretch: the old root's
  # block, read as a free cluster of the new layout, lists folders whose first clusters hold live files' data
  # there, and is left to the old layout's volume (63660); a FAT12 of 16-sector clusters whose boot sector fails,
  # its one folder's files abutting best under 8-sector clusters with three of them in pieces: the folder alone
  # places no volume, and no file is read from where half the size would put it (64230); a FAT12 of 4 KiB sectors
  # formatted as FAT16 whose new boot sector fails: the FAT16 copies below the old folders' data, its table and root
  # giving one layout, are read as that volume, not its root with the old layout (66307); a FAT16 whose boot sector
  # fails and whose one folder is its root, bare and in an extended partition: its table copies and root place it, the
  # root's files vouching for the layout (66300 66567); a FAT32 of 1024-byte sectors whose boot sector fails, placed
  # by its backup twelve device sectors on (66615); a FAT16 formatted as NTFS whose surviving second copy and root
  # place it, its data beginning with a deleted folder (91001); a FAT16 formatted again whose newer boot sector fails:
  # the newer volume, placed by its copy and root, keeps its root and folders from the older one's build (91080); a
  # FAT32 of 1 KiB sectors formatted again with one table copy, whose old root in cluster 2 lists its folder in
  # cluster 3 and would end right before the data start half the size gives (68579); a FAT16 of 2 KiB sectors
  # formatted again with one table copy, whose old folder's three files abut under 1 KiB clusters, half its sector
  # (67332); a FAT12 formatted as FAT16, the newer root's first sector failing: its folder's later cluster, where the
  # older guessed layout looks for its root, is left to the newer volume (68368); a FAT12 formatted again with another
  # data start, its boot sector failing: the newer root, listing a folder that begins where the newer layout puts it,
  # is not read as the older one's (67912); a FAT16 of 2048-byte sectors whose root mtools wrote a sector off: a file
  # saved under its name with the bytes The Sleuth Kit reads there, its own bytes under another name by the same
  # shift, is no wrong copy (70107); a FAT16 of 2048-byte sectors formatted again with 512-byte ones, the older tables
  # broken by newer files: its root's and folder's files, one of several clusters abutting by chance under twice the
  # real size, tell no size (70216); a FAT16 formatted again whose newer boot sector fails, its first data sector
  # beginning with bytes that pass for an entry by the loose tests: its root, found by its copies, ends there all the
  # same (72351); a FAT16 formatted again with another sector size, and one of 1-sector clusters formatted with
  # 2-sector ones and failing every 37th sector: a lone old folder whose files abut under a larger size than its
  # cleared first cluster allows takes the size its next file shows (75533, 74413; the latter's older root, not full,
  # also ends its entries right where a size sixteen times too large would put the data start, and its and its
  # folder's files rule that size out); a FAT16 formatted again with the same layout, scattered sectors failing: an
  # older folder's file whose one cluster went to a newer folder, its chain fitting the file's size, is told (74562);
  # a FAT12 of 2048-byte sectors formatted as NTFS, whose root, its first sector full, goes on under the $MFT: its
  # deleted file, whose cluster a live file listed there took, is told (74901); a FAT12 of 2048-byte sectors and 32
  # KiB clusters formatted as FAT16: a lone old folder whose one file of several clusters abuts the next only under
  # half the size, the next file beginning right past the folder's cleared cluster (96042); a FAT16 of 4096-byte
  # sectors formatted as FAT16 of 2048-byte sectors, a newer file ending inside the old root's first sector read: the
  # deleted file whose clusters a live file listed in front of it took is told (76111); a FAT16 formatted again with a
  # larger root, its newer boot sector failing: the newer copies, their root running past the older data start, list a
  # file over an older folder's cluster and are not read as the older volume's but as their own, which their root's
  # files place (95714); a FAT16 formatted again with the same layout, a stretch failing: a deleted file of an older
  # folder's later cluster, whose clusters a live file listed in the folder's overwritten first cluster took, is
  # told (76904); a FAT12 of 16-sector clusters formatted as
  # FAT16 of 1-sector ones, every 300th sector failing: a lone old folder whose larger files lie interleaved, two
  # abutting by chance under half the size while as many reach on there, ties down no layout from its files alone;
  # they rule out every smaller size, its cleared first cluster every larger one, and its files come back (77790); a
  # FAT16 formatted again with a larger root and reserved area, its newer boot sector failing: a live file the newer
  # root lists begins, read with the older folders' layout, in the zeros that root runs on with past their data start,
  # and the newer copies are not read as the older volume's (78745); a FAT16 in an extended partition whose boot
  # sector fails, its root listing a folder in cluster 4 of 1-sector clusters, where two 8-sector clusters past the
  # root put it too: the root is the folders' layout's, no FAT32 root of a second volume (80292); an ext2 formatted as
  # FAT12 of 2048-byte sectors, the FAT's boot sector failing: its table copy lies in the ext2's first blocks, so the
  # FAT is the newer, and the ext2 files in clusters its table holds are told (98388); a FAT12 of 1 KiB sectors
  # formatted again as FAT12 of 512-byte ones and a larger root, its newer boot sector failing: the newer copies give
  # none of the older folders a chain, and a live file their root lists begins, read with those folders' layout, in
  # the zeros the root runs on with, so they are a newer volume's and its live files come back (86034); a FAT16 on
  # GPT formatted as FAT12 of 1024-byte sectors and 8 KiB clusters, its boot sector failing, whose root lists files
  # of one cluster each: the GPT entry ends the newer volume, so its table gives one cluster size, and the old files
  # under its clusters are told (83659); FAT16 volumes whose boot sector fails, in an extended partition and alone
  # on the disk, found by the lost-partition search through the copies, root and folders that place them in format
  # recovery (83666 83744); a FAT32 of 1-sector clusters formatted again with a smaller reserved area, every 37th
  # sector failing: the older root, a lost block to the newer volume, lists a folder it deleted whose cluster number
  # a newer live folder has, which does not tie the block to the newer layout, so its file read there is told (85501);
  # a FAT16 formatted again with a larger reserved area and root: two old folders end with a long name cut at a
  # cluster's end, both of one short name, and neither is joined to a cluster far away by a guess (87710);
  # a FAT16 formatted again with one table copy whose first sector fails: the lost-partition search finds it by its
  # boot sector and a root that holds entries, and its live files come back (87059); a FAT12 of 4096-byte sectors
  # whose one table sector fails: the lost road reads it by guess and tells its fragmented live files (88090).
  set(_fat_seeds 4 22 15 8 66 100 14 3 82 7 47 215 1242 1147 1185 1143 1186 1310 1277 1134
                 1932 1944 2031 2069 2130 2202 2388 1799 4402 2553 3218 2668 1839 3679 3341 8264
                 2473 2186 3533 3682 3071 1930 2852 1869 3332 3407 2459 2227 2044 2918 3837 1614
                 4082 10261 3978 3964 2299 5115 10042 2339 2613 3464 3467 11067 9300 1841
                 16710 16773 5148 15483 12579 24212 28274 22034 16013 17330 30351 30401 17118 31075 40902
                 40788 34379 33253 19181 33193 17042 36851 34099 46088 31039 42745 43319 14691 45345
                 45347 47237 47537 47044 53432 53201 50049 50572 55464 58804 63660 64230
                 66307 66300 66567 66615 91001 91080 68579 67332 68368 67912 70107 70216 72351
                 75533 74413 74562 74901 96042 76111 95714 76904 77790 78745 80292 98388 86034
                 83659 83666 83744 85501 87710 87059 88090)
  # NTFS clean on MBR, failing MFT records, zeroed index block, re-formatted with a bad stretch on GPT; a FAT32
  # formatted as NTFS and written to after (both volumes hold files); deleted files whose clusters later files
  # took (in an extended partition; and re-formatted, where the older volume's own files took them), scattered
  # failures inside 4096-byte records; re-formatted with a larger cluster size over the old $MFT's place,
  # re-formatted keeping old records past the new $MFT's data, zeroed index blocks over deleted files whose
  # clusters files in use or deleted later took, deleted files whose clusters files deleted later took; a FAT16
  # formatted as NTFS whose files and metadata lie over old files (1918); an NTFS of 4096-byte sectors formatted
  # again with 512-byte ones whose deleted files lie over old lost records (2973); FAT16 formatted as NTFS over
  # its table, whose fragmented files and files deleted under later ones are read by guess (1768 2387 3435 3553
  # 3610 3518 4361 4388); an NTFS of 1024-byte sectors formatted again with 512-byte ones whose files lie over
  # old lost records (4232); an NTFS of 4096-byte clusters formatted again with 1024-byte ones, a bad stretch on
  # GPT: both volumes built with their own cluster sizes, and a deleted file of the older one whose clusters a
  # later file of its own took, no $MFT of it left (4230); deleted files, of this volume and of one formatted
  # over, whose clusters a later file took that is gone with its record used again: no record names them but
  # their own, saved with those bytes and judged untraced (12037 9085 8099); an NTFS formatted again alike whose
  # old deleted file lies under an old folder's index block, its records past the new $MFT's data (13022); an
  # NTFS of 2048-byte sectors formatted again with 512-byte ones whose newer files, deleted and their records
  # given to later ones, lay over old lost files in clusters the newer volume freed among its files (13275); an
  # NTFS formatted as FAT16 over its first records, a deleted file's cluster taken by a later file's security
  # descriptor (12449); a FAT16 formatted as NTFS whose lone table start below the old root is an NTFS record's
  # end mark, not taken as its table (24028); an NTFS formatted again alike whose old root's record went with the
  # format, its index blocks grown over old deleted files whose records lie past the new $MFT's data (16665); an
  # NTFS of 1024-byte clusters formatted again with 4096-byte ones, a bad stretch, whose newer record with an
  # attribute list naming only itself is read by the older volume as a lost record of the other cluster size
  # (33109); the same with 4096-byte clusters on both sides, undamaged (40353); a deleted file of a lost folder
  # whose clusters a gone later file took, saved under the name of a live file too (judged untraced, not a second
  # copy of the live one: 45684); a deleted file whose clusters a deleted folder's index, grown after it was
  # deleted, took, under a zeroed index block of its own folder: told (48528); an NTFS on GPT formatted again alike,
  # a failing sector over a free record of the newer $MFT, whose old lost file in clusters free now is told, not
  # saved whole (47802); the same, bare, over a record kept in reserve for the $MFT's extensions (47448); an NTFS
  # formatted again alike under scattered failing sectors, one over the newer $Bitmap far from the old files whose
  # clusters later files took and left: judged untraced (51891); a FAT16 formatted as NTFS over its table, on GPT
  # with a bad stretch, whose live files fragmented around others went on past the clusters of a long folder and
  # past each other, over an old deleted file of that folder: told (52528); a FAT16 of 4 KiB clusters in an
  # extended partition formatted as NTFS over its root, whose one folder, found alone, lists many files, one in
  # pieces: their size, not a larger one under which none reaches into another (53289); an NTFS of 1024-byte
  # sectors with a bad stretch in free space, whose deleted file's clusters a later folder's index took, that
  # folder deleted and its record given to a file since: told when its deleted files are read through the $MFT
  # too (61214); an NTFS formatted as FAT16 of 2048-byte sectors, a sector of its second table failing, whose
  # deleted file's cluster a live file's attribute list took, that file's record gone under the newer volume's
  # files: told (54923); an NTFS of 4096-byte records formatted as FAT12, a small file of the newer volume written
  # over a sector inside an old record that keeps its update sequence, over that record's resident data: told
  # (67965); an NTFS formatted as FAT16 of 2048-byte sectors over its first 144 records and its $Bitmap, whose
  # deleted files' clusters files of those records may have taken: saved as found and told (82034).
  set(_ntfs_seeds 61 41 75 45 1771 1133 1292 1302 1731 1856 1993 2250 2297 2356 1918 2973 1768 2387 3435 3553
                  3610 3518 4361 4388 4232 4230 12037 9085 8099 13022 13275 12449 24028 16665 33109 40353 45684
                  48528 47802 47448 51891 52528 53289 61214 54923 67965 82034)
  # ext2 zeroed directory block, failing inode table; ext3 scattered failures, re-formatted with a zeroed block,
  # re-formatted with other block and group sizes, and ext2 re-formatted clean (the new volume, not the one the
  # old backups show, is read); ext2 clean, bare and on GPT (deleted files under the names their removed records
  # keep); deleted files whose removed name points to an inode a later file, deleted too, took (ext3 in an extended
  # partition; ext2 re-formatted with a zeroed folder); ext2 whose failing inode-table sector held a later deleted
  # file that took an earlier deleted file's blocks (10778); the same reuse where the later file's name is left in
  # a removed record whose inode field was cleared (3956); an ext2 over an NTFS whose deleted file's blocks a later
  # file took, deleted too and its inode used again: no inode names those blocks but its own (15040); the same
  # reuse under a folder taken since, the file saved under the folder's inode where the other reader lists it as
  # an orphan (17104); an ext2 deleted file whose block a folder made since took, removed too, under a zeroed
  # folder block: told (48357); an ext3 whose journal holds no transaction, a deleted file's blocks taken by a later
  # file that is gone with its inode used again: judged untraced as on ext2 (47119); a FAT12 of 2048-byte sectors
  # formatted as ext3 on GPT, scattered sectors failing, the old FAT known by its folders alone and its first
  # sector guessed before the ext3's: its old files in the ext3's inode table are told (53801); an ext2 deleted
  # file deleted after the earlier deleted files whose blocks it took, those blocks taken again by a file made
  # since and gone, its inode used again: told (95214); an ext3 live file of one byte whose one block is a hole,
  # saved as that zero byte (80801).
  set(_ext_seeds 48 30 6 120 3187 3368 4031 4163 3120 3843 10778 3956 15040 17104 48357 47119 53801 95214 80801)
  # The FAT set is the largest: it runs as three tests side by side, so that none of them nears its time limit on
  # a loaded machine.
  list(LENGTH _fat_seeds _count)
  math(EXPR _third "(${_count} + 2) / 3")
  math(EXPR _two_thirds "2 * ${_third}")
  list(SUBLIST _fat_seeds ${_two_thirds} -1 _fat3_seeds)
  list(SUBLIST _fat_seeds ${_third} ${_third} _fat2_seeds)
  list(SUBLIST _fat_seeds 0 ${_third} _fat_seeds)
  foreach(_group fat fat2 fat3 ntfs ext)
    add_test(NAME Differential.FixedSeeds.${_group}
             COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py ${_${_group}_seeds} --harness $<TARGET_FILE:salvix-e2e>
                     --known ${_diff}/known_faults.txt --work ${CMAKE_BINARY_DIR}/testtmp/differential-${_group})
  endforeach()
  # The judge's own check: one byte changed in a file saved whole must be called wrong.
  add_test(NAME Differential.JudgeCatchesWrongByte
           COMMAND ${Python3_EXECUTABLE} ${_diff}/judge.py 20 --plant-wrong-byte --harness $<TARGET_FILE:salvix-e2e>
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-plant)
  # The judge's reading of who claims a deleted file's clusters: a trace left on the image is never excused.
  add_test(NAME Differential.DiskClaims
           COMMAND ${Python3_EXECUTABLE} ${_diff}/test_disk_claims.py
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-claims)
  # The signature side: real files laid into an image, recovered by raw and by PhotoRec; a ZIP written over the
  # stored data of an older one whose end record survives is a file of its own (76035).
  add_test(NAME Differential.Signatures
           COMMAND ${Python3_EXECUTABLE} ${_diff}/sig.py 2 3 4 76035 --jobs 1 --harness $<TARGET_FILE:salvix-e2e>
                   --work ${CMAKE_BINARY_DIR}/testtmp/differential-sig)
  set_tests_properties(Differential.FixedSeeds.fat Differential.FixedSeeds.fat2 Differential.FixedSeeds.fat3
                       Differential.FixedSeeds.ntfs Differential.FixedSeeds.ext Differential.JudgeCatchesWrongByte
                       Differential.DiskClaims Differential.Signatures
                       PROPERTIES LABELS differential TIMEOUT 900 SKIP_RETURN_CODE 77)
  # Among the longest tests of the suite: ctest starts them first (highest COST first), so that they run beside
  # the many short tests instead of after them on one core.
  set_tests_properties(Differential.FixedSeeds.fat Differential.FixedSeeds.fat2 Differential.FixedSeeds.fat3
                       Differential.FixedSeeds.ntfs Differential.FixedSeeds.ext PROPERTIES COST 600)
endif()
