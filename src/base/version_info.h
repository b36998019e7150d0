#pragma once

// The program's release number (the VERSION file) and build id (the short
// commit it was built from, "-dirty" when the tree had changes, "unknown"
// when the source was not a git checkout).

// "0.9.0"
const char* QuillonVersion();
// "g3d07d43", "g3d07d43-dirty" or "unknown"
const char* QuillonBuildId();
// "0.9.0 (g3d07d43)"
const char* QuillonVersionWithBuild();
