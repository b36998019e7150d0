@echo off
rem Sample check-in: copies the navmeshes archive from %2 into the folder %1.
rem The two check-ins run at the same time, and two processes cannot append to one
rem file at once, so each keeps a record file of its own.
>>"%~dp0record-%~n0.txt" echo begin %~nx0 %*
if not exist "%~1\" mkdir "%~1"
copy /y "%~2\navmeshes.zip" "%~1\" >nul
>>"%~dp0record-%~n0.txt" echo end %~nx0
exit /b 0
