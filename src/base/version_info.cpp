/*
 * Wraps the version macros in functions, so callers need not include quillon_version.h.
 */
#include "base/version_info.h"

#include "quillon_version.h"

const char* QuillonVersion() { return QUILLON_VERSION; }

const char* QuillonBuildId() { return QUILLON_BUILD_ID; }

const char* QuillonVersionWithBuild() { return QUILLON_VERSION_WITH_BUILD; }
