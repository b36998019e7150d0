// Temporary files made exclusively beside the file they will replace.
#include "files/temporary_file.h"

#include "base/bounded_format.h"
#include "platform/platform.h"

static const char kTempSuffix[] = ".tmp";

enum { TEMP_NAME_TRIES = 100 };  // names tried before giving up

FILE* CreateTemporaryFile(const char* pName, char* pTempName, size_t iSize) {
    for (int i = 0; i < TEMP_NAME_TRIES; ++i) {
        int bFitted = i == 0 ? BoundedFormat(pTempName, iSize, "%s%s", pName, kTempSuffix)
                             : BoundedFormat(pTempName, iSize, "%s.%i%s", pName, i, kTempSuffix);
        if (!bFitted) return nullptr;
        int bNameTaken = 0;
        FILE* pFile = PlatCreateNewFile(pTempName, &bNameTaken);
        if (pFile != nullptr || !bNameTaken) return pFile;
    }
    return nullptr;
}
