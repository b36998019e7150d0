@echo off
rem Sample check-in: copies the index mapping file %2 to %1.
rem The two check-ins run at the same time, and two processes cannot append to one
rem file at once, so each keeps a record file of its own.
>>"%~dp0record-%~n0.txt" echo begin %~nx0 %*
copy /y "%~2" "%~1" >nul
>>"%~dp0record-%~n0.txt" echo end %~nx0
exit /b 0
