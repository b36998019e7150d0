// A private folder for one test's files, under TMPDIR (or /tmp), and its
// removal with everything in it.
#ifndef QUILLON_TESTS_TEST_FOLDER_H
#define QUILLON_TESTS_TEST_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A new folder <TMPDIR>/<pPrefix>_XXXXXX; "" when none could be made.
inline std::string MakeTestFolder(const char* pPrefix) {
    const char* pBase = getenv("TMPDIR");
    std::string pattern =
        std::string(pBase != nullptr && pBase[0] != '\0' ? pBase : "/tmp") + "/" + pPrefix + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

inline void RemoveTestFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

#endif
