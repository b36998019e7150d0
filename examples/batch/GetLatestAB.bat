@echo off
rem Sample stage: gets the latest tools (here it only records its call in record.txt).
>>"%~dp0record.txt" echo begin %~nx0 %*
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
