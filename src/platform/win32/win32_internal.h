// What the Win32 host's files share among themselves.
#ifndef QUILLON_WIN32_INTERNAL_H
#define QUILLON_WIN32_INTERNAL_H

// Adds the tray icon of the last successful add again, if it has not been
// removed since; for a shell that restarted and lost its icons.
void Win32AddTrayIconAgain(void);

#endif
