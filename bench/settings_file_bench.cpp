// Load and save of a written settings file, and how both grow with the
// length of the text values.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/bounded_format.h"
#include "platform/sim/sim.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

// A record whose every text setting holds iLength characters.
void FillRecord(Settings* pSettings, const char* pFileName, size_t iLength) {
    // The defaults go in first, so that the long texts below replace them and not the other way
    // round.
    SetDefaultSettings(pSettings);
    std::string value(iLength, 'v');
    char* const pTexts[] = {
        pSettings->projectRoot,           pSettings->pathForExport,     pSettings->navmeshesImgPath,
        pSettings->levelCommonPath,       pSettings->navmeshesListFile, pSettings->exporterExeFile,
        pSettings->gameExtraParams,       pSettings->DLC_areasXML,      pSettings->DLC_extraContentParams,
        pSettings->DLC_finalOutputFolder, pSettings->pathForBatchFiles,
    };
    for (char* pText : pTexts) BoundedCopy(pText, SETTINGS_TEXT_SIZE, value.c_str());
    // The file name is kept apart from the filler texts: SaveIniFile receives only the record, so
    // the path to write must be in it.
    BoundedCopy(pSettings->iniFileName, SETTINGS_TEXT_SIZE, pFileName);
}

std::string TempFileName(void) {
    // A writable array, because mkdtemp replaces the X's in place. Only the folder exists
    // afterwards; bench.ini appears with the first save.
    char folder[] = "/tmp/quillon-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    return std::string(folder) + "/bench.ini";
}

void RemoveTempFile(const std::string& name) {
    remove(name.c_str());
    // Cuts the name at its last slash to get the folder, which must be empty by now for rmdir to
    // succeed.
    rmdir(name.substr(0, name.rfind('/')).c_str());
}

void BM_SaveIniFile(benchmark::State& state) {
    SimReset();
    std::string name = TempFileName();
    static Settings settings;
    // The static record keeps its values between runs, so it is refilled for each length.
    FillRecord(&settings, name.c_str(), (size_t)state.range(0));
    for (auto _ : state) {
        if (!SaveIniFile(&settings)) state.SkipWithError("save failed");
    }
    RemoveTempFile(name);
    state.SetLabel(std::to_string(state.range(0)) + " B values");
}

void BM_LoadIniFile(benchmark::State& state) {
    SimReset();
    std::string name = TempFileName();
    static Settings settings;
    FillRecord(&settings, name.c_str(), (size_t)state.range(0));
    // Saved once before the timing starts, so that the loop has a file to load.
    if (!SaveIniFile(&settings)) state.SkipWithError("save failed");
    static Settings loaded;
    for (auto _ : state) {
        // The name is set again before each load, within the measured time, because the record is
        // all that LoadIniFile is given.
        BoundedCopy(loaded.iniFileName, SETTINGS_TEXT_SIZE, name.c_str());
        if (!LoadIniFile(&loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.projectRoot[0]);
    }
    RemoveTempFile(name);
    state.SetLabel(std::to_string(state.range(0)) + " B values");
}

}  // namespace

// The lengths run are 64, 128, 256, 512, 1024 and then the upper bound 2047 itself.
BENCHMARK(BM_SaveIniFile)->RangeMultiplier(2)->Range(64, 2047);
BENCHMARK(BM_LoadIniFile)->RangeMultiplier(2)->Range(64, 2047);
BENCHMARK_MAIN();
