@echo off
rem Sample stage: gets the latest game executable (records its call only).
>>"%~dp0record.txt" echo begin %~nx0 %*
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
