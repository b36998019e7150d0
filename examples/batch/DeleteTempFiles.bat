@echo off
rem Sample stage: deletes the temporary files of the export folder %1.
>>"%~dp0record.txt" echo begin %~nx0 %*
if exist "%~1\*.tmp" del /q "%~1\*.tmp"
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
