// The one list of the fixed RAW types, one row per type id. The ids (core/filetypes/RawTypeIds.h), the type table
// (core/filetypes/RawTypeTable.cpp: short names, descriptions, extensions), the types selected at start
// (core/CRecoverySettings.cpp), the RAW type tree of the Options page (views/options/CAdvanceSettingRAWPage.cpp)
// and the RAW analyser classes with what the search makes for a type (raw/RawAnalyserClasses.h) are made from it.
#pragma once

// X(Name, id, description, extensions, group, label, companion, classes):
//   Name         the short name ("JPG", at most five characters); RawType::k<Name> names the id
//   id           the type id, stored in recovery-state and option files: never renumber one; a new type takes
//                the next id after the highest (the ids run from 0 without a gap, checked when it compiles)
//   description  the description ("JPEG Graphics file"), kept exactly as first published
//   extensions   the extensions in common use, in lower case without the dot, separated by spaces; the first,
//                the short name in lower case, asks for the type's icon
//   group        its group in the Options page's tree (SALVIX_RAW_TYPE_GROUPS), or None: not shown there
//   label        its text in that tree, shown as written in every language ("" when not shown)
//   companion    the type a pick of it brings along into the type list the Options page writes (the container
//                whose analyser finds it: kOLE for the compound documents), or 0
//   classes      the analyser classes of raw/ that search for it, in the order they are tried (at most two): the
//                class whose own type this is as Own(<Class>), a class whose own type is another row's as
//                By(<Class>); none for a type no signature finds. Each class of raw/ is named Own in exactly one
//                row, and nowhere else: its header raw/<Class>.h is included and the class is made from there.
//                Only raw/ reads this column, so the names need not be known here. Access projects (ADP) and the
//                other compound documents are recognised and measured by the compound-document analyser alone.
// Within each group the Options page lists the types in the order of the rows.
// clang-format off
#define SALVIX_RAW_TYPES(X) \
    X(Raw, 0, "Raw", "", None, "", 0, ) \
    X(3DS, 1, "3DS file", "3ds", Archives, "3DS file (.3ds)", 0, Own(File3DSAnalyser)) \
    X(3GP, 2, "3GP Multimedia file", "3gp 3g2 3gpp 3gp2", Multimedia, "3GP Multimedia file(.3gp)", 0, Own(File3GPAnalyser)) \
    X(ADP, 3, "Access Project file", "adp", Databases, "Access Project file(.adp)", kOLE, By(FileOLEAnalyser)) \
    X(MAX, 35, "3d Studio Max file", "max", Graphics, "3d Studio Max file(.max)", kOLE, By(FileOLEAnalyser)) \
    X(ANI, 4, "ANI file", "ani", Graphics, "ANI file(.ani)", 0, By(FileRIFFAnalyser)) \
    X(AI, 5, "Adobe Illustrator file", "ai", Graphics, "Adobe Illustrator file(.ai)", kPDF, By(FilePDFAnalyser)) \
    X(ASF, 6, "Audio Streaming Format file", "asf wma wmv", Multimedia, "Audio Streaming Format file(.asf)", 0, Own(FileASFAnalyser)) \
    X(AU, 7, "AU file", "au snd", Multimedia, "AU file(.au)", 0, Own(FileAUAnalyser)) \
    X(AVI, 8, "Audio Video Interleave file", "avi", Multimedia, "Audio Video Interleave file(.avi)", 0, By(FileRIFFAnalyser)) \
    X(BMP, 9, "Bitmap file", "bmp dib", Graphics, "Bitmap file(.bmp)", 0, Own(FileBMPAnalyser)) \
    X(CAB, 10, "Cabinet file", "cab", Archives, "Cabinet file(.cab)", 0, Own(FileCABAnalyser)) \
    X(CDR, 11, "COREL Darw file", "cdr", Graphics, "COREL Darw file(.cdr)", 0, By(FileRIFFAnalyser)) \
    X(CHM, 12, "CHM file", "chm", Archives, "CHM file(.chm)", 0, Own(FileCHMAnalyser)) \
    X(CLK, 13, "Corel Draw Corel RAVE Image file", "clk", Graphics, "Corel Draw Corel RAVE Image file(.clk)", 0, By(FileRIFFAnalyser)) \
    X(CMX, 14, "Corel Draw Vector Image file", "cmx", Graphics, "Corel Draw Vector Image file(.cmx)", 0, By(FileRIFFAnalyser)) \
    X(CPT, 15, "Corel Photo Paint Image file", "cpt", Graphics, "Corel Photo Paint Image file(.cpt)", 0, Own(FileCPTAnalyser)) \
    X(CRW, 16, "Canon Raw graphics file", "crw", Graphics, "Canon Raw graphics file(.crw)", 0, Own(FileCRWAnalyser)) \
    X(CSL, 17, "CSL file", "csl", Archives, "CSL file(.csl)", 0, By(FileRIFFAnalyser)) \
    X(CUR, 18, "Cursor file", "cur", Graphics, "Cursor file(.cur)", 0, By(FileICOAnalyser)) \
    X(DBX, 19, "Outlook Express Email file", "dbx", Email, "Outlook Express Email file(.dbx)", 0, Own(FileDBXAnalyser)) \
    X(DLL, 20, "DLL file", "dll ocx cpl", None, "", 0, ) \
    X(DOC, 21, "Microsoft Word Document", "doc dot", Documents, "Microsoft Word Document(.doc)", kOLE, By(FileOLEAnalyser) Own(FileLowDocAnalyser)) \
    X(DOCX, 69, "Microsoft DOCX file", "docx docm dotx dotm", Documents, "Microsoft Word2007(.docx)", kZIP, By(FileZIPAnalyser)) \
    X(DWG, 22, "AutoCAD Drawing file", "dwg", Graphics, "AutoCAD Drawing file(.dwg)", 0, Own(FileDWGAnalyser)) \
    X(DXF, 23, "AutoCad DX File", "dxf", Graphics, "AutoCad DX File(.dxf)", 0, Own(FileDXFAnalyser)) \
    X(EMF, 24, "Enhanced Metafile", "emf", Graphics, "Enhanced Metafile(.emf)", 0, Own(FileEMFAnalyser)) \
    X(EPS, 25, "Encapsulated Postscript file", "eps epsf epsi", Graphics, "Encapsulated Postscript file(.eps)", 0, Own(FileEPSAnalyser)) \
    X(EXE, 26, "EXE file", "exe scr", None, "", 0, ) \
    X(FH11, 27, "Freehand 10 file", "fh11", Graphics, "Freehand 10 file(.fh11)", 0, Own(FileFH11Analyser)) \
    X(GIF, 28, "GIF graphics file", "gif", Graphics, "GIF graphics file(.gif)", 0, Own(FileGIFAnalyser)) \
    X(GZ, 29, "GZIP compression file", "gz tgz", Archives, "GZIP compression file(.gz)", 0, Own(FileGZAnalyser)) \
    X(HLP, 30, "Help file", "hlp", Documents, "Help file(.hlp)", 0, Own(FileHLPAnalyser)) \
    X(HTM, 31, "HTML Documents file", "htm html xhtml xht shtml", Documents, "HTML Documents file(.htm.html)", 0, Own(FileHTMAnalyser) Own(FileUnicodeHTMAnalyser)) \
    X(ICO, 32, "Icon file", "ico", Graphics, "Icon file(.ico)", 0, Own(FileICOAnalyser)) \
    X(JPG, 33, "JPEG Graphics file", "jpg jpeg jpe jfif", Graphics, "JPEG Graphics file(.jpg.jpeg)", 0, Own(FileJPGAnalyser)) \
    X(LZH, 34, "LZH compression file", "lzh lha", Archives, "LZH compression file(.lzh)", 0, Own(FileLZHAnalyser)) \
    X(MID, 36, "Musical Instrument Digital Interface file", "mid midi kar", Multimedia, "Musical Instrument Digital Interface file(.mid)", 0, Own(FileMIDAnalyser)) \
    X(MDB, 37, "Access Database file", "mdb mde", Databases, "Access Database file(.mdb)", 0, Own(FileMDBAnalyser)) \
    X(MNY, 38, "Microsoft Money file", "mny", Databases, "Microsoft Money file(.mny)", 0, Own(FileMNYAnalyser)) \
    X(MOF, 39, "MOF file", "mof", Documents, "MOF file(.mof)", kOLE, By(FileOLEAnalyser)) \
    X(MOV, 40, "MOV Multimedia file", "mov qt", Multimedia, "MOV Multimedia file(.mov)", 0, Own(FileMOVAnalyser)) \
    X(MP3, 41, "MP3 Music file", "mp3", Multimedia, "MP3 Music file(.mp3)", 0, Own(FileMP3Analyser)) \
    X(MP4, 42, "MP4 Multimedia file", "mp4 m4v", Multimedia, "MP4 Multimedia file(.mp4)", 0, Own(FileMP4Analyser)) \
    X(MPP, 43, "Microsoft Project file", "mpp mpt", Documents, "Microsoft Project file(.mpp)", kOLE, By(FileOLEAnalyser)) \
    X(OLE, 44, "Compound file", "ole", None, "", 0, Own(FileOLEAnalyser)) \
    X(ONE, 45, "Microsoft OneNote file", "one", Documents, "Microsoft OneNote file(.one)", 0, Own(FileONEAnalyser)) \
    X(PDF, 46, "Adobe Portable Document", "pdf", Documents, "Adobe Portable Document(.pdf)", 0, Own(FilePDFAnalyser)) \
    X(PNG, 47, "Portable Network Graphic file", "png", Graphics, "Portable Network Graphic file(.png)", 0, Own(FilePNGAnalyser)) \
    X(PPT, 48, "Microsoft PowerPoint Presentation file", "ppt pps pot", Documents, "Microsoft PowerPoint Presentation file(.ppt)", kOLE, By(FileOLEAnalyser)) \
    X(PPTX, 71, "Microsoft PPTX file", "pptx pptm ppsx potx", Documents, "Microsoft PowerPoint2007(.pptx)", kZIP, By(FileZIPAnalyser)) \
    X(PUB, 49, "Microsoft Publisher Document", "pub", None, "", kOLE, By(FileOLEAnalyser)) \
    X(PSD, 50, "Adobe Photoshop file", "psd psb", Graphics, "Adobe Photoshop file(.psd)", 0, Own(FilePSDAnalyser)) \
    X(PSP, 51, "Paint Shop Pro file", "psp", Graphics, "Paint Shop Pro file(.psp)", 0, Own(FilePSPAnalyser)) \
    X(PST, 52, "Outlook Email file", "pst ost", Email, "Outlook Email file(.pst)", 0, Own(FilePSTAnalyser)) \
    X(QPW, 53, "QuattroPro 7 File", "qpw wb3", Graphics, "QuattroPro 7 File(.qpw)", kOLE, By(FileOLEAnalyser)) \
    X(RAR, 54, "RAR compression file", "rar", Archives, "RAR compression file(.rar)", 0, Own(FileRARAnalyser)) \
    X(RIFF, 55, "RIFF Multimedia file", "riff rif", None, "", 0, Own(FileRIFFAnalyser)) \
    X(RTF, 56, "Rich Text Document", "rtf", Documents, "Rich Text Document(.rtf)", 0, Own(FileRTFAnalyser)) \
    X(SHW, 57, "Corel Presentation File", "shw", Graphics, "Corel Presentation File(.shw)", kOLE, By(FileOLEAnalyser) By(FileWPDAnalyser)) \
    X(SWF, 58, "ShockWave Flash file", "swf", Multimedia, "ShockWave Flash file(.swf)", 0, Own(FileSWFAnalyser)) \
    X(TAR, 59, "TAR archive file", "tar", Archives, "TAR archive file(.tar)", 0, Own(FileTARAnalyser)) \
    X(TIF, 60, "Tagged Image File", "tif tiff", Graphics, "Tagged Image File(.tif)", 0, Own(FileTIFAnalyser)) \
    X(TTF, 61, "True Type Font file", "ttf", Documents, "True Type Font file(.ttf)", 0, Own(FileTTFAnalyser)) \
    X(VSD, 62, "Microsoft Visio Drawing", "vsd vss vst", Documents, "Microsoft Visio Drawing(.vsd)", kOLE, By(FileOLEAnalyser)) \
    X(WAV, 63, "WAVE Multimedia file", "wav wave", Multimedia, "WAVE Multimedia file(.wav)", 0, By(FileRIFFAnalyser)) \
    X(WPD, 64, "WordPerfect file", "wpd wp wp5 wp6", Documents, "WordPerfect file(.wpd)", kOLE, By(FileOLEAnalyser) Own(FileWPDAnalyser)) \
    X(WPG, 65, "WordPerfect Documents and Graphics v8", "wpg", Documents, "WordPerfect Documents and Graphics v8(.wpg)", kOLE, By(FileOLEAnalyser) By(FileWPDAnalyser)) \
    X(WMF, 66, "WMF Multimedia file", "wmf", Multimedia, "WMF Multimedia file(.wmf)", 0, Own(FileWMFAnalyser)) \
    X(XLS, 67, "Microsoft Excel XML Documents", "xls xlt", Documents, "Microsoft Excel XML Documents(.xls)", kOLE, By(FileOLEAnalyser)) \
    X(XLSX, 70, "Microsoft XLSX file", "xlsx xlsm xltx xltm", Documents, "Microsoft Excel2007(.xlsx)", kZIP, By(FileZIPAnalyser)) \
    X(ZIP, 68, "Zip compression file", "zip", Archives, "Zip compression file(.zip)", 0, Own(FileZIPAnalyser)) \
    X(ACCDB, 72, "Microsoft ACCDB file", "accdb accde", Databases, "Access Database file(.accdb)", 0, By(FileMDBAnalyser)) \
    X(NEF, 73, "Nikon NEF file", "nef", Graphics, "Nikon Raw File(.nef)", 0, By(FileTIFAnalyser)) \
    X(HEIC, 74, "HEIF Image file", "heic heif hif", Graphics, "HEIF Image file(.heic)", kMOV, By(FileMOVAnalyser)) \
    X(AVIF, 75, "AVIF Image file", "avif avifs", Graphics, "AVIF Image file(.avif)", kMOV, By(FileMOVAnalyser)) \
    X(M4A, 76, "MPEG-4 Audio file", "m4a", Multimedia, "MPEG-4 Audio file(.m4a)", kMP4, By(FileMP4Analyser)) \
    X(M4B, 77, "MPEG-4 Audiobook file", "m4b", Multimedia, "MPEG-4 Audiobook file(.m4b)", kMP4, By(FileMP4Analyser))
// clang-format on

// The highest fixed id: the rows of the list run from 0 without a gap (RawTypeTable.cpp checks it).
#define SALVIX_RAW_TYPE_COUNT(...) +1
inline constexpr int kRawTypeLastFixed = 0 SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_COUNT) - 1;
#undef SALVIX_RAW_TYPE_COUNT

// The groups of the Options page's tree, in the order it shows them: X(group, key, icon extension); the group's
// name is the text "dialog.300.group.<key>" of the language bundles.
// clang-format off
#define SALVIX_RAW_TYPE_GROUPS(X) \
    X(Graphics, "graphics", "bmp") \
    X(Documents, "documents", "doc") \
    X(Archives, "archives", "cab") \
    X(Multimedia, "multimedia", "wav") \
    X(Email, "email", "pst") \
    X(Databases, "databases", "mdb")
// clang-format on
