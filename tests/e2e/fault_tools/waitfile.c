/* waitfile: a stage that does not end by itself. Waits until the file named
 * on the command line exists, then exits with status 0, so a test can hold a
 * build in one stage for as long as it needs and then let it go on.
 *
 * Usage: waitfile.exe FILE
 */
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    return 0;
}
