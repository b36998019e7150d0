// What the Win32 host's files share among themselves.
#ifndef QUILLON_WIN32_INTERNAL_H
#define QUILLON_WIN32_INTERNAL_H

// Adds the wanted tray icon (the last one added, taken or not, and not
// removed since) again; for a shell that (re)started and lost its icons.
void Win32AddTrayIconAgain(void);
// Adds the wanted tray icon if no shell has taken it yet.
void Win32AddOwedTrayIcon(void);

#endif
