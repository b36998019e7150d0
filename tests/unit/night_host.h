// The folders and files a settings file names, made on the simulated host
// (which reads "\" as "/" in a folder's name and takes a file's name as it
// stands, backslashes and all), so that a load of that file has nothing
// missing to warn about: the complete example's, and the short settings'
// of the build tests.
#ifndef QUILLON_TESTS_NIGHT_HOST_H
#define QUILLON_TESTS_NIGHT_HOST_H

#include <filesystem>
#include <fstream>
#include <string>

#include "base/bounded_format.h"
#include "settings/settings.h"

inline void MakeHostFolders(std::initializer_list<const char*> folders) {
    for (const char* pFolder : folders) std::filesystem::create_directories(pFolder);
}

inline void MakeHostFiles(const std::string& prefix, std::initializer_list<const char*> names) {
    for (const char* pName : names) std::ofstream(prefix + pName, std::ios::binary) << "@echo off\n";
}

// Every batch file a night may run, under its default name.
#define QUILLON_NIGHT_BATCH_FILES                                                                           \
    "DeleteTempFiles.bat", "GetLatestAB.bat", "GetLatestParskP4.bat", "GetLatestParskExe.bat",              \
        "ExportGeometry.bat", "ExportRegion.bat", "ExportContinueFrom.bat", "ExportDLC.bat", "JoinDLC.bat", \
        "ScheduledCompile.bat", "CheckInNavmeshes.bat", "CheckInMapping.bat"

// What examples/quillon-complete.ini names.
inline void MakeExampleHost(void) {
    MakeHostFolders(
        {"D:/nav/export", "D:/nav/navmeshes", "D:/nav/levelcommon", "D:/nav/batch", "D:/nav/dlc_output"});
    MakeHostFiles("D:\\nav\\batch\\", {QUILLON_NIGHT_BATCH_FILES});
    MakeHostFiles("D:\\nav\\project\\", {"navmeshes.lst", "CompileNavmeshes.bat", "dlc\\harbour_areas.xml"});
}

// The short settings' paths as a settings file's lines (all but the DLC's
// areas file, which only the DLC's export needs).
inline const char kShortNightLines[] =
    "pathForExport = E:\\exp\n"
    "navmeshesImgPath = N:\\img\n"
    "levelCommonPath = V:\\common\n"
    "navmeshesListFile = L:\\nav.lst\n"
    "batchFileForCompileNavmeshes = C:\\compile.bat\n"
    "DLC_finalOutputFolder = F:\\final\n"
    "pathForBatchFiles = B:\\bat\\\n";

// The short settings' paths in a record, as kShortNightLines gives them.
inline void UseShortNightPaths(Settings* pSettings) {
    BoundedCopy(pSettings->pathForExport, SETTINGS_TEXT_SIZE, "E:\\exp");
    BoundedCopy(pSettings->navmeshesImgPath, SETTINGS_TEXT_SIZE, "N:\\img");
    BoundedCopy(pSettings->levelCommonPath, SETTINGS_TEXT_SIZE, "V:\\common");
    BoundedCopy(pSettings->navmeshesListFile, SETTINGS_TEXT_SIZE, "L:\\nav.lst");
    BoundedCopy(pSettings->batchFileForCompileNavmeshes, SETTINGS_TEXT_SIZE, "C:\\compile.bat");
    BoundedCopy(pSettings->DLC_finalOutputFolder, SETTINGS_TEXT_SIZE, "F:\\final");
    BoundedCopy(pSettings->pathForBatchFiles, SETTINGS_TEXT_SIZE, "B:\\bat\\");
}

// What the short settings name.
inline void MakeShortNightHost(void) {
    MakeHostFolders({"E:/exp", "N:/img", "V:/common", "F:/final", "B:/bat"});
    MakeHostFiles("B:\\bat\\", {QUILLON_NIGHT_BATCH_FILES});
    MakeHostFiles("", {"L:\\nav.lst", "C:\\compile.bat"});
}

#endif
